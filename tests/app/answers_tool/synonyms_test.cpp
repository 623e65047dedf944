// mrimbot-answers synonyms: the operator's groups kept beside the index, on
// SQLite and on the test PostgreSQL server.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/matching/matcher_fixture.h"

namespace mrimbot {
namespace {

class SynonymsTool : public ::testing::TestWithParam<TTestEngine> {
 protected:
  void SetUp() override {
    QString Skip;
    if (!Db.Create(GetParam(), Skip)) GTEST_SKIP() << Skip.toStdString();
    ASSERT_EQ(Db.Tool({QStringLiteral("init")}).Code, 0);
  }

  TToolRun Synonyms(const QStringList& Args) {
    return Db.Tool(QStringList{QStringLiteral("synonyms")} + Args);
  }

  TMatcherDb Db;
};

TEST_P(SynonymsTool, KeptByTheToolAndNotByReindex) {
  TToolRun R = Synonyms({"add", "цена", "стоимость", "сколько стоит"});
  ASSERT_EQ(R.Code, 0) << R.Err.toStdString();
  // A form of a word already given adds nothing to the group.
  R = Synonyms({"add", "вернуть|возврат", "возврата"});
  ASSERT_EQ(R.Code, 0) << R.Err.toStdString();
  EXPECT_TRUE(R.Out.contains(QStringLiteral("вернуть|возврат\n"))) << R.Out.toStdString();
  const QString File = Db.WriteFile(QStringLiteral("syn.csv"),
                                    "words\nзапись,записаться|записать\n\"доставка\",привоз\n");
  R = Synonyms({"import", File});
  ASSERT_EQ(R.Code, 0) << R.Err.toStdString();
  EXPECT_TRUE(R.Out.contains(QLatin1String("imported 2 groups"))) << R.Out.toStdString();

  ASSERT_EQ(Db.Tool({QStringLiteral("reindex")}).Code, 0);
  ASSERT_EQ(Synonyms({"remove", "2"}).Code, 0);
  R = Synonyms({"list"});
  ASSERT_EQ(R.Code, 0) << R.Err.toStdString();
  EXPECT_EQ(R.Out.toStdString(), QStringLiteral("id\twords\n1\tцена|стоимость|сколько стоит\n"
                                                "3\tзапись|записаться\n4\tдоставка|привоз\n")
                                     .toStdString());
}

TEST_P(SynonymsTool, BadGroupsAreRefusedAndStoreNothing) {
  const QString NoHeader = Db.WriteFile(QStringLiteral("a.csv"), "цена,стоимость\n");
  const QString BadLine =
      Db.WriteFile(QStringLiteral("b.csv"), "words\nцена|стоимость\nодно\nзапись|запись\n");
  const struct {
    QStringList Args;
    const char* Message;
  } Cases[] = {
      {{"add", "цена"}, "at least two"},
      {{"add", "цена", "цены"}, "at least two"},
      {{"add", "цена", "и или но"}, "no word"},
      {{"add", "цена", "очень долгая фраза из шести слов"}, "more than 4 words"},
      {{"remove", "x"}, "no group id"},
      {{"remove", "99"}, "no group 99"},
      {{"import", NoHeader}, "header"},
      {{"import", BadLine}, "line 3: a group needs"},
      {{"import", QStringLiteral("/nonexistent.csv")}, "cannot read"},
  };
  for (const auto& C : Cases) {
    const TToolRun R = Synonyms(C.Args);
    EXPECT_EQ(R.Code, 1) << C.Args.join(u' ').toStdString();
    EXPECT_TRUE(R.Err.contains(QString::fromUtf8(C.Message))) << R.Err.toStdString();
  }
  EXPECT_EQ(Synonyms({"list"}).Out, QStringLiteral("id\twords\n"));
  EXPECT_EQ(Synonyms({"add"}).Code, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, SynonymsTool,
                         ::testing::Values(TTestEngine::SQLite, TTestEngine::PostgreSQL),
                         [](const auto& Info) { return std::string(EngineName(Info.param)); });

}  // namespace
}  // namespace mrimbot
