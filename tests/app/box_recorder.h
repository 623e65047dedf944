#pragma once
// The boxes a test gives the bot's platform (the window or the headless
// one): each box is answered at once and remembered.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bot/platform.h"

namespace mrimbot::test {

enum class TBoxKind { Message, Error };

struct TBox {
  TBoxKind Kind;
  std::string Text;
};

// Answers every box at once and remembers it.
// OnBox (if set) runs inside the box, as code behind a real modal box would.
class TBoxRecorder final : public IDialogs {
 public:
  TBoxRecorder() = default;
  TBoxRecorder(const TBoxRecorder&) = delete;
  TBoxRecorder& operator=(const TBoxRecorder&) = delete;

  std::vector<std::string> Texts(TBoxKind Kind) const {
    std::vector<std::string> Result;
    for (const TBox& B : FBoxes)
      if (B.Kind == Kind) Result.push_back(B.Text);
    return Result;
  }
  std::vector<std::string> Errors() const { return Texts(TBoxKind::Error); }
  std::vector<std::string> Messages() const { return Texts(TBoxKind::Message); }
  void Clear() { FBoxes.clear(); }

  std::function<void(const TBox&)> OnBox;

  void ShowMessage(std::string_view Text) override { Record(TBoxKind::Message, Text); }
  void ShowError(std::string_view Text) override { Record(TBoxKind::Error, Text); }

 private:
  void Record(TBoxKind Kind, std::string_view Text) {
    FBoxes.push_back({Kind, std::string(Text)});
    if (OnBox) OnBox(FBoxes.back());
  }

  std::vector<TBox> FBoxes;
};

}  // namespace mrimbot::test
