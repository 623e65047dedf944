// The whole window program answering plain messages: the real TForm1 in its
// Qt Widgets window (offscreen), signed in through Button3Click against the
// loopback fake servers, with a SQLite answers table of --rows rows indexed
// on inmess; about half the pushed messages match a row. The fake main
// server keeps a window of messages outstanding and pushes the next one
// when a message's last reply (the menu text) arrives.
//
// Figures, fresh and again after --logged messages have been logged:
//   messages/s with --window messages in flight,
//   p50 / p99 from push to the last reply with one message in flight,
//   VmRSS growth per 10,000 logged messages.
// Every reply is checked (receipt, the expected answer, the menu text), so a
// faster bot that drops behaviour fails the run. Build Release.
//
//   whole_bot_bench [--rows=N] [--phase=N] [--latency=N] [--logged=N] [--window=N]
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/bot/platform.h"
#include "app/files/cp1251.h"
#include "app/widgets/main_window.h"
#include "tests/support/fake_mrim.h"
#include "tests/support/wait_until.h"

namespace {

using namespace mrimbot;
using TClock = TFakeClock;

struct TOptions {
  int Rows = 100000;
  size_t Phase = 10000;    // messages per throughput measurement
  size_t Latency = 5000;   // messages per latency measurement
  size_t Logged = 100000;  // logged before the second set of figures
  size_t Window = 64;
};

bool ParseSize(const char* Arg, const char* Name, size_t& Value) {
  const size_t Len = std::strlen(Name);
  if (std::strncmp(Arg, Name, Len) != 0 || Arg[Len] != '=') return false;
  char* End = nullptr;
  const unsigned long long V = std::strtoull(Arg + Len + 1, &End, 10);
  if (End == Arg + Len + 1 || *End != '\0') return false;
  Value = static_cast<size_t>(V);
  return true;
}

bool ParseOptions(int argc, char** argv, TOptions& O) {
  for (int I = 1; I < argc; ++I) {
    size_t Rows = 0;
    if (ParseSize(argv[I], "--rows", Rows) && Rows > 0 && Rows < 100000000) {
      O.Rows = static_cast<int>(Rows);
      continue;
    }
    if (ParseSize(argv[I], "--phase", O.Phase) || ParseSize(argv[I], "--latency", O.Latency) ||
        ParseSize(argv[I], "--logged", O.Logged) || ParseSize(argv[I], "--window", O.Window))
      continue;
    std::fprintf(stderr,
                 "usage: %s [--rows=N] [--phase=N] [--latency=N] [--logged=N] [--window=N]\n",
                 argv[0]);
    return false;
  }
  O.Phase = std::max<size_t>(O.Phase, 1);
  O.Latency = std::max<size_t>(O.Latency, 1);
  O.Window = std::max<size_t>(O.Window, 1);
  return true;
}

long RssKb() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmRSS:", 0) == 0) return std::atol(Line.c_str() + 6);
  return -1;
}

// Texts of message number K: even numbers ask a question the table holds,
// odd ones something it does not.
struct TTexts {
  std::string Question = ToCp1251(u"вопрос ");
  std::string Answer = ToCp1251(u"ответ на вопрос ");
  std::string Unknown = ToCp1251(u"нет такого вопроса ");
  int Rows = 1;

  int RowOf(uint64_t K) const {
    return static_cast<int>((K / 2 * 7919) % static_cast<uint64_t>(Rows));
  }
  std::string Message(uint64_t K) const {
    return K % 2 == 0 ? Question + std::to_string(RowOf(K)) : Unknown + std::to_string(K);
  }
  std::string ExpectedAnswer(uint64_t K) const {
    return K % 2 == 0 ? Answer + std::to_string(RowOf(K)) : std::string();
  }
};

