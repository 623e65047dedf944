/*
 * Generates a predictable message mix, fills a SQLite table that answers half of it, and drives a
 * bot through a fake main server while timing and checking the replies. Run pushes the first
 * window of messages and then waits in an event loop; from there OnPacket advances the run, each
 * finished message releasing the next push until the last one quits the loop. Message numbers tie
 * it together: text, expected answer and message id all follow from K. The run's counters are
 * shared between two threads under FMutex.
 */
#include "bench/support/load_driver.h"

#include <QEventLoop>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/files/cp1251.h"

namespace mrimbot {

TBenchTexts::TBenchTexts(int RowCount)
    : Question(ToCp1251(u"вопрос ")),
      Answer(ToCp1251(u"ответ на вопрос ")),
      Unknown(ToCp1251(u"нет такого вопроса ")),
      Rows(std::max(RowCount, 1)) {}

// K / 2 numbers the questions, and the prime stride scatters neighbours over the table; unless
// Rows is a multiple of 7919, every row is asked once before one repeats. With 100000 rows, K = 2
// asks row 7919 and K = 26 asks 13 * 7919 = 102947, which wraps to 2947.
int TBenchTexts::RowOf(uint64_t K) const {
  return static_cast<int>((K / 2 * 7919) % static_cast<uint64_t>(Rows));
}

std::string TBenchTexts::Message(uint64_t K) const {
  return K % 2 == 0 ? Question + std::to_string(RowOf(K)) : Unknown + std::to_string(K);
}

// An odd K still expects an answer message, only with empty text: OnPacket counts it as a step of
// its own.
std::string TBenchTexts::ExpectedAnswer(uint64_t K) const {
  return K % 2 == 0 ? Answer + std::to_string(RowOf(K)) : std::string();
}

std::string BenchMenuText() {
  return ToCp1251(
      u"Меню бота:\r\n1 - прайс-лист\r\n2 - часы работы\r\n3 - адрес\r\n"
      u"Напишите номер пункта или свой вопрос.\r\n");
}

bool FillAnswers(const QString& Path, int Rows) {
  const QString Name = QStringLiteral("bench-fill");
  bool Ok = false;
  {
    // This scope ends the connection and query objects before removeDatabase, which needs the
    // connection to be out of use.
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(Path);
    if (Db.open()) {
      QSqlQuery Q(Db);
      // Fails when the file already has the table. The inserts share one transaction, since a
      // commit for each row would make a large table very slow to fill.
      Ok = Q.exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)")) &&
           Q.exec(QStringLiteral("create index otvets_inmess on otvets (inmess)")) &&
           Db.transaction() &&
           Q.prepare(QStringLiteral("insert into otvets (inmess, otvet) values (?, ?)"));
      for (int I = 0; Ok && I < Rows; ++I) {
        Q.addBindValue(QStringLiteral("вопрос %1").arg(I));
        Q.addBindValue(QStringLiteral("ответ на вопрос %1").arg(I));
        Ok = Q.exec();
      }
      Ok = Ok && Db.commit();
      if (!Ok) std::fprintf(stderr, "answers table: %s\n", qPrintable(Q.lastError().text()));
    }
  }
  QSqlDatabase::removeDatabase(Name);
  return Ok;
}

// Main and Texts are held by reference and must outlive the pusher.
TPusher::TPusher(TFakeMainServer& Main, const TBenchTexts& Texts, std::string Menu)
    : FMain(Main), FTexts(Texts), FMenu(std::move(Menu)) {
  FMain.SetPacketCallback([this](const TReceivedPacket& P) { OnPacket(P); });
}

TPusher::~TPusher() {
  // The callback captures this, so it must not stay with the server.
  FMain.SetPacketCallback({});
}

std::vector<double> TPusher::TResult::LatenciesUs() const {
  // A timed-out run has more pushes than replies; only the messages with both stamps are paired.
  const size_t N = std::min(LastReplyAt.size(), PushedAt.size());
  std::vector<double> Us(N);
  for (size_t I = 0; I < N; ++I)
    Us[I] = std::chrono::duration<double, std::micro>(LastReplyAt[I] - PushedAt[I]).count();
  return Us;
}

TPusher::TResult TPusher::Run(uint64_t First, size_t Count, size_t Window, int TimeoutMs,
                              int64_t PaceUs) {
  FMain.Clear();  // push stamps start again at this run's first message
  {
    std::lock_guard Lock(FMutex);
    FFirst = First;
    FCount = Count;
    FPushed = 0;
    FDone = 0;
    FStage = 0;
    FFaults = 0;
    FFaulty = false;
    FFaultAt.clear();
    FPaceUs = PaceUs;
    FLastReplyAt.clear();
    FLastReplyAt.reserve(Count);
    FQueuedAt.clear();
  }
  // Count should be at least 1: the quit comes from the last reply, so an empty run would wait out
  // TimeoutMs. A quit posted before exec starts is not lost, as it is queued to this thread.
  QEventLoop Loop;
  FLoop.store(&Loop);
  QTimer::singleShot(TimeoutMs, &Loop, &QEventLoop::quit);
  const auto Start = TBenchClock::now();
  {
    std::lock_guard Lock(FMutex);
    FStart = Start;
    while (FPushed < std::min(Window, Count)) PushLocked();
  }
  Loop.exec();
  // Cleared before FMutex is taken: a packet that already loaded the pointer finishes under the
  // lock while Loop still exists, and later ones find null.
  FLoop.store(nullptr);
  TResult R;
  std::lock_guard Lock(FMutex);
  R.Finished = FDone == FCount;
  R.Faults = FFaults;
  R.FaultAt = FFaultAt;
  R.LastReplyAt = FLastReplyAt;
  R.PushedAt = FProbe ? FQueuedAt : FMain.PushTimes();
  if (!R.LastReplyAt.empty())
    R.Seconds = std::chrono::duration<double>(R.LastReplyAt.back() - Start).count();
  FCount = 0;  // late packets of a timed-out run push nothing more
  return R;
}

