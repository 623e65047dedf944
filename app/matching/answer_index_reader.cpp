#include "app/matching/answer_index_reader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <numeric>
#include <utility>

#include "app/answers/database.h"
#include "app/matching/common_synonyms.h"
#include "app/matching/fts5_tokenizer.h"
#include "app/matching/postgres_index_reader.h"
#include "app/matching/sqlite_index_reader.h"
#include "app/matching/stop_words.h"
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

// The candidates the engine may return for one message.
constexpr int MaxCandidates = 2048;
constexpr qsizetype RootCacheLimit = 1 << 16;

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
  // The worker touches nothing of the reader but what it was given.
  if (FWorker.joinable()) FWorker.join();
  if (FReaper.joinable()) FReaper.join();
}

struct TAnswerIndexReader::TReload {
  TMatchMode Mode = TMatchMode::Smart;
  std::atomic<bool> Done{false};
  std::atomic<int> Build{0};  // 0: not known yet, 1: the same as loaded, 2: rebuilt
  TBuild Current;             // the build loaded when it started
  bool Ok = false;
  TData Data;
  QString Error;
};

bool TAnswerIndexReader::Read(const QSqlDatabase& Db, const QString& DocumentsSql, TMatchMode Mode,
                              bool Along, const TBuild* Current, TData& Out, QString& Error,
                              const std::function<void(bool)>& SameBuild) {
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
  int Format = 0;
  while (Meta.next()) {
    const QString Name = Meta.value(0).toString();
    if (Name == QLatin1String("fingerprint"))
      Out.Print = TInmessFingerprint::FromText(Meta.value(1).toString());
    else if (Name == QLatin1String("documents"))
      Out.Documents = Meta.value(1).toLongLong();
    else if (Name == QLatin1String("format"))
      Format = Meta.value(1).toInt();
    else if (Name == QLatin1String("changes_seq"))
      Out.ChangesSeq = Meta.value(1).toLongLong();
  }
  if (Format != AnswerIndexFormat) {
    Error = QCoreApplication::translate(
                "Answers",
                "the answers index was built by another version of mrimbot-answers: "
                "run \"%1\" to build it again")
                .arg(QLatin1String(ReindexCommand));
    return false;
  }
  Out.FullText = Mode == TMatchMode::Smart;
  if (Out.FullText) {
    // The operator's synonyms change the term tables as the index does. No
    // table (an index built before there were any) is none.
    QString Why;
    TStemmer Stemmer;
    Out.SynonymsSkipped.clear();
    if (!ReadSynonyms(Db, Stemmer, Out.SynonymGroups, Out.SynonymsSkipped, Why))
      Out.SynonymGroups.clear();
    if (Out.CommonSynonyms) AddCommonSynonyms(Out.SynonymGroups, Stemmer);
    Out.SynonymsPrint = 0;
    for (const TSynonymGroup& G : Out.SynonymGroups)
      Out.SynonymsPrint = (Out.SynonymsPrint * 1099511628211ULL) ^
                          (static_cast<quint64>(G.Id) * 31 + qHash(JoinedSynonyms(G)));
  }
  const bool Same = Current != nullptr && Current->FullText == Out.FullText &&
                    Current->Print == Out.Print && Current->Documents == Out.Documents &&
                    Current->ChangesSeq == Out.ChangesSeq &&
                    Current->SynonymsPrint == Out.SynonymsPrint;
  if (SameBuild) SameBuild(Same);
  Out.SameBuild = Same;
  if (!Same && Out.FullText && !ReadTerms(Db, DocumentsSql, Out, Error)) return false;
  if (Along && !Out.ChangesSeq) {
    // What the index lacks, whatever changed otvets: a row deleted since
    // answers nothing anyway, as every stage checks otvets itself.
    QSqlQuery Q(Db);
    Q.setForwardOnly(true);
    // The engines' own ways to a fast anti-join: PostgreSQL hashes it;
    // SQLite builds a transient index for the list.
    const bool Lite = Db.driverName() == QLatin1String("QSQLITE");
    // The newest last, where the table has rowids (a view of the
    // operator's may not).
    const bool Listed =
        Lite
            ? Q.exec(QStringLiteral("select inmess from otvets where inmess is not null and inmess "
                                    "not in (select inmess from otvet_keys) group by inmess order "
                                    "by max(rowid)")) ||
                  Q.exec(QStringLiteral("select distinct inmess from otvets where inmess is not "
                                        "null and inmess not in (select inmess from otvet_keys)"))
            : Q.exec(QStringLiteral("select distinct o.inmess from otvets o where o.inmess is not "
                                    "null and not exists (select 1 from otvet_keys k where "
                                    "k.inmess = o.inmess)"));
    if (!Listed) {
      Error = Q.lastError().text();
      return false;
    }
    std::vector<QString> Texts;
    while (Q.next()) Texts.push_back(Q.value(0).toString());
    Out.Unindexed = std::move(Texts);
  }
  return true;
}

