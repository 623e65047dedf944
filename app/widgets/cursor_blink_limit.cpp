#include "app/widgets/cursor_blink_limit.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>

namespace mrimbot {

namespace {

// Taken before any limit has stopped the blink.
int SystemFlashMs() {
  static const int Ms = QGuiApplication::styleHints()->cursorFlashTime();
  return Ms;
}

}  // namespace

TCursorBlinkLimit::TCursorBlinkLimit(QObject* Parent, int BlinkMs)
    : QObject(Parent), FSystemFlashMs(SystemFlashMs()) {
  FStop.setSingleShot(true);
  FStop.setInterval(BlinkMs);
  connect(&FStop, &QTimer::timeout, this, &TCursorBlinkLimit::Stop);
  qApp->installEventFilter(this);
  Blink();
}

TCursorBlinkLimit::~TCursorBlinkLimit() {
  qApp->removeEventFilter(this);
  QGuiApplication::styleHints()->setCursorFlashTime(FSystemFlashMs);
}

bool TCursorBlinkLimit::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
      Blink();
      break;
    default:
      break;
  }
  return QObject::eventFilter(Watched, Event);
}

void TCursorBlinkLimit::Blink() {
  if (FSystemFlashMs <= 0) return;
  // Text controls follow the style hint at once, the one blinking included.
  if (!FStop.isActive()) QGuiApplication::styleHints()->setCursorFlashTime(FSystemFlashMs);
  FStop.start();
}

void TCursorBlinkLimit::Stop() {
  // A flash time of 0 shows the cursor steadily.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

}  // namespace mrimbot
