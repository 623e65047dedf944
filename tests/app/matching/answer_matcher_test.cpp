// The matcher's stages, its index and rules tables as mrimbot-answers keeps
// them, a table changed behind the index's back, and hostile messages and
// rules, on SQLite and on the test PostgreSQL server.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/files/cp1251.h"
#include "app/matching/answer_matcher.h"
#include "tests/app/matching/matcher_fixture.h"

namespace mrimbot {
namespace {

// Fill imports these four rows and expects the tool to count exactly four questions, so a new row
// here means a new number there. The last answer is quoted because it holds a comma. The ё in the
// second question is there for the message that spells it with е.
constexpr const char* FaqCsv =
    "inmess,otvet\n"
    "Сколько стоит доставка?,Доставка 300 руб.\n"
    "Есть ли ёлочные игрушки?,Есть.\n"
    "Как к вам проехать?,От метро 5 минут.\n"
    "Работаете ли вы в выходные?,\"Да, как в будни.\"\n";

// The matcher's warnings while it lives.
class TWarnings {
 public:
  // A Qt message handler is a plain function pointer, so the lambda can capture nothing and finds
  // its object through the static FOwner. That allows one live TWarnings at a time. FOwner is set
  // before the handler goes in, so the handler never meets a null owner.
  TWarnings() {
    FOwner = this;
    FPrevious = qInstallMessageHandler(
        [](QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
          // Messages that fail this test are dropped, not passed on to FPrevious, so other output
          // through Qt's logging is silent while the object lives.
          if (Type == QtWarningMsg && qstrcmp(Context.category, "mrimbot.answers") == 0)
            FOwner->FTexts << Text;
        });
  }
  ~TWarnings() { qInstallMessageHandler(FPrevious); }
  // A copy would put the old handler back a second time, while FOwner still pointed at one of the
  // two objects.
  TWarnings(const TWarnings&) = delete;
  TWarnings& operator=(const TWarnings&) = delete;
  // Counts the messages that contain Part, not its occurrences: a message holding it twice counts
  // once.
  qsizetype Count(const QString& Part) const { return FTexts.filter(Part).size(); }
  QString All() const { return FTexts.join(u'\n'); }

 private:
  static inline TWarnings* FOwner = nullptr;
  QtMessageHandler FPrevious = nullptr;
  QStringList FTexts;
};

class AnswerMatcherTest : public ::testing::TestWithParam<TTestEngine> {
 protected:
  // Skipping in SetUp keeps the test body from running, so an engine that cannot be created shows
  // up as a skip with its reason, not as a failure.
  void SetUp() override {
    QString Skip;
    if (!Db.Create(GetParam(), Skip)) GTEST_SKIP() << Skip.toStdString();
  }

  // A table made and indexed by the tool, as an operator would.
  void Fill() {
    // ASSERT in a helper leaves only the helper: when it fails here, the calling test is marked
    // failed but still runs on.
    ASSERT_EQ(Db.Tool({QStringLiteral("init")}).Code, 0);
    const TToolRun Import =
        Db.Tool({QStringLiteral("import"), Db.WriteFile(QStringLiteral("faq.csv"), FaqCsv)});
    ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
    // No reindex runs in between, so this also checks that the import builds the index itself.
    ASSERT_TRUE(Import.Out.contains(QStringLiteral("index: 4 questions")))
        << Import.Out.toStdString();
  }

  // The rule goes through the tool and its checks. Rules the tool would refuse have to be written
  // with Db.Exec instead.
  void AddRule(const QString& Kind, const QString& Pattern, const QString& Otvet) {
    const TToolRun R =
        Db.Tool({QStringLiteral("rules"), QStringLiteral("add"), Kind, Pattern, Otvet});
    ASSERT_EQ(R.Code, 0) << R.Err.toStdString();
  }

  // Match takes CP1251 bytes, hence the conversion. A Match that returns false fails the test
  // here, so messages that may rightly be refused must call Match directly.
  TMatchResult Ask(TAnswerMatcher& Matcher, const QString& Text) {
    TMatchResult R;
    QString Error;
    EXPECT_TRUE(Matcher.Match(ToCp1251(Text), R, &Error)) << Error.toStdString();
    // Back in the event loop, as after each message: the store's batch of
    // lookups ends and lets go of its read transaction.
    QCoreApplication::processEvents();
    return R;
  }

  // Asks until the matcher sees the index as Stale: SQLite's data version
  // moves at once, PostgreSQL's change counters reach other sessions within
  // a second or two and are read at most once a second.
  TMatchResult AskUntil(TAnswerMatcher& Matcher, const QString& Text, bool Stale) {
    TMatchResult R = Ask(Matcher, Text);
    // Waits through at most 50 pauses of 100 ms, about 5 seconds plus the lookups. When the time
    // runs out the last result is returned without a failure, so callers check IndexStale
    // themselves.
    for (int I = 0; I < 50 && Matcher.IndexStale() != Stale; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      R = Ask(Matcher, Text);
    }
    return R;
  }

  // Asks until the answer comes from Stage (the bot's view of a change by
  // another program follows within a second or so), at most 5 s.
  TMatchResult AskUntilStage(TAnswerMatcher& Matcher, const QString& Text, TMatchStage Stage) {
    TMatchResult R = Ask(Matcher, Text);
    for (int I = 0; I < 50 && R.Stage != Stage; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      R = Ask(Matcher, Text);
    }
    return R;
  }

