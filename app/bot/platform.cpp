#include "app/bot/platform.h"

#include <utility>

namespace mrimbot {

namespace {
TDialogSeam::THook& Hook() {
  static TDialogSeam::THook Instance;
  return Instance;
}
}  // namespace

void TDialogSeam::SetHook(THook NewHook) {
  Hook() = std::move(NewHook);
}

void TDialogSeam::ShowMessage(std::string_view Text) {
  if (FBeforeBox) FBeforeBox();
  if (const THook H = Hook()) {
    H(TBoxKind::Message, std::string(Text));
    return;
  }
  FReal.ShowMessage(Text);
}

void TDialogSeam::ShowError(std::string_view Text) {
  if (FBeforeBox) FBeforeBox();
  if (const THook H = Hook()) {
    H(TBoxKind::Error, std::string(Text));
    return;
  }
  FReal.ShowError(Text);
}

}  // namespace mrimbot
