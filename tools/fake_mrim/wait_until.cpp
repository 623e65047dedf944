/*
 * Both waits run on the caller's thread, alternating short rounds of Qt event handling with sleeps
 * of microseconds.
 */
#include "tools/fake_mrim/wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  QDeadlineTimer Deadline(TimeoutMs);
  while (!Condition()) {
    // One last look: the condition may have come true after the loop tested it.
    if (Deadline.hasExpired()) return Condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents();
    QThread::usleep(50);
  }
  return true;
}

void SpinFor(int MilliSeconds) {
  QDeadlineTimer Deadline(MilliSeconds);
  while (!Deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(100);
  }
}
