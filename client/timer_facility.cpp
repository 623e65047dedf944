/*
 * Maps the owner's timer ids to Qt's, so that a Qt timer event can be turned back into the owner's
 * id for the callback.
 */
#include "client/timer_facility.h"

#include <QTimerEvent>

#include "client/main_thread_call.h"

TTimerFacility::TTimerFacility(std::function<void(uint32_t TimerId)> OnTimer)
    : FOnTimer(std::move(OnTimer)) {}

TTimerFacility::~TTimerFacility() {
  for (const auto& [Id, QtId] : FTimers) killTimer(QtId);
}

void TTimerFacility::SetTimer(uint32_t Id, int Ms) {
  // Killing comes before the period check, so a period of 0 also stops a running timer.
  KillTimer(Id);
  if (Ms <= 0) return;
  const int QtId = startTimer(Ms);
  if (QtId != 0) FTimers[Id] = QtId;
}

void TTimerFacility::KillTimer(uint32_t Id) {
  const auto It = FTimers.find(Id);
  if (It == FTimers.end()) return;
  killTimer(It->second);
  FTimers.erase(It);
}

void TTimerFacility::timerEvent(QTimerEvent* Event) {
  for (const auto& [Id, QtId] : FTimers) {
    if (QtId != Event->timerId()) continue;
    const uint32_t Fired = Id;  // the callback may change FTimers
    try {
      if (FOnTimer) FOnTimer(Fired);
    } catch (...) {
      // An exception must not unwind through the event loop.
      ReportHandlerException(std::current_exception());
    }
    // The loop must not go on: the callback may have erased the current entry.
    return;
  }
}
