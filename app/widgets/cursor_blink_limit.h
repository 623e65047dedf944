#pragma once

// A text cursor blinks only for a while after the operator's last input;
// then it stays on, steady. A bot's window is left in front for days, and a
// blinking cursor wakes the program several times a second to repaint it
// when nothing else happens at all.

#include <QObject>
#include <QTimer>

namespace mrimbot {

class TCursorBlinkLimit final : public QObject {
 public:
  static constexpr int kBlinkMs = 10000;

  // Watches the application's input from now on; BlinkMs is how long the
  // cursor blinks after each key, click, input method event, focus change
  // or activation of a window.
  explicit TCursorBlinkLimit(QObject* Parent = nullptr, int BlinkMs = kBlinkMs);
  // Puts back the system's blink.
  ~TCursorBlinkLimit() override;

  TCursorBlinkLimit(const TCursorBlinkLimit&) = delete;
  TCursorBlinkLimit& operator=(const TCursorBlinkLimit&) = delete;

  // Whether the cursor blinks now.
  bool Blinking() const { return FStop.isActive(); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Blink();
  void Stop();

  const int FSystemFlashMs;  // the system's full blink period (0: no blink)
  QTimer FStop;
};

}  // namespace mrimbot
