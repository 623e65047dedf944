#include "app/answers_tool/answers_tool_synonyms.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <vector>

#include "app/answers_tool/answers_csv.h"
#include "app/answers_tool/counted_text.h"
#include "app/answers_tool/operator_tables.h"
#include "app/matching/stemmer.h"
#include "app/matching/synonyms.h"

namespace mrimbot {
namespace {

const TCountedText ImportedGroups{QT_TRANSLATE_N_NOOP("mrimbot-answers", "imported %n group"),
                                  QT_TRANSLATE_N_NOOP("mrimbot-answers", "imported %n groups")};

bool Insert(const QSqlDatabase& Db, const TSynonymGroup& Group, QString& Error) {
  QSqlQuery Q(Db);
  Q.prepare(QStringLiteral("insert into otvet_synonyms (words) values (?)"));
  Q.addBindValue(JoinedSynonyms(Group));
  if (Q.exec()) return true;
  Error = Q.lastError().text();
  return false;
}

bool ReadGroups(const QString& Path, TStemmer& Stemmer, std::vector<TSynonymGroup>& Groups,
                QString& Error) {
  std::vector<std::pair<int, QStringList>> Records;
  if (!ReadUtf8CsvFile(Path, Records, Error)) return false;
  if (Records.empty() || Records.front().second.value(0) != QLatin1String("words")) {
    Error = QCoreApplication::translate("mrimbot-answers", "line 1: the header must be \"words\"");
    return false;
  }
  // Every group is checked before any is stored: a bad line changes nothing.
  for (std::size_t I = 1; I < Records.size(); ++I) {
    TSynonymGroup G;
    if (!ParseSynonymGroup(Records[I].second, Stemmer, G, Error)) {
      Error = QCoreApplication::translate("mrimbot-answers", "line %1: %2")
                  .arg(Records[I].first)
                  .arg(Error);
      return false;
    }
    Groups.push_back(G);
  }
  return true;
}

QString OneLine(QString Text) {
  Text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return Text;
}

}  // namespace

bool IsSynonymsCommand(const QStringList& Args) {
  if (Args.value(0) != QLatin1String("synonyms")) return false;
  const QString Sub = Args.value(1);
  if (Sub == QLatin1String("list")) return Args.size() == 2;
  if (Sub == QLatin1String("remove") || Sub == QLatin1String("import")) return Args.size() == 3;
  return Sub == QLatin1String("add") && Args.size() >= 3;
}

int RunSynonymsCommand(const QStringList& Args, const QSqlDatabase& Db, QTextStream& Out,
                       QTextStream& Err) {
  const QString& Sub = Args[1];
  const QString Name = QStringLiteral("synonyms ") + Sub;
  QString Error;
  if (!EnsureSynonymsTable(Db, Error)) return Fail(Err, Name, Error);
  TStemmer Stemmer;
  if (Sub == QLatin1String("add")) {
    TSynonymGroup G;
    if (!ParseSynonymGroup(Args.mid(2), Stemmer, G, Error) || !Insert(Db, G, Error))
      return Fail(Err, Name, Error);
    Out << QCoreApplication::translate("mrimbot-answers", "synonyms added: %1")
               .arg(JoinedSynonyms(G))
        << "\n";
    return 0;
  }
  if (Sub == QLatin1String("remove")) {
    qint64 Id = 0;
    if (!RemoveById(
            Db, "otvet_synonyms", Args[2],
            QCoreApplication::translate("mrimbot-answers", "group",
                                        "the noun of \"no group 5\" and \"… is no group id\""),
            Id, Error))
      return Fail(Err, Name, Error);
    Out << QCoreApplication::translate("mrimbot-answers", "synonyms %1 removed").arg(Id) << "\n";
    return 0;
  }
  if (Sub == QLatin1String("import")) {
    std::vector<TSynonymGroup> Groups;
    if (!ReadGroups(Args[2], Stemmer, Groups, Error) || !InOneTransaction(
                                                            Db,
                                                            [&](QString& Why) {
                                                              for (const TSynonymGroup& G : Groups)
                                                                if (!Insert(Db, G, Why))
                                                                  return false;
                                                              return true;
                                                            },
                                                            Error))
      return Fail(Err, Name, Error);
    Out << CountedText(ImportedGroups, static_cast<qint64>(Groups.size())) << "\n";
    return 0;
  }
  QSqlQuery Q(Db);
  Q.setForwardOnly(true);
  if (!Q.exec(QStringLiteral("select id, words from otvet_synonyms order by id")))
    return Fail(Err, Name, Q.lastError().text());
  Out << "id\twords\n";
  while (Q.next()) Out << Q.value(0).toLongLong() << "\t" << OneLine(Q.value(1).toString()) << "\n";
  return 0;
}

QString SynonymCommandsHelp() {
  return QCoreApplication::translate(
      "mrimbot-answers",
      "  synonyms list      the synonym groups\n"
      "  synonyms add WORD WORD...  add a group of words or short phrases that mean\n"
      "                     the same («цена» «стоимость» «сколько стоит»)\n"
      "  synonyms remove ID remove a group\n"
      "  synonyms import FILE.csv  add the groups of a file with the header words,\n"
      "                     one group a line, its phrases in cells or split by |\n");
}

}  // namespace mrimbot
