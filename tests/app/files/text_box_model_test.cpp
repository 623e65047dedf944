#include "app/files/text_box_model.h"

#include <gtest/gtest.h>

namespace mrimbot {
namespace {

TEST(TextBoxModel, LoadNormalisesLineBreaks) {
  struct TCase {
    std::string File;
    std::string Text;
  } const Cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\r\n\nb\r\rc", "a\r\n\r\nb\r\n\r\nc"},
      {"\n\r", "\r\n\r\n"},  // LF then CR: two line breaks, not one
      {std::string("ab\0cd\n", 6), "ab"},
      {std::string("\0x", 2), ""},
      {"no break", "no break"},
  };
  for (const auto& C : Cases) {
    TTextBoxModel Box("old");
    Box.LoadFromFileBytes(C.File);
    EXPECT_EQ(Box.Text(), C.Text);
  }
}

TEST(TextBoxModel, LoadKeepsEveryOtherByte) {
  std::string All;
  for (int B = 1; B < 256; ++B)
    if (B != '\r' && B != '\n') All += static_cast<char>(B);
  TTextBoxModel Box;
  Box.LoadFromFileBytes(All);
  EXPECT_EQ(Box.Text(), All);
}

TEST(TextBoxModel, AppendLine) {
  struct TCase {
    const char* Name;
    std::string Start;
    std::vector<std::string> Lines;
    std::string Text;
  } const Cases[] = {
      {"empty text", "", {"a"}, "a\r\n"},
      {"ends with CR LF", "x\r\n", {"a", "b"}, "x\r\na\r\nb\r\n"},
      {"no final break", "x", {"a"}, "x\r\na"},
      // The first entry gets no break after it; every later one is then
      // followed by an empty line.
      {"log entries after no final break",
       "x",
       {"e1\r\nt1\r\n", "e2\r\nt2\r\n"},
       "x\r\ne1\r\nt1\r\ne2\r\nt2\r\n\r\n"},
      {"log entries after a break", "x\r\n", {"e1\r\n", "e2\r\n"}, "x\r\ne1\r\n\r\ne2\r\n\r\n"},
      {"lone CR at the end is no line break", "x\r", {"a"}, "x\r\r\na"},
      {"empty line", "", {""}, "\r\n"},
      // A NUL would end the text at the next load: it is shown as \0.
      {"NUL bytes", "x\r\n", {std::string("\0a\0\0", 4)}, "x\r\n\\0a\\0\\0\r\n"},
      {"NUL after no final break", "x", {std::string("a\0", 2)}, "x\r\na\\0"},
  };
  for (const auto& C : Cases) {
    TTextBoxModel Box(C.Start);
    for (const auto& L : C.Lines) Box.AppendLine(L);
    EXPECT_EQ(Box.Text(), C.Text) << C.Name;
  }
}

}  // namespace
}  // namespace mrimbot