// The caller holds FMutex. Ids are K + 1, which the receipt must repeat: with FFirst 1000 and 3
// pushed, message 1003 goes out with id 1004.
void TPusher::PushLocked() {
  const uint64_t K = FFirst + FPushed;
  if (FProbe) FQueuedAt.push_back(TBenchClock::now());
  FMain.SendMessages(1, Sender, FTexts.Message(K), static_cast<uint32_t>(K + 1));
  ++FPushed;
}

// Per message: the receipt, then the answer, then the menu text.
void TPusher::OnPacket(const TReceivedPacket& P) {
  const uint32_t Type = P.Header.MsgType;
  if (Type != mtMessage && Type != mtMessageRecv) return;
  std::lock_guard Lock(FMutex);
  // A packet that fails to decode leaves both empty, passes the sender check below and is then
  // counted as a fault.
  const auto R = Type == mtMessageRecv ? DecodeMessageRecv(P) : std::nullopt;
  const auto M = Type == mtMessage ? DecodeMessage(P) : std::nullopt;
  if ((R && R->From != Sender) || (M && M->To != Sender)) {
    // The hook runs with FMutex held, so it must not call back into Run or SetProbeHook.
    if (M && FProbe) FProbe(M->To, M->Text);
    return;
  }
  if (FDone >= FCount) return;
  const uint64_t K = FFirst + FDone;
  // A wrong packet still moves the stage on. One missing reply therefore shifts the ones after it,
  // and the run ends short of its last message instead of stalling here.
  if (FStage == 0) {
    FFaulty = !R || R->MsgId != K + 1;
    FStage = 1;
    return;
  }
  if (FStage == 1) {
    FFaulty = FFaulty || !M || M->Text != FTexts.ExpectedAnswer(K);
    FStage = 2;
    return;
  }
  FFaulty = FFaulty || !M || M->Text != FMenu;
  if (FFaulty) {
    ++FFaults;
    FFaultAt.push_back(P.ReceivedAt);
  }
  FFaulty = false;
  FStage = 0;
  FLastReplyAt.push_back(P.ReceivedAt);
  ++FDone;
  if (FPushed < FCount) {
    // With a pace of 500 us and 64 messages pushed, the next is due 32 ms after the start.
    const auto Due = FStart + std::chrono::microseconds(FPaceUs * static_cast<int64_t>(FPushed));
    QEventLoop* L = FLoop.load();
    if (FPaceUs <= 0 || L == nullptr || TBenchClock::now() >= Due) {
      PushLocked();
    } else {
      // The push waits on the driver's thread, not on the server's reader.
      QMetaObject::invokeMethod(L, [this, L, Due] {
        const auto Ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Due - TBenchClock::now());
        // Due may have passed by the time this runs, hence the floor of 0. Loop is the timer's
        // context, so a push still waiting is dropped with it when the run ends.
        QTimer::singleShot(std::max<int64_t>(Ms.count(), 0), L, [this] {
          std::lock_guard Relock(FMutex);
          if (FPushed < FCount) PushLocked();
        });
      });
    }
  }
  if (FDone == FCount)
    if (QEventLoop* L = FLoop.load()) QMetaObject::invokeMethod(L, &QEventLoop::quit);
}

void TPusher::SetProbeHook(
    std::function<void(const std::string& To, const std::string& Text)> Hook) {
  // Change the hook only between runs: queue stamps are taken only while one is set, and Run
  // chooses its push times by whether one is set at the end.
  std::lock_guard Lock(FMutex);
  FProbe = std::move(Hook);
}

double Percentile(std::vector<double> V, double P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  // Takes an existing value without interpolating: of 4 values, P = 0.5 picks index 2, the upper
  // middle one, and P = 1 gives 4, which is capped to index 3.
  const size_t I = std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())));
  return V[I];
}

namespace {

// Field includes its colon and must start the line; atol skips the padding after it and stops at
// the unit. A status without that line also gives -1.
long StatusKb(int Pid, const std::string& Field) {
  std::ifstream Status(Pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Field, 0) == 0) return std::atol(Line.c_str() + Field.size());
  return -1;
}

}  // namespace

long RssKb(int Pid) {
  return StatusKb(Pid, "VmRSS:");
}
long PeakRssKb(int Pid) {
  return StatusKb(Pid, "VmHWM:");
}

}  // namespace mrimbot
