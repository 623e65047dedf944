// Long lists a server can make the bot keep: a contact list of N contacts
// (through the client alone, the service's bot and the window's bot), N
// typing notices from distinct senders, and N delivery statuses whose Seq
// matches none of a long sent list. Each workload is timed from the first
// byte the fake server writes to the last event; the reference, measured in
// the same run, is the client reading the same number of bytes as packets
// of an unknown type, which it drops. Build Release.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/bot/platform.h"
#include "app/files/cp1251.h"
#include "app/headless/bot_service.h"
#include "app/widgets/main_window.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_servers.h"
#include "client/client.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

using namespace mrimbot;
using TClock = std::chrono::steady_clock;

constexpr uint32_t kSentinel = 0x5E7;
constexpr int kLimitMs = 600000;

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

// A client connected to Server, raising Done when the sentinel arrives.
struct TConnected {
  TFakeMainServer Server{64u << 20};
  TMailClient Client;
  bool Done = false;

  explicit TConnected(bool& Ok) {
    Client.MaxBodyLen = 64u << 20;
    Client.OnMailBoxStatus = [this](QObject*, uint32_t N) { Done = Done || N == kSentinel; };
    Client.Host = "127.0.0.1";
    Client.Port = Server.Port();
    Server.SetRecording(false);
    Client.Connect();
    Ok = WaitUntil([&] { return Client.IsConnected(); }) && Server.WaitForConnection();
  }

  // Sends Bytes and the sentinel; the seconds until the sentinel's event.
  double Time(std::string Bytes) {
    Done = false;
    Bytes += BuildPacket(mtMailboxStatus, 0, MailboxStatusBody(kSentinel));
    const auto Start = TClock::now();
    Server.SendRaw(std::move(Bytes));
    if (!WaitUntil([&] { return Done; }, kLimitMs)) return -1;
    return SecondsSince(Start);
  }
};

std::string Sender(int64_t I) {
  return "user" + std::to_string(I) + "@mail.ru";
}

std::string TypingNotices(int64_t N) {
  std::string Out;
  for (int64_t I = 0; I < N; ++I)
    Out += BuildPacket(mtMessageIn, 0, MessageInBody(1, 0x400, Sender(I), " "));
  return Out;
}

std::string UnknownStatuses(int64_t N, uint32_t FirstSeq) {
  std::string Out;
  for (int64_t I = 0; I < N; ++I)
    Out += BuildPacket(mtMessageStatus, FirstSeq + static_cast<uint32_t>(I), MessageStatusBody(0));
  return Out;
}

std::string ContactList(int64_t N) {
  TFakeContactList List;
  List.Groups = {{0, "General", {}}};
  List.Contacts.reserve(static_cast<size_t>(N));
  for (int64_t I = 0; I < N; ++I)
    List.Contacts.push_back({0, 0, Sender(I), "Nick " + std::to_string(I), 0, 1, {}});
  return ContactListBody(List);
}

// The same bytes with the type changed to one the client drops.
std::string AsUnknown(std::string Packets) {
  for (size_t Pos = 0; Pos + kHeaderSize <= Packets.size();) {
    TPacketHeader H = HeaderFromBytes(reinterpret_cast<const uint8_t*>(Packets.data() + Pos));
    for (size_t B = 0; B < 4; ++B) Packets[Pos + 12 + B] = static_cast<char>(0x77u >> (8 * B));
    Pos += kHeaderSize + H.DataLen;
  }
  return Packets;
}

template <class TMake>
void RunClient(benchmark::State& State, TMake Make, bool Reference) {
  const int64_t N = State.range(0);
  for (auto _ : State) {
    bool Ok = false;
    TConnected C(Ok);
    if (!Ok) return State.SkipWithError("no connection");
    std::string Bytes = Make(C, N);
    if (Bytes.empty()) return State.SkipWithError("no set-up");
    const double S = C.Time(Reference ? AsUnknown(std::move(Bytes)) : std::move(Bytes));
    if (S < 0) return State.SkipWithError("no answer in time");
    State.SetIterationTime(S);
  }
  State.SetItemsProcessed(State.iterations() * N);
}

std::string MakeTyping(TConnected&, int64_t N) {
  return TypingNotices(N);
}