bool FillAnswers(const QString& Path, int Rows) {
  const QString Name = QStringLiteral("whole-bot-fill");
  bool Ok = false;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(Path);
    if (Db.open()) {
      QSqlQuery Q(Db);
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

// Server side of a run: keeps Window messages outstanding, checks every
// reply in order and stamps each message's last reply. Runs on the fake
// server's reader thread; the bot answers messages one at a time, in order,
// so the replies of message K all come before those of K + 1.
class TPusher {
 public:
  TPusher(TFakeMainServer& Main, const TTexts& Texts, std::string Menu)
      : FMain(Main), FTexts(Texts), FMenu(std::move(Menu)) {
    FMain.SetPacketCallback([this](const TReceivedPacket& P) { OnPacket(P); });
  }
  ~TPusher() { FMain.SetPacketCallback({}); }

  struct TResult {
    bool Finished = false;
    double Seconds = 0;
    std::vector<TClock::time_point> LastReplyAt;  // per message
    std::vector<TClock::time_point> PushedAt;     // per message, as written
    size_t Faults = 0;
  };

  // Pushes Count messages (numbers First, First + 1, ...) with Window in
  // flight, spinning the bot's event loop until all are answered.
  TResult Run(uint64_t First, size_t Count, size_t Window, int TimeoutMs) {
    FMain.Clear();  // push stamps start again at this run's first message
    {
      std::lock_guard Lock(FMutex);
      FFirst = First;
      FCount = Count;
      FPushed = 0;
      FDone = 0;
      FStage = 0;
      FFaults = 0;
      FLastReplyAt.clear();
      FLastReplyAt.reserve(Count);
    }
    QEventLoop Loop;
    FLoop.store(&Loop);
    QTimer::singleShot(TimeoutMs, &Loop, &QEventLoop::quit);
    const auto Start = TClock::now();
    {
      std::lock_guard Lock(FMutex);
      while (FPushed < std::min(Window, Count)) PushLocked();
    }
    Loop.exec();
    FLoop.store(nullptr);
    TResult R;
    std::lock_guard Lock(FMutex);
    R.Finished = FDone == FCount;
    R.Faults = FFaults;
    R.LastReplyAt = FLastReplyAt;
    R.PushedAt = FMain.PushTimes();
    if (!R.LastReplyAt.empty())
      R.Seconds = std::chrono::duration<double>(R.LastReplyAt.back() - Start).count();
    FCount = 0;  // late packets of a timed-out run push nothing more
    return R;
  }

 private:
  void PushLocked() {
    const uint64_t K = FFirst + FPushed;
    FMain.SendMessages(1, "user@mail.ru", FTexts.Message(K), static_cast<uint32_t>(K + 1));
    ++FPushed;
  }

  // Per message: the receipt, then the answer, then the menu text.
  void OnPacket(const TReceivedPacket& P) {
    const uint32_t Type = P.Header.MsgType;
    if (Type != mtMessage && Type != mtMessageRecv) return;
    std::lock_guard Lock(FMutex);
    if (FDone >= FCount) return;
    const uint64_t K = FFirst + FDone;
    if (FStage == 0) {
      const auto R = DecodeMessageRecv(P);
      if (!R || R->MsgId != K + 1) ++FFaults;
      FStage = 1;
      return;
    }
    const auto M = DecodeMessage(P);
    if (FStage == 1) {
      if (!M || M->Text != FTexts.ExpectedAnswer(K)) ++FFaults;
      FStage = 2;
      return;
    }
    if (!M || M->Text != FMenu) ++FFaults;
    FStage = 0;
    FLastReplyAt.push_back(P.ReceivedAt);
    ++FDone;
    if (FPushed < FCount) PushLocked();
    if (FDone == FCount)
      if (QEventLoop* L = FLoop.load()) QMetaObject::invokeMethod(L, &QEventLoop::quit);
  }

  TFakeMainServer& FMain;
  const TTexts& FTexts;
  const std::string FMenu;
  std::atomic<QEventLoop*> FLoop{nullptr};
  std::mutex FMutex;
  uint64_t FFirst = 0;
  size_t FCount = 0;
  size_t FPushed = 0;
  size_t FDone = 0;
  int FStage = 0;
  size_t FFaults = 0;
  std::vector<TClock::time_point> FLastReplyAt;
};

double PercentileUs(std::vector<double> V, double P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  const size_t I = std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())));
  return V[I];
}