  TMatcherDb Db;
};

TEST_P(AnswerMatcherTest, EachModeAnswersWithItsStages) {
  Fill();
  AddRule(QStringLiteral("all"), QStringLiteral("доставка цена"), QStringLiteral("По правилу."));
  AddRule(QStringLiteral("any"), QStringLiteral("wi fi|вайфай"), QStringLiteral("Wi-Fi есть."));
  AddRule(QStringLiteral("regex"), QStringLiteral("^где (вы|вас)"), QStringLiteral("Ленина, 12."));
  struct TCase {
    const char* Text;
    TMatchMode Mode;
    TMatchStage Stage;
    const char* Otvet;  // nullptr: no answer
  };
  const TCase Cases[] = {
      {"Сколько стоит доставка?", TMatchMode::Exact, TMatchStage::Exact, "Доставка 300 руб."},
      {"сколько стоит доставка", TMatchMode::Exact, TMatchStage::None, nullptr},
      {"  СКОЛЬКО  стоит\r\nдоставка ?!", TMatchMode::Normalized, TMatchStage::Normalized,
       "Доставка 300 руб."},
      {"есть ли елочные игрушки", TMatchMode::Normalized, TMatchStage::Normalized, "Есть."},
      {"цена доставки", TMatchMode::Normalized, TMatchStage::None, nullptr},
      {"Какая цена у доставки?", TMatchMode::Smart, TMatchStage::Rule, "По правилу."},
      {"а вайфай у вас есть", TMatchMode::Smart, TMatchStage::Rule, "Wi-Fi есть."},
      {"Где вы находитесь", TMatchMode::Smart, TMatchStage::Rule, "Ленина, 12."},
      {"Здравствуйте, подскажите, как к вам проехать?", TMatchMode::Smart, TMatchStage::FullText,
       "От метро 5 минут."},
      {"выходные работаете?", TMatchMode::Smart, TMatchStage::FullText, "Да, как в будни."},
      // The question is one sentence of a longer message.
      {"Мы в прошлый раз долго искали вход и парковку. Как к вам проехать?", TMatchMode::Smart,
       TMatchStage::Normalized, "От метро 5 минут."},
      // Its one word that counts is a typo.
      {"как к вам проехть", TMatchMode::Smart, TMatchStage::FullText, "От метро 5 минут."},
      {"Как дела?", TMatchMode::Smart, TMatchStage::None, nullptr},
      {"сколько весит слон", TMatchMode::Smart, TMatchStage::None, nullptr},
  };
  for (const TCase& C : Cases) {
    TAnswerMatcher Matcher(Db.Database(), Db.Answers(C.Mode));
    QString Error;
    ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
    const TMatchResult R = Ask(Matcher, QString::fromUtf8(C.Text));
    EXPECT_EQ(R.Stage, C.Stage) << C.Text << ": " << MatchStageName(R.Stage).toStdString();
    EXPECT_EQ(FromCp1251(R.OtvetCp1251).toStdString(), C.Otvet ? C.Otvet : "") << C.Text;
  }
}

// A hand-off's messages read ahead answer as they would one by one, from
// what was read (PostgreSQL: the key and question tables may go
// meanwhile), and only until the event loop turns: a question deleted then
// answers no more.
TEST_P(AnswerMatcherTest, HandOffReadAheadAnswersAsOneByOneThisTurnOnly) {
  Fill();
  struct TCase {
    const char* Text;
    TMatchStage Stage;
    const char* Otvet;
  };
  const std::vector<TCase> Keys = {
      {"Сколько стоит доставка?", TMatchStage::Exact, "Доставка 300 руб."},
      {"сколько стоит доставка", TMatchStage::Normalized, "Доставка 300 руб."},
      {"КАК к вам  проехать", TMatchStage::Normalized, "От метро 5 минут."},
      {"как к вам проехать", TMatchStage::Normalized, "От метро 5 минут."},
  };
  std::vector<TCase> Smart = Keys;
  Smart.insert(Smart.end(), {{"Здравствуйте, подскажите, как к вам проехать?",
                              TMatchStage::FullText, "От метро 5 минут."},
                             {"выходные работаете?", TMatchStage::FullText, "Да, как в будни."},
                             {"а в выходные работаете", TMatchStage::FullText, "Да, как в будни."},
                             {"сколько весит слон", TMatchStage::None, ""}});
  std::vector<TCase> Normalized = Keys;
  Normalized.push_back({"цена доставки", TMatchStage::None, ""});
  const bool Postgres = GetParam() == TTestEngine::PostgreSQL;
  const auto Rename = [&](const char* From, const char* To) {
    if (Postgres) {
      ASSERT_TRUE(Db.Exec(QStringLiteral("alter table %1 rename to %2").arg(From, To)));
    }
  };
  for (const auto& [Mode, Cases] :
       {std::pair{TMatchMode::Normalized, &Normalized}, std::pair{TMatchMode::Smart, &Smart}}) {
    TAnswerMatcher Matcher(Db.Database(), Db.Answers(Mode));
    QString Error;
    ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
    std::vector<std::string> Texts;
    for (const TCase& C : *Cases) Texts.push_back(ToCp1251(QString::fromUtf8(C.Text)));
    Matcher.Ahead(std::vector<std::string_view>(Texts.begin(), Texts.end()));
    Rename("otvet_keys", "keys_away");
    Rename("otvet_docs", "docs_away");
    for (std::size_t I = 0; I < Texts.size(); ++I) {
      const TCase& C = (*Cases)[I];
      TMatchResult R;
      ASSERT_TRUE(Matcher.Match(Texts[I], R, &Error)) << Error.toStdString();
      EXPECT_EQ(R.Stage, C.Stage) << C.Text << ": " << MatchStageName(R.Stage).toStdString();
      EXPECT_EQ(FromCp1251(R.OtvetCp1251).toStdString(), C.Otvet) << C.Text;
    }
    Rename("keys_away", "otvet_keys");
    Rename("docs_away", "otvet_docs");
    QCoreApplication::processEvents();
  }
  TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Normalized));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  const std::string Text = ToCp1251(QStringLiteral("как к вам проехать"));
  Matcher.Ahead({Text, ToCp1251(QStringLiteral("сколько стоит доставка"))});
  EXPECT_EQ(Ask(Matcher, QStringLiteral("как к вам проехать")).Stage, TMatchStage::Normalized);
  ASSERT_TRUE(Db.Exec(QStringLiteral("delete from otvets where inmess = 'Как к вам проехать?'")));
  EXPECT_EQ(Ask(Matcher, QStringLiteral("как к вам проехать")).Stage, TMatchStage::None);
}

