/*
 * Keeps the text of a box with CR LF line breaks while it is loaded whole or extended line by
 * line. Loading cuts, normalizes and moves the generation on; appending leaves the generation
 * alone and only adds bytes at the end.
 */
#include "app/files/text_box_model.h"

#include <cstring>

namespace mrimbot {

std::string TTextBoxModel::NormalizeLineBreaks(std::string_view Bytes) {
  std::string Result;
  Result.reserve(Bytes.size() + Bytes.size() / 16 + 2);
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    const char C = Bytes[I];
    if (C == '\r') {
      Result += "\r\n";
      // The LF of a CR LF pair is skipped, or the pair would give two breaks: "a\r\n\rb" becomes
      // "a\r\n\r\nb".
      if (I + 1 < Bytes.size() && Bytes[I + 1] == '\n') ++I;
    } else if (C == '\n') {
      Result += "\r\n";
    } else {
      Result += C;
    }
  }
  return Result;
}

void TTextBoxModel::LoadFromFileBytes(std::string_view Bytes) {
  const void* Nul = std::memchr(Bytes.data(), '\0', Bytes.size());
  if (Nul != nullptr)
    Bytes = Bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(Nul) - Bytes.data()));
  FText = NormalizeLineBreaks(Bytes);
  ++FGeneration;
}

namespace {

void AppendWithoutNul(std::string& Text, std::string_view S) {
  for (;;) {
    const void* Nul = std::memchr(S.data(), '\0', S.size());
    if (Nul == nullptr) break;
    const auto At = static_cast<std::size_t>(static_cast<const char*>(Nul) - S.data());
    Text.append(S.substr(0, At));
    Text.append(TTextBoxModel::NulStandIn);
    S.remove_prefix(At + 1);
  }
  Text.append(S);
}

}  // namespace

// Line breaks inside S are not normalized. Appending "hi" to "x" gives "x\r\nhi", still without a
// final break, so the next line again puts its break in front.
void TTextBoxModel::AppendLine(std::string_view S) {
  const bool EndsWithBreak =
      FText.size() >= 2 && FText[FText.size() - 2] == '\r' && FText.back() == '\n';
  // std::string grows geometrically, so appends stay amortised O(|S|).
  if (FText.empty() || EndsWithBreak) {
    AppendWithoutNul(FText, S);
    FText.append("\r\n");
  } else {
    FText.append("\r\n");
    AppendWithoutNul(FText, S);
  }
}

}  // namespace mrimbot
