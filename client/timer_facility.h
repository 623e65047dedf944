#pragma once
// TTimerFacility: the component's hidden-window timers. Each timer has an id
// of the owner's choosing, repeats with its period until killed, and every
// expiry reaches the callback with that id on the owning (main) thread.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class TTimerFacility : public QObject {
 public:
  explicit TTimerFacility(std::function<void(uint32_t TimerId)> OnTimer);
  ~TTimerFacility() override;

  // Starts timer Id with period Ms, replacing a running one with the same id.
  // A period of 0 or less means no timer: a zero period from a peer must not
  // turn into a timer that fires on every pass of the event loop.
  void SetTimer(uint32_t Id, int Ms);
  void KillTimer(uint32_t Id);
  bool IsActive(uint32_t Id) const { return FTimers.count(Id) != 0; }

 protected:
  void timerEvent(QTimerEvent* Event) override;

 private:
  std::function<void(uint32_t)> FOnTimer;
  std::map<uint32_t, int> FTimers;  // our id -> Qt's timer id
};