TEST_P(AnswerMatcherTest, TableWithoutIndexWorksExactAndNamesTheCommandOtherwise) {
  ASSERT_TRUE(Db.Exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)")));
  ASSERT_TRUE(Db.Exec(QStringLiteral("insert into otvets values ('Привет', 'Здравствуйте!')")));
  for (const TMatchMode Mode : {TMatchMode::Normalized, TMatchMode::Smart}) {
    TAnswerMatcher Matcher(Db.Database(), Db.Answers(Mode));
    QString Error;
    EXPECT_FALSE(Matcher.Open(Error));
    EXPECT_TRUE(Error.contains(QLatin1String("mrimbot-answers reindex"))) << Error.toStdString();
  }
  TAnswerMatcher Exact(Db.Database(), Db.Answers(TMatchMode::Exact));
  QString Error;
  ASSERT_TRUE(Exact.Open(Error));
  EXPECT_EQ(FromCp1251(Ask(Exact, QStringLiteral("Привет")).OtvetCp1251),
            QStringLiteral("Здравствуйте!"));

  // The command it names is the one that mends it.
  ASSERT_EQ(Db.Tool({QStringLiteral("reindex")}).Code, 0);
  TAnswerMatcher Smart(Db.Database(), Db.Answers(TMatchMode::Smart));
  ASSERT_TRUE(Smart.Open(Error)) << Error.toStdString();
  EXPECT_EQ(Ask(Smart, QStringLiteral("привет!")).Stage, TMatchStage::Normalized);

  // An index of another layout is not read as if it were this one.
  ASSERT_TRUE(
      Db.Exec(QStringLiteral("update otvet_index_meta set value = '1' where name = "
                             "'format'")));
  TAnswerMatcher Old(Db.Database(), Db.Answers(TMatchMode::Smart));
  EXPECT_FALSE(Old.Open(Error));
  EXPECT_TRUE(Error.contains(QLatin1String("mrimbot-answers reindex"))) << Error.toStdString();
}

TEST_P(AnswerMatcherTest, ChangeByAnotherToolIsFollowedWithoutAReindex) {
  Fill();
  TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  ASSERT_EQ(Ask(Matcher, QStringLiteral("как к вам проехать")).Stage, TMatchStage::Normalized);

  // Another program renames a question: the index still holds the old text.
  ASSERT_TRUE(
      Db.Exec(QStringLiteral("update otvets set inmess = 'Как до вас добраться?' "
                             "where inmess = 'Как к вам проехать?'")));
  {
    // The bot follows (PostgreSQL: the change log; SQLite: what otvets holds
    // beside the index, read again when the file changes): the new text
    // answers in its normalized form, the old one no more, and the index
    // stays in use, with no reindex by hand; a row added and deleted again
    // comes and goes.
    const auto AskUntil = [&](const QString& Text, TMatchStage Stage) {
      return AskUntilStage(Matcher, Text, Stage).Stage;
    };
    EXPECT_EQ(AskUntil(QStringLiteral("как до вас добраться"), TMatchStage::Normalized),
              TMatchStage::Normalized);
    EXPECT_FALSE(Matcher.IndexStale());
    EXPECT_EQ(Ask(Matcher, QStringLiteral("как к вам проехать")).Stage, TMatchStage::None);
    ASSERT_TRUE(Db.Exec(QStringLiteral("insert into otvets values ('Есть парковка?', 'Есть')")));
    EXPECT_EQ(AskUntil(QStringLiteral("ЕСТЬ ПАРКОВКА"), TMatchStage::Normalized),
              TMatchStage::Normalized);
    ASSERT_TRUE(Db.Exec(QStringLiteral("delete from otvets where inmess = 'Есть парковка?'")));
    EXPECT_EQ(AskUntil(QStringLiteral("ЕСТЬ ПАРКОВКА"), TMatchStage::None), TMatchStage::None);
  }
  // The exact text and the stored rows still answer, and a reindex changes
  // none of it.
  EXPECT_EQ(Ask(Matcher, QStringLiteral("Как до вас добраться?")).Stage, TMatchStage::Exact);
  ASSERT_EQ(Db.Tool({QStringLiteral("reindex")}).Code, 0);
  EXPECT_EQ(AskUntil(Matcher, QStringLiteral("как до вас добраться"), false).Stage,
            TMatchStage::Normalized);
  EXPECT_FALSE(Matcher.IndexStale());
}

