// The stems' ids by text: every stem found as it grows past its first
// sizes, and words it does not hold (a prefix, a longer word, the empty one)
// not found.

#include "app/matching/stem_ids.h"

#include <gtest/gtest.h>

namespace mrimbot {
namespace {

TEST(StemIds, FindsEveryStemAsItGrowsAndNothingElse) {
  std::vector<QString> Stems;
  TStemIds Ids;
  EXPECT_EQ(Ids.Find(Stems, u"торт"), -1);
  for (int I = 0; I < 5000; ++I) {
    Stems.push_back(QStringLiteral("ст%1").arg(I));
    Ids.Insert(Stems, static_cast<qint32>(I));
  }
  for (int I = 0; I < 5000; ++I) ASSERT_EQ(Ids.Find(Stems, QStringLiteral("ст%1").arg(I)), I) << I;
  for (const char16_t* Missing : {u"ст", u"ст50000", u"торт", u""})
    EXPECT_EQ(Ids.Find(Stems, Missing), -1) << QString::fromUtf16(Missing).toStdString();
  Ids.Clear();
  EXPECT_EQ(Ids.Find(Stems, u"ст1"), -1);
}

}  // namespace
}  // namespace mrimbot
