#include "app/files/cp1251.h"

#include <gtest/gtest.h>

namespace mrimbot {
namespace {

TEST(Cp1251, ConverterIsAvailable) {
  EXPECT_TRUE(Cp1251Available());
}

TEST(Cp1251, EveryByteRoundTrips) {
  std::string All;
  for (int B = 1; B < 256; ++B) All += static_cast<char>(B);
  const QString Decoded = FromCp1251(All);
  ASSERT_EQ(Decoded.size(), 255);
  EXPECT_EQ(ToCp1251(Decoded), All);
  // Unassigned in the code page, yet it must survive a round trip.
  EXPECT_EQ(Decoded.at(0x98 - 1).unicode(), 0x0098);
}

TEST(Cp1251, KnownCharacters) {
  struct TCase {
    const char16_t* Text;
    std::string Bytes;
  } const Cases[] = {
      {u"Онлайн", "\xCE\xED\xEB\xE0\xE9\xED"},
      {u"Ёё", "\xA8\xB8"},
      {u"№", "\xB9"},
      {u"€", "\x88"},
      {u"abc 123", "abc 123"},
      {u"", ""},
  };
  for (const auto& C : Cases) {
    const QString Text = QString::fromUtf16(C.Text);
    EXPECT_EQ(ToCp1251(Text), C.Bytes) << Text.toStdString();
    EXPECT_EQ(FromCp1251(C.Bytes), Text) << Text.toStdString();
  }
}

TEST(Cp1251, UnmappableCharactersBecomeQuestionMarks) {
  struct TCase {
    const char16_t* Text;
    std::string Bytes;
  } const Cases[] = {
      {u"中", "?"},
      {u"a\u00E9b", "a?b"},      // é is not in the code page
      {u"x\U0001F600y", "x?y"},  // one character outside the BMP, one "?"
  };
  for (const auto& C : Cases) EXPECT_EQ(ToCp1251(QString::fromUtf16(C.Text)), C.Bytes);
}

TEST(Cp1251, NulIsKept) {
  const std::string Bytes("a\0b", 3);
  EXPECT_EQ(ToCp1251(FromCp1251(Bytes)), Bytes);
}

}  // namespace
}  // namespace mrimbot
