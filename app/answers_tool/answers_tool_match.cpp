#include "app/answers_tool/answers_tool_match.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include "app/answers/answer_store.h"
#include "app/answers_tool/answers_csv.h"
#include "app/answers_tool/counted_text.h"
#include "app/answers_tool/operator_tables.h"
#include "app/files/cp1251.h"
#include "app/matching/answer_index.h"
#include "app/matching/answer_matcher.h"
#include "app/matching/answer_rules.h"
#include "app/matching/fts5_tokenizer.h"

namespace mrimbot {
namespace {

const TCountedText IndexedQuestions{QT_TRANSLATE_N_NOOP("mrimbot-answers", "index: %n question"),
                                    QT_TRANSLATE_N_NOOP("mrimbot-answers", "index: %n questions")};
const TCountedText ImportedRules{QT_TRANSLATE_N_NOOP("mrimbot-answers", "imported %n rule"),
                                 QT_TRANSLATE_N_NOOP("mrimbot-answers", "imported %n rules")};

// SQLite keeps custom FTS5 tokenizers per connection, so this has to run on the very connection
// that rebuilds the index. Other engines pass straight through.
bool Prepare(const QSqlDatabase& Db, QString& Error) {
  return EngineOf(Db) != TSqlEngine::SQLite || RegisterStemmingTokenizer(Db, Error);
}

bool ParseRule(const QString& Kind, const QString& Pattern, const QString& Otvet,
               const QString& Priority, TAnswerRule& Rule, QString& Error) {
  if (!ParseRuleKind(Kind, Rule.Kind)) {
    Error = QCoreApplication::translate("mrimbot-answers",
                                        "the kind must be all, any or regex, not \"%1\"")
                .arg(Kind);
    return false;
  }
  Rule.Pattern = Pattern;
  Rule.Otvet = Otvet;
  Rule.Priority = 0;
  if (!Priority.trimmed().isEmpty()) {
    bool Ok = false;
    Rule.Priority = Priority.trimmed().toInt(&Ok);
    if (!Ok) {
      Error = QCoreApplication::translate("mrimbot-answers",
                                          "the priority must be a whole number, not \"%1\"")
                  .arg(Priority);
      return false;
    }
  }
  return ValidateRule(Rule, Error);
}

// Opens no transaction of its own: "rules add" stores its one rule directly, while ImportRules
// wraps many calls in one. The values are bound in the order of the question marks.
bool InsertRule(const QSqlDatabase& Db, const TAnswerRule& Rule, QString& Error) {
  QSqlQuery Q(Db);
  Q.prepare(QStringLiteral(
      "insert into otvet_rules (pattern, kind, otvet, priority) values (?, ?, ?, ?)"));
  Q.addBindValue(Rule.Pattern);
  Q.addBindValue(RuleKindName(Rule.Kind));
  Q.addBindValue(Rule.Otvet);
  Q.addBindValue(Rule.Priority);
  if (Q.exec()) return true;
  Error = Q.lastError().text();
  return false;
}

bool ImportRules(const QSqlDatabase& Db, const QString& Path, int& Count, QString& Error) {
  std::vector<std::pair<int, QStringList>> Records;
  if (!ReadUtf8CsvFile(Path, Records, Error)) return false;
  const QStringList Header{QStringLiteral("kind"), QStringLiteral("pattern"),
                           QStringLiteral("otvet"), QStringLiteral("priority")};
  if (Records.empty() ||
      (Records.front().second != Header && Records.front().second != Header.mid(0, 3))) {
    Error = QCoreApplication::translate(
        "mrimbot-answers", "line 1: the header must be \"kind,pattern,otvet,priority\"");
    return false;
  }
  // Every rule is checked before any is stored: a bad line changes nothing.
  std::vector<TAnswerRule> Rules;
  for (std::size_t I = 1; I < Records.size(); ++I) {
    const auto& [Line, Fields] = Records[I];
    if (Fields.size() != Records.front().second.size()) {
      Error =
          QCoreApplication::translate("mrimbot-answers", "line %1: expected %2 fields, found %3")
              .arg(Line)
              .arg(Records.front().second.size())
              .arg(Fields.size());
      return false;
    }
    TAnswerRule Rule;
    if (!ParseRule(Fields[0], Fields[1], Fields[2], Fields.value(3), Rule, Error)) {
      Error = QCoreApplication::translate("mrimbot-answers", "line %1: %2").arg(Line).arg(Error);
      return false;
    }
    Rules.push_back(Rule);
  }
  if (!InOneTransaction(
          Db,
          [&](QString& Why) {
            for (const TAnswerRule& Rule : Rules)
              if (!InsertRule(Db, Rule, Why)) return false;
            return true;
          },
          Error))
    return false;
  Count = static_cast<int>(Rules.size());
  return true;
}

// CR LF is replaced first, or it would leave two marks where the text has one line break.
// Backslashes already in the text are not escaped, so the result is for reading only.
QString OneLine(QString Text) {
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
  Text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  Text.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
  return Text;
}

// The lines' names and the stage, mode and setting names are the same in
// every language, as the README and scripts read them; the notes are for
// people and follow the locale.
int Explain(const QString& Text, const TSettings& Settings, QTextStream& Out, QTextStream& Err) {
  TAnswerMatcher Matcher(Settings.Database, Settings.Answers);
  QString Error;
  if (!Matcher.Open(Error)) return Fail(Err, QStringLiteral("explain"), Error);
  TMatchResult R;
  if (!Matcher.Match(ToCp1251(Text), R, &Error)) return Fail(Err, QStringLiteral("explain"), Error);
  const char* Modes[] = {"exact", "normalized", "smart"};
  Out << "mode: " << Modes[static_cast<int>(Settings.Answers.Match)] << "\n";
  Out << "stage: " << MatchStageName(R.Stage) << "\n";
  if (R.Stage == TMatchStage::Rule && R.Rule) {
    Out << "rule: " << R.Rule->Id << " (" << RuleKindName(R.Rule->Kind) << ", priority "
        << R.Rule->Priority << ") " << OneLine(R.Rule->Pattern) << "\n";
  } else if (R.Stage != TMatchStage::None) {
    Out << "row: " << OneLine(R.Stage == TMatchStage::Exact ? Text : R.Inmess) << "\n";
  }
  if (R.Stage != TMatchStage::None) Out << "answer: " << OneLine(FromCp1251(R.OtvetCp1251)) << "\n";
  Out << "score: " << QString::number(R.Score, 'f', 3) << "\n";
  if (R.Best && R.Stage != TMatchStage::FullText)
    Out << "best full-text row: " << OneLine(R.Best->Inmess) << " ("
        << QString::number(R.Best->Score, 'f', 3) << ")\n";
  if (R.RunnerUp)
    Out << "runner-up: " << OneLine(R.RunnerUp->Inmess) << " ("
        << QString::number(R.RunnerUp->Score, 'f', 3) << ")\n";
  else
    Out << "runner-up: none\n";
  Out << "min_score: " << Settings.Answers.MinScore << "\n";
  for (const QString& Group : R.Synonyms) Out << "synonyms: " << OneLine(Group) << "\n";
  if (!R.Note.isEmpty()) Out << "note: " << R.Note << "\n";
  if (Settings.Answers.Match == TMatchMode::Exact)
    Out << "note: "
        << QCoreApplication::translate("mrimbot-answers",
                                       "[answers] match = exact runs only the exact stage")
        << "\n";
  return 0;
}

}  // namespace

bool IsMatcherCommandName(const QString& Command) {
  return Command == QLatin1String("reindex") || Command == QLatin1String("explain") ||
         Command == QLatin1String("rules");
}

// The counts include the command itself: "rules add any PATTERN ANSWER" makes 5 and a priority 6.
// A bare "rules" passes IsMatcherCommandName but fails here, so the user is told of wrong
// arguments, not of an unknown command.
bool IsMatcherCommand(const QStringList& Args) {
  const QString C = Args.value(0);
  if (C == QLatin1String("reindex")) return Args.size() == 1;
  if (C == QLatin1String("explain")) return Args.size() == 2;
  if (C != QLatin1String("rules")) return false;
  const QString Sub = Args.value(1);
  if (Sub == QLatin1String("list")) return Args.size() == 2;
  if (Sub == QLatin1String("remove") || Sub == QLatin1String("import")) return Args.size() == 3;
  if (Sub == QLatin1String("add")) return Args.size() == 5 || Args.size() == 6;
  return false;
}

bool ReindexAnswers(const QSqlDatabase& Db, QTextStream& Out, QString& Error) {
  qint64 Questions = 0;
  if (!Prepare(Db, Error) || !RebuildAnswerIndex(Db, Questions, Error)) return false;
  Out << CountedText(IndexedQuestions, Questions) << "\n";
  return true;
}

bool KeepAnswerIndex(const QSqlDatabase& Db, const TSettings& Settings, QTextStream& Out,
                     QString& Error) {
  if (Settings.Answers.Match == TMatchMode::Exact && !HasAnswerIndex(Db)) return true;
  if (ReindexAnswers(Db, Out, Error)) return true;
  Error = QCoreApplication::translate("mrimbot-answers",
                                      "otvets is written, but its index is not (%1); run \"%2\"")
              .arg(Error, QLatin1String(ReindexCommand));
  return false;
}

int RunMatcherCommand(const QStringList& Args, const QSqlDatabase& Db, const TSettings& Settings,
                      QTextStream& Out, QTextStream& Err) {
  const QString& Command = Args[0];
  QString Error;
  if (Command == QLatin1String("reindex"))
    return ReindexAnswers(Db, Out, Error) ? 0 : Fail(Err, Command, Error);
  if (Command == QLatin1String("explain")) return Explain(Args[1], Settings, Out, Err);

  const QString Name = QStringLiteral("rules ") + Args[1];
  if (!EnsureRulesTable(Db, Error)) return Fail(Err, Name, Error);
  const QString& Sub = Args[1];
  if (Sub == QLatin1String("add")) {
    TAnswerRule Rule;
    if (!ParseRule(Args[2], Args[3], Args[4], Args.value(5), Rule, Error) ||
        !InsertRule(Db, Rule, Error))
      return Fail(Err, Name, Error);
    Out << QCoreApplication::translate("mrimbot-answers", "rule added") << "\n";
    return 0;
  }
  if (Sub == QLatin1String("remove")) {
    qint64 Id = 0;
    if (!RemoveById(
            Db, "otvet_rules", Args[2],
            QCoreApplication::translate("mrimbot-answers", "rule",
                                        "the noun of \"no rule 5\" and \"… is no rule id\""),
            Id, Error))
      return Fail(Err, Name, Error);
    Out << QCoreApplication::translate("mrimbot-answers", "rule %1 removed").arg(Id) << "\n";
    return 0;
  }
  if (Sub == QLatin1String("import")) {
    int Count = 0;
    if (!ImportRules(Db, Args[2], Count, Error)) return Fail(Err, Name, Error);
    Out << CountedText(ImportedRules, Count) << "\n";
    return 0;
  }
  QSqlQuery Q(Db);
  Q.setForwardOnly(true);
  if (!Q.exec(QStringLiteral("select id, priority, kind, pattern, otvet from otvet_rules "
                             "order by priority desc, id")))
    return Fail(Err, Name, Q.lastError().text());
  Out << "id\tpriority\tkind\tpattern\totvet\n";
  while (Q.next())
    Out << Q.value(0).toLongLong() << "\t" << Q.value(1).toInt() << "\t" << Q.value(2).toString()
        << "\t" << OneLine(Q.value(3).toString()) << "\t" << OneLine(Q.value(4).toString()) << "\n";
  return 0;
}

QString MatcherCommandsHelp() {
  return QCoreApplication::translate(
      "mrimbot-answers",
      "  reindex            rebuild the matcher's index after otvets was changed by\n"
      "                     another program\n"
      "  rules list         the operator's rules, highest priority first\n"
      "  rules add all|any|regex PATTERN ANSWER [PRIORITY]\n"
      "                     add a rule (all: every word; any: one of the phrases\n"
      "                     separated by |; regex: a regular expression)\n"
      "  rules remove ID    remove a rule\n"
      "  rules import FILE.csv  add the rules of a file kind,pattern,otvet[,priority]\n"
      "  explain TEXT       which stage answers TEXT, with the row and the score\n");
}

}  // namespace mrimbot
