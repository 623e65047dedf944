#include "app/bot/redirect_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include "app/signin/tcp_client.h"

namespace mrimbot {

bool RunRedirectQuery(TTcpClient& Client, std::string& Answer) {
  Answer.clear();
  Client.ClearCancel();
  std::string Line;
  std::atomic<bool> Done{false};
  const std::unique_ptr<QThread> Thread(QThread::create([&Client, &Line, &Done] {
    Client.Open();
    if (Client.Connected()) Line = Client.ReceiveLn('\n');
    Client.Close();
    Done.store(true);
  }));
  {
    QEventLoop Loop;
    QObject::connect(Thread.get(), &QThread::finished, &Loop, &QEventLoop::quit);
    Thread->start();
    // A quit of the application ends every loop of the thread, this one too.
    if (!Done.load()) Loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  const bool Whole = Done.load();
  if (!Whole) Client.Cancel();
  Thread->wait();
  if (Whole) Answer = std::move(Line);
  return Whole;
}

bool WaitHoldingInput(const std::function<bool()>& Done, int TimeoutMs) {
  const QDeadlineTimer Deadline(TimeoutMs);
  // Wakes the wait now and then, so the deadline is seen without an event.
  QTimer Tick;
  Tick.start(10);
  while (!Done()) {
    if (Deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace mrimbot