TEST_P(AnswerMatcherTest, RowsAddedByAnotherProgramAnswerThroughTheFullTextUntilDeleted) {
  Fill();
  TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  ASSERT_EQ(Ask(Matcher, QStringLiteral("принимаете оплату банковскими картами?")).Stage,
            TMatchStage::None);
  // Another program adds a question of words no indexed one holds, and
  // renames an indexed one; neither is reindexed.
  ASSERT_TRUE(Db.Exec(QStringLiteral(
      "insert into otvets values ('Можно ли оплатить банковской картой?', 'Да, любой картой.')")));
  ASSERT_TRUE(
      Db.Exec(QStringLiteral("update otvets set inmess = 'Продаёте ли новогодние гирлянды?' "
                             "where inmess = 'Есть ли ёлочные игрушки?'")));
  struct TCase {
    const char* Text;
    const char* Otvet;
  };
  const TCase Cases[] = {
      {"принимаете оплату банковскими картами?", "Да, любой картой."},  // other word forms
      {"можно оплотить банковской картой", "Да, любой картой."},        // a typo
      {"гирлянды новогодние продаете?", "Есть."},                       // the renamed row
  };
  for (const TCase& C : Cases) {
    const TMatchResult R = AskUntilStage(Matcher, QString::fromUtf8(C.Text), TMatchStage::FullText);
    EXPECT_EQ(R.Stage, TMatchStage::FullText) << C.Text << ": " << R.Note.toStdString();
    EXPECT_EQ(FromCp1251(R.OtvetCp1251).toStdString(), C.Otvet) << C.Text;
  }
  // The indexed rows still answer beside them.
  EXPECT_EQ(Ask(Matcher, QStringLiteral("выходные работаете?")).Stage, TMatchStage::FullText);
  ASSERT_TRUE(
      Db.Exec(QStringLiteral("delete from otvets where inmess in ('Можно ли оплатить "
                             "банковской картой?', 'Продаёте ли новогодние гирлянды?')")));
  for (const TCase& C : Cases)
    EXPECT_EQ(AskUntilStage(Matcher, QString::fromUtf8(C.Text), TMatchStage::None).Stage,
              TMatchStage::None)
        << C.Text;
}

TEST_P(AnswerMatcherTest, LargeChangesKeepTheNewestAndLeaveTheIndexedRowsOut) {
  Fill();
  const bool Lite = GetParam() == TTestEngine::SQLite;
  // N rows of Text || i by SQL, the way another program adds them.
  const auto AddMany = [&](const char* Text, int N) {
    return Db.Exec(Lite
                       ? QStringLiteral("insert into otvets with recursive n(i) as (select 1 union "
                                        "all select i + 1 from n where i < %2) select '%1 ' || i, "
                                        "'Есть.' from n")
                             .arg(QString::fromUtf8(Text))
                             .arg(N)
                       : QStringLiteral("insert into otvets select '%1 ' || i, 'Есть.' from "
                                        "generate_series(1, %2) i")
                             .arg(QString::fromUtf8(Text))
                             .arg(N));
  };
  ASSERT_TRUE(AddMany("Артикул", static_cast<int>(TAnswerOverlay::MaxQuestions)));
  ASSERT_EQ(Db.Tool({QStringLiteral("reindex")}).Code, 0);
  TWarnings Warnings;
  TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  const QString Full = QStringLiteral("would serve them all better");
  // Every answer changed: the rows are all in the index still, none is
  // taken beside it (twice, it would be its own runner-up). A row added
  // after them shows when the bot has read that far.
  ASSERT_TRUE(Db.Exec(QStringLiteral("update otvets set otvet = otvet || ' Обновлено.'")));
  ASSERT_TRUE(Db.Exec(QStringLiteral(
      "insert into otvets values ('Можно ли оплатить банковской картой?', 'Да, любой картой.')")));
  TMatchResult R = AskUntilStage(Matcher, QStringLiteral("принимаете оплату банковскими картами?"),
                                 TMatchStage::FullText);
  EXPECT_EQ(R.Stage, TMatchStage::FullText) << R.Note.toStdString();
  R = Ask(Matcher, QStringLiteral("выходные работаете?"));
  EXPECT_EQ(R.Stage, TMatchStage::FullText);
  EXPECT_EQ(FromCp1251(R.OtvetCp1251), QStringLiteral("Да, как в будни. Обновлено."));
  ASSERT_TRUE(R.Best);
  EXPECT_TRUE(!R.RunnerUp || R.RunnerUp->Inmess != R.Best->Inmess)
      << R.RunnerUp->Inmess.toStdString();
  EXPECT_EQ(Warnings.Count(Full), 0) << Warnings.All().toStdString();
  // More new rows than the overlay keeps: the newest answer through the
  // full text, every one by its normalised form, and the operator is told
  // once that a reindex would serve better.
  ASSERT_TRUE(AddMany("Модель", static_cast<int>(TAnswerOverlay::MaxQuestions)));
  ASSERT_TRUE(Db.Exec(QStringLiteral(
      "insert into otvets values ('Принимаете ли заказы ночью?', 'Круглосуточно.')")));
  R = AskUntilStage(Matcher, QStringLiteral("заказ ночью примете?"), TMatchStage::FullText);
  EXPECT_EQ(R.Stage, TMatchStage::FullText) << R.Note.toStdString();
  EXPECT_EQ(FromCp1251(R.OtvetCp1251), QStringLiteral("Круглосуточно."));
  EXPECT_EQ(AskUntilStage(Matcher, QStringLiteral("МОДЕЛЬ 1"), TMatchStage::Normalized).Stage,
            TMatchStage::Normalized);
  EXPECT_EQ(Warnings.Count(Full), 1) << Warnings.All().toStdString();
}

