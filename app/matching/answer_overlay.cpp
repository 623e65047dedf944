/*
 * Keeps a second, in-memory full-text index beside the engine's and merges the two when a message
 * is scored. Want(), Add() and Remove() only edit the wanted set; Build() hands a copy of it to a
 * worker thread, which fills a TData, and Take() joins that thread and swaps the result in. Bind()
 * must follow Take(), because the per-stem caches are sized to the tables in place and Wrap() and
 * AddCandidates() add nothing while the sizes differ. From then on Held() asks the index about a
 * stem on first need and remembers the answer, which decides whether the stem goes by the index's
 * id or the overlay's own.
 */
#include "app/matching/answer_overlay.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "app/matching/answer_index.h"
#include "app/matching/stemmer.h"
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

// As many candidates as the engine may return for one message.
constexpr std::size_t MaxCandidates = 2048;

}  // namespace

// One finished build, not changed once the worker hands it over. Stems and questions are known by
// their place: a stem's place indexes Stems, Words, Df and Postings alike, so these four must stay
// the same length, and a question's place plus FirstQuestionId is its public id.
struct TAnswerOverlay::TData {
  struct TQuestion {
    QString Inmess;
    QStringList Stems, Words;  // as the index would hold them
    std::vector<int> Terms;    // its stems (after the synonyms) as places in Stems below
    struct TGroup {
      int Term = 0;
      std::vector<int> Covers;  // places in Terms
    };
    std::vector<TGroup> Groups;  // phrases of several words of a group
    bool Menu = false;
  };
  std::vector<TQuestion> Questions;
  QHash<QString, int> ByText;  // to reuse a question's stems in the next build
  QHash<QString, int> StemId;
  std::vector<QString> Stems, Words;
  std::vector<int> Df;
  std::vector<std::vector<int>> Postings;  // stem -> questions
  std::unordered_multimap<quint64, int> Deletions;
  TRootIndex Roots;
  QHash<QString, QString> Keys;  // normalised key -> the first text with it

  void Add(const QString& Text, bool Stemmed, const TData* Previous, TStemmer& Stemmer,
           const TSynonymMap& Synonyms);
  void Finish();
};

// Shared by the caller and the worker. Result is written before Done is set, so whoever sees Done
// true finds Result complete.
struct TAnswerOverlay::TJob {
  std::atomic<bool> Done{false};
  std::shared_ptr<const TData> Result;
};

