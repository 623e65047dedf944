#include "client/main_thread_call.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "client/log.h"

namespace {

std::mutex HookMutex;
std::function<void(std::exception_ptr)> HandlerExceptionHook;

void LogException(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    qCWarning(lcClient) << "event handler failed:" << E.what();
  } catch (...) {
    qCWarning(lcClient) << "event handler failed with an unknown exception";
  }
}

}  // namespace

void SetHandlerExceptionHook(std::function<void(std::exception_ptr)> Hook) {
  std::lock_guard Lock(HookMutex);
  HandlerExceptionHook = std::move(Hook);
}

void ReportHandlerException(const std::exception_ptr& Error) noexcept {
  std::function<void(std::exception_ptr)> Hook;
  {
    std::lock_guard Lock(HookMutex);
    Hook = HandlerExceptionHook;
  }
  try {
    if (Hook)
      Hook(Error);
    else
      LogException(Error);
  } catch (...) {
    LogException(std::current_exception());
  }
}

namespace {

// One hand-off, owned by the queue and the waiting worker alike.
struct TCall {
  std::function<void()> Fn;
  // Guarded by the state's mutex.
  bool Finished = false;
};

}  // namespace

struct TMainThreadCall::TState {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Cancelled = false;
  std::deque<std::shared_ptr<TCall>> Queue;  // under Mutex
  bool Draining = false;                     // main thread only
};

// Lives on the main thread and runs what the queue holds when woken. The
// callables travel through our own queue under our own mutex, not inside
// Qt's event: ThreadSanitizer sees that hand-off (Qt itself is not
// instrumented, so a callable carried by its event would read as a race).
class TCallReceiver : public QObject {
  Q_OBJECT
 public:
  explicit TCallReceiver(std::shared_ptr<TMainThreadCall::TState> State)
      : FState(std::move(State)) {}

 public slots:
  void Drain() {
    // A handler may end the TMainThreadCall (and this object with it).
    const std::shared_ptr<TMainThreadCall::TState> State = FState;
    for (;;) {
      std::shared_ptr<TCall> Call;
      {
        std::lock_guard Guard(State->Mutex);
        if (State->Cancelled || State->Queue.empty()) return;
        Call = std::move(State->Queue.front());
        State->Queue.pop_front();
      }
      State->Draining = true;
      try {
        Call->Fn();
      } catch (...) {
        ReportHandlerException(std::current_exception());
      }
      State->Draining = false;
      {
        std::lock_guard Guard(State->Mutex);
        Call->Finished = true;
      }
      State->Done.notify_all();
    }
  }

 private:
  std::shared_ptr<TMainThreadCall::TState> FState;
};

TMainThreadCall::TMainThreadCall()
    : FState(std::make_shared<TState>()), FReceiver(new TCallReceiver(FState)) {
  if (QCoreApplication* App = QCoreApplication::instance()) FReceiver->moveToThread(App->thread());
}

TMainThreadCall::~TMainThreadCall() {
  Cancel();
  // Inside one of its own calls the receiver is still running.
  if (FState->Draining)
    FReceiver->deleteLater();
  else
    delete FReceiver;
}

bool TMainThreadCall::Run(std::function<void()> Fn) {
  if (QCoreApplication::instance() == nullptr) return false;
  auto Call = std::make_shared<TCall>();
  Call->Fn = std::move(Fn);
  std::unique_lock Lock(FState->Mutex);
  if (FState->Cancelled) return false;
  FState->Queue.push_back(Call);
  QMetaObject::invokeMethod(FReceiver, "Drain", Qt::QueuedConnection);
  FState->Done.wait(Lock, [&] { return Call->Finished || FState->Cancelled; });
  return Call->Finished;
}

void TMainThreadCall::Cancel() {
  {
    std::lock_guard Lock(FState->Mutex);
    FState->Cancelled = true;
    FState->Queue.clear();
  }
  FState->Done.notify_all();
}

bool TMainThreadCall::Cancelled() const {
  std::lock_guard Lock(FState->Mutex);
  return FState->Cancelled;
}

#include "main_thread_call.moc"
