#include "app/matching/answer_index_reader.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

#include "app/matching/postgres_index_reader.h"
#include "app/matching/sqlite_index_reader.h"

namespace mrimbot {
namespace {

// The candidates the engine may return for one message.
constexpr int MaxCandidates = 2048;

}  // namespace

std::unique_ptr<TAnswerIndexReader> TAnswerIndexReader::Create(TAnswerConnection& Connection) {
  if (Connection.Settings().Driver == QLatin1String("QPSQL"))
    return std::make_unique<TPostgresIndexReader>(Connection);
  return std::make_unique<TSqliteIndexReader>(Connection);
}

TAnswerIndexReader::TAnswerIndexReader(TAnswerConnection& Connection) : FConnection(Connection) {
  FHook = FConnection.AddCloseHook([this] {
    Finalize();
    FLoaded = 0;
  });
}

// The engine's reader has finalized its statements by now.
TAnswerIndexReader::~TAnswerIndexReader() {
  FConnection.RemoveCloseHook(FHook);
}

bool TAnswerIndexReader::Load(TMatchMode Mode, QString& Error) {
  FLoaded = 0;
  Finalize();
  if (!FConnection.Open(Error)) return false;
  const QSqlDatabase Db = FConnection.Database();
  QSqlQuery Meta(Db);
  if (!Meta.exec(QStringLiteral("select name, value from otvet_index_meta"))) {
    // Only a table that is not there is a missing index: a lock or a time
    // limit is said as it is.
    const QString Code = Meta.lastError().nativeErrorCode();
    const bool Missing = Code == QLatin1String("42P01") ||
                         Meta.lastError().databaseText().contains(QLatin1String("no such table"));
    if (!Missing) {
      Error = QCoreApplication::translate("Answers", "the answers index cannot be read: %1")
                  .arg(Meta.lastError().text());
      return false;
    }
    Error =
        QCoreApplication::translate(
            "Answers", "the answers index is missing (match = %1 needs it): run \"%2\" to build it")
            .arg(Mode == TMatchMode::Smart ? QStringLiteral("smart") : QStringLiteral("normalized"),
                 QLatin1String(ReindexCommand));
    return false;
  }
  FDocuments = 0;
  FPrint = {};
  FChangesSeq.reset();
  int Format = 0;
  while (Meta.next()) {
    const QString Name = Meta.value(0).toString();
    if (Name == QLatin1String("fingerprint"))
      FPrint = TInmessFingerprint::FromText(Meta.value(1).toString());
    else if (Name == QLatin1String("documents"))
      FDocuments = Meta.value(1).toLongLong();
    else if (Name == QLatin1String("format"))
      Format = Meta.value(1).toInt();
    else if (Name == QLatin1String("changes_seq"))
      FChangesSeq = Meta.value(1).toLongLong();
  }
  if (Format != AnswerIndexFormat) {
    Error = QCoreApplication::translate(
                "Answers",
                "the answers index was built by another version of mrimbot-answers: "
                "run \"%1\" to build it again")
                .arg(QLatin1String(ReindexCommand));
    return false;
  }
  if (!Prepare(Mode, Error)) return false;
  FFullText = Mode == TMatchMode::Smart;
  if (FFullText && !LoadTerms(Error)) return false;
  FLoaded = FConnection.Generation();
  return true;
}

bool TAnswerIndexReader::ReadFingerprint(TInmessFingerprint& Out, QString& Error) {
  return ReadInmessFingerprint(FConnection.Database(), Out, Error);
}

bool TAnswerIndexReader::ReadRules(std::vector<TRuleRow>& Rows, QString& Error) {
  Rows.clear();
  QSqlQuery Q(FConnection.Database());
  Q.setForwardOnly(true);
  if (!Q.exec(QStringLiteral("select id, pattern, kind, otvet, priority from otvet_rules "
                             "order by priority desc, id"))) {
    Error = Q.lastError().text();
    return false;
  }
  while (Q.next()) {
    TRuleRow R;
    R.Rule.Id = Q.value(0).toLongLong();
    R.Rule.Pattern = Q.value(1).toString();
    R.Kind = Q.value(2).toString();
    R.Rule.Otvet = Q.value(3).toString();
    R.Rule.Priority = Q.value(4).toInt();
    Rows.push_back(std::move(R));
  }
  return true;
}

bool TAnswerIndexReader::LoadTerms(QString& Error) {
  FTermId.clear();
  FTerms.clear();
  FStems.clear();
  FDocStart.assign(1, 0);
  FDocTerms.clear();
  FDeletions.clear();
  const QSqlDatabase Db = FConnection.Database();
  QSqlQuery Terms(Db);
  Terms.setForwardOnly(true);
  if (!Terms.exec(QStringLiteral("select term, df, word from otvet_terms"))) {
    Error = Terms.lastError().text();
    return false;
  }
  while (Terms.next()) {
    const QString Term = Terms.value(0).toString();
    const auto Id = static_cast<qint32>(FTerms.size());
    FTermId.insert(Term, Id);
    FStems.push_back(Term);
    const QString Word = Terms.value(2).toString();
    FTerms.push_back({Id, std::max(Terms.value(1).toInt(), 1), Word.isEmpty() ? Term : Word});
    for (const quint64 H : scorer::DeletionHashes(Term)) FDeletions.emplace(H, Id);
  }
  QSqlQuery Docs(Db);
  Docs.setForwardOnly(true);
  if (!Docs.exec(DocumentsSql())) {
    Error = Docs.lastError().text();
    return false;
  }
  while (Docs.next()) {
    const qint64 Id = Docs.value(0).toLongLong();
    // Ids run 1..n; anything else is no index this program built.
    if (Id < static_cast<qint64>(FDocStart.size()) || Id > FDocuments) continue;
    while (static_cast<qint64>(FDocStart.size()) <= Id)
      FDocStart.push_back(static_cast<quint32>(FDocTerms.size()));
    for (const QString& S : Docs.value(1).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const auto It = FTermId.constFind(S);
      if (It != FTermId.constEnd()) FDocTerms.push_back(*It);
    }
  }
  FDocStart.push_back(static_cast<quint32>(FDocTerms.size()));
  return true;
}

TTermTables TAnswerIndexReader::Terms() const {
  TTermTables Tables;
  Tables.Documents = FDocuments;
  Tables.Find = [this](const QString& Stem) -> std::optional<TIndexTerm> {
    const auto It = FTermId.constFind(Stem);
    if (It == FTermId.constEnd()) return std::nullopt;
    return FTerms[static_cast<std::size_t>(*It)];
  };
  Tables.Near = [this](const QString& Stem, std::vector<std::pair<QString, TIndexTerm>>& Near) {
    std::vector<qint32> Ids;
    auto Collect = [&](QStringView Probe) {
      const auto [From, To] = FDeletions.equal_range(scorer::Hash64(Probe));
      for (auto It = From; It != To; ++It) Ids.push_back(It->second);
    };
    Collect(Stem);
    for (qsizetype I = 0; I < Stem.size(); ++I) {
      QString Shorter = Stem;
      Shorter.remove(I, 1);
      Collect(Shorter);
    }
    std::sort(Ids.begin(), Ids.end());
    Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
    for (const qint32 Id : Ids)
      Near.emplace_back(FStems[static_cast<std::size_t>(Id)], FTerms[static_cast<std::size_t>(Id)]);
  };
  return Tables;
}

bool TAnswerIndexReader::Candidates(const std::vector<TMessageTerm>& Query,
                                    std::vector<TCandidateTerms>& Out, QString& Error) {
  Out.clear();
  std::vector<qint64> Ids;
  if (!CandidateIds(Query, MaxCandidates, Ids, Error)) return false;
  Out.reserve(Ids.size());
  for (const qint64 Id : Ids) {
    if (Id <= 0 || Id + 1 >= static_cast<qint64>(FDocStart.size())) continue;
    TCandidateTerms C;
    C.Id = Id;
    for (quint32 I = FDocStart[static_cast<std::size_t>(Id)];
         I < FDocStart[static_cast<std::size_t>(Id) + 1]; ++I) {
      const TIndexTerm& T = FTerms[static_cast<std::size_t>(FDocTerms[I])];
      C.Terms.push_back({T.Id, T.Df, {}});
    }
    Out.push_back(std::move(C));
  }
  return true;
}

}  // namespace mrimbot
