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

quint32 KeyHash(const QString& Key) {
  return static_cast<quint32>(qHash(Key));
}

// The candidates the engine may return for one message.
constexpr int MaxCandidates = 2048;
constexpr qsizetype RootCacheLimit = 1 << 16;
// As many words of one beginning as a root's look-up scans (word_roots.cpp).
constexpr int RootScanLimit = 64;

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
                              qint64 InMemoryLimit, bool Along, const TBuild* Current, TData& Out,
                              QString& Error, const std::function<void(bool)>& SameBuild,
                              bool Briefly) {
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
    else if (Name == QLatin1String("terms"))
      Out.TermCount = Meta.value(1).toLongLong();
    else if (Name == QLatin1String("changed"))
      Out.Changed = Meta.value(1).toString() != QLatin1String("0");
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
                    Current->SynonymsPrint == Out.SynonymsPrint && Current->Whole;
  if (SameBuild) SameBuild(Same);
  Out.SameBuild = Same;
  Out.FromEngine = Out.FullText && Out.Documents > InMemoryLimit;
  if (!Same && Out.FullText &&
      !(Out.FromEngine ? ReadSynonymTerms(Db, Briefly, Out, Error)
                       : ReadTerms(Db, DocumentsSql, Out, Error)))
    return false;
  if (Along && !Out.ChangesSeq && !Out.Changed) {
    // No program changed the questions since the build: nothing to look for.
    Out.Unindexed.emplace();
  } else if (Along && !Out.ChangesSeq && Briefly && Out.FromEngine) {
    // A scan of a large otvets: a reload on a worker looks.
    Out.Unindexed.emplace();
    Out.UnindexedPending = true;
  } else if (Along && !Out.ChangesSeq) {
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
  FTermCache.clear();
  FNearCache.clear();
  FEngineRoots.clear();
  FTermError.clear();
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
  if (!Read(FConnection.Database(), DocumentsSql(), Mode, FInMemoryLimit, true, nullptr, Data,
            Error, {}, true) ||
      !Apply(Mode, std::move(Data), Error))
    return false;
  if (FData.SynonymsPending || FData.UnindexedPending) StartReload(Mode);
  return true;
}

void TAnswerIndexReader::StartReload(TMatchMode Mode) {
  if (FReload) return;
  if (FWorker.joinable()) FWorker.join();
  FReload = std::make_shared<TReload>();
  FReload->Mode = Mode;
  FReload->Data.CommonSynonyms = FCommonSynonyms;
  FReload->Current = {FData.FullText,   FData.Print,         FData.Documents,
                      FData.ChangesSeq, FData.SynonymsPrint, !FData.SynonymsPending};
  TDatabaseSettings Settings = FConnection.Settings();
  // Nothing waits for this connection: it may take its time over a large
  // index, which the bot's own statements may not.
  if (Settings.StatementTimeoutMs > 0)
    Settings.StatementTimeoutMs = std::max(Settings.StatementTimeoutMs * 10, 60000);
  FWorker =
      std::thread([Reload = FReload, Settings, Mode, Sql = DocumentsSql(), Limit = FInMemoryLimit] {
        // Behind the answering on the CPU: on a machine of many bots all reload
        // at once after a reindex, and their main threads must not wait for it.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        const QString Name = UniqueConnectionName(QStringLiteral("Quillmardb-reload"));
        QString Error;
        if (OpenDatabase(Settings, Name, TDatabaseAccess::ReadOnly, Error)) {
          {
            const QSqlDatabase Db = QSqlDatabase::database(Name, false);
            // SQLite reads its full-text table through the stemming tokenizer.
            Reload->Ok = (Db.driverName() != QLatin1String("QSQLITE") ||
                          RegisterStemmingTokenizer(Db, Error)) &&
                         Read(Db, Sql, Mode, Limit, true, &Reload->Current, Reload->Data, Error,
                              [&](bool Same) { Reload->Build = Same ? 1 : 2; });
          }
          CloseDatabase(Name);
        }
        Reload->Error = Error;
        Reload->Done = true;
      });
}

bool TAnswerIndexReader::TermsInDoubt() const {
  return (FReload != nullptr && FReload->Build.load() != 1) || FData.SynonymsPending;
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
    FData.UnindexedPending = false;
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
  Out.TermId.Clear();
  Out.Terms.clear();
  Out.Stems.clear();
  Out.DocStart.assign(1, 0);
  Out.DocTerms.clear();
  Out.PostStart.clear();
  Out.PostDocs.clear();
  Out.KeyHashes.clear();
  Out.KeysKnown = false;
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
    Out.Stems.push_back(Term);
    Out.TermId.Insert(Out.Stems, Id);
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
  TMappedDoc Mapped;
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
    MapDoc(
        Out.Synonyms, Stems,
        [&](const QString& S, qsizetype /*At*/) -> qint32 {
          if (const qint32 Known = Out.TermId.Find(Out.Stems, S); Known >= 0) return Known;
          if (!TSynonymMap::IsGroupTerm(S)) return -1;
          return AddTerm(S, S);
        },
        Mapped);
    Out.DocTerms.insert(Out.DocTerms.end(), Mapped.Terms.begin(), Mapped.Terms.end());
    for (TData::TDocGroup& G : Mapped.Groups)
      Out.DocGroups.emplace(static_cast<qint64>(Out.DocStart.size() - 1), std::move(G));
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
  {
    // Not knowing them is no failure: every key is then asked for.
    QSqlQuery Keys(Db);
    Keys.setForwardOnly(true);
    if (Keys.exec(QStringLiteral("select nkey from otvet_keys"))) {
      while (Keys.next()) Out.KeyHashes.push_back(KeyHash(Keys.value(0).toString()));
      std::sort(Out.KeyHashes.begin(), Out.KeyHashes.end());
      Out.KeyHashes.erase(std::unique(Out.KeyHashes.begin(), Out.KeyHashes.end()),
                          Out.KeyHashes.end());
      Out.KeyHashes.shrink_to_fit();
      Out.KeysKnown = !Keys.lastError().isValid();
    }
  }
  Out.Redirect.assign(Out.Terms.size(), -1);
  for (std::size_t I = 0; I < Out.Terms.size(); ++I) {
    if (TSynonymMap::IsGroupTerm(Out.Stems[I]) || Out.Terms[I].Df > 0) continue;
    const qint32 Id = Out.TermId.Find(Out.Stems, Out.Synonyms.Apply({Out.Stems[I]}).value(0));
    if (Id >= 0 && static_cast<std::size_t>(Id) != I &&
        Out.Terms[static_cast<std::size_t>(Id)].Df > 0)
      Out.Redirect[I] = Id;
  }
  return true;
}

void TAnswerIndexReader::MapDoc(const TSynonymMap& Synonyms, const QStringList& Stems,
                                const std::function<qint32(const QString&, qsizetype)>& TermOf,
                                TMappedDoc& Out) {
  Out.Terms.clear();
  Out.Groups.clear();
  // A phrase of one word becomes its group's term; one of several words
  // stays as it is, and the group's term is noted beside it.
  std::vector<qsizetype> From;
  const QStringList Mapped = Synonyms.Apply(Stems, &From);
  auto Place = [&](qint32 Term) {
    const auto It = std::find(Out.Terms.begin(), Out.Terms.end(), Term);
    if (It != Out.Terms.end()) return static_cast<int>(It - Out.Terms.begin());
    Out.Terms.push_back(Term);
    return static_cast<int>(Out.Terms.size() - 1);
  };
  for (qsizetype J = 0; J < Mapped.size(); ++J) {
    const qsizetype First = From[static_cast<std::size_t>(J)];
    const qsizetype End =
        J + 1 < Mapped.size() ? From[static_cast<std::size_t>(J) + 1] : Stems.size();
    if (End - First <= 1) {
      const qint32 T = TermOf(Mapped[J], First);
      if (T >= 0) Place(T);
      continue;
    }
    TData::TDocGroup G;
    G.Term = TermOf(Mapped[J], -1);
    for (qsizetype K = First; K < End; ++K) {
      const qint32 T = TermOf(Stems[K], K);
      if (T >= 0) G.Covers.push_back(Place(T));
    }
    Out.Groups.push_back(std::move(G));
  }
}

namespace {

// A question's stems as otvet_docs packs them; whatever another program
// left there, only whole pairs are read.
std::vector<TIndexTerm> UnpackTerms(QByteArrayView Packed, const QString& Words) {
  const auto Word32 = [&Packed](qsizetype At) {
    quint32 V = 0;
    for (int B = 0; B < 4; ++B)
      V |= static_cast<quint32>(static_cast<unsigned char>(Packed[At + B])) << (8 * B);
    return V;
  };
  const QStringList Split = Words.split(QLatin1Char(' '));
  std::vector<TIndexTerm> Out;
  Out.reserve(static_cast<std::size_t>(Packed.size() / 8));
  for (qsizetype At = 0; At + 8 <= Packed.size(); At += 8)
    Out.push_back({static_cast<qint64>(Word32(At)),
                   std::max(static_cast<int>(std::min<quint32>(Word32(At + 4), INT_MAX)), 1),
                   Split.value(At / 8)});
  return Out;
}

}  // namespace

QByteArray TAnswerIndexReader::FromHexBytes(const std::string& Text) {
  if (Text.size() < 2 || Text[0] != '\\' || Text[1] != 'x') return {};
  return QByteArray::fromHex(
      QByteArray::fromRawData(Text.data() + 2, static_cast<qsizetype>(Text.size() - 2)));
}

bool TAnswerIndexReader::ReadSynonymTerms(const QSqlDatabase& Db, bool Briefly, TData& Out,
                                          QString& Error) {
  // The questions read in a moment on the bot's own thread; more are read
  // on a worker.
  constexpr qint64 BriefPostings = 100000;
  Out.SynonymsPending = false;
  Out.SynonymStemOf.clear();
  Out.SynonymStems.clear();
  Out.GroupTerms.clear();
  TStemmer Stemmer;
  Out.Synonyms.Build(Out.SynonymGroups, Stemmer);
  if (Out.Synonyms.IsEmpty()) return true;
  // The stems the groups name, as stored.
  QSqlQuery Term(Db);
  Term.setForwardOnly(true);
  if (!Term.prepare(QStringLiteral("select id, df, word from otvet_terms where term = ?"))) {
    Error = Term.lastError().text();
    return false;
  }
  QStringList Asked;
  qint64 Postings = 0;
  for (const TSynonymGroup& G : Out.SynonymGroups)
    for (const QString& P : G.Phrases)
      for (const QString& S : SynonymStems(P, Stemmer)) {
        if (Out.SynonymStems.contains(S) || TSynonymMap::IsGroupTerm(S)) continue;
        Term.addBindValue(S);
        if (!Term.exec()) {
          Error = Term.lastError().text();
          return false;
        }
        const bool Found = Term.next();
        const qint64 Id = Found ? Term.value(0).toLongLong() : 0;
        Postings += Found ? Term.value(1).toLongLong() : 0;
        const QString Word = Found ? Term.value(2).toString() : QString();
        Term.finish();
        if (!Found) continue;
        Out.SynonymStemOf.insert(Id, S);
        Out.SynonymStems.insert(S, {Id, 0, Word.isEmpty() ? S : Word});
        Asked << Out.SynonymStems[S].Word;
      }
  if (Asked.isEmpty()) return true;
  if (Briefly && Postings > BriefPostings) {
    Out.SynonymsPending = true;
    return true;
  }
  // Every question that holds one, in id order, as a reader of the whole
  // index reads them: the groups' terms get their ids in the same order.
  const bool Lite = Db.driverName() == QLatin1String("QSQLITE");
  QStringList Parts;
  for (const QString& W : Asked) Parts << (Lite ? QLatin1Char('"') + W + QLatin1Char('"') : W);
  QSqlQuery Docs(Db);
  Docs.setForwardOnly(true);
  if (!Docs.prepare(Lite ? QStringLiteral("select d.id, d.terms from otvet_fts f join otvet_docs d "
                                          "on d.id = f.rowid where otvet_fts match ? order by "
                                          "f.rowid")
                         : QStringLiteral("select d.id, d.terms from otvet_fts f join otvet_docs d "
                                          "on d.id = f.id where f.tsv @@ to_tsquery('russian', ?) "
                                          "order by f.id")) ||
      (Docs.addBindValue(Parts.join(Lite ? QStringLiteral(" OR ") : QStringLiteral(" | "))),
       !Docs.exec())) {
    Error = Docs.lastError().text();
    return false;
  }
  TMappedDoc Mapped;
  QStringList Stems;
  std::vector<TIndexTerm> Terms;
  QHash<qint32, qint64> Df;  // of the named stems and the groups' terms
  while (Docs.next()) {
    Terms = UnpackTerms(Docs.value(1).toByteArray(), QString());
    Stems.clear();
    for (const TIndexTerm& T : Terms) Stems << Out.SynonymStemOf.value(T.Id);
    MapDoc(
        Out.Synonyms, Stems,
        [&](const QString& S, qsizetype At) -> qint32 {
          if (!TSynonymMap::IsGroupTerm(S))
            return At >= 0 ? static_cast<qint32>(Terms[static_cast<std::size_t>(At)].Id) : -1;
          auto It = Out.GroupTerms.find(S);
          if (It == Out.GroupTerms.end())
            It = Out.GroupTerms.insert(S, {Out.TermCount + Out.GroupTerms.size(), 0, S});
          return static_cast<qint32>(It->Id);
        },
        Mapped);
    for (const qint32 T : Mapped.Terms)
      if (T >= Out.TermCount || Out.SynonymStemOf.contains(T)) ++Df[T];
    // A group's term counts once for each question that says it in words.
    std::vector<qint32> Counted;
    for (const TData::TDocGroup& G : Mapped.Groups) {
      if (std::find(Mapped.Terms.begin(), Mapped.Terms.end(), G.Term) != Mapped.Terms.end() ||
          std::find(Counted.begin(), Counted.end(), G.Term) != Counted.end())
        continue;
      ++Df[G.Term];
      Counted.push_back(G.Term);
    }
  }
  if (Docs.lastError().isValid()) {
    Error = Docs.lastError().text();
    return false;
  }
  for (TIndexTerm& T : Out.SynonymStems)
    T.Df = static_cast<int>(Df.value(static_cast<qint32>(T.Id)));
  for (TIndexTerm& T : Out.GroupTerms) T.Df = static_cast<int>(Df.value(static_cast<qint32>(T.Id)));
  return true;
}

std::optional<TIndexTerm> TAnswerIndexReader::TData::Held(const QString& Stem,
                                                          const TIndexTerm& Raw) const {
  const auto It = SynonymStems.constFind(Stem);
  if (It == SynonymStems.constEnd()) return Raw;
  if (It->Df > 0) return *It;
  // No question holds it any more: a group's phrase of that one word took
  // its place, and it is read as that group.
  const auto G = GroupTerms.constFind(Synonyms.Apply({Stem}).value(0));
  if (G != GroupTerms.constEnd() && G->Df > 0) return *G;
  return std::nullopt;
}

qint32 TAnswerIndexReader::TData::Holder(qint32 Id) const {
  const auto I = static_cast<std::size_t>(Id);
  if (Terms[I].Df > 0) return Id;
  return I < Redirect.size() ? Redirect[I] : -1;
}

std::optional<TIndexTerm> TAnswerIndexReader::EngineFind(const QString& Stem) {
  if (TSynonymMap::IsGroupTerm(Stem)) {
    const auto G = FData.GroupTerms.constFind(Stem);
    if (G == FData.GroupTerms.constEnd() || G->Df <= 0) return std::nullopt;
    return *G;
  }
  auto It = FTermCache.constFind(Stem);
  if (It == FTermCache.constEnd()) {
    if (FTermCache.size() >= RootCacheLimit) FTermCache.clear();
    std::optional<TIndexTerm> Row;
    QString Error;
    if (!FindTerm(Stem, Row, Error)) {
      // Not kept: the next message asks again.
      if (FTermError.isEmpty()) FTermError = Error;
      return std::nullopt;
    }
    if (Row) Row = FData.Held(Stem, *Row);
    It = FTermCache.emplace(Stem, std::move(Row));
  }
  return *It;
}

void TAnswerIndexReader::Ahead(const QStringList& Texts) {
  if (!FData.FromEngine) return;
  // The messages' stems as the scorer reads them; any it reads otherwise
  // are looked up one by one as before.
  QStringList Asked;
  for (const QString& Text : Texts)
    for (const QString& W :
         SplitAnswerWords(QStringView(Text).left(scorer::MaxScanChars), scorer::MaxWords)) {
      if (IsStopWord(W)) continue;
      const QString S = FStemmer.Stem(W);
      if (!TSynonymMap::IsGroupTerm(S) && !FTermCache.contains(S) && !Asked.contains(S)) Asked << S;
    }
  if (Asked.isEmpty()) return;
  std::vector<std::pair<QString, TIndexTerm>> Found;
  QString Error;
  if (!FindTerms(Asked, Found, Error)) return;  // asked again one by one
  if (FTermCache.size() + Asked.size() > RootCacheLimit) FTermCache.clear();
  for (const QString& S : Asked) FTermCache.insert(S, std::nullopt);
  for (const auto& [Term, Row] : Found)
    if (FTermCache.contains(Term)) FTermCache[Term] = FData.Held(Term, Row);
}

TTermTables TAnswerIndexReader::Terms() {
  TTermTables Tables;
  Tables.Documents = FData.Documents;
  if (FData.FromEngine) {
    Tables.Find = [this](const QString& Stem) { return EngineFind(Stem); };
    Tables.Near = [this](const QString& Stem, std::vector<std::pair<QString, TIndexTerm>>& Near) {
      auto It = FNearCache.constFind(Stem);
      if (It == FNearCache.constEnd()) {
        if (FNearCache.size() >= RootCacheLimit) FNearCache.clear();
        std::vector<std::pair<QString, TIndexTerm>> Rows, Held;
        QString Error;
        if (!NearTerms(scorer::DeletionHashes(Stem), Rows, Error)) {
          if (FTermError.isEmpty()) FTermError = Error;
          return;
        }
        for (auto& [Term, Row] : Rows)
          if (std::optional<TIndexTerm> H = FData.Held(Term, Row))
            Held.emplace_back(std::move(Term), std::move(*H));
        It = FNearCache.emplace(Stem, std::move(Held));
      }
      Near.insert(Near.end(), It->begin(), It->end());
    };
    Tables.Roots = [this](const QString& Word, const QString& Stem, std::vector<TIndexTerm>& Out) {
      auto It = FEngineRoots.constFind(Word);
      if (It == FEngineRoots.constEnd()) {
        if (FEngineRoots.size() >= RootCacheLimit) FEngineRoots.clear();
        // The entries a whole index would scan for the word: those of each
        // of its forms' beginnings, as many as it scans.
        TRootIndex Index;
        std::vector<TRootEntry> Entries;
        QString Error;
        std::vector<std::pair<QString, TIndexTerm>> Known;  // by the index's ids
        for (const TWordForm& F : RootForms({Word, Stem})) {
          Entries.clear();
          // Only the words of that beginning: past it the scan stops.
          const QString Root = F.Word.left(MinRootLetters);
          QString End = Root;
          if (!End.isEmpty() && End.back().unicode() < 0xD7FF)
            End.back() = QChar(End.back().unicode() + 1);
          else
            End += QChar(0xFFFF);
          if (!RootEntries(Root, End, RootScanLimit, Entries, Error)) {
            if (FTermError.isEmpty()) FTermError = Error;
            return;
          }
          for (TRootEntry& E : Entries) {
            const auto Same = std::find_if(Known.begin(), Known.end(),
                                           [&E](const auto& K) { return K.second.Id == E.Row.Id; });
            const auto Id = static_cast<int>(Same - Known.begin());
            if (Same == Known.end()) Known.emplace_back(E.Term, E.Row);
            Index.AddForm(E.Form, Id);
          }
        }
        Index.Finish();
        std::vector<TIndexTerm> Held;
        for (const int Id : Index.Near({Word, Stem})) {
          const auto& [Term, Row] = Known[static_cast<std::size_t>(Id)];
          if (std::optional<TIndexTerm> H = FData.Held(Term, Row)) Held.push_back(std::move(*H));
        }
        It = FEngineRoots.emplace(Word, std::move(Held));
      }
      Out.insert(Out.end(), It->begin(), It->end());
    };
  } else {
    MemoryLookups(Tables);
  }
  if (!FData.Synonyms.IsEmpty()) {
    Tables.ApplySynonyms = [this](const QStringList& Stems, std::vector<qsizetype>* From) {
      return FData.Synonyms.Apply(Stems, From);
    };
    Tables.GroupWords = [this](const QString& Term) { return FData.Synonyms.WordsOf(Term); };
    Tables.DescribeGroup = [this](const QString& Term) { return FData.Synonyms.Describe(Term); };
  }
  return Tables;
}

void TAnswerIndexReader::MemoryLookups(TTermTables& Tables) const {
  Tables.Find = [this](const QString& Stem) -> std::optional<TIndexTerm> {
    const qint32 Id = FData.TermId.Find(FData.Stems, Stem);
    if (Id < 0) return std::nullopt;
    const qint32 Held = FData.Holder(Id);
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
    const auto Search = [&] {
      std::vector<qint32> Held;
      for (const int Id : FData.Roots.Near({Word, Stem})) {
        const qint32 H = FData.Holder(Id);
        if (H >= 0) Held.push_back(H);
      }
      return Held;
    };
    // Messages repeat their words; the search of the sorted words costs
    // more than a hash look-up. Not numbers, which seldom repeat (an order,
    // a phone) and would fill the cache with entries of nothing.
    if (std::none_of(Word.cbegin(), Word.cend(), [](QChar C) { return C.isLetter(); })) {
      for (const qint32 H : Search()) Out.push_back(FData.Terms[static_cast<std::size_t>(H)]);
      return;
    }
    auto It = FRootCache.constFind(Word);
    if (It == FRootCache.constEnd()) {
      if (FRootCache.size() >= RootCacheLimit) FRootCache.clear();
      It = FRootCache.insert(Word, Search());
    }
    for (const qint32 H : *It) Out.push_back(FData.Terms[static_cast<std::size_t>(H)]);
  };
}

bool TAnswerIndexReader::EngineCandidates(const std::vector<TMessageTerm>& Query,
                                          std::vector<TCandidateTerms>& Out, QString& Error) {
  if (!FTermError.isEmpty()) {
    Error = std::exchange(FTermError, QString());
    return false;
  }
  std::vector<TStoredDoc> Docs;
  if (!CandidateDocs(Query, MaxCandidates, Docs, Error)) return false;
  Out.reserve(Docs.size());
  TMappedDoc Mapped;
  QStringList Stems;
  for (const TStoredDoc& D : Docs) {
    TCandidateTerms C;
    C.Id = D.Id;
    C.MenuChoice = D.Menu;
    std::vector<TIndexTerm> Terms = UnpackTerms(D.Terms, D.Words);
    if (FData.SynonymStemOf.isEmpty()) {
      C.Terms = std::move(Terms);
      Out.push_back(std::move(C));
      continue;
    }
    Stems.clear();
    for (const TIndexTerm& T : Terms) Stems << FData.SynonymStemOf.value(T.Id);
    std::vector<TIndexTerm> Groups;
    MapDoc(
        FData.Synonyms, Stems,
        [&](const QString& S, qsizetype At) -> qint32 {
          if (!TSynonymMap::IsGroupTerm(S)) return At >= 0 ? static_cast<qint32>(At) : -1;
          const auto G = FData.GroupTerms.constFind(S);
          if (G == FData.GroupTerms.constEnd()) return -1;
          // After the question's own stems: told apart by their place.
          auto Seen = std::find_if(Groups.begin(), Groups.end(),
                                   [&G](const TIndexTerm& T) { return T.Id == G->Id; });
          if (Seen == Groups.end()) Seen = Groups.insert(Groups.end(), *G);
          return static_cast<qint32>(Terms.size() +
                                     static_cast<std::size_t>(Seen - Groups.begin()));
        },
        Mapped);
    const auto TermAt = [&](qint32 Place) -> TIndexTerm {
      if (static_cast<std::size_t>(Place) >= Terms.size())
        return Groups[static_cast<std::size_t>(Place) - Terms.size()];
      const TIndexTerm& T = Terms[static_cast<std::size_t>(Place)];
      const auto Named = FData.SynonymStemOf.constFind(T.Id);
      if (Named == FData.SynonymStemOf.constEnd()) return T;
      TIndexTerm Held = FData.SynonymStems.value(*Named);
      return Held.Df > 0 ? Held : T;
    };
    for (const qint32 P : Mapped.Terms) C.Terms.push_back(TermAt(P));
    for (const TData::TDocGroup& G : Mapped.Groups)
      if (G.Term >= 0) C.Groups.push_back({TermAt(G.Term).Id, G.Covers});
    Out.push_back(std::move(C));
  }
  return true;
}

void TAnswerIndexReader::CandidatesAhead(const std::vector<std::vector<TMessageTerm>>& Queries) {
  // A term that could not be read is for the message's own turn to report.
  if (FData.FromEngine && FTermError.isEmpty()) DocsAhead(Queries, MaxCandidates);
}

bool TAnswerIndexReader::MayHoldKey(const QString& Key) const {
  // A rebuilt index being read may hold other keys.
  if (!FData.KeysKnown || TermsInDoubt()) return true;
  return std::binary_search(FData.KeyHashes.cbegin(), FData.KeyHashes.cend(), KeyHash(Key));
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
    const qint32 Found = FData.TermId.Find(FData.Stems, Stem);
    if (Found < 0) continue;  // in no question
    // A stem read alone as a group's is taken from the questions that say it
    // (but not from those where a longer phrase holds it).
    if (TSynonymMap::IsGroupTerm(Stem) ||
        (!FData.Synonyms.IsEmpty() && FData.Synonyms.Apply({Stem}) != QStringList{Stem}))
      return false;
    const auto Id = static_cast<std::size_t>(Found);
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
  if (FData.FromEngine) return EngineCandidates(Query, Out, Error);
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