struct TFigures {
  double PerSecond = 0;
  double P50Us = 0;
  double P99Us = 0;
  double RssKbPer10k = 0;
};

class TBench {
 public:
  TBench(const TOptions& Options, TFakeMainServer& Main, const TTexts& Texts,
         const std::string& Menu)
      : FOptions(Options), FPusher(Main, Texts, Menu) {}

  bool Throughput(size_t Count, double& PerSecond) {
    const TPusher::TResult R = FPusher.Run(FNext, Count, FOptions.Window, 600000);
    FNext += Count;
    if (!Check(R, Count)) return false;
    PerSecond = static_cast<double>(Count) / R.Seconds;
    return true;
  }

  bool Latency(size_t Count, double& P50, double& P99) {
    const TPusher::TResult R = FPusher.Run(FNext, Count, 1, 600000);
    FNext += Count;
    if (!Check(R, Count)) return false;
    if (R.PushedAt.size() != Count) {
      std::fprintf(stderr, "push stamps: %zu of %zu\n", R.PushedAt.size(), Count);
      return false;
    }
    std::vector<double> Us(Count);
    for (size_t I = 0; I < Count; ++I)
      Us[I] = std::chrono::duration<double, std::micro>(R.LastReplyAt[I] - R.PushedAt[I]).count();
    P50 = PercentileUs(Us, 0.50);
    P99 = PercentileUs(Us, 0.99);
    return true;
  }

  // One set of figures; RSS growth is taken over the throughput run.
  bool Measure(TFigures& F) {
    const long Before = RssKb();
    if (!Throughput(FOptions.Phase, F.PerSecond)) return false;
    const long After = RssKb();
    F.RssKbPer10k =
        static_cast<double>(After - Before) * 10000.0 / static_cast<double>(FOptions.Phase);
    return Latency(FOptions.Latency, F.P50Us, F.P99Us);
  }

  uint64_t Logged() const { return FNext; }

 private:
  bool Check(const TPusher::TResult& R, size_t Count) {
    if (!R.Finished) {
      std::fprintf(stderr, "the bot answered %zu of %zu messages in time\n", R.LastReplyAt.size(),
                   Count);
      return false;
    }
    if (R.Faults != 0) {
      std::fprintf(stderr, "%zu replies were missing or wrong\n", R.Faults);
      return false;
    }
    return true;
  }

  const TOptions& FOptions;
  TPusher FPusher;
  uint64_t FNext = 0;
};

void Print(const char* Title, const TFigures& F, long RssKbNow) {
  std::printf(
      "%-26s %10.0f msg/s   p50 %7.1f us   p99 %7.1f us   RSS %+8.1f KiB/10k (now %ld KiB)\n",
      Title, F.PerSecond, F.P50Us, F.P99Us, F.RssKbPer10k, RssKbNow);
  std::fflush(stdout);
}

size_t CountEntries(const std::string& Log, const std::string& Heading) {
  size_t N = 0;
  for (size_t At = Log.find(Heading); At != std::string::npos; At = Log.find(Heading, At + 1)) ++N;
  return N;
}