TEST_P(AnswerMatcherTest, BadRulesAreRefusedOrSkippedAndNeverHang) {
  Fill();
  struct TBad {
    const char* Kind;
    const char* Pattern;
  };
  for (const TBad& B : {TBad{"regex", "(unclosed"}, TBad{"regex", ""}, TBad{"all", " ,.! "},
                        TBad{"fuzzy", "доставка"}}) {
    const TToolRun R =
        Db.Tool({QStringLiteral("rules"), QStringLiteral("add"), QString::fromUtf8(B.Kind),
                 QString::fromUtf8(B.Pattern), QStringLiteral("x")});
    EXPECT_EQ(R.Code, 1) << B.Kind << " " << B.Pattern;
    EXPECT_FALSE(R.Err.isEmpty());
  }
  EXPECT_EQ(Db.Tool({QStringLiteral("rules"), QStringLiteral("list")}).Out.count(u'\n'), 1);

  // Rows another tool wrote: a broken expression, an unknown kind, and one
  // that backtracks without end on a long message.
  ASSERT_TRUE(
      Db.Exec(QStringLiteral("insert into otvet_rules (pattern, kind, otvet, priority) "
                             "values ('([a-', 'regex', 'broken', 9)")));
  ASSERT_TRUE(
      Db.Exec(QStringLiteral("insert into otvet_rules (pattern, kind, otvet, priority) "
                             "values ('x', 'fuzzy', 'unknown', 8)")));
  ASSERT_TRUE(
      Db.Exec(QStringLiteral("insert into otvet_rules (pattern, kind, otvet, priority) "
                             "values ('^(a|aa)+$', 'regex', 'slow', 7)")));
  AddRule(QStringLiteral("any"), QStringLiteral("вайфай"), QStringLiteral("Wi-Fi есть."));
  {
    TWarnings Warnings;
    TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
    QString Error;
    ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
    for (int I = 0; I < 3; ++I) {
      EXPECT_EQ(FromCp1251(Ask(Matcher, QStringLiteral("вайфай есть?")).OtvetCp1251),
                QStringLiteral("Wi-Fi есть."));
      const TMatchResult Slow = Ask(Matcher, QString(3000, u'a') + u'b');
      EXPECT_NE(Slow.Stage, TMatchStage::Rule);
    }
    // Each bad row is named once, however many messages pass it.
    EXPECT_EQ(Warnings.Count(QStringLiteral("is skipped")), 2) << Warnings.All().toStdString();
    EXPECT_EQ(Warnings.Count(QStringLiteral("match limit")), 1) << Warnings.All().toStdString();
  }

  // Without the rules table the other stages go on.
  ASSERT_TRUE(Db.Exec(QStringLiteral("drop table otvet_rules")));
  TAnswerMatcher NoRules(Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(NoRules.Open(Error)) << Error.toStdString();
  EXPECT_EQ(Ask(NoRules, QStringLiteral("вайфай есть?")).Stage, TMatchStage::None);
  EXPECT_EQ(Ask(NoRules, QStringLiteral("выходные работаете?")).Stage, TMatchStage::FullText);
}

TEST_P(AnswerMatcherTest, HostileMessagesGetADefinedOutcome) {
  Fill();
  AddRule(QStringLiteral("regex"), QStringLiteral("(x+x+)+y"), QStringLiteral("never"));
  TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  std::string Binary;
  for (int I = 0; I < 256; ++I) Binary += static_cast<char>(I);
  std::string Huge;
  for (int I = 0; Huge.size() < (1u << 20); ++I) Huge += ToCp1251(QStringLiteral("доставка x "));
  const std::string Cases[] = {"", Binary, std::string(1 << 20, 'x'), Huge,
                               ToCp1251(QStringLiteral("\"OR 1=1 -- ' * NEAR("))};
  for (const std::string& Text : Cases) {
    TMatchResult R;
    // PostgreSQL's text holds no NUL: its exact lookup refuses such a
    // message with a reason, and the bot answers it as unmatched.
    Error.clear();
    if (!Matcher.Match(Text, R, &Error)) {
      EXPECT_FALSE(Error.isEmpty());
    }
    EXPECT_NE(R.Stage, TMatchStage::Rule);
  }
  EXPECT_EQ(Ask(Matcher, QStringLiteral("выходные работаете?")).Stage, TMatchStage::FullText);
}

// A large index: a row another program added before the bot started is
// looked for off the bot's thread, and answers as soon as it is found.
TEST_P(AnswerMatcherTest, LargeIndexFindsRowsAddedBeforeTheStartOnAWorker) {
  Fill();
  QString Error;
  ASSERT_TRUE(Db.Exec(QStringLiteral("insert into otvets (inmess, otvet) values ('Где купить "
                                     "подарочный набор?', 'В любом магазине.')"),
                      &Error))
      << Error.toStdString();
  TAnswersSettings Settings = Db.Answers(TMatchMode::Smart);
  Settings.InMemoryQuestions = 0;
  TAnswerMatcher Matcher(Db.Database(), Settings);
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  TMatchResult R = Ask(Matcher, QStringLiteral("где купить подарочный набор"));
  for (int I = 0; I < 50 && R.Stage == TMatchStage::None; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    R = Ask(Matcher, QStringLiteral("где купить подарочный набор"));
  }
  EXPECT_EQ(R.Stage, TMatchStage::Normalized);
  EXPECT_EQ(R.Inmess.toStdString(), "Где купить подарочный набор?");
  EXPECT_EQ(Ask(Matcher, QStringLiteral("выходные работаете?")).Stage, TMatchStage::FullText);
}

// The tables a large index is read from, written over by another program:
// a question's packed terms cut short or made of nonsense, counts out of
// range, typo and root rows naming no stem. Each message still gets a
// defined outcome, and the questions left whole still answer.
TEST_P(AnswerMatcherTest, DamagedIndexTablesReadPerMessageGiveADefinedOutcome) {
  Fill();
  const char* const Damage[] = {
      "update otvet_docs set terms = substr(terms, 1, 5) where id = 1",
      "update otvet_docs set words = '' where id = 2",
      "update otvet_docs set terms = %1 where id = 4",
      "update otvet_terms set df = -5 where term = 'доставк'",
      "update otvet_terms set df = 2147483647 where term = 'игрушк'",
      "insert into otvet_near (hash, term) values (1, 'нет такого')",
      "insert into otvet_roots (word, stem, term) values ('выход', 'выход', 'нет такого')",
  };
  const QString Junk = GetParam() == TTestEngine::PostgreSQL
                           ? QStringLiteral("'\\xffffffffffffffff7f'::bytea")
                           : QStringLiteral("x'ffffffffffffffff7f'");
  QString Error;
  for (const char* Sql : Damage)
    ASSERT_TRUE(Db.Exec(QString::fromUtf8(Sql).arg(Junk), &Error)) << Sql << Error.toStdString();
  TAnswersSettings Settings = Db.Answers(TMatchMode::Smart);
  Settings.InMemoryQuestions = 0;
  TAnswerMatcher Matcher(Db.Database(), Settings);
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  for (const char* Text : {"доставка сколько", "ёлочные игрушки есть", "как проехать к вам",
                           "выходные работаете?", "выходы", "нет такго"})
    Ask(Matcher, QString::fromUtf8(Text));
  // «Работаете ли вы в выходные?» kept its terms whole.
  const TMatchResult R = Ask(Matcher, QStringLiteral("работаете в выходные?"));
  EXPECT_EQ(R.Stage, TMatchStage::FullText);
}

// Other words for a stored question, and messages that share its words but
// are not it.
TEST_P(AnswerMatcherTest, OtherWordsAnswerAndLookAlikesDoNot) {
  ASSERT_EQ(Db.Tool({QStringLiteral("init")}).Code, 0);
  const TToolRun Import =
      Db.Tool({QStringLiteral("import"), Db.WriteFile(QStringLiteral("g.csv"),
                                                      "inmess,otvet\n"
                                                      "Сколько стоит доставка?,300 руб.\n"
                                                      "Как оформить заказ?,На сайте.\n"
                                                      "Можно ли записаться онлайн?,Да.\n"
                                                      "Замена счётчика газа,1000 руб.\n"
                                                      "Анализ воды,500 руб.\n"
                                                      "Где купить торт?,На Ленина.\n"
                                                      "Как купить торт?,Заказом на сайте.\n"
                                                      "3,Третий пункт меню.\n")});
  ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
  // The operator's table alone: without it «цена» is not «сколько стоит».
  TAnswersSettings Settings = Db.Answers(TMatchMode::Smart);
  Settings.CommonSynonyms = false;
  TAnswerMatcher Matcher(Db.Database(), Settings);
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  EXPECT_EQ(Ask(Matcher, QStringLiteral("цена доставки")).Stage, TMatchStage::None);
  ASSERT_EQ(Db.Tool({QStringLiteral("synonyms"), QStringLiteral("add"), QStringLiteral("цена"),
                     QStringLiteral("стоимость"), QStringLiteral("сколько стоит")})
                .Code,
            0);
  const struct {
    const char* Text;
    const char* Row;  // nullptr: no answer
  } Cases[] = {
      {"цена доставки", "Сколько стоит доставка?"},
      {"какая стоимость доставки", "Сколько стоит доставка?"},
      {"оформление заказа", "Как оформить заказ?"},
      {"запись онлайн", "Можно ли записаться онлайн?"},
      {"Добрый день, мы переехали, и хотим узнать, сколько стоит доставка",
       "Сколько стоит доставка?"},
      {"3", "3"},
      {"у меня 3 вопроса", nullptr},
      {"оформил заказ", nullptr},
      // A clause alone would be the question; the whole tells of it done.
      {"записались вчера, онлайн", nullptr},
      {"замена счётчика воды", nullptr},
      // Alike but for the asking word: the one asked as the message asks.
      {"торт купить где", "Где купить торт?"},
      {"торт купить", nullptr},
  };
  for (const auto& C : Cases) {
    // The synonyms added meanwhile are read without a restart.
    TMatchResult R = Ask(Matcher, QString::fromUtf8(C.Text));
    for (int I = 0; I < 30 && C.Row != nullptr && R.Stage == TMatchStage::None; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      R = Ask(Matcher, QString::fromUtf8(C.Text));
    }
    EXPECT_EQ(R.Inmess.toStdString(), C.Row ? C.Row : "")
        << C.Text << ": " << MatchStageName(R.Stage).toStdString() << " " << R.Score;
  }
  const TToolRun Explain = Db.Tool({QStringLiteral("explain"), QStringLiteral("цена доставки")});
  EXPECT_TRUE(Explain.Out.contains(QStringLiteral("synonyms: цена|стоимость|сколько стоит\n")))
      << Explain.Out.toStdString();
}

// The synonyms every business shares answer before the operator has added
// any; a phrase an operator's group holds moves to that group alone, and the
// setting turns them off.
TEST_P(AnswerMatcherTest, CommonSynonymsAnswerUntilTheOperatorsOwnTakeTheirPhrases) {
  ASSERT_EQ(Db.Tool({QStringLiteral("init")}).Code, 0);
  const TToolRun Import =
      Db.Tool({QStringLiteral("import"), Db.WriteFile(QStringLiteral("c.csv"),
                                                      "inmess,otvet\n"
                                                      "Сколько стоит доставка?,300 руб.\n"
                                                      "Можно ли вернуть торт?,Да.\n")});
  ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
  const QString Price = QStringLiteral("цена доставки"), Back = QStringLiteral("возврат торта"),
                Cost = QStringLiteral("стоимость доставки");
  TAnswersSettings Off = Db.Answers(TMatchMode::Smart);
  Off.CommonSynonyms = false;
  {
    TAnswerMatcher Matcher(Db.Database(), Off);
    QString Error;
    ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
    EXPECT_EQ(Ask(Matcher, Price).Stage, TMatchStage::None);
    EXPECT_EQ(Ask(Matcher, Back).Stage, TMatchStage::None);
  }
  TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  EXPECT_EQ(Ask(Matcher, Price).Inmess, QStringLiteral("Сколько стоит доставка?"));
  EXPECT_EQ(Ask(Matcher, Cost).Inmess, QStringLiteral("Сколько стоит доставка?"));
  EXPECT_EQ(Ask(Matcher, Back).Inmess, QStringLiteral("Можно ли вернуть торт?"));
  // A phrase of a group alone is the question as surely as its own word.
  EXPECT_EQ(Ask(Matcher, QStringLiteral("возврат")).Inmess,
            QStringLiteral("Можно ли вернуть торт?"));
  const TToolRun Explain = Db.Tool({QStringLiteral("explain"), Price});
  EXPECT_TRUE(Explain.Out.contains(QStringLiteral("synonyms: (common) цена|стоимость|")))
      << Explain.Out.toStdString();
  // «стоимость» is the operator's word now, and means «тариф» only; the
  // rest of the common group («цена», «сколько стоит») still joins.
  ASSERT_EQ(Db.Tool({QStringLiteral("synonyms"), QStringLiteral("add"), QStringLiteral("стоимость"),
                     QStringLiteral("тариф")})
                .Code,
            0);
  // Read without a restart; while the tables are read again nothing is
  // answered by full text, so the other group's answer says they are in.
  const auto Changed = [&] {
    return Ask(Matcher, Cost).Stage == TMatchStage::None &&
           Ask(Matcher, Price).Inmess == QStringLiteral("Сколько стоит доставка?");
  };
  bool Done = Changed();
  for (int I = 0; I < 30 && !Done; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Done = Changed();
  }
  EXPECT_TRUE(Done);
}

// An index built before there were synonyms has no table for them; another
// program may have stored a group the tool would refuse.
TEST_P(AnswerMatcherTest, NoSynonymsTableOrABadGroupStillAnswers) {
  Fill();
  for (const char* Sql :
       {"insert into otvet_synonyms (words) values ('цена')", "drop table otvet_synonyms"}) {
    QString Error;
    ASSERT_TRUE(Db.Exec(QString::fromUtf8(Sql), &Error)) << Error.toStdString();
    TWarnings Warnings;
    TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
    ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
    const TMatchResult R = Ask(Matcher, QStringLiteral("выходные работаете?"));
    EXPECT_EQ(R.Stage, TMatchStage::FullText) << Sql;
    EXPECT_EQ(FromCp1251(R.OtvetCp1251).toStdString(), "Да, как в будни.") << Sql;
    EXPECT_EQ(Warnings.Count(QStringLiteral("synonym group is left out")), Sql[0] == 'i' ? 1 : 0)
        << Warnings.All().toStdString();
  }
}

// A large index is read from the engine; the questions that hold its
// synonyms' words are too many to read at the start, so a worker reads them
// and the full text waits for it meanwhile, answering nothing wrongly.
TEST_P(AnswerMatcherTest, LargeIndexWeighsItsSynonymsOnAWorker) {
  // The same worker on either engine; PostgreSQL's build of so many rows
  // takes most of a minute.
  if (GetParam() == TTestEngine::PostgreSQL) GTEST_SKIP() << "SQLite only";
  Fill();
  QString Error;
  ASSERT_TRUE(Db.Exec(GetParam() == TTestEngine::PostgreSQL
                          ? QStringLiteral("insert into otvets (inmess, otvet) select 'Стоимость "
                                           "товара ' || g, 'x' from generate_series(1, 120000) g")
                          : QStringLiteral("insert into otvets (inmess, otvet) with recursive "
                                           "g(n) as (select 1 union all select n + 1 from g "
                                           "where n < 120000) select 'Стоимость товара ' || n, "
                                           "'x' from g"),
                      &Error))
      << Error.toStdString();
  ASSERT_EQ(Db.Tool({QStringLiteral("synonyms"), QStringLiteral("add"), QStringLiteral("цена"),
                     QStringLiteral("стоимость"), QStringLiteral("сколько стоит")})
                .Code,
            0);
  const TToolRun Reindex = Db.Tool({QStringLiteral("reindex")});
  ASSERT_EQ(Reindex.Code, 0) << Reindex.Err.toStdString();
  TAnswersSettings Settings = Db.Answers(TMatchMode::Smart);
  Settings.InMemoryQuestions = 1000;
  TAnswerMatcher Matcher(Db.Database(), Settings);
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  TMatchResult R = Ask(Matcher, QStringLiteral("цена доставки"));
  for (int I = 0; I < 100 && R.Stage == TMatchStage::None; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    R = Ask(Matcher, QStringLiteral("цена доставки"));
  }
  EXPECT_EQ(R.Stage, TMatchStage::FullText);
  EXPECT_EQ(R.Inmess.toStdString(), "Сколько стоит доставка?");
}

// A server of locale C does not lower-case Cyrillic itself: a question
// typed with capitals must still be found through its words.
TEST_P(AnswerMatcherTest, CapitalisedQuestionIsFoundWhateverTheServersLocale) {
  ASSERT_EQ(Db.Tool({QStringLiteral("init")}).Code, 0);
  const TToolRun Import =
      Db.Tool({QStringLiteral("import"), Db.WriteFile(QStringLiteral("caps.csv"),
                                                      "inmess,otvet\n"
                                                      "Доставка Курьером,Курьер привезёт за час.\n"
                                                      "Оплата наличными,Да.\n")});
  ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
  TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  const TMatchResult R = Ask(Matcher, QStringLiteral("курьером доставка возможна?"));
  EXPECT_EQ(R.Stage, TMatchStage::FullText) << MatchStageName(R.Stage).toStdString();
  EXPECT_EQ(R.Inmess, QStringLiteral("Доставка Курьером"));
}

TEST_P(AnswerMatcherTest, ExplainSaysTheStageTheRowAndTheScores) {
  Fill();
  // The setting is appended, so it falls into the last section of the ini file. The file is closed
  // before the tool runs, so that the buffered line is on disk when the tool reads it.
  QFile Ini(Db.IniFile());
  ASSERT_TRUE(Ini.open(QIODevice::Append));
  Ini.write("min_score=0.5\n");
  Ini.close();
  const TToolRun R =
      Db.Tool({QStringLiteral("explain"), QStringLiteral("а в выходные вы работаете?")});
  ASSERT_EQ(R.Code, 0) << R.Err.toStdString();
  // The row line must show the stored question, not the message, whose words come in another order
  // with an extra "а".
  for (const char* Line :
       {"mode: smart\n", "stage: fulltext\n", "row: Работаете ли вы в выходные?\n",
        "answer: Да, как в будни.\n", "min_score: 0.5\n"})
    EXPECT_TRUE(R.Out.contains(QString::fromUtf8(Line))) << Line << R.Out.toStdString();
  EXPECT_TRUE(R.Out.contains(QLatin1String("runner-up: "))) << R.Out.toStdString();

  const TToolRun None = Db.Tool({QStringLiteral("explain"), QStringLiteral("как дела")});
  EXPECT_TRUE(None.Out.contains(QLatin1String("stage: none\n"))) << None.Out.toStdString();
}

// Every TEST_P above runs once per engine. The engine's name becomes part of the test's name, so
// it must be unique and made only of characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Engines, AnswerMatcherTest,
                         ::testing::Values(TTestEngine::SQLite, TTestEngine::PostgreSQL),
                         [](const auto& Info) { return std::string(EngineName(Info.param)); });

}  // namespace
}  // namespace mrimbot
