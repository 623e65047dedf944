#pragma once

// The text of one multi-line text box (menu, request log, personal-message
// log) held as Windows-1251 bytes with CR LF line breaks, exactly as it is
// saved to its operator file and sent on the wire.

#include <cstdint>
#include <string>
#include <string_view>

namespace mrimbot {

class TTextBoxModel {
 public:
  TTextBoxModel() = default;
  explicit TTextBoxModel(std::string Text) : FText(std::move(Text)) {}

  const std::string& Text() const { return FText; }
  void SetText(std::string Text) {
    FText = std::move(Text);
    ++FGeneration;
  }
  // Changes whenever the text changes other than by AppendLine, so a save
  // can write just what was appended since the last one.
  std::uint64_t Generation() const { return FGeneration; }

  // The whole text from a file's bytes: the text ends at the first NUL and
  // every lone CR or lone LF becomes CR LF.
  void LoadFromFileBytes(std::string_view Bytes);

  // Appends a line (which may itself hold CR LF): when the text is empty or
  // ends with CR LF, S + CR LF is added; otherwise CR LF + S, with no break
  // after S. Amortised O(length of S): the logs grow for days.
  // A NUL in S is written as NulStandIn: a loaded file ends at its first NUL,
  // so one NUL from a sender would cost every later entry at the next start.
  void AppendLine(std::string_view S);

  // What a NUL byte of an appended line becomes: visible, and never a NUL.
  static constexpr std::string_view NulStandIn = "\\0";

  // Every lone CR and every lone LF replaced by CR LF; NUL bytes are kept.
  static std::string NormalizeLineBreaks(std::string_view Bytes);

  // Initial texts of the three text boxes: their one line and CR LF.
  static constexpr std::string_view InitialMenuText = "menu1\r\n";
  static constexpr std::string_view InitialInmesText = "inmes\r\n";
  static constexpr std::string_view InitialMessText = "mess\r\n";

 private:
  std::string FText;
  std::uint64_t FGeneration = 0;
};

}  // namespace mrimbot