void TAnswerOverlay::TData::Add(const QString& Text, bool Stemmed, const TData* Previous,
                                TStemmer& Stemmer, const TSynonymMap& Synonyms) {
  const QString Key = NormalizeAnswerKey(Text);
  if (!Key.isEmpty()) {
    // Of several texts with one key the smallest by QString order wins, so the outcome does not
    // depend on the order in which they were added.
    auto It = Keys.find(Key);
    if (It == Keys.end())
      Keys.insert(Key, Text);
    else if (Text < *It)
      *It = Text;
  }
  if (!Stemmed) return;
  TQuestion Q;
  Q.Inmess = Text;
  // Stems are stored as they were before the synonyms, so a question's earlier stems can be reused
  // even when the build was forced by changed synonyms.
  const auto Old = Previous != nullptr ? Previous->ByText.constFind(Text) : ByText.constEnd();
  if (Previous != nullptr && Old != Previous->ByText.constEnd()) {
    const TQuestion& Was = Previous->Questions[static_cast<std::size_t>(*Old)];
    Q.Stems = Was.Stems;
    Q.Words = Was.Words;
  } else {
    Q.Stems = QuestionStems(Stemmer, Text, &Q.Words);
  }
  if (Q.Stems.isEmpty()) return;  // only stop words: no full-text question
  // A question made up of digits alone, such as the stems 1 and 3, is marked as a menu choice for
  // the scorer.
  Q.Menu = std::all_of(Q.Stems.cbegin(), Q.Stems.cend(), [](const QString& S) {
    return std::all_of(S.cbegin(), S.cend(), [](QChar C) { return C.isDigit(); });
  });
  // Gives a stem its place on first sight and the same place afterwards; the word stored beside it
  // is the one it was first met with.
  auto TermOf = [this](const QString& S, const QString& Word) {
    const auto It = StemId.constFind(S);
    if (It != StemId.constEnd()) return *It;
    const auto Id = static_cast<int>(Stems.size());
    StemId.insert(S, Id);
    Stems.push_back(S);
    Words.push_back(Word.isEmpty() ? S : Word);
    return Id;
  };
  // Returns where the term stands in Q.Terms, adding it only once, so a repeated stem does not
  // post the question twice.
  auto Place = [&Q](int Term) {
    const auto It = std::find(Q.Terms.begin(), Q.Terms.end(), Term);
    if (It != Q.Terms.end()) return static_cast<int>(It - Q.Terms.begin());
    Q.Terms.push_back(Term);
    return static_cast<int>(Q.Terms.size() - 1);
  };
  // The synonyms as the index applies them: a phrase of one word becomes
  // its group's term; one of several words stays, its group noted beside.
  std::vector<qsizetype> From;
  const QStringList Mapped = Synonyms.IsEmpty() ? Q.Stems : Synonyms.Apply(Q.Stems, &From);
  for (qsizetype J = 0; J < Mapped.size(); ++J) {
    const auto At = static_cast<std::size_t>(J);
    // From[J] is where the J-th mapped term starts in Q.Stems, and it ends where the next one
    // starts. With four stems and From = {0, 1, 3}, term 0 covers stem 0, term 1 covers stems 1
    // and 2 and becomes a group, and term 2 runs from 3 to the end, 4. An empty From means one
    // stem to each term.
    const qsizetype First = From.empty() ? J : From[At];
    qsizetype End = J + 1;
    if (!From.empty()) End = J + 1 < Mapped.size() ? From[At + 1] : Q.Stems.size();
    if (End - First <= 1) {
      Place(TermOf(Mapped[J], TSynonymMap::IsGroupTerm(Mapped[J]) ? Mapped[J] : Q.Words[First]));
      continue;
    }
    TQuestion::TGroup G;
    G.Term = TermOf(Mapped[J], Mapped[J]);
    for (qsizetype K = First; K < End; ++K)
      G.Covers.push_back(Place(TermOf(Q.Stems[K], Q.Words[K])));
    Q.Groups.push_back(std::move(G));
  }
  ByText.insert(Text, static_cast<int>(Questions.size()));
  Questions.push_back(std::move(Q));
}

// Runs once, after the last Add(), since the counts and postings are sized by the final number of
// stems. Questions are walked in order, so each posting list comes out sorted.
void TAnswerOverlay::TData::Finish() {
  Df.assign(Stems.size(), 0);
  Postings.assign(Stems.size(), {});
  for (std::size_t D = 0; D < Questions.size(); ++D) {
    const TQuestion& Q = Questions[D];
    std::vector<int> Held = Q.Terms;
    // A group's term counts once for each question that says it in words.
    for (const TQuestion::TGroup& G : Q.Groups)
      if (std::find(Held.begin(), Held.end(), G.Term) == Held.end()) Held.push_back(G.Term);
    for (const int T : Held) {
      ++Df[static_cast<std::size_t>(T)];
      Postings[static_cast<std::size_t>(T)].push_back(static_cast<int>(D));
    }
  }
  for (std::size_t I = 0; I < Stems.size(); ++I) {
    const QString& S = Stems[I];
    // A group's term is no spelled word, so it gets no entry among the near spellings or the
    // roots.
    if (TSynonymMap::IsGroupTerm(S)) continue;
    for (const quint64 H : scorer::DeletionHashes(S)) Deletions.emplace(H, static_cast<int>(I));
    if (std::any_of(S.cbegin(), S.cend(), [](QChar C) { return C.isLetter(); }))
      Roots.Add({Words[I], S}, static_cast<int>(I));
  }
  Roots.Finish();
}

TAnswerOverlay::~TAnswerOverlay() {
  // Destroying a joinable std::thread ends the program, so a build still running is waited for.
  if (FWorker.joinable()) FWorker.join();
}