// The sent list holds 50,000 messages (or N) whose statuses never came.
std::string MakeStatuses(TConnected& C, int64_t N) {
  const int64_t Sent = std::min<int64_t>(N, 50000);
  for (int64_t I = 0; I < Sent; ++I) C.Client.SendTextMessage("to@mail.ru", "hello");
  if (!C.Server.WaitForMessages(static_cast<size_t>(Sent), kLimitMs)) return {};
  return UnknownStatuses(N, C.Client.Seq() + 1000);
}

std::string MakeContacts(TConnected&, int64_t N) {
  return BuildPacket(mtContactList, 0, ContactList(N));
}

void BM_TypingNotices(benchmark::State& S) {
  RunClient(S, MakeTyping, false);
}
void BM_TypingNoticesReference(benchmark::State& S) {
  RunClient(S, MakeTyping, true);
}
void BM_UnknownStatuses(benchmark::State& S) {
  RunClient(S, MakeStatuses, false);
}
void BM_UnknownStatusesReference(benchmark::State& S) {
  RunClient(S, MakeStatuses, true);
}
void BM_ContactsClientOnly(benchmark::State& S) {
  RunClient(S, MakeContacts, false);
}
void BM_ContactsReference(benchmark::State& S) {
  RunClient(S, MakeContacts, true);
}

// The bot signs in against a server whose contact list holds N contacts;
// timed from the sign-in to the status "Онлайн".
struct TBotRig {
  QTemporaryDir Dir;
  QString OldCwd = QDir::currentPath();
  TFakeMainServer Main{64u << 20};
  TFakeRedirectServer Redirect;
  TSettings Settings;

  explicit TBotRig(int64_t N) {
    QDir::setCurrent(Dir.path());
    const QString Db = Dir.filePath(QStringLiteral("answers.sqlite"));
    {
      QSqlDatabase D = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rig"));
      D.setDatabaseName(Db);
      D.open();
      QSqlQuery(D).exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rig"));
    Settings = ScriptBenchServers(Main, Redirect, ContactList(N), Db);
    Settings.Client.MaxPacketBytes = 64 << 20;
  }
  ~TBotRig() { QDir::setCurrent(OldCwd); }
};

void BM_ContactsService(benchmark::State& State) {
  for (auto _ : State) {
    TBotRig Rig(State.range(0));
    QString Error;
    auto Bot = TBotService::Create(Rig.Settings, Error);
    if (!Bot) return State.SkipWithError(Error.toStdString().c_str());
    const auto Start = TClock::now();
    Bot->Start();
    if (!WaitUntil([&] { return Bot->Platform().StatusBar1().PanelText() == ToCp1251(u"Онлайн"); },
                   kLimitMs))
      return State.SkipWithError("no sign-in");
    State.SetIterationTime(SecondsSince(Start));
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}

void BM_ContactsWindow(benchmark::State& State) {
  TFunctionDialogs Answered({});
  for (auto _ : State) {
    TBotRig Rig(State.range(0));
    QString Error;
    auto Window = CreateMainWindow(Rig.Settings, Error, &Answered);
    if (!Window) return State.SkipWithError(Error.toStdString().c_str());
    const auto Start = TClock::now();
    Window->Form().Button3Click(&Window->Form());
    if (!WaitUntil([&] { return Window->StatusBar1().PanelText() == ToCp1251(u"Онлайн"); },
                   kLimitMs))
      return State.SkipWithError("no sign-in");
    State.SetIterationTime(SecondsSince(Start));
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}

#define LIST_BENCH(Name)                                                          \
  BENCHMARK(Name)->Arg(20000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit( \
      benchmark::kMillisecond)
LIST_BENCH(BM_TypingNoticesReference);
LIST_BENCH(BM_TypingNotices);
LIST_BENCH(BM_UnknownStatusesReference);
LIST_BENCH(BM_UnknownStatuses);
LIST_BENCH(BM_ContactsReference);
LIST_BENCH(BM_ContactsClientOnly);
LIST_BENCH(BM_ContactsService);
LIST_BENCH(BM_ContactsWindow);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  return mrimbot::RunGoogleBenchmarks(argc, argv);
}
