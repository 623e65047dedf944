#pragma once

// Whether the window has a display to open on, asked before Qt's platform
// starts: without one Qt aborts the program with a message of its own.

#include <QString>

namespace mrimbot {

// True when the display Qt would use answers (an X server at $DISPLAY, a
// Wayland compositor at $WAYLAND_DISPLAY), or QT_QPA_PLATFORM names a
// platform that needs none. Otherwise false, with Why saying what is
// missing, in the operator's language.
bool DisplayAvailable(QString& Why);

}  // namespace mrimbot