void TAnswerOverlay::Want(const std::vector<QString>& Texts) {
  FWanted.clear();
  FWanted.reserve(static_cast<qsizetype>(Texts.size()));
  // A text given twice keeps the later stamp and so counts as newer.
  for (const QString& T : Texts) FWanted.insert(T, ++FStamp);
  FChanged = true;  // Build() finds whether the texts are the same
}

void TAnswerOverlay::Add(const QString& Inmess) {
  // Adding a text already wanted renews its stamp but asks for no build.
  FChanged = FChanged || !FWanted.contains(Inmess);
  FWanted.insert(Inmess, ++FStamp);
}

void TAnswerOverlay::Remove(const QString& Inmess) {
  // remove() stands on the left so that the short circuit can't skip it when FChanged is already
  // set.
  FChanged = FWanted.remove(Inmess) || FChanged;
}

void TAnswerOverlay::Build(const TSynonymMap& Synonyms, bool Force) {
  if (!FChanged && !Force) return;
  if (FWanted.isEmpty() && !FData && !FJob) return;
  // FWorker may not be assigned while it is joinable, hence the single job. Only the latest
  // synonyms are kept for the follow-up, which reads FWanted as it stands by then.
  if (FJob) {
    // One build at a time; this one follows when it is taken.
    FNext = Synonyms;
    return;
  }
  FChanged = false;
  // The log read again from its start gives the same texts.
  if (!Force && FWanted.size() == FBuilt.size()) {
    // Equal sizes and every wanted text found in FBuilt mean equal sets; the stamps are not
    // compared.
    bool Same = true;
    for (auto It = FWanted.cbegin(); Same && It != FWanted.cend(); ++It)
      Same = FBuilt.contains(It.key());
    if (Same) return;
  }
  FBuilt = FWanted;
  FWantedCount = FWanted.size();
  std::vector<std::pair<quint64, QString>> Order;
  Order.reserve(static_cast<std::size_t>(FWanted.size()));
  for (auto It = FWanted.cbegin(); It != FWanted.cend(); ++It) Order.emplace_back(*It, It.key());
  std::sort(Order.begin(), Order.end());
  // The texts are sorted oldest first, so the skipped ones are the oldest: of 10250 texts the
  // first 250 get only their normalised key and the other 10000 are stemmed too.
  const std::size_t Skip =
      Order.size() > static_cast<std::size_t>(MaxQuestions) ? Order.size() - MaxQuestions : 0;
  std::vector<QString> Texts;
  Texts.reserve(Order.size());
  for (auto& [Stamp, Text] : Order) Texts.push_back(std::move(Text));
  FJob = std::make_shared<TJob>();
  // The worker owns copies or shared references of all it uses and never touches the overlay's own
  // fields. On Linux the nice value belongs to a thread, so setting it by gettid() slows this
  // thread and not the process.
  FWorker = std::thread([Job = FJob, Texts = std::move(Texts), Skip, Previous = FData,
                         Old = std::exchange(FOld, nullptr), Synonyms]() mutable {
    // Behind the answering on the CPU.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    auto Data = std::make_shared<TData>();
    {
      // Every text keeps its key (cheap); the newest are also stemmed.
      TStemmer Stemmer;
      for (std::size_t I = 0; I < Texts.size(); ++I)
        Data->Add(Texts[I], I >= Skip, Previous.get(), Stemmer, Synonyms);
    }
    Data->Finish();
    // The tables replaced before are freed here, not on the caller's thread.
    Old.reset();
    Previous.reset();
    Job->Result = std::move(Data);
    Job->Done = true;
  });
}

bool TAnswerOverlay::Take(bool Wait) {
  if (!FJob || (!Wait && !FJob->Done)) return false;
  // Returns at once when the job is done; with Wait it blocks until the build ends.
  FWorker.join();
  FOld = std::exchange(FData, FJob->Result);
  FJob.reset();
  // These caches go by places in the tables just replaced, so they must not outlive them.
  FHeld.clear();
  FAsked.clear();
  FStemOfId.clear();
  FExtraDf.clear();
  if (FNext) {
    const TSynonymMap Synonyms = std::move(*FNext);
    FNext.reset();
    Build(Synonyms, true);
  }
  return true;
}

