/*
 * Looks up exact message texts with one prepared statement and keeps a failing database from
 * stalling the caller. The blocking calls put their questions through Ask, which sends them as one
 * batch and turns a failure into an outage by way of BeginOutage. While FOutage is set those calls
 * give up at once, and FTimer drives OnTimer, which reconnects and sends a trial question without
 * waiting; its good answer clears FOutage. FAhead holds answers read in advance, and the lookup of
 * a single text consults it before anything else.
 */
#include "app/answers/pg_lookup.h"

#include <algorithm>
#include <chrono>

namespace mrimbot {
namespace {

constexpr const char* LookupName = "mrimbot_lookup";
// The bot sends the first matching row's otvet; the rest stay on the server.
constexpr const char* LookupSqlText = "select otvet from otvets where inmess = $1 limit 1";

// Taken from the steady clock, so setting the system time neither delays nor hastens a retry.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TPgLookup::TPgLookup(TDatabaseSettings Settings, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)) {
  FTimer.setInterval(PollMs);
  connect(&FTimer, &QTimer::timeout, this, &TPgLookup::OnTimer);
}

// Handed to the blocking and the timer's connect alike, since a prepared statement lasts no longer
// than its PostgreSQL session.
std::vector<TPgConnection::TStatement> TPgLookup::Statements() const {
  return {{LookupName, LookupSqlText, 1}};
}

bool TPgLookup::Open(QString& Error) {
  if (FOutage) {
    Error = FCause;
    return false;
  }
  if (FConnection.IsReady()) return true;
  const int WaitMs = std::max(FConnection.LimitMs(), TPgConnection::MinConnectMs);
  if (FConnection.Connect(FSettings, WaitMs, Error, Statements())) {
    // The empty text is an ordinary value here: whether a row matches does not matter, just
    // whether the statement ran.
    std::vector<TAnswer> Ignored;
    // Reading the table once says now whether it can be read at all.
    return Ask({std::string_view()}, Ignored, Error);
  }
  BeginOutage(Error);
  return false;
}

void TPgLookup::Ahead(const std::vector<std::string_view>& InmessUtf8) {
  FAhead.clear();
  // A single text would gain nothing, as its own lookup costs the same one round trip. Earlier
  // answers are already dropped by now, even when this returns.
  if (FOutage || !FConnection.IsReady() || InmessUtf8.size() < 2) return;
  std::vector<std::string_view> Texts;
  for (const std::string_view T : InmessUtf8)
    if (std::find(Texts.begin(), Texts.end(), T) == Texts.end()) Texts.push_back(T);
  std::vector<TAnswer> Answers;
  QString Error;
  // Error can be dropped: Ask has stored it as the outage's cause, and the lookups that follow
  // report it.
  if (!Ask(Texts, Answers, Error)) return;
  for (std::size_t I = 0; I < Texts.size(); ++I)
    FAhead.emplace(std::string(Texts[I]), std::move(Answers[I]));
  // A second call in the same turn refills FAhead but relies on the clearing already queued.
  if (!FAheadClearQueued) {
    FAheadClearQueued = true;
    // Kept for this turn of the event loop only: later rows may differ.
    QTimer::singleShot(0, this, [this] {
      FAheadClearQueued = false;
      FAhead.clear();
    });
  }
}

bool TPgLookup::Lookup(std::string_view InmessUtf8, TAnswer& Answer, QString& Error) {
  // Checked before the outage, so a text read ahead is still answered when a later statement of
  // the same turn fails.
  if (const auto It = FAhead.find(InmessUtf8); It != FAhead.end()) {
    Answer = It->second;
    return true;
  }
  std::vector<TAnswer> Answers;
  if (!Lookup(std::vector<std::string_view>{InmessUtf8}, Answers, Error)) return false;
  // Ask sizes Answers to the texts asked, so there is a first element even when no row matched.
  Answer = std::move(Answers.front());
  return true;
}

bool TPgLookup::Lookup(const std::vector<std::string_view>& InmessUtf8,
                       std::vector<TAnswer>& Answers, QString& Error) {
  Answers.clear();
  if (FOutage) {
    Error = FCause;
    return false;
  }
  if (!FConnection.IsReady()) {
    // Only before the first connect: after a failure the timer connects.
    const int WaitMs = std::max(FConnection.LimitMs(), TPgConnection::MinConnectMs);
    if (!FConnection.Connect(FSettings, WaitMs, Error, Statements())) {
      BeginOutage(Error);
      return false;
    }
  }
  return Ask(InmessUtf8, Answers, Error);
}

bool TPgLookup::Ask(const std::vector<std::string_view>& Texts, std::vector<TAnswer>& Answers,
                    QString& Error) {
  std::vector<std::vector<std::string_view>> Params;
  Params.reserve(Texts.size());
  for (const std::string_view T : Texts)
    if (T.find('\0') == std::string_view::npos) Params.push_back({T});
  std::vector<TPgRows> Rows;
  if (!FConnection.ExecBatch(LookupName, Params, Rows, Error)) {
    BeginOutage(Error);
    return false;
  }
  // One failed question fails the whole batch, before Answers is filled, so the caller never gets
  // part of the answers.
  for (const TPgRows& R : Rows)
    if (!R.Error.isEmpty()) {
      // A table gone, locked past the limit or renamed: each is the same
      // outage to the messages, until the server answers again.
      Error = R.Error;
      BeginOutage(Error);
      return false;
    }
  Answers.resize(Texts.size());
  // Texts with a NUL were not sent, so Rows can be shorter than Texts and needs its own index. For
  // "a", a text with a NUL and "b", Answers[0] takes Rows[0], Answers[1] stays not found and
  // Answers[2] takes Rows[1].
  std::size_t Next = 0;
  for (std::size_t I = 0; I < Texts.size(); ++I) {
    if (Texts[I].find('\0') != std::string_view::npos) continue;
    const TPgRows& R = Rows[Next++];
    if (R.Rows() > 0) {
      Answers[I].Found = true;
      Answers[I].OtvetUtf8 = R.At(0, 0).value_or(std::string());
    }
  }
  return true;
}

void TPgLookup::BeginOutage(const QString& Why) {
  FCause = Why;
  // FOutage still holds the state before this failure: the first one waits 250 ms, those after it
  // 500, then 1000 and no more. Setting FOutage earlier would double the first wait too.
  FRetryMs = FOutage ? std::min(FRetryMs * 2, LongestRetryMs) : FirstRetryMs;
  FRetryAtMs = NowMs() + FRetryMs;
  FOutage = true;
  if (!FTimer.isActive()) FTimer.start();
}

// Takes one step per tick: a question under way comes first, then a connect under way, then, once
// the retry time has come, a new connect or question. The polls are given a wait of 0, so the main
// thread is not held.
void TPgLookup::OnTimer() {
  if (!FOutage) {
    FTimer.stop();
    return;
  }
  QString Error;
  if (FConnection.BatchPending()) {
    std::vector<TPgRows> Rows;
    switch (FConnection.PollBatch(0, Rows, Error)) {
      case TPgConnection::TBatch::Pending:
        return;
      case TPgConnection::TBatch::Failed:
        BeginOutage(Error);
        return;
      case TPgConnection::TBatch::Done:
        for (const TPgRows& R : Rows)
          if (!R.Error.isEmpty()) {
            BeginOutage(R.Error);
            return;
          }
        FOutage = false;
        FRetryMs = FirstRetryMs;
        FTimer.stop();
        return;
    }
  }
  // A connect that has just finished falls through to the question below. One started by this
  // timer began after its retry time, so the question goes out in the same tick.
  if (FConnection.State() == TPgConnection::TState::Connecting) {
    const TPgConnection::TState S = FConnection.PollConnect(0, Error);
    if (S == TPgConnection::TState::Connecting) return;
    if (S == TPgConnection::TState::Closed) {
      BeginOutage(Error);
      return;
    }
  }
  if (NowMs() < FRetryAtMs) return;
  if (FConnection.State() == TPgConnection::TState::Closed) {
    if (!FConnection.StartConnect(FSettings, Error, Statements())) BeginOutage(Error);
    return;
  }
  // Connected: ask the table itself, without waiting for the answer, so a
  // lock or a slow server is met here and not by a message.
  if (!FConnection.SendBatch(LookupName, {{std::string_view()}}, Error)) BeginOutage(Error);
}

}  // namespace mrimbot