int RunBench(const TOptions& O) {
  QTemporaryDir Dir;
  const QString OldCwd = QDir::currentPath();
  if (!Dir.isValid() || !QDir::setCurrent(Dir.path())) return 1;
  struct TRestore {
    QString Cwd;
    ~TRestore() { QDir::setCurrent(Cwd); }
  } Restore{OldCwd};

  const QString Db = Dir.filePath(QStringLiteral("answers.sqlite"));
  if (!FillAnswers(Db, O.Rows)) return 1;
  // A menu of a few lines, as an operator keeps it.
  const std::string Menu = ToCp1251(
      u"Меню бота:\r\n1 - прайс-лист\r\n2 - часы работы\r\n3 - адрес\r\n"
      u"Напишите номер пункта или свой вопрос.\r\n");
  {
    QFile F(QStringLiteral("menu.bmf"));
    if (!F.open(QIODevice::WriteOnly)) return 1;
    F.write(Menu.data(), static_cast<qint64>(Menu.size()));
  }
  for (const char* Name : {"inmes.bhf", "mess.bhf"}) {
    QFile F(QString::fromLatin1(Name));
    if (!F.open(QIODevice::WriteOnly)) return 1;
  }

  TFakeMainServer Main;
  TFakeRedirectServer Redirect;
  if (!Main.IsListening() || !Redirect.IsListening()) return 1;
  Main.AutoHello(30);
  Main.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
  Main.SetRecording(false);
  Redirect.PointTo(Main.Port());

  TSettings Settings;
  Settings.Redirect.Host = QStringLiteral("127.0.0.1");
  Settings.Redirect.Port = Redirect.Port();
  Settings.Account.Login = QStringLiteral("bot@mail.ru");
  Settings.Account.Password = QStringLiteral("secret");
  Settings.Database.Database = Db;

  // Boxes (the sign-in success box among them) are answered at once.
  std::vector<std::string> Boxes;
  TDialogSeam::SetHook([&Boxes](TBoxKind, const std::string& Text) { Boxes.push_back(Text); });
  struct TUnhook {
    ~TUnhook() { TDialogSeam::SetHook({}); }
  } Unhook;

  QString Error;
  std::unique_ptr<TForm1Window> Window = CreateMainWindow(Settings, Error);
  if (!Window) {
    std::fprintf(stderr, "window: %s\n", qPrintable(Error));
    return 1;
  }
  Window->show();
  Window->Form().Button3Click(&Window->Form());
  if (!WaitUntil([&] { return Window->StatusBar1().PanelText() == ToCp1251(u"Онлайн"); }, 10000)) {
    std::fprintf(stderr, "the bot did not sign in\n");
    return 1;
  }
  if (Boxes.size() != 1) {
    std::fprintf(stderr, "unexpected boxes at start: %zu\n", Boxes.size());
    return 1;
  }

  TTexts Texts;
  Texts.Rows = O.Rows;
  TBench Bench(O, Main, Texts, Menu);
  std::printf(
      "whole bot: %d answer rows, %zu in flight, %zu per throughput run, %zu per latency run\n",
      O.Rows, O.Window, O.Phase, O.Latency);

  // Warms the page cache and the allocator before the first figures.
  double Ignored = 0;
  if (!Bench.Throughput(std::min<size_t>(1000, O.Phase), Ignored)) return 1;

  TFigures Fresh;
  if (!Bench.Measure(Fresh)) return 1;
  Print("fresh", Fresh, RssKb());

  // Fill the log up to --logged messages, in throughput-sized runs.
  while (Bench.Logged() < O.Logged) {
    double PerSecond = 0;
    if (!Bench.Throughput(std::min<uint64_t>(O.Phase, O.Logged - Bench.Logged()), PerSecond))
      return 1;
  }
  TFigures Later;
  if (!Bench.Measure(Later)) return 1;
  char Title[64];
  std::snprintf(Title, sizeof Title, "after %llu logged",
                static_cast<unsigned long long>(Bench.Logged()));
  Print(Title, Later, RssKb());
  std::printf("throughput later / fresh: %.2f\n", Later.PerSecond / Fresh.PerSecond);

  // Every message was logged once, and nothing else went wrong on the way.
  const size_t Entries = CountEntries(Window->inmes().Text(), ToCp1251(u"Запрос от "));
  if (Entries != Bench.Logged()) {
    std::fprintf(stderr, "request log holds %zu entries for %llu messages\n", Entries,
                 static_cast<unsigned long long>(Bench.Logged()));
    return 1;
  }
  if (Boxes.size() != 1) {
    std::fprintf(stderr, "%zu boxes were shown while answering\n", Boxes.size() - 1);
    return 1;
  }
  Window->hide();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions Options;
  if (!ParseOptions(argc, argv, Options)) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  return RunBench(Options);
}
