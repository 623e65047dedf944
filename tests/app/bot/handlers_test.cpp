// The auto-responder's word list and the log's time stamps.
#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include "app/bot/Unit1.h"
#include "app/files/cp1251.h"

namespace mrimbot::test {
namespace {

TEST(SplitWordsTest, SeparatorsAndEnds) {
  using V = std::vector<std::string_view>;
  const struct {
    std::string Text;
    V Words;
  } Cases[] = {
      {"a b c", {"a", "b"}},
      {"a  b", {"a", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\rb", {"a", ""}},
      {"a\tb c", {"a\tb", "c"}},
      {"a ", {"a"}},
      {"a", {"a"}},
      {"", {}},
      {" ", {""}},
      {"  x", {"", ""}},
      {std::string("a\0 b", 4), {"a"}},
  };
  for (const auto& C : Cases) EXPECT_EQ(SplitWords(C.Text, 2), C.Words) << C.Text;
}

// The text of the last second is reused: a new date or a new second must
// still give its own text, also when coming back to an earlier one.
TEST(FormatLogDateTimeTest, EachDateAndSecondHasItsOwnText) {
  const QLocale L = QLocale::system();
  const QTime T(13, 4, 5);
  const QString Format = L.timeFormat(QLocale::LongFormat).remove(u't').trimmed();
  const QDateTime Cases[] = {
      {QDate(2024, 3, 5), T},
      {QDate(2024, 3, 6), T},
      {QDate(2024, 3, 6), T.addSecs(1)},
      {QDate(2024, 3, 6), T.addMSecs(1999)},
      {QDate(2024, 3, 5), T},
  };
  for (const QDateTime& When : Cases) {
    const std::string Date = ToCp1251(L.toString(When.date(), QLocale::ShortFormat));
    const std::string Text = FormatLogDateTime(When);
    EXPECT_EQ(Text.substr(0, Date.size()), Date) << When.toString().toStdString();
    EXPECT_NE(Text.find(ToCp1251(L.toString(When.time(), Format).trimmed())), std::string::npos)
        << When.toString().toStdString();
  }
}

TEST(FormatLogDateTimeTest, TimeLeftOutAtMidnightOnly) {
  const QLocale L = QLocale::system();
  const QDate Day(2024, 3, 5);
  const std::string DateOnly = ToCp1251(L.toString(Day, QLocale::ShortFormat));
  EXPECT_EQ(FormatLogDateTime(QDateTime(Day, QTime(0, 0, 0))), DateOnly);
  EXPECT_EQ(FormatLogDateTime(QDateTime(Day, QTime(0, 0, 0, 500))), DateOnly);
  for (const QTime T : {QTime(0, 0, 1), QTime(0, 1, 0), QTime(13, 4, 5)}) {
    const std::string Text = FormatLogDateTime(QDateTime(Day, T));
    ASSERT_GT(Text.size(), DateOnly.size() + 1) << T.toString().toStdString();
    EXPECT_EQ(Text.substr(0, DateOnly.size() + 1), DateOnly + " ");
    // No time zone name in the log.
    const QString Zone = QDateTime(Day, T).timeZoneAbbreviation();
    if (!Zone.isEmpty()) {
      EXPECT_EQ(Text.find(ToCp1251(Zone)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace mrimbot::test
