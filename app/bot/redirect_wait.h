#pragma once

// Waiting without freezing: the sign-in's redirect query and the end of an
// abandoned connection are waited for with the event loop turning, so the
// window repaints and timers and connection notifications run, while
// operator input is held back until the wait is over (a click cannot start
// a handler in the middle of another).

#include <functional>
#include <string>

namespace mrimbot {

class TTcpClient;

// Open, read one line ended by LF, close - on a thread of its own, the
// calling (main) thread's event loop turning meanwhile. False when that loop
// was told to quit before the query ended (the program is closing): the
// query is cancelled and Answer is left empty.
bool RunRedirectQuery(TTcpClient& Client, std::string& Answer);

// Turns the event loop, operator input held back, until Done() or TimeoutMs
// have passed; returns Done().
bool WaitHoldingInput(const std::function<bool()>& Done, int TimeoutMs);

}  // namespace mrimbot