void TAnswerOverlay::Bind(const TTermTables& Index) {
  FIndex = Index;
  FHeld.assign(FData ? FData->Stems.size() : 0, std::nullopt);
  FAsked.assign(FHeld.size(), 0);
  FStemOfId.clear();
  FExtraDf.clear();
}

// FAsked is separate from FHeld so that "the index lacks it" is remembered too, and the question
// isn't put again.
const std::optional<TIndexTerm>& TAnswerOverlay::Held(int Stem) const {
  const auto I = static_cast<std::size_t>(Stem);
  if (FAsked[I] == 0) {
    // Asked when first needed: an index read per message answers each stem
    // with a statement.
    FAsked[I] = 1;
    if (FIndex.Find) FHeld[I] = FIndex.Find(FData->Stems[I]);
    if (FHeld[I]) {
      FStemOfId.insert(FHeld[I]->Id, Stem);
      // Done once for each stem, under the guard of FAsked; a second pass would count the
      // overlay's questions twice.
      FExtraDf[FHeld[I]->Id] += FData->Df[I];
    }
  }
  return FHeld[I];
}

qint64 TAnswerOverlay::Documents() const {
  return FData ? static_cast<qint64>(FData->Questions.size()) : 0;
}

std::optional<QString> TAnswerOverlay::KeyText(const QString& Key) const {
  if (!FData) return std::nullopt;
  const auto It = FData->Keys.constFind(Key);
  if (It == FData->Keys.constEnd()) return std::nullopt;
  return *It;
}

const QString* TAnswerOverlay::Question(qint64 Id) const {
  // Ids run without gaps from FirstQuestionId, so the range check is enough to turn one into a
  // place.
  if (!FData || Id < FirstQuestionId || Id - FirstQuestionId >= Documents()) return nullptr;
  return &FData->Questions[static_cast<std::size_t>(Id - FirstQuestionId)].Inmess;
}

// For a stem both sides hold, the index's id is used and the counts are summed: 12 documents in
// the index and 3 overlay questions give 15. Otherwise the id is FirstTermId plus the stem's
// place.
TIndexTerm TAnswerOverlay::TermOf(int Stem) const {
  if (const std::optional<TIndexTerm>& Index = Held(Stem)) {
    TIndexTerm T = *Index;
    T.Df += FExtraDf.value(T.Id);
    return T;
  }
  return {FirstTermId + Stem, FData->Df[static_cast<std::size_t>(Stem)],
          FData->Words[static_cast<std::size_t>(Stem)]};
}