bool TAnswerIndexReader::Apply(TMatchMode Mode, TData Data, QString& Error) {
  FLoaded = 0;
  Finalize();
  // The tables of a large index take a while to free: not on this thread.
  if (FReaper.joinable()) FReaper.join();
  FReaper = std::thread(
      [Old = std::exchange(FData, std::move(Data))]() mutable { TData Gone(std::move(Old)); });
  FRootCache.clear();
  if (!FConnection.Open(Error) || !Prepare(Mode, Error)) return false;
  FLoaded = FConnection.Generation();
  return true;
}

bool TAnswerIndexReader::Load(TMatchMode Mode, QString& Error) {
  FLoaded = 0;
  Finalize();
  if (!FConnection.Open(Error)) return false;
  TData Data;
  Data.CommonSynonyms = FCommonSynonyms;
  if (!Read(FConnection.Database(), DocumentsSql(), Mode, true, nullptr, Data, Error)) return false;
  return Apply(Mode, std::move(Data), Error);
}

void TAnswerIndexReader::StartReload(TMatchMode Mode) {
  if (FReload) return;
  if (FWorker.joinable()) FWorker.join();
  FReload = std::make_shared<TReload>();
  FReload->Mode = Mode;
  FReload->Data.CommonSynonyms = FCommonSynonyms;
  FReload->Current = {FData.FullText, FData.Print, FData.Documents, FData.ChangesSeq,
                      FData.SynonymsPrint};
  TDatabaseSettings Settings = FConnection.Settings();
  // Nothing waits for this connection: it may take its time over a large
  // index, which the bot's own statements may not.
  if (Settings.StatementTimeoutMs > 0)
    Settings.StatementTimeoutMs = std::max(Settings.StatementTimeoutMs * 10, 60000);
  FWorker = std::thread([Reload = FReload, Settings, Mode, Sql = DocumentsSql()] {
    // Behind the answering on the CPU: on a machine of many bots all reload
    // at once after a reindex, and their main threads must not wait for it.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    const QString Name = UniqueConnectionName(QStringLiteral("Quillmardb-reload"));
    QString Error;
    if (OpenDatabase(Settings, Name, TDatabaseAccess::ReadOnly, Error)) {
      {
        const QSqlDatabase Db = QSqlDatabase::database(Name, false);
        // SQLite reads its full-text table through the stemming tokenizer.
        Reload->Ok =
            (Db.driverName() != QLatin1String("QSQLITE") || RegisterStemmingTokenizer(Db, Error)) &&
            Read(Db, Sql, Mode, true, &Reload->Current, Reload->Data, Error,
                 [&](bool Same) { Reload->Build = Same ? 1 : 2; });
      }
      CloseDatabase(Name);
    }
    Reload->Error = Error;
    Reload->Done = true;
  });
}

bool TAnswerIndexReader::TermsInDoubt() const {
  return FReload != nullptr && FReload->Build.load() != 1;
}

