#include "app/bot/platform.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace mrimbot {

std::uint64_t ITextBox::Generation() const {
  // Never the same twice: a box that cannot tell appends apart is saved whole.
  static std::atomic<std::uint64_t> Counter{1ULL << 63};
  return Counter++;
}

std::string ITextBox::TextFrom(std::size_t From) const {
  std::string Whole = Text();
  // Without the clamp substr would throw past the end; From 9 on 5 bytes gives an empty string.
  return Whole.substr(std::min(From, Whole.size()));
}

void TDialogSeam::ShowMessage(std::string_view Text) {
  if (FBeforeBox) FBeforeBox();
  FReal.ShowMessage(Text);
}

void TDialogSeam::ShowError(std::string_view Text) {
  if (FBeforeBox) FBeforeBox();
  FReal.ShowError(Text);
}

}  // namespace mrimbot