// The returned functions capture this and read the tables in place when called, so they serve only
// until the next Take() and must not outlive the overlay.
TTermTables TAnswerOverlay::Wrap(TTermTables Index) const {
  // Bound to these tables: a build not bound yet adds nothing.
  if (!FData || FHeld.size() != FData->Stems.size() || FData->Questions.empty()) return Index;
  TTermTables T = Index;
  T.Documents += Documents();
  auto Adjust = [this](TIndexTerm& Term) {
    const auto It = FExtraDf.constFind(Term.Id);
    if (It != FExtraDf.constEnd()) Term.Df += *It;
  };
  // The stem's own entry: the index's (its overlay questions counted too),
  // or the overlay's.
  auto Own = [this](const QString& S) -> std::optional<TIndexTerm> {
    const auto It = FData->StemId.constFind(S);
    if (It == FData->StemId.constEnd()) return std::nullopt;
    return TermOf(*It);
  };
  T.Find = [Own, Adjust, Find = Index.Find](const QString& S) -> std::optional<TIndexTerm> {
    if (std::optional<TIndexTerm> Term = Own(S)) return Term;
    std::optional<TIndexTerm> Held = Find ? Find(S) : std::nullopt;
    if (Held) Adjust(*Held);
    return Held;
  };
  T.Near = [this, Own, Adjust, Near = Index.Near](
               const QString& S, std::vector<std::pair<QString, TIndexTerm>>& Out) {
    // Entries the caller already had in Out are left alone; only those the index adds below are
    // corrected.
    const std::size_t From = Out.size();
    if (Near) Near(S, Out);
    for (std::size_t I = From; I < Out.size(); ++I) {
      // TermOf() already includes the overlay's count, so an entry is either replaced or adjusted,
      // never both.
      if (std::optional<TIndexTerm> Term = Own(Out[I].first))
        Out[I].second = *Term;
      else
        Adjust(Out[I].second);
    }
    std::vector<int> Mine;
    for (const quint64 H : scorer::DeletionHashes(S)) {
      const auto [First, Last] = FData->Deletions.equal_range(H);
      for (auto It = First; It != Last; ++It) Mine.push_back(It->second);
    }
    // One stem can share several deletion hashes with S, so repeats are dropped.
    std::sort(Mine.begin(), Mine.end());
    Mine.erase(std::unique(Mine.begin(), Mine.end()), Mine.end());
    // The index's own neighbours came above.
    for (const int I : Mine)
      if (!Held(I)) Out.emplace_back(FData->Stems[static_cast<std::size_t>(I)], TermOf(I));
  };
  T.Roots = [this, Adjust, Roots = Index.Roots](const QString& Word, const QString& Stem,
                                                std::vector<TIndexTerm>& Out) {
    const std::size_t From = Out.size();
    if (Roots) Roots(Word, Stem, Out);
    // Asked first, so that the index's entries count the overlay's too.
    const std::vector<int> Mine = FData->Roots.Near({Word, Stem});
    for (const int I : Mine) Held(I);
    for (std::size_t I = From; I < Out.size(); ++I) Adjust(Out[I]);
    for (const int I : Mine)
      if (!Held(I)) Out.push_back(TermOf(I));
  };
  return T;
}

void TAnswerOverlay::AddCandidates(const std::vector<TMessageTerm>& Query,
                                   std::vector<TCandidateTerms>& Out) const {
  if (!FData || FHeld.size() != FData->Stems.size() || FData->Questions.empty()) return;
  // Must come before the overlay's candidates are appended: their terms come from TermOf() with
  // the sum already made and would be raised twice.
  if (!FExtraDf.isEmpty())
    for (TCandidateTerms& C : Out)
      for (TIndexTerm& T : C.Terms)
        if (const auto It = FExtraDf.constFind(T.Id); It != FExtraDf.constEnd()) T.Df += *It;
  std::vector<int> Docs;
  const auto Post = [&](int Stem) {
    const std::vector<int>& P = FData->Postings[static_cast<std::size_t>(Stem)];
    Docs.insert(Docs.end(), P.begin(), P.end());
  };
  for (const TMessageTerm& T : Query) {
    if (T.Term.Id >= FirstTermId) {
      if (T.Term.Id - FirstTermId < static_cast<qint64>(FData->Stems.size()))
        Post(static_cast<int>(T.Term.Id - FirstTermId));
      continue;
    }
    // FStemOfId knows only the stems Held() was asked about, so Query's terms should have been
    // looked up through Wrap()'s tables.
    const auto [First, Last] = FStemOfId.equal_range(T.Term.Id);
    for (auto It = First; It != Last; ++It) Post(*It);
  }
  std::sort(Docs.begin(), Docs.end());
  Docs.erase(std::unique(Docs.begin(), Docs.end()), Docs.end());
  // Docs is sorted by place, so a cut keeps the lowest places, which are the older questions.
  if (Docs.size() > MaxCandidates) Docs.resize(MaxCandidates);
  for (const int D : Docs) {
    const TData::TQuestion& Q = FData->Questions[static_cast<std::size_t>(D)];
    TCandidateTerms C;
    C.Id = FirstQuestionId + D;
    C.MenuChoice = Q.Menu;
    // One term is pushed for each of Q.Terms in the same order, because a group's Covers are
    // places in that list.
    for (const int T : Q.Terms) C.Terms.push_back(TermOf(T));
    for (const TData::TQuestion::TGroup& G : Q.Groups)
      C.Groups.push_back({TermOf(G.Term).Id, G.Covers});
    Out.push_back(std::move(C));
  }
}

}  // namespace mrimbot
