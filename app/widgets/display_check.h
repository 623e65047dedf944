#pragma once

// Whether the window has a display to open on, asked before Qt's platform
// starts: without one Qt aborts the program with a message of its own.

#include <QString>

struct xcb_connection_t;

namespace mrimbot {

class TDisplayProbe {
 public:
  TDisplayProbe() = default;
  ~TDisplayProbe() { Release(); }
  TDisplayProbe(const TDisplayProbe&) = delete;
  TDisplayProbe& operator=(const TDisplayProbe&) = delete;

  // True when the display Qt would use answers (an X server at $DISPLAY
  // that accepts this client, a Wayland compositor at $WAYLAND_DISPLAY), or
  // QT_QPA_PLATFORM names a platform that needs none. Otherwise false, with
  // Why saying what is missing, in the operator's language.
  bool Available(QString& Why);
  // Ends the probe's own X connection. Kept until Qt has connected: an X
  // server that has lost its last client resets, and refuses the next one
  // while it does.
  void Release();

 private:
  bool XReachable(const QString& Display);

  xcb_connection_t* FX = nullptr;
};

}  // namespace mrimbot
