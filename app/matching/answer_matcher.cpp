#include "app/matching/answer_matcher.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <tuple>

#include "app/answers/statement_deadline.h"
#include "app/files/cp1251.h"
#include "app/files/text_box_model.h"
#include "app/matching/answer_scorer.h"
#include "app/matching/message_shape.h"
#include "app/matching/text_normalize.h"

Q_LOGGING_CATEGORY(lcAnswers, "mrimbot.answers")

namespace mrimbot {
namespace {

// Two different answers this close are a coin toss: neither is given.
constexpr double AmbiguityMargin = 0.08;
// The clauses of a message tried one by one when the whole gets no answer.
constexpr qsizetype MaxClauses = 6;

std::string AnswerText(const QString& Otvet) {
  return TTextBoxModel::NormalizeLineBreaks(ToCp1251(Otvet));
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

TAnswerMatcher::TAnswerMatcher(TDatabaseSettings Database, TAnswersSettings Settings)
    : FSettings(Settings),
      FConnection(std::move(Database), QStringLiteral("Quillmardb-matcher")),
      FLookup(FConnection),
      FIndex(TAnswerIndexReader::Create(FConnection)),
      FWatch(FConnection),
      FFollower(FConnection.Settings()) {
  FIndex->SetCommonSynonyms(FSettings.CommonSynonyms);
  FIndex->SetInMemoryLimit(FSettings.InMemoryQuestions);
  if (FSettings.Match != TMatchMode::Exact)
    FConnection.SetOpenHook([this](const QSqlDatabase& Db, sqlite3* Sqlite, QString& Error) {
      return FIndex->OnOpen(Db, Sqlite, Error);
    });
}

TAnswerMatcher::~TAnswerMatcher() {
  FConnection.Close();
}

void TAnswerMatcher::Warn(const QString& Key, const QString& Message) {
  if (FWarned.value(Key)) return;
  FWarned.insert(Key, true);
  qCWarning(lcAnswers).noquote() << Message;
}

bool TAnswerMatcher::Open(QString& Error) {
  if (!FLookup.Prepare(Error)) return false;
  if (FSettings.Match == TMatchMode::Exact) return true;
  if (!Load(Error)) {
    FConnection.Close();
    return false;
  }
  FIndexOpen = true;
  FWatch.Reset();  // takes the first change mark
  // The first message is answered with what the log and the overlay say
  // too, as the index was read before it.
  if (FLogSeq && FFollower.WaitFirst(std::max(FConnection.Settings().StatementTimeoutMs, 0) +
                                     TStatementDeadline::GraceMs)) {
    TakeLog();
    FOverlay.Build(FIndex->Synonyms());
  }
  TakeOverlay(true);
  return true;
}

bool TAnswerMatcher::Load(QString& Error) {
  return FIndex->Load(FSettings.Match, Error) && AfterLoad(Error);
}

bool TAnswerMatcher::AfterLoad(QString& Error) {
  FLiveKeys.clear();
  FLogSeq = FIndex->ChangesSeq();
  FWatch.SetRowsFollowed(FLogSeq.has_value());
  if (FLogSeq) {
    // The log says what changed since the build: no scan of otvets, and the
    // index stays in use.
    if (FStale) CheckStale(FIndex->Fingerprint());
    FLiveKeys.clear();
    FOverlay.Want({});
    FFollower.Follow(*FLogSeq);
  } else if (const auto& Unindexed = FIndex->Unindexed()) {
    // A reload found what otvets holds beside the index: those rows join
    // the overlay; the rest of the index stays in use, since every stage
    // checks otvets itself.
    FOverlay.Want(*Unindexed);
    if (FStale) CheckStale(FIndex->Fingerprint());
  } else {
    TInmessFingerprint Now;
    if (!FIndex->ReadFingerprint(Now, Error)) return false;
    CheckStale(Now);
  }
  // The overlay's stems are found in these term tables now; the synonyms
  // may have changed too.
  FOverlay.Bind(FIndex->Terms());
  FOverlay.Build(FIndex->Synonyms(), true);
  if (FSettings.Match == TMatchMode::Smart) LoadRules();
  for (const QString& Why : FIndex->SkippedSynonyms())
    Warn(QStringLiteral("synonyms:") + Why,
         QCoreApplication::translate("Answers", "a synonym group is left out: %1").arg(Why));
  return true;
}

void TAnswerMatcher::CheckStale(const TInmessFingerprint& Now) {
  const bool WasStale = FStale;
  FStale = !(Now == FIndex->Fingerprint());
  if (FStale) {
    FWarned.remove(QStringLiteral("fresh"));
    Warn(QStringLiteral("stale"),
         QCoreApplication::translate(
             "Answers",
             "the answers index is out of date: otvets changed after it was built; "
             "answering by exact text and rules only until \"%1\" is run")
             .arg(QLatin1String(ReindexCommand)));
  } else if (WasStale) {
    FWarned.remove(QStringLiteral("stale"));
    Warn(QStringLiteral("fresh"),
         QCoreApplication::translate("Answers", "the answers index is up to date again"));
  }
}

void TAnswerMatcher::LoadRules() {
  FRules.clear();
  std::vector<TAnswerIndexReader::TRuleRow> Rows;
  QString Error;
  if (!FIndex->ReadRules(Rows, Error)) {
    Warn(QStringLiteral("rules-missing"),
         QCoreApplication::translate(
             "Answers",
             "the rules table otvet_rules cannot be read (%1): rules are skipped; "
             "\"%2\" creates it")
             .arg(Error, QLatin1String(ReindexCommand)));
    return;
  }
  FWarned.remove(QStringLiteral("rules-missing"));
  for (TAnswerIndexReader::TRuleRow& Row : Rows) {
    QString Why;
    std::unique_ptr<TCompiledRule> Compiled;
    if (!ParseRuleKind(Row.Kind, Row.Rule.Kind)) {
      Why = QCoreApplication::translate("Answers", "unknown kind \"%1\"").arg(Row.Kind);
    } else if (TCompiledRule::Compile(Row.Rule, FStemmer, Compiled, Why)) {
      FRules.push_back(std::move(Compiled));
      continue;
    }
    Warn(
        QStringLiteral("rule-%1-%2").arg(Row.Rule.Id).arg(Row.Rule.Pattern),
        QCoreApplication::translate("Answers", "rule %1 is skipped: %2").arg(Row.Rule.Id).arg(Why));
  }
}

void TAnswerMatcher::TakeLog() {
  if (!FLogSeq) return;
  for (const TChangeLogFollower::TFound& Found : FFollower.Take()) {
    if (!Found.Error.isEmpty()) {
      // Tried again at the next read; the cause is said once.
      Warn(QStringLiteral("log-error"),
           QCoreApplication::translate("Answers", "the change log cannot be read: %1")
               .arg(Found.Error));
    } else {
      FWarned.remove(QStringLiteral("log-error"));
    }
    for (const TChangeLogFollower::TEntry& E : Found.Entries) {
      if (E.InOtvets) {
        FLiveKeys.insert(E.Key, E.Inmess);
        if (!E.Indexed) FOverlay.Add(E.Inmess);
      } else {
        if (FLiveKeys.value(E.Key) == E.Inmess) FLiveKeys.remove(E.Key);
        FOverlay.Remove(E.Inmess);
      }
    }
  }
}

void TAnswerMatcher::CheckForChanges() {
  // A reload that failed (a lock, a time limit, a swap under way) is tried
  // again this soon, not only at the next change.
  constexpr qint64 RetryMs = 1000;
  bool Ok = false;
  QString Error;
  if (FIndex->FinishReload(Ok, Error)) {
    if (Ok && AfterLoad(Error)) {
      for (auto It = FWarned.begin(); It != FWarned.end();)
        It = It.key().startsWith(QLatin1String("reload:")) ? FWarned.erase(It) : std::next(It);
      FRetryReload.invalidate();
    } else {
      // Once per cause: the server's own words name it (locked, timed out,
      // missing).
      Warn(QStringLiteral("reload:") + Error,
           QCoreApplication::translate("Answers", "the answers index cannot be read again: %1")
               .arg(Error));
      FRetryReload.start();
    }
  }
  if (FIndex->Reloading()) return;
  // Read again off this thread: answering goes on meanwhile.
  const bool Retry = FRetryReload.isValid() && FRetryReload.elapsed() >= RetryMs;
  if (FWatch.Changed() || Retry) {
    FRetryReload.invalidate();
    FIndex->StartReload(FSettings.Match);
  }
}

void TAnswerMatcher::Ahead(const std::vector<std::string_view>& TextsCp1251) {
  std::vector<bool> Answered;
  FLookup.Ahead(TextsCp1251, &Answered);
  if (FSettings.Match == TMatchMode::Exact || !FIndexOpen || FStale || !FIndex->Loaded()) return;
  QStringList Texts, Keys;
  for (std::size_t I = 0; I < TextsCp1251.size(); ++I)
    if (!Answered[I]) {
      Texts << FromCp1251(TextsCp1251[I]);
      Keys << NormalizeAnswerKey(Texts.back());
    }
  std::vector<bool> KeyAnswered;
  FIndex->KeysAhead(Keys, KeyAnswered);
  if (!FForgetQueued) {
    FForgetQueued = true;
    // Later rows may differ.
    QTimer::singleShot(0, &FTurn, [this] {
      FForgetQueued = false;
      FIndex->ForgetAhead();
    });
  }
  if (FSettings.Match == TMatchMode::Smart) FullTextAhead(Texts, Keys, KeyAnswered);
}

void TAnswerMatcher::FullTextAhead(const QStringList& Texts, const QStringList& Keys,
                                   const std::vector<bool>& KeyAnswered) {
  if (!FIndex->FromEngine() || !FIndex->HasFullText() || FIndex->TermsInDoubt()) return;
  // The texts the full-text stage will score: no key nor rule answers them.
  QStringList Left;
  for (qsizetype I = 0; I < Texts.size(); ++I) {
    const std::size_t At = static_cast<std::size_t>(I);
    if ((At < KeyAnswered.size() && KeyAnswered[At]) || FLiveKeys.contains(Keys[I]) ||
        FOverlay.KeyText(Keys[I]))
      continue;
    if (!FRules.empty()) {
      const TRuleSubject Subject =
          TRuleSubject::Of(Texts[I].left(scorer::MaxScanChars), FStemmer, scorer::MaxWords);
      bool LimitHit = false;
      if (std::any_of(FRules.begin(), FRules.end(),
                      [&](const auto& Rule) { return Rule->Matches(Subject, LimitHit); }))
        continue;
    }
    Left << Texts[I];
  }
  if (Left.size() < 2) return;
  FIndex->Ahead(Left);
  const TTermTables Tables = FOverlay.Wrap(FIndex->Terms());
  std::vector<std::vector<TMessageTerm>> Queries;
  for (const QString& Text : Left) {
    const TMessageTerms Message = scorer::MessageTerms(Text, FStemmer, Tables);
    if (!Message.Known.empty()) Queries.push_back(scorer::QueryTerms(Message, Tables));
  }
  FIndex->CandidatesAhead(Queries);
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
  Result.Synonyms.clear();
  bool Found = false;
  QString Why;
  if (!FLookup.Lookup(TextCp1251, Result.OtvetCp1251, Found, Why)) {
    if (Error != nullptr) *Error = Why;
    return false;
  }
  if (Found) {
    Result.Stage = TMatchStage::Exact;
    Result.Score = 1;
    // The row is the message itself; exact mode, on every message, skips
    // the copy.
    if (FSettings.Match != TMatchMode::Exact) Result.Inmess = FromCp1251(TextCp1251);
    return true;
  }
  if (FSettings.Match == TMatchMode::Exact || !FIndexOpen) return true;
  LaterStages(FromCp1251(TextCp1251), Result);
  return true;
}

bool TAnswerMatcher::LaterStages(const QString& Text, TMatchResult& Result) {
  // The stages share the lookup's read transaction (SQLite): each statement
  // would otherwise begin and end its own, checking the file every time.
  FConnection.BeginBatch();
  if (!FIndex->Loaded()) {
    // The connection was made afresh (after a failed lookup), or an earlier
    // reload failed: the index is read again.
    QString Why;
    if (!Load(Why)) {
      Warn(QStringLiteral("reload"),
           QCoreApplication::translate("Answers", "the answers index cannot be read again: %1")
               .arg(Why));
      return false;
    }
    FWarned.remove(QStringLiteral("reload"));
    FWatch.Reset();
  } else {
    CheckForChanges();
    TakeLog();
    FOverlay.Build(FIndex->Synonyms());
  }
  TakeOverlay();
  if (FStale)
    Result.Note =
        QCoreApplication::translate("Answers", "the answers index is out of date: run \"%1\"")
            .arg(QLatin1String(ReindexCommand));
  if (NormalizedStage(Text, Result) || FSettings.Match != TMatchMode::Smart) return true;
  RuleStage(Text, Result);
  if (Result.Stage == TMatchStage::Rule || FullTextStage(Text, Result)) return true;
  ClauseStages(Text, Result);
  return true;
}

void TAnswerMatcher::TakeOverlay(bool Wait) {
  if (!FOverlay.Take(Wait)) return;
  FOverlay.Bind(FIndex->Terms());
  if (FOverlay.Overflowed()) {
    Warn(QStringLiteral("overlay-full"),
         QCoreApplication::translate("Answers",
                                     "otvets holds more than %1 questions the answers index lacks: "
                                     "the newest %1 are answered through every stage; \"%2\" "
                                     "would serve them all better")
             .arg(TAnswerOverlay::MaxQuestions)
             .arg(QLatin1String(ReindexCommand)));
  } else {
    FWarned.remove(QStringLiteral("overlay-full"));
  }
}

bool TAnswerMatcher::LiveRow(const QString& Inmess, TMatchResult& Result) {
  bool Found = false;
  QString Failure;
  if (!FLookup.LookupRow(Inmess, Result.OtvetCp1251, Found, Failure) || !Found) return false;
  Result.Stage = TMatchStage::Normalized;
  Result.Score = 1;
  Result.Inmess = Inmess;
  return true;
}

bool TAnswerMatcher::NormalizedStage(const QString& Text, TMatchResult& Result) {
  if (FStale || !FIndex->Loaded()) return false;
  const QString Key = NormalizeAnswerKey(Text);
  if (Key.isEmpty()) return false;
  if (const auto Live = FLiveKeys.constFind(Key);
      Live != FLiveKeys.cend() && LiveRow(*Live, Result))
    return true;
  if (const auto Own = FOverlay.KeyText(Key); Own && LiveRow(*Own, Result)) return true;
  TIndexRow Row;
  QString Failure;
  if (!FIndex->KeyRow(Key, Row, Failure)) {
    Warn(QStringLiteral("key-error"),
         QCoreApplication::translate("Answers", "the key index cannot be read: %1").arg(Failure));
    return false;
  }
  // A row deleted since the index was built answers nothing.
  if (!Row.InOtvets) return false;
  Result.Stage = TMatchStage::Normalized;
  Result.Score = 1;
  Result.Inmess = Row.Inmess;
  Result.OtvetCp1251 = AnswerText(Row.Otvet);
  return true;
}

void TAnswerMatcher::RuleStage(const QString& Text, TMatchResult& Result) {
  if (FRules.empty()) return;
  const TRuleSubject Subject =
      TRuleSubject::Of(Text.left(scorer::MaxScanChars), FStemmer, scorer::MaxWords);
  for (const auto& Rule : FRules) {
    bool LimitHit = false;
    if (Rule->Matches(Subject, LimitHit)) {
      Result.Stage = TMatchStage::Rule;
      Result.Rule = Rule->Rule();
      Result.Score = 1;
      Result.OtvetCp1251 = AnswerText(Rule->Rule().Otvet);
      return;
    }
    if (LimitHit)
      Warn(QStringLiteral("limit-%1").arg(Rule->Rule().Id),
           QCoreApplication::translate("Answers",
                                       "rule %1 reached its match limit and was taken as no match")
               .arg(Rule->Rule().Id));
  }
}

bool TAnswerMatcher::FullTextStage(const QString& Text, TMatchResult& Result) {
  // While a reload is under way the term tables may no longer be those of
  // the engine's full-text index.
  if (FStale || !FIndex->Loaded() || FIndex->TermsInDoubt() ||
      !(FIndex->HasFullText() ||
        (FSettings.Match == TMatchMode::Smart && FOverlay.Documents() > 0)))
    return false;
  FIndex->Ahead({Text});
  const TTermTables Tables = FOverlay.Wrap(FIndex->Terms());
  const TMessageTerms Message = scorer::MessageTerms(Text, FStemmer, Tables);
  Result.Synonyms = Message.Groups;
  if (Message.Known.empty()) return false;
  std::vector<TCandidateTerms> Candidates;
  QString Failure;
  const std::vector<TMessageTerm> Query = scorer::QueryTerms(Message, Tables);
  if (!FIndex->Candidates(Query, Candidates, Failure)) {
    Warn(QStringLiteral("fts-error"),
         QCoreApplication::translate("Answers", "the full-text index cannot be read: %1")
             .arg(Failure));
    return false;
  }
  FOverlay.AddCandidates(Query, Candidates);
  const std::vector<TScoredQuestion> Top =
      scorer::RankCandidates(Message, Candidates, Tables.Documents);
  if (Top.empty()) return false;
  TIndexRow Best, RunnerUp;
  if (!ReadRows(Top[0].Id, Top.size() > 1 ? Top[1].Id : 0, Best, RunnerUp, Failure)) {
    Warn(QStringLiteral("rows-error"),
         QCoreApplication::translate("Answers", "the full-text rows cannot be read: %1")
             .arg(Failure));
    return false;
  }
  Result.Best = TMatchCandidate{Best.Inmess, Top[0].Score};
  if (Top.size() > 1) Result.RunnerUp = TMatchCandidate{RunnerUp.Inmess, Top[1].Score};
  if (Top[0].Score < FSettings.MinScore) {
    Result.Note =
        QCoreApplication::translate("Answers", "best full-text score %1 is below min_score %2")
            .arg(Top[0].Score, 0, 'f', 3)
            .arg(FSettings.MinScore);
    return false;
  }
  // Close runners-up with the same answer are one question asked twice.
  double Score = Top[0].Score;
  if (Result.RunnerUp && Result.RunnerUp->Score > Top[0].Score - AmbiguityMargin &&
      Best.Otvet != RunnerUp.Otvet) {
    // «заказ мой где?»: of «где мой заказ?» and «как сделать заказ?» the one
    // that asks as the message does.
    const bool BestAlike = AsksAlike(Text, Best.Inmess);
    const bool RunnerUpAlike = AsksAlike(Text, RunnerUp.Inmess);
    if (BestAlike == RunnerUpAlike || Result.RunnerUp->Score < FSettings.MinScore) {
      Result.Note = QCoreApplication::translate(
          "Answers", "the two best full-text rows are too close to choose");
      return false;
    }
    if (RunnerUpAlike) {
      std::swap(Best, RunnerUp);
      Score = Result.RunnerUp->Score;
    }
  }
  // «оформил заказ» tells, «как оформить заказ?» asks: not that question.
  if (TellsWhatQuestionAsks(Text, Best.Inmess, FStemmer)) {
    Result.Note = QCoreApplication::translate(
        "Answers", "the message tells of what the best row asks how to do");
    return false;
  }
  // «ремонтируете ли вы телефоны?» asks of a deed, «Какой у вас телефон?»
  // which thing.
  if (AsksOfAnotherDeed(Text, Best.Inmess, FStemmer)) {
    Result.Note = QCoreApplication::translate(
        "Answers", "the message asks of a deed, the best row only which thing");
    return false;
  }
  // A row deleted since the index was built answers nothing.
  if (!Best.InOtvets) return false;
  Result.Stage = TMatchStage::FullText;
  Result.Score = Score;
  Result.Inmess = Best.Inmess;
  Result.OtvetCp1251 = AnswerText(Best.Otvet);
  return true;
}

bool TAnswerMatcher::ReadRows(qint64 Best, qint64 RunnerUp, TIndexRow& BestRow,
                              TIndexRow& RunnerUpRow, QString& Error) {
  const QString* OwnBest = FOverlay.Question(Best);
  const QString* OwnRunnerUp = FOverlay.Question(RunnerUp);
  BestRow = {};
  RunnerUpRow = {};
  // The index's rows in one go; 0 asks for none.
  const qint64 A = OwnBest != nullptr ? 0 : Best, B = OwnRunnerUp != nullptr ? 0 : RunnerUp;
  if ((A != 0 || B != 0) && !FIndex->Rows(A, B, BestRow, RunnerUpRow, Error)) return false;
  // The overlay's answers are those otvets holds now.
  for (const auto& [Own, Id, Row] :
       {std::tuple{OwnBest, Best, &BestRow}, std::tuple{OwnRunnerUp, RunnerUp, &RunnerUpRow}}) {
    if (Own == nullptr) continue;
    std::string Otvet;
    bool Found = false;
    if (!FLookup.LookupRow(*Own, Otvet, Found, Error)) return false;
    *Row = {Id, *Own, Found, FromCp1251(Otvet)};
  }
  return true;
}

void TAnswerMatcher::ClauseStages(const QString& Text, TMatchResult& Result) {
  // A question inside a longer message is often a clause of its own, and
  // the rest of the message only dilutes it: each clause is tried alone,
  // and each with the next (a split may leave a question without its
  // object). An answer to a clause that asks beats one to a clause that
  // does not; among equals the surest goes.
  const std::vector<TClause> Clauses =
      SplitClauses(QStringView(Text).left(scorer::MaxScanChars), MaxClauses, 2);
  if (Clauses.size() < 2) return;
  std::vector<TClause> Tries = Clauses;
  for (std::size_t I = 0; I + 1 < Clauses.size(); ++I)
    Tries.push_back({Clauses[I].Text + QLatin1Char(' ') + Clauses[I + 1].Text,
                     Clauses[I].Asks || Clauses[I + 1].Asks});
  TMatchResult Chosen;
  bool ChosenAsks = false;
  for (const TClause& C : Tries) {
    TMatchResult Part;
    if (!NormalizedStage(C.Text, Part) && !FullTextStage(C.Text, Part)) continue;
    const bool Better = Chosen.Stage == TMatchStage::None || (C.Asks && !ChosenAsks) ||
                        (C.Asks == ChosenAsks && Part.Score > Chosen.Score);
    if (!Better) continue;
    Chosen = std::move(Part);
    ChosenAsks = C.Asks;
  }
  if (Chosen.Stage == TMatchStage::None) return;
  // «парковку нашли, заходим»: the whole tells of a deed done, whichever
  // clause a question was found for.
  if (Chosen.Stage == TMatchStage::FullText && TellsWhatQuestionAsks(Text, Chosen.Inmess, FStemmer))
    return;
  Chosen.Note = QCoreApplication::translate("Answers", "answered by one clause of the message");
  Result = std::move(Chosen);
}

}  // namespace mrimbot
