/*
 * Runs a worker's callable on the application's thread and blocks the worker until it is done or
 * cancelled. Run queues an event that shares ownership of the call and of the mutex-guarded state,
 * then waits on a condition variable that the event or Cancel signals. Exceptions from the
 * callable go to a replaceable hook instead of into the event loop.
 */
#include "client/main_thread_call.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <mutex>

#include "client/log.h"

namespace {

std::mutex HookMutex;
std::function<void(std::exception_ptr)> HandlerExceptionHook;

void LogException(std::exception_ptr Error) {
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

void ReportHandlerException(std::exception_ptr Error) noexcept {
  std::function<void(std::exception_ptr)> Hook;
  {
    std::lock_guard Lock(HookMutex);
    // Copied so that the hook runs without the lock; a hook that calls SetHandlerExceptionHook
    // would otherwise deadlock.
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

struct TMainThreadCall::TState {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Cancelled = false;
};

namespace {

// One hand-off. The queued event owns it (through shared_ptr), so a worker
// released by Cancel may return while the callable is still queued.
struct TCall {
  std::function<void()> Fn;
  // Guarded by the state's mutex.
  bool Finished = false;
};

}  // namespace

TMainThreadCall::TMainThreadCall() : FState(std::make_shared<TState>()) {}

TMainThreadCall::~TMainThreadCall() {
  Cancel();
}

bool TMainThreadCall::Run(std::function<void()> Fn) {
  QCoreApplication* App = QCoreApplication::instance();
  if (App == nullptr) return false;
  auto Call = std::make_shared<TCall>();
  Call->Fn = std::move(Fn);
  std::unique_lock Lock(FState->Mutex);
  // The lock is held from this check until the wait begins, so neither a cancel nor the end of the
  // call can slip in between unnoticed.
  if (FState->Cancelled) return false;
  QMetaObject::invokeMethod(
      App,
      [State = FState, Call] {
        {
          std::lock_guard Guard(State->Mutex);
          // The guard ends before Fn runs, so Fn may itself call Cancel.
          if (State->Cancelled) return;
        }
        try {
          Call->Fn();
        } catch (...) {
          ReportHandlerException(std::current_exception());
        }
        {
          std::lock_guard Guard(State->Mutex);
          Call->Finished = true;
        }
        State->Done.notify_all();
      },
      Qt::QueuedConnection);
  FState->Done.wait(Lock, [&] { return Call->Finished || FState->Cancelled; });
  // False here means that a cancel ended the wait before Fn had finished.
  return Call->Finished;
}

void TMainThreadCall::Cancel() {
  {
    std::lock_guard Lock(FState->Mutex);
    FState->Cancelled = true;
  }
  FState->Done.notify_all();
}

bool TMainThreadCall::Cancelled() const {
  std::lock_guard Lock(FState->Mutex);
  return FState->Cancelled;
}
