#pragma once
// Spins the Qt event loop until a condition holds or the time runs out, so
// that worker notifications and timers keep arriving while a test waits.

#include <functional>

// Returns whether Condition became true within TimeoutMs.
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 5000);

// Spins the event loop for MilliSeconds (to show that something does NOT happen).
void SpinFor(int MilliSeconds);
