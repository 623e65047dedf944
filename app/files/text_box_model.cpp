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
}

void TTextBoxModel::AppendLine(std::string_view S) {
  const bool EndsWithBreak =
      FText.size() >= 2 && FText[FText.size() - 2] == '\r' && FText.back() == '\n';
  // std::string grows geometrically, so appends stay amortised O(|S|).
  if (FText.empty() || EndsWithBreak) {
    FText.append(S);
    FText.append("\r\n");
  } else {
    FText.append("\r\n");
    FText.append(S);
  }
}

}  // namespace mrimbot