bool TAnswerIndexReader::FinishReload(bool& Ok, QString& Error) {
  if (!FReload || !FReload->Done) return false;
  FWorker.join();
  const std::shared_ptr<TReload> Reload = std::move(FReload);
  FReload.reset();
  if (Reload->Ok && Reload->Data.SameBuild && Loaded()) {
    // The same build: its tables and statements stay; only what otvets
    // holds beside it is new.
    FData.Unindexed = std::move(Reload->Data.Unindexed);
    Ok = true;
  } else {
    Ok = Reload->Ok && Apply(Reload->Mode, std::move(Reload->Data), Error);
  }
  if (!Reload->Ok) Error = Reload->Error;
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

bool TAnswerIndexReader::ReadTerms(const QSqlDatabase& Db, const QString& DocumentsSql, TData& Out,
                                   QString& Error) {
  Out.TermId.clear();
  Out.Terms.clear();
  Out.Stems.clear();
  Out.DocStart.assign(1, 0);
  Out.DocTerms.clear();
  Out.PostStart.clear();
  Out.PostDocs.clear();
  Out.Deletions.clear();
  Out.DocMenu.assign(1, 0);
  Out.DocGroups.clear();
  Out.Roots.Clear();
  {
    TStemmer Stemmer;
    Out.Synonyms.Build(Out.SynonymGroups, Stemmer);
  }
  QSqlQuery Terms(Db);
  Terms.setForwardOnly(true);
  if (!Terms.exec(QStringLiteral("select term, df, word from otvet_terms"))) {
    Error = Terms.lastError().text();
    return false;
  }
  auto AddTerm = [&Out](const QString& Term, const QString& Word) {
    const auto Id = static_cast<qint32>(Out.Terms.size());
    Out.TermId.insert(Term, Id);
    Out.Stems.push_back(Term);
    // A word that is its own stem shares the stem's text: of a table of
    // numbers, that is every term.
    Out.Terms.push_back({Id, 0, Word.isEmpty() || Word == Term ? Term : Word});
    return Id;
  };
  while (Terms.next()) {
    const QString Term = Terms.value(0).toString();
    const qint32 Id = AddTerm(Term, Terms.value(2).toString());
    for (const quint64 H : scorer::DeletionHashes(Term)) Out.Deletions.emplace(H, Id);
    // A root is of letters: numbers share none.
    if (std::any_of(Term.cbegin(), Term.cend(), [](QChar C) { return C.isLetter(); }))
      Out.Roots.Add({Out.Terms.back().Word, Term}, Id);
  }
  Out.Roots.Finish();
  QSqlQuery Docs(Db);
  Docs.setForwardOnly(true);
  if (!Docs.exec(DocumentsSql)) {
    Error = Docs.lastError().text();
    return false;
  }
  while (Docs.next()) {
    const qint64 Id = Docs.value(0).toLongLong();
    // Ids run 1..n; anything else is no index this program built.
    if (Id < static_cast<qint64>(Out.DocStart.size()) || Id > Out.Documents) continue;
    while (static_cast<qint64>(Out.DocStart.size()) <= Id) {
      Out.DocStart.push_back(static_cast<quint32>(Out.DocTerms.size()));
      Out.DocMenu.push_back(0);
    }
    const QStringList Stems = Docs.value(1).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool Numbers = !Stems.isEmpty();
    for (const QString& S : Stems)
      for (const QChar C : S) Numbers = Numbers && C.isDigit();
    Out.DocMenu.back() = Numbers ? 1 : 0;
    const quint32 Start = Out.DocStart.back();
    // A phrase of one word becomes its group's term; one of several words
    // stays as it is, and the group's term is noted beside it.
    std::vector<qsizetype> From;
    const QStringList Mapped = Out.Synonyms.Apply(Stems, &From);
    auto TermOf = [&](const QString& S) -> qint32 {
      const auto It = Out.TermId.constFind(S);
      if (It != Out.TermId.constEnd()) return *It;
      if (!TSynonymMap::IsGroupTerm(S)) return -1;
      return AddTerm(S, S);
    };
    auto Place = [&](qint32 Term) {
      for (quint32 I = Start; I < Out.DocTerms.size(); ++I)
        if (Out.DocTerms[I] == Term) return static_cast<int>(I - Start);
      Out.DocTerms.push_back(Term);
      return static_cast<int>(Out.DocTerms.size() - 1 - Start);
    };
    for (qsizetype J = 0; J < Mapped.size(); ++J) {
      const qsizetype First = From[static_cast<std::size_t>(J)];
      const qsizetype End =
          J + 1 < Mapped.size() ? From[static_cast<std::size_t>(J) + 1] : Stems.size();
      if (End - First <= 1) {
        const qint32 T = TermOf(Mapped[J]);
        if (T >= 0) Place(T);
        continue;
      }
      TData::TDocGroup G;
      G.Term = TermOf(Mapped[J]);
      for (qsizetype K = First; K < End; ++K) {
        const qint32 T = TermOf(Stems[K]);
        if (T >= 0) G.Covers.push_back(Place(T));
      }
      Out.DocGroups.emplace(static_cast<qint64>(Out.DocStart.size() - 1), std::move(G));
    }
  }
  Out.DocStart.push_back(static_cast<quint32>(Out.DocTerms.size()));
  // How many questions hold each term, counted here: a synonym group's term
  // takes the place of its phrases' stems.
  for (const qint32 T : Out.DocTerms) ++Out.Terms[static_cast<std::size_t>(T)].Df;
  // A group's term counts once for each question that says it in words.
  {
    qint64 Doc = -1;
    QSet<qint32> Counted;
    for (const auto& [D, G] : Out.DocGroups) {
      if (D != Doc) Counted.clear();
      Doc = D;
      bool Held = false;
      for (quint32 I = Out.DocStart[static_cast<std::size_t>(D)];
           I < Out.DocStart[static_cast<std::size_t>(D) + 1]; ++I)
        Held = Held || Out.DocTerms[I] == G.Term;
      if (!Held && !Counted.contains(G.Term)) ++Out.Terms[static_cast<std::size_t>(G.Term)].Df;
      Counted.insert(G.Term);
    }
  }
  // A stem no question holds any more (a group's phrase of that one word
  // took its place) is read as that group.
  if (Db.driverName() == QLatin1String("QSQLITE")) {
    Out.PostStart.assign(Out.Terms.size() + 1, 0);
    for (const qint32 T : Out.DocTerms) ++Out.PostStart[static_cast<std::size_t>(T) + 1];
    std::partial_sum(Out.PostStart.begin(), Out.PostStart.end(), Out.PostStart.begin());
    Out.PostDocs.resize(Out.DocTerms.size());
    std::vector<quint32> Next(Out.PostStart.begin(), Out.PostStart.end() - 1);
    for (std::size_t D = 0; D + 1 < Out.DocStart.size(); ++D)
      for (quint32 I = Out.DocStart[D]; I < Out.DocStart[D + 1]; ++I)
        Out.PostDocs[Next[static_cast<std::size_t>(Out.DocTerms[I])]++] = static_cast<quint32>(D);
  }
  Out.Redirect.assign(Out.Terms.size(), -1);
  for (std::size_t I = 0; I < Out.Terms.size(); ++I) {
    if (TSynonymMap::IsGroupTerm(Out.Stems[I]) || Out.Terms[I].Df > 0) continue;
    const auto It = Out.TermId.constFind(Out.Synonyms.Apply({Out.Stems[I]}).value(0));
    if (It != Out.TermId.constEnd() && static_cast<std::size_t>(*It) != I &&
        Out.Terms[static_cast<std::size_t>(*It)].Df > 0)
      Out.Redirect[I] = *It;
  }
  return true;
}

qint32 TAnswerIndexReader::TData::Holder(qint32 Id) const {
  const auto I = static_cast<std::size_t>(Id);
  if (Terms[I].Df > 0) return Id;
  return I < Redirect.size() ? Redirect[I] : -1;
}

TTermTables TAnswerIndexReader::Terms() const {
  TTermTables Tables;
  Tables.Documents = FData.Documents;
  Tables.Find = [this](const QString& Stem) -> std::optional<TIndexTerm> {
    const auto It = FData.TermId.constFind(Stem);
    if (It == FData.TermId.constEnd()) return std::nullopt;
    const qint32 Held = FData.Holder(*It);
    if (Held < 0) return std::nullopt;
    return FData.Terms[static_cast<std::size_t>(Held)];
  };
  Tables.Near = [this](const QString& Stem, std::vector<std::pair<QString, TIndexTerm>>& Near) {
    // The same hashes the table was built from.
    std::vector<qint32> Ids;
    for (const quint64 H : scorer::DeletionHashes(Stem)) {
      const auto [From, To] = FData.Deletions.equal_range(H);
      for (auto It = From; It != To; ++It) Ids.push_back(It->second);
    }
    std::sort(Ids.begin(), Ids.end());
    Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
    for (const qint32 Id : Ids) {
      const qint32 Held = FData.Holder(Id);
      if (Held >= 0)
        Near.emplace_back(FData.Stems[static_cast<std::size_t>(Id)],
                          FData.Terms[static_cast<std::size_t>(Held)]);
    }
  };
  Tables.Roots = [this](const QString& Word, const QString& Stem, std::vector<TIndexTerm>& Out) {
    // Messages repeat their words; the search of the sorted words costs
    // more than a hash look-up.
    auto It = FRootCache.constFind(Word);
    if (It == FRootCache.constEnd()) {
      if (FRootCache.size() >= RootCacheLimit) FRootCache.clear();
      std::vector<qint32> Held;
      for (const int Id : FData.Roots.Near({Word, Stem})) {
        const qint32 H = FData.Holder(Id);
        if (H >= 0) Held.push_back(H);
      }
      It = FRootCache.insert(Word, std::move(Held));
    }
    for (const qint32 H : *It) Out.push_back(FData.Terms[static_cast<std::size_t>(H)]);
  };
  if (!FData.Synonyms.IsEmpty()) {
    Tables.ApplySynonyms = [this](const QStringList& Stems, std::vector<qsizetype>* From) {
      return FData.Synonyms.Apply(Stems, From);
    };
    Tables.GroupWords = [this](const QString& Term) { return FData.Synonyms.WordsOf(Term); };
    Tables.DescribeGroup = [this](const QString& Term) { return FData.Synonyms.Describe(Term); };
  }
  return Tables;
}

bool TAnswerIndexReader::CandidatesFromTerms(const std::vector<TMessageTerm>& Query, int Limit,
                                             std::vector<qint64>& Ids) {
  if (FData.PostStart.size() != FData.Terms.size() + 1) return false;
  // Each word as the tokenizer reads it: one run of letters and digits,
  // folded and stemmed. A stem that is also a stop word's may be found in
  // the texts of questions whose stems leave it out.
  static const QSet<QString> StopStems = [] {
    TStemmer Stemmer;
    QSet<QString> Out;
    for (const QString& W : StopWords()) Out.insert(Stemmer.Stem(W));
    return Out;
  }();
  struct TRange {
    const quint32* At;
    const quint32* End;
  };
  std::vector<TRange> Lists;
  Lists.reserve(Query.size());
  for (const TMessageTerm& T : Query) {
    if (T.Word.isEmpty() || TSynonymMap::IsGroupTerm(T.Word) ||
        !std::all_of(T.Word.cbegin(), T.Word.cend(),
                     [](QChar C) { return C.isLetterOrNumber() && !C.isSurrogate(); }))
      return false;
    const QString Stem = FStemmer.Stem(FoldAnswerWord(T.Word));
    if (StopStems.contains(Stem)) return false;
    const auto It = FData.TermId.constFind(Stem);
    if (It == FData.TermId.constEnd()) continue;  // in no question
    // A stem read alone as a group's is taken from the questions that say it
    // (but not from those where a longer phrase holds it).
    if (TSynonymMap::IsGroupTerm(Stem) ||
        (!FData.Synonyms.IsEmpty() && FData.Synonyms.Apply({Stem}) != QStringList{Stem}))
      return false;
    const auto Id = static_cast<std::size_t>(*It);
    Lists.push_back({FData.PostDocs.data() + FData.PostStart[Id],
                     FData.PostDocs.data() + FData.PostStart[Id + 1]});
  }
  // Their union in id order, the first Limit, as the engine returns them.
  while (static_cast<int>(Ids.size()) < Limit) {
    const quint32* Least = nullptr;
    for (const TRange& L : Lists)
      if (L.At != L.End && (Least == nullptr || *L.At < *Least)) Least = L.At;
    if (Least == nullptr) break;
    const quint32 Doc = *Least;
    Ids.push_back(Doc);
    for (TRange& L : Lists)
      if (L.At != L.End && *L.At == Doc) ++L.At;
  }
  return true;
}

bool TAnswerIndexReader::Candidates(const std::vector<TMessageTerm>& Query,
                                    std::vector<TCandidateTerms>& Out, QString& Error) {
  Out.clear();
  std::vector<qint64> Ids;
  if (!CandidateIds(Query, MaxCandidates, Ids, Error)) return false;
  Out.reserve(Ids.size());
  for (const qint64 Id : Ids) {
    if (Id <= 0 || Id + 1 >= static_cast<qint64>(FData.DocStart.size())) continue;
    TCandidateTerms C;
    C.Id = Id;
    C.MenuChoice = FData.DocMenu[static_cast<std::size_t>(Id)] != 0;
    const auto [From, To] = FData.DocGroups.equal_range(Id);
    for (auto It = From; It != To; ++It)
      C.Groups.push_back(
          {FData.Terms[static_cast<std::size_t>(It->second.Term)].Id, It->second.Covers});
    for (quint32 I = FData.DocStart[static_cast<std::size_t>(Id)];
         I < FData.DocStart[static_cast<std::size_t>(Id) + 1]; ++I) {
      const TIndexTerm& T = FData.Terms[static_cast<std::size_t>(FData.DocTerms[I])];
      C.Terms.push_back(T);  // the word is shared, not copied
    }
    Out.push_back(std::move(C));
  }
  return true;
}

}  // namespace mrimbot
