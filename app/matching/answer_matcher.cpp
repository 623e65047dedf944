#include "app/matching/answer_matcher.h"

#include <sqlite3.h>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/answers/database.h"
#include "app/files/cp1251.h"
#include "app/files/text_box_model.h"
#include "app/matching/fts5_tokenizer.h"
#include "app/matching/stop_words.h"
#include "app/matching/text_normalize.h"

Q_LOGGING_CATEGORY(lcAnswers, "mrimbot.answers")

namespace mrimbot {
namespace {

// A question is a sentence, not a letter: the stages after the key read at
// most this much of a message, so a huge one costs no more than a long one.
constexpr qsizetype MaxScanChars = 4096;
constexpr qsizetype MaxWords = 64;
constexpr std::size_t MaxQueryTerms = 2;
// The questions the engine may rank for one message, summed over its terms.
constexpr qint64 MaxCandidatePostings = 64;
// The candidates the engine may return for one message.
constexpr int MaxCandidates = 2048;
// A typo read as a known word counts a little less than the word itself.
constexpr double CorrectedFactor = 0.8;
// A word no stored question holds counts against the message at this part of
// the weight of the rarest word.
constexpr double UnknownFactor = 0.75;
constexpr double MissedTopicFactor = 0.9;
// Two different answers this close are a coin toss: neither is given.
constexpr double AmbiguityMargin = 0.08;
// The sentences of a message tried one by one when the whole gets no answer.
constexpr qsizetype MaxSentences = 4;
// PostgreSQL has no cheap data version: its table statistics are read at
// most this often.
constexpr qint64 PgCheckIntervalMs = 1000;

quint64 Hash64(QStringView Text) {
  quint64 H = 14695981039346656037ULL;
  for (const QChar C : Text) {
    H ^= C.unicode();
    H *= 1099511628211ULL;
  }
  return H;
}

// Optimal string alignment distance, stopping early above Max.
int EditDistance(const QString& AText, const QString& BText, int Max) {
  const std::u16string_view A(reinterpret_cast<const char16_t*>(AText.utf16()),
                              static_cast<std::size_t>(AText.size()));
  const std::u16string_view B(reinterpret_cast<const char16_t*>(BText.utf16()),
                              static_cast<std::size_t>(BText.size()));
  const std::size_t N = A.size(), M = B.size();
  if ((N > M ? N - M : M - N) > static_cast<std::size_t>(Max)) return Max + 1;
  std::vector<int> Prev2(M + 1), Prev(M + 1), Cur(M + 1);
  for (std::size_t J = 0; J <= M; ++J) Prev[J] = static_cast<int>(J);
  for (std::size_t I = 1; I <= N; ++I) {
    Cur[0] = static_cast<int>(I);
    int RowMin = Cur[0];
    for (std::size_t J = 1; J <= M; ++J) {
      const int Cost = A[I - 1] == B[J - 1] ? 0 : 1;
      Cur[J] = std::min({Prev[J] + 1, Cur[J - 1] + 1, Prev[J - 1] + Cost});
      if (I > 1 && J > 1 && A[I - 1] == B[J - 2] && A[I - 2] == B[J - 1])
        Cur[J] = std::min(Cur[J], Prev2[J - 2] + 1);
      RowMin = std::min(RowMin, Cur[J]);
    }
    if (RowMin > Max) return Max + 1;
    std::swap(Prev2, Prev);
    std::swap(Prev, Cur);
  }
  return Prev[M];
}

int TypoAllowance(const QString& Stem) {
  return Stem.size() >= 8 ? 2 : Stem.size() >= 4 ? 1 : 0;
}

}  // namespace

QString MatchStageName(TMatchStage Stage) {
  switch (Stage) {
    case TMatchStage::None:
      return QStringLiteral("none");
    case TMatchStage::Exact:
      return QStringLiteral("exact");
    case TMatchStage::Normalized:
      return QStringLiteral("normalized");
    case TMatchStage::Rule:
      return QStringLiteral("rule");
    case TMatchStage::FullText:
      return QStringLiteral("fulltext");
  }
  return {};
}

TAnswerMatcher::TAnswerMatcher(TQuery& Store, TDatabaseSettings Database, TAnswersSettings Settings)
    : FStore(Store),
      FDatabase(std::move(Database)),
      FSettings(Settings),
      FConnectionName(UniqueConnectionName(QStringLiteral("Quillmardb-matcher"))) {}

TAnswerMatcher::~TAnswerMatcher() {
  CloseConnection();
}

void TAnswerMatcher::CloseConnection() {
  for (TSqliteStatement* S :
       {&FKeyLite, &FFtsLite, &FInmessLite, &FVersionLite, &FBeginLite, &FCommitLite})
    S->Finalize();
  FSqlite = nullptr;
  FKeyQuery.reset();
  FFtsQuery.reset();
  FInmessQuery.reset();
  FOtvetQuery.reset();
  FVersionQuery.reset();
  if (FConnected) CloseDatabase(FConnectionName);
  FConnected = false;
}

void TAnswerMatcher::Warn(const QString& Key, const QString& Message) {
  if (FWarned.value(Key)) return;
  FWarned.insert(Key, true);
  qCWarning(lcAnswers).noquote() << Message;
}

bool TAnswerMatcher::OpenConnection(QString& Error) {
  if (FConnected) return true;
  if (!OpenDatabase(FDatabase, FConnectionName, TDatabaseAccess::ReadOnly, Error)) return false;
  FConnected = true;
  QSqlDatabase Db = QSqlDatabase::database(FConnectionName, false);
  FEngine = EngineOf(Db);
  if (FEngine == TSqlEngine::SQLite) {
    if (!RegisterStemmingTokenizer(Db, Error)) {
      CloseConnection();
      return false;
    }
    // The full-text index is read on every message that gets this far: kept
    // mapped and cached, it is not read from the file again each time.
    QSqlQuery Q(Db);
    Q.exec(QStringLiteral("pragma mmap_size = 268435456"));
    Q.exec(QStringLiteral("pragma cache_size = -32768"));
    const QVariant Handle = Db.driver() != nullptr ? Db.driver()->handle() : QVariant();
    if (Handle.isValid() && qstrcmp(Handle.typeName(), "sqlite3*") == 0)
      FSqlite = *static_cast<sqlite3* const*>(Handle.constData());
    QString Why;
    if (!FBeginLite.Prepare(FSqlite, "begin", Why) || !FCommitLite.Prepare(FSqlite, "commit", Why))
      qCWarning(lcAnswers).noquote() << "no read transactions:" << Why;
  } else {
    // A query of stop words only is no error; PostgreSQL would print a
    // notice on standard error for each.
    QSqlQuery Q(Db);
    Q.exec(QStringLiteral("set client_min_messages to warning"));
  }
  return true;
}

bool TAnswerMatcher::Open(QString& Error) {
  if (FSettings.Match == TMatchMode::Exact) return true;
  if (!OpenConnection(Error)) return false;
  if (!Load(Error)) {
    CloseConnection();
    return false;
  }
  CheckForChanges();  // takes the first change mark
  return true;
}

bool TAnswerMatcher::Load(QString& Error) {
  QSqlDatabase Db = QSqlDatabase::database(FConnectionName, false);
  FKeyQuery.reset();
  FFtsQuery.reset();
  FInmessQuery.reset();
  FOtvetQuery.reset();
  for (TSqliteStatement* S : {&FKeyLite, &FFtsLite, &FInmessLite}) S->Finalize();
  QSqlQuery Meta(Db);
  if (!Meta.exec(QStringLiteral("select name, value from otvet_index_meta"))) {
    Error =
        QStringLiteral("the answers index is missing (match = %1 needs it): run \"%2\" to build it")
            .arg(FSettings.Match == TMatchMode::Smart ? QStringLiteral("smart")
                                                      : QStringLiteral("normalized"),
                 QLatin1String(ReindexCommand));
    return false;
  }
  FDocuments = 0;
  FIndexPrint = {};
  int Format = 0;
  while (Meta.next()) {
    const QString Name = Meta.value(0).toString();
    if (Name == QLatin1String("fingerprint"))
      FIndexPrint = TInmessFingerprint::FromText(Meta.value(1).toString());
    else if (Name == QLatin1String("documents"))
      FDocuments = Meta.value(1).toLongLong();
    else if (Name == QLatin1String("format"))
      Format = Meta.value(1).toInt();
  }
  if (Format != AnswerIndexFormat) {
    Error = QStringLiteral(
                "the answers index was built by another version of mrimbot-answers: "
                "run \"%1\" to build it again")
                .arg(QLatin1String(ReindexCommand));
    return false;
  }
  TInmessFingerprint Now;
  if (!ReadInmessFingerprint(Db, Now, Error)) return false;
  const bool WasStale = FStale;
  FStale = !(Now == FIndexPrint);
  if (FStale) {
    FWarned.remove(QStringLiteral("fresh"));
    Warn(QStringLiteral("stale"),
         QStringLiteral("the answers index is out of date: otvets changed after it was built; "
                        "answering by exact text and rules only until \"%1\" is run")
             .arg(QLatin1String(ReindexCommand)));
  } else if (WasStale) {
    FWarned.remove(QStringLiteral("stale"));
    Warn(QStringLiteral("fresh"), QStringLiteral("the answers index is up to date again"));
  }

  auto Prepare = [&](std::unique_ptr<QSqlQuery>& Q, const QString& Sql) {
    Q = std::make_unique<QSqlQuery>(Db);
    Q->setForwardOnly(true);
    if (Q->prepare(Sql)) return true;
    Error = Q->lastError().text();
    Q.reset();
    return false;
  };
  const bool Lite = FSqlite != nullptr;
  if (Lite ? !FKeyLite.Prepare(FSqlite,
                               "select inmess from otvet_keys where nkey = ?1 order by inmess "
                               "limit 1",
                               Error)
           : !Prepare(FKeyQuery, QStringLiteral("select inmess from otvet_keys where nkey = ? "
                                                "order by inmess limit 1")))
    return false;
  if (!Prepare(FOtvetQuery, QStringLiteral("select otvet from otvets where inmess = ? limit 1")))
    return false;
  if (FSettings.Match == TMatchMode::Smart) {
    if (Lite) {
      // Question ids in rowid order: the same as the PostgreSQL query's.
      if (!FFtsLite.Prepare(
              FSqlite, "select rowid from otvet_fts where otvet_fts match ?1 limit ?2", Error) ||
          !FInmessLite.Prepare(FSqlite, "select inmess from otvet_fts where rowid = ?1", Error))
        return false;
    } else {
      if (!Prepare(FFtsQuery, QStringLiteral("select id from otvet_fts, to_tsquery('russian', ?) "
                                             "q where tsv @@ q order by id limit %1")
                                  .arg(MaxCandidates)))
        return false;
      // The best and the runner-up in one round trip.
      if (!Prepare(FInmessQuery,
                   QStringLiteral("select id, inmess from otvet_fts where id in (?, ?)")))
        return false;
    }
    if (!LoadDocuments(Db, Error)) return false;
    LoadRules();
  }
  return true;
}

bool TAnswerMatcher::LoadDocuments(const QSqlDatabase& Db, QString& Error) {
  FTermId.clear();
  FTermDf.clear();
  FTermWord.clear();
  FTermWeight.clear();
  FDocStart.assign(1, 0);
  FDocTerms.clear();
  FDeletions.clear();
  QSqlQuery Terms(Db);
  Terms.setForwardOnly(true);
  if (!Terms.exec(QStringLiteral("select term, df, word from otvet_terms"))) {
    Error = Terms.lastError().text();
    return false;
  }
  while (Terms.next()) {
    const QString Term = Terms.value(0).toString();
    const int Df = std::max(Terms.value(1).toInt(), 1);
    FTermId.insert(Term, static_cast<int>(FTermDf.size()));
    FTermDf.push_back(Df);
    const QString Word = Terms.value(2).toString();
    FTermWord.push_back(Word.isEmpty() ? Term : Word);
    FTermWeight.push_back(std::log(1.0 + static_cast<double>(FDocuments) / Df));
    if (TypoAllowance(Term) == 0) continue;
    for (qsizetype I = 0; I < Term.size(); ++I) {
      QString Shorter = Term;
      Shorter.remove(I, 1);
      FDeletions.emplace(Hash64(Shorter), Term);
    }
    FDeletions.emplace(Hash64(Term), Term);
  }
  QSqlQuery Docs(Db);
  Docs.setForwardOnly(true);
  if (!Docs.exec(FEngine == TSqlEngine::SQLite
                     ? QStringLiteral("select rowid, stems from otvet_fts order by rowid")
                     : QStringLiteral("select id, stems from otvet_fts order by id"))) {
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

bool TAnswerMatcher::FindCandidates(const QString& Query, std::vector<qint64>& Ids) {
  if (FFtsLite.IsPrepared()) {
    FFtsLite.Bind(1, Query);
    FFtsLite.Bind(2, qint64{MaxCandidates});
    while (FFtsLite.Step()) Ids.push_back(FFtsLite.Int(0));
    const bool Failed = FFtsLite.Failed();
    if (Failed)
      Warn(QStringLiteral("fts-error"),
           QStringLiteral("the full-text index cannot be read: %1").arg(FFtsLite.Error()));
    FFtsLite.Reset();
    return !Failed;
  }
  FFtsQuery->addBindValue(Query);
  if (!FFtsQuery->exec()) {
    Warn(QStringLiteral("fts-error"), QStringLiteral("the full-text index cannot be read: %1")
                                          .arg(FFtsQuery->lastError().text()));
    return false;
  }
  while (FFtsQuery->next()) Ids.push_back(FFtsQuery->value(0).toLongLong());
  FFtsQuery->finish();
  return true;
}

void TAnswerMatcher::InmessOf(qint64 Best, qint64 RunnerUp, QString& BestText,
                              QString& RunnerUpText) {
  if (FInmessLite.IsPrepared()) {
    for (const auto& [Id, Text] : {std::pair<qint64, QString*>{Best, &BestText},
                                   std::pair<qint64, QString*>{RunnerUp, &RunnerUpText}}) {
      if (Id <= 0) continue;
      FInmessLite.Bind(1, Id);
      if (FInmessLite.Step()) *Text = FInmessLite.Text(0);
      FInmessLite.Reset();
    }
    return;
  }
  FInmessQuery->addBindValue(Best);
  FInmessQuery->addBindValue(RunnerUp);
  if (FInmessQuery->exec())
    while (FInmessQuery->next()) {
      const qint64 Id = FInmessQuery->value(0).toLongLong();
      (Id == Best ? BestText : RunnerUpText) = FInmessQuery->value(1).toString();
    }
  FInmessQuery->finish();
}

void TAnswerMatcher::LoadRules() {
  FRules.clear();
  QSqlQuery Q(QSqlDatabase::database(FConnectionName, false));
  Q.setForwardOnly(true);
  if (!Q.exec(QStringLiteral("select id, pattern, kind, otvet, priority from otvet_rules "
                             "order by priority desc, id"))) {
    Warn(QStringLiteral("rules-missing"),
         QStringLiteral("the rules table otvet_rules cannot be read (%1): rules are skipped; "
                        "\"%2\" creates it")
             .arg(Q.lastError().text(), QLatin1String(ReindexCommand)));
    return;
  }
  FWarned.remove(QStringLiteral("rules-missing"));
  while (Q.next()) {
    TAnswerRule Rule;
    Rule.Id = Q.value(0).toLongLong();
    Rule.Pattern = Q.value(1).toString();
    const QString Kind = Q.value(2).toString();
    Rule.Otvet = Q.value(3).toString();
    Rule.Priority = Q.value(4).toInt();
    QString Why;
    std::unique_ptr<TCompiledRule> Compiled;
    if (!ParseRuleKind(Kind, Rule.Kind)) {
      Why = QStringLiteral("unknown kind \"%1\"").arg(Kind);
    } else if (TCompiledRule::Compile(Rule, FStemmer, Compiled, Why)) {
      FRules.push_back(std::move(Compiled));
      continue;
    }
    Warn(QStringLiteral("rule-%1-%2").arg(Rule.Id).arg(Rule.Pattern),
         QStringLiteral("rule %1 is skipped: %2").arg(Rule.Id).arg(Why));
  }
}

void TAnswerMatcher::CheckForChanges() {
  QSqlDatabase Db = QSqlDatabase::database(FConnectionName, false);
  QString Version;
  if (FEngine == TSqlEngine::SQLite) {
    // Changes whenever another connection commits to the file.
    QString Why;
    if (!FVersionLite.IsPrepared()) FVersionLite.Prepare(FSqlite, "pragma data_version", Why);
    if (FVersionLite.IsPrepared() && FVersionLite.Step())
      Version = QString::number(FVersionLite.Int(0));
    if (FVersionLite.IsPrepared()) FVersionLite.Reset();
  } else {
    // PostgreSQL has no data version of a table, and its statistics reach
    // other sessions only seconds later. The cluster's next transaction id
    // moves with every write anywhere; only then are the tables' texts
    // summed on the server, at most once a second and never for more than
    // a fiftieth of the time.
    if (FLastCheck.isValid() &&
        FLastCheck.elapsed() < std::max<qint64>(PgCheckIntervalMs, 50 * FLastCheckCostMs))
      return;
    FLastCheck.start();
    QSqlQuery Q(Db);
    Q.setForwardOnly(true);
    if (!Q.exec(QStringLiteral("select txid_snapshot_xmax(txid_current_snapshot())")) || !Q.next())
      return;
    const QString Xmax = Q.value(0).toString();
    if (Xmax == FPgXmax) return;
    FPgXmax = Xmax;
    auto Sum = [&](const QString& Sql) {
      QSqlQuery S(Db);
      S.setForwardOnly(true);
      if (!S.exec(Sql) || !S.next()) return QStringLiteral("-");
      return S.value(0).toString() + QLatin1Char(':') + S.value(1).toString();
    };
    Version = Sum(QStringLiteral("select count(*), sum(hashtext(inmess)) from otvets")) +
              QLatin1Char('/') +
              Sum(QStringLiteral("select count(*), sum(hashtext(concat_ws(' ', id, pattern, kind, "
                                 "otvet, priority))) from otvet_rules")) +
              QLatin1Char('/') +
              Sum(QStringLiteral("select count(*), max(value) from otvet_index_meta where name = "
                                 "'fingerprint'"));
    FLastCheckCostMs = FLastCheck.elapsed();
  }
  if (Version.isEmpty() || Version == FVersion) return;
  const bool First = FVersion.isEmpty();
  FVersion = Version;
  if (First) return;  // the first mark, taken just after Load()
  QString Error;
  if (!Load(Error))
    Warn(QStringLiteral("reload"),
         QStringLiteral("the answers index cannot be read again: %1").arg(Error));
  else
    FWarned.remove(QStringLiteral("reload"));
}

bool TAnswerMatcher::Refetch(const QString& Inmess, TMatchResult& Result, QString* Error,
                             bool& Found) {
  // The answer comes from the store's exact lookup of the row's own text, so
  // that the editor page shows the answered row and a row deleted since the
  // index was built answers nothing.
  std::string Otvet;
  if (!FStore.Lookup(ToCp1251(Inmess), Otvet, Error)) return false;
  Found = FStore.CurrentRow() >= 0;
  if (Found) {
    Result.OtvetCp1251 = std::move(Otvet);
    Result.Inmess = Inmess;
  }
  return true;
}

bool TAnswerMatcher::NormalizedStage(const QString& Text, TMatchResult& Result, QString* Error,
                                     bool& Done) {
  Done = false;
  if (FStale || (!FKeyLite.IsPrepared() && !FKeyQuery)) return true;
  const QString Key = NormalizeAnswerKey(Text);
  if (Key.isEmpty()) return true;
  QString Inmess, Failure;
  bool Hit = false;
  if (FKeyLite.IsPrepared()) {
    FKeyLite.Bind(1, Key);
    Hit = FKeyLite.Step();
    if (Hit) Inmess = FKeyLite.Text(0);
    if (FKeyLite.Failed()) Failure = FKeyLite.Error();
    FKeyLite.Reset();
  } else {
    FKeyQuery->addBindValue(Key);
    if (FKeyQuery->exec() && FKeyQuery->next()) {
      Inmess = FKeyQuery->value(0).toString();
      Hit = true;
    } else if (FKeyQuery->lastError().isValid()) {
      Failure = FKeyQuery->lastError().text();
    }
    FKeyQuery->finish();
  }
  if (!Failure.isEmpty())
    Warn(QStringLiteral("key-error"),
         QStringLiteral("the key index cannot be read: %1").arg(Failure));
  if (!Hit) return true;
  if (!Refetch(Inmess, Result, Error, Done)) return false;
  if (Done) {
    Result.Stage = TMatchStage::Normalized;
    Result.Score = 1;
  }
  return true;
}

void TAnswerMatcher::RuleStage(const QString& Text, TMatchResult& Result) {
  if (FRules.empty()) return;
  const TRuleSubject Subject = TRuleSubject::Of(Text.left(MaxScanChars), FStemmer, MaxWords);
  for (const auto& Rule : FRules) {
    bool LimitHit = false;
    if (Rule->Matches(Subject, LimitHit)) {
      Result.Stage = TMatchStage::Rule;
      Result.Rule = Rule->Rule();
      Result.Score = 1;
      Result.OtvetCp1251 = TTextBoxModel::NormalizeLineBreaks(ToCp1251(Rule->Rule().Otvet));
      return;
    }
    if (LimitHit)
      Warn(QStringLiteral("limit-%1").arg(Rule->Rule().Id),
           QStringLiteral("rule %1 reached its match limit and was taken as no match")
               .arg(Rule->Rule().Id));
  }
}

bool TAnswerMatcher::FullTextStage(const QString& Text, TMatchResult& Result, QString* Error,
                                   bool& Done) {
  Done = false;
  if (FStale || (!FFtsLite.IsPrepared() && !FFtsQuery) || FDocuments <= 0) return true;
  // The message's stems: known ones (held by some question), and unknown
  // ones, kept for typo matching.
  struct TTerm {
    QString Word;
    int Id = 0;
    bool Corrected = false;
  };
  std::vector<TTerm> Known;
  QStringList Unknown;
  QSet<QString> Seen;
  for (const QString& W : SplitAnswerWords(QStringView(Text).left(MaxScanChars), MaxWords)) {
    if (IsStopWord(W)) continue;
    const QString S = FStemmer.Stem(W);
    if (Seen.contains(S)) continue;
    Seen.insert(S);
    const auto It = FTermId.constFind(S);
    if (It != FTermId.constEnd())
      Known.push_back({W, *It, false});
    else
      Unknown << S;
  }
  // A typo one letter off a known stem stands for that stem.
  int Uncorrected = 0;
  for (const QString& U : Unknown) {
    bool Found = false;
    if (TypoAllowance(U) > 0) {
      QSet<QString> Near;
      auto Collect = [&](QStringView Probe) {
        const auto [From, To] = FDeletions.equal_range(Hash64(Probe));
        for (auto It = From; It != To; ++It) Near.insert(It->second);
      };
      Collect(U);
      for (qsizetype I = 0; I < U.size(); ++I) {
        QString Shorter = U;
        Shorter.remove(I, 1);
        Collect(Shorter);
      }
      for (const QString& K : Near) {
        if (Seen.contains(K) || EditDistance(U, K, 1) > 1) continue;
        Seen.insert(K);
        // The engine is asked for a stored word of that stem: the stem
        // itself, stemmed again there, may become another.
        const int Id = FTermId.value(K);
        Known.push_back({FTermWord[static_cast<std::size_t>(Id)], Id, true});
        Found = true;
      }
    }
    if (!Found) ++Uncorrected;
  }
  if (Known.empty()) return true;
  const auto Df = [&](const TTerm& T) { return FTermDf[static_cast<std::size_t>(T.Id)]; };

  // The rarest stems find the candidates; stems of many questions add
  // little to the score and would make the engine return a large part of
  // the table. The rarest one is always asked for.
  std::vector<TTerm> Sorted = Known;
  // A word of the message itself goes before a typo's reading, which is a
  // guess.
  std::sort(Sorted.begin(), Sorted.end(), [&](const TTerm& A, const TTerm& B) {
    if (A.Corrected != B.Corrected) return B.Corrected;
    return Df(A) != Df(B) ? Df(A) < Df(B) : A.Id < B.Id;
  });
  QStringList Parts;
  qint64 Postings = 0;
  for (const TTerm& T : Sorted) {
    if (!Parts.isEmpty() && (static_cast<std::size_t>(Parts.size()) >= MaxQueryTerms ||
                             Postings + Df(T) > MaxCandidatePostings))
      break;
    Parts << (FEngine == TSqlEngine::SQLite ? QLatin1Char('"') + T.Word + QLatin1Char('"')
                                            : T.Word);
    Postings += Df(T);
  }
  std::vector<qint64> Ids;
  if (!FindCandidates(Parts.join(FEngine == TSqlEngine::SQLite ? QStringLiteral(" OR ")
                                                               : QStringLiteral(" | ")),
                      Ids) ||
      Ids.empty())
    return true;

  // The message's weight: its known stems, the typos read as known stems (a
  // little less sure), and the words no question holds, which say the
  // message is about something the table does not answer.
  // A message has a handful of terms: a flat list is the fastest look-up.
  struct TMessageTerm {
    int Id;
    double Weight;
    bool Corrected;
  };
  std::vector<TMessageTerm> MessageTerms;
  MessageTerms.reserve(Known.size());
  double MessageTotal = 0;
  for (const TTerm& T : Known) {
    const double W =
        FTermWeight[static_cast<std::size_t>(T.Id)] * (T.Corrected ? CorrectedFactor : 1.0);
    MessageTerms.push_back({T.Id, W, T.Corrected});
    MessageTotal += W;
  }
  MessageTotal += Uncorrected * UnknownFactor * std::log(1.0 + static_cast<double>(FDocuments));
  struct TScored {
    qint64 Id;
    double Score;
  };
  std::vector<TScored> Scored;
  Scored.reserve(Ids.size());
  for (const qint64 Id : Ids) {
    if (Id <= 0 || Id + 1 >= static_cast<qint64>(FDocStart.size())) continue;
    double DocTotal = 0, DocHit = 0, MessageHit = 0, TopW = 0;
    bool TopHit = false;
    for (quint32 I = FDocStart[static_cast<std::size_t>(Id)];
         I < FDocStart[static_cast<std::size_t>(Id) + 1]; ++I) {
      const int Term = FDocTerms[I];
      const double W = FTermWeight[static_cast<std::size_t>(Term)];
      DocTotal += W;
      const auto M = std::find_if(MessageTerms.cbegin(), MessageTerms.cend(),
                                  [Term](const TMessageTerm& T) { return T.Id == Term; });
      if (W > TopW) {
        TopW = W;
        TopHit = M != MessageTerms.cend();
      }
      if (M != MessageTerms.cend()) {
        DocHit += M->Corrected ? CorrectedFactor * W : W;
        MessageHit += M->Weight;
      }
    }
    if (DocTotal <= 0) continue;
    // How much of the stored question the message covers, and how much of
    // the message the question explains, taken together as their harmonic
    // mean: a question inside a longer message still answers, a message
    // about something else that shares a word or two does not.
    const double Covered = DocHit / DocTotal;
    const double Explained = MessageTotal > 0 ? MessageHit / MessageTotal : 1.0;
    double Score = Covered + Explained > 0 ? 2 * Covered * Explained / (Covered + Explained) : 0.0;
    // The question's rarest word is what it is about; without it the rest
    // is seldom the same question.
    if (!TopHit) Score *= MissedTopicFactor;
    Scored.push_back({Id, Score});
  }
  // Ties go to the lower id, which is the earlier text on either engine.
  const auto Better = [](const TScored& A, const TScored& B) {
    return A.Score != B.Score ? A.Score > B.Score : A.Id < B.Id;
  };
  const std::size_t Top = std::min<std::size_t>(2, Scored.size());
  std::partial_sort(Scored.begin(), Scored.begin() + static_cast<std::ptrdiff_t>(Top), Scored.end(),
                    Better);
  if (Scored.empty()) return true;
  QString BestText, RunnerUpText;
  InmessOf(Scored[0].Id, Scored.size() > 1 ? Scored[1].Id : 0, BestText, RunnerUpText);
  Result.Best = TMatchCandidate{BestText, Scored[0].Score};
  if (Scored.size() > 1) Result.RunnerUp = TMatchCandidate{RunnerUpText, Scored[1].Score};
  if (Scored[0].Score < FSettings.MinScore) {
    Result.Note = QStringLiteral("best full-text score %1 is below min_score %2")
                      .arg(Scored[0].Score, 0, 'f', 3)
                      .arg(FSettings.MinScore);
    return true;
  }
  if (Result.RunnerUp && Result.RunnerUp->Score > Scored[0].Score - AmbiguityMargin) {
    // Close runners-up with the same answer are one question asked twice.
    auto OtvetOf = [&](const QString& Inmess) {
      FOtvetQuery->addBindValue(Inmess);
      QString Otvet;
      if (FOtvetQuery->exec() && FOtvetQuery->next()) Otvet = FOtvetQuery->value(0).toString();
      FOtvetQuery->finish();
      return Otvet;
    };
    if (OtvetOf(Result.Best->Inmess) != OtvetOf(Result.RunnerUp->Inmess)) {
      Result.Note = QStringLiteral("the two best full-text rows are too close to choose");
      return true;
    }
  }
  if (!Refetch(Result.Best->Inmess, Result, Error, Done)) return false;
  if (Done) {
    Result.Stage = TMatchStage::FullText;
    Result.Score = Scored[0].Score;
  }
  return true;
}

bool TAnswerMatcher::Match(std::string_view TextCp1251, TMatchResult& Result, QString* Error) {
  // Reset field by field: a result asked again keeps its answer's buffer.
  Result.Stage = TMatchStage::None;
  Result.Inmess.clear();
  Result.Rule.reset();
  Result.Score = 0;
  Result.Best.reset();
  Result.RunnerUp.reset();
  Result.Note.clear();
  if (!FStore.Lookup(TextCp1251, Result.OtvetCp1251, Error)) return false;
  if (FStore.CurrentRow() >= 0) {
    Result.Stage = TMatchStage::Exact;
    Result.Score = 1;
    // The row is the message itself; exact mode, on every message, skips
    // the copy.
    if (FSettings.Match != TMatchMode::Exact) Result.Inmess = FromCp1251(TextCp1251);
    return true;
  }
  if (FSettings.Match == TMatchMode::Exact || !FConnected) return true;
  return LaterStages(FromCp1251(TextCp1251), Result, Error);
}

bool TAnswerMatcher::LaterStages(const QString& Text, TMatchResult& Result, QString* Error) {
  // On SQLite the stages share one read transaction: each statement would
  // otherwise begin and end its own, checking the file every time.
  struct TReadTransaction {
    TSqliteStatement* End = nullptr;
    TReadTransaction(TSqliteStatement& Begin, TSqliteStatement& Commit) {
      if (!Begin.IsPrepared() || !Commit.IsPrepared()) return;
      Begin.Step();
      if (!Begin.Failed()) End = &Commit;
      Begin.Reset();
    }
    ~TReadTransaction() {
      if (End == nullptr) return;
      End->Step();
      End->Reset();
    }
    TReadTransaction(const TReadTransaction&) = delete;
    TReadTransaction& operator=(const TReadTransaction&) = delete;
  } Transaction(FBeginLite, FCommitLite);
  CheckForChanges();
  if (FStale)
    Result.Note = QStringLiteral("the answers index is out of date: run \"%1\"")
                      .arg(QLatin1String(ReindexCommand));
  bool Done = false;
  if (!NormalizedStage(Text, Result, Error, Done)) return false;
  if (Done || FSettings.Match != TMatchMode::Smart) return true;
  RuleStage(Text, Result);
  if (Result.Stage == TMatchStage::Rule) return true;
  if (!FullTextStage(Text, Result, Error, Done)) return false;
  if (Done) return true;
  return SentenceStages(Text, Result, Error);
}

bool TAnswerMatcher::SentenceStages(const QString& Text, TMatchResult& Result, QString* Error) {
  // A question inside a longer message is often a sentence of its own, and
  // the rest of the message only dilutes it: each sentence is tried alone,
  // and the surest answer of them goes.
  static const QRegularExpression Ends(QStringLiteral("[.!?;\\n]+"));
  QStringList Sentences;
  for (const QString& S : Text.left(MaxScanChars).split(Ends, Qt::SkipEmptyParts))
    if (!S.trimmed().isEmpty()) Sentences << S;
  if (Sentences.size() < 2) return true;
  TMatchResult Chosen;
  for (const QString& S : Sentences.mid(0, MaxSentences)) {
    TMatchResult Part;
    bool Done = false;
    if (!NormalizedStage(S, Part, Error, Done)) return false;
    if (!Done && !FullTextStage(S, Part, Error, Done)) return false;
    if (Done && (Chosen.Stage == TMatchStage::None || Part.Score > Chosen.Score))
      Chosen = std::move(Part);
  }
  if (Chosen.Stage == TMatchStage::None) return true;
  // The store shows the row that answers, not the last one tried.
  bool Found = false;
  if (!Refetch(Chosen.Inmess, Chosen, Error, Found)) return false;
  if (!Found) return true;
  Chosen.Note = QStringLiteral("answered by one sentence of the message");
  Result = std::move(Chosen);
  return true;
}

}  // namespace mrimbot
