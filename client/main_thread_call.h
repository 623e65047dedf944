#pragma once
// Hands callables from a worker thread to the main thread's event loop and
// blocks the worker until they have run: the workers' way of running their
// owner's handlers in step with the rest of the program.

#include <exception>
#include <functional>
#include <memory>

class QObject;

// Receives every exception that escapes a handler run on the main thread by
// the component (worker notifications, timers). The default logs it.
void SetHandlerExceptionHook(std::function<void(std::exception_ptr)> Hook);
// Passes Error to the installed hook; never throws.
void ReportHandlerException(const std::exception_ptr& Error) noexcept;

class TMainThreadCall {
 public:
  TMainThreadCall();
  ~TMainThreadCall();
  TMainThreadCall(const TMainThreadCall&) = delete;
  TMainThreadCall& operator=(const TMainThreadCall&) = delete;

  // From a worker thread: runs Fn on the main thread and returns once it has
  // returned (true), or at once when cancelled, without Fn running (false).
  // An exception from Fn goes to the hook; the call still counts as run.
  bool Run(std::function<void()> Fn);

  // The owner is going away: a blocked Run returns false now, later ones at
  // once, and a callable still queued does nothing when it arrives.
  void Cancel();
  bool Cancelled() const;

 private:
  friend class TCallReceiver;
  struct TState;
  std::shared_ptr<TState> FState;
  QObject* FReceiver;  // on the main thread; runs the queued calls
};
