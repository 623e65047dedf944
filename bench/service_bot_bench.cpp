// The whole bot answering plain messages over loopback, as the service runs
// it (headless platform) and as the window program runs it (offscreen
// widgets), with the same fake servers, answers table and messages. Each
// iteration pushes a batch of messages and waits for both replies to each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/bot/platform.h"
#include "app/files/cp1251.h"
#include "app/headless/bot_service.h"
#include "app/widgets/main_window.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_servers.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

using namespace mrimbot;

constexpr size_t Batch = 500;
constexpr int Rows = 1000;

struct TRig {
  QTemporaryDir Dir;
  QString OldCwd = QDir::currentPath();
  TFakeMainServer Main;
  TFakeRedirectServer Redirect;
  TSettings Settings;

  TRig() {
    QDir::setCurrent(Dir.path());
    const QString Db = Dir.filePath(QStringLiteral("answers.sqlite"));
    {
      QSqlDatabase D = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rig"));
      D.setDatabaseName(Db);
      D.open();
      QSqlQuery Q(D);
      Q.exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)"));
      Q.exec(QStringLiteral("create index otvets_inmess on otvets (inmess)"));
      D.transaction();
      Q.prepare(QStringLiteral("insert into otvets values (:i, :o)"));
      for (int I = 0; I < Rows; ++I) {
        Q.bindValue(QStringLiteral(":i"), QStringLiteral("вопрос %1").arg(I));
        Q.bindValue(QStringLiteral(":o"), QStringLiteral("ответ %1").arg(I));
        Q.exec();
      }
      D.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rig"));
    // No periodic save: the save is not what is measured.
    Settings = ScriptBenchServers(Main, Redirect, ContactListBody(TFakeContactList{}), Db);
  }
  ~TRig() { QDir::setCurrent(OldCwd); }

  // Pushes batches until the benchmark is done; false when the bot stalls.
  void Run(benchmark::State& State) {
    const std::string Text = ToCp1251(u"вопрос 500");
    uint32_t Id = 1;
    size_t Replies = 0;
    for (auto _ : State) {
      Main.SendMessages(Batch, "user@mail.ru", Text, Id);
      Id += static_cast<uint32_t>(Batch);
      Replies += 2 * Batch;
      if (!WaitUntil([&] { return Main.ReceivedCount(mtMessage) >= Replies; }, 60000)) {
        State.SkipWithError("the bot stopped answering");
        break;
      }
    }
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Batch));
  }
};

void BM_ServiceAnswers(benchmark::State& State) {
  TRig Rig;
  QString Error;
  auto Bot = TBotService::Create(Rig.Settings, Error);
  if (!Bot) return State.SkipWithError(Error.toStdString().c_str());
  Bot->Start();
  if (!WaitUntil([&] { return Rig.Main.ReceivedCount(mtLogin) >= 1; }, 10000) ||
      !WaitUntil([&] { return Bot->Platform().StatusBar1().PanelText() == ToCp1251(u"Онлайн"); }))
    return State.SkipWithError("no sign-in");
  Rig.Run(State);
}
BENCHMARK(BM_ServiceAnswers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowAnswers(benchmark::State& State) {
  TRig Rig;
  // The success box is answered at once, as the service's log line is.
  TFunctionDialogs Answered({});
  QString Error;
  auto Window = CreateMainWindow(Rig.Settings, Error, &Answered);
  if (!Window) return State.SkipWithError(Error.toStdString().c_str());
  Window->Form().Button3Click(&Window->Form());
  if (!WaitUntil([&] { return Rig.Main.ReceivedCount(mtLogin) >= 1; }, 10000) ||
      !WaitUntil([&] { return Window->StatusBar1().PanelText() == ToCp1251(u"Онлайн"); }))
    return State.SkipWithError("no sign-in");
  Rig.Run(State);
  Window.reset();
}
BENCHMARK(BM_WindowAnswers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  return mrimbot::RunGoogleBenchmarks(argc, argv);
}
