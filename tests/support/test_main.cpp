// One test main for every layer: the application object exists for the
// whole run, so client tests have an event loop and, where the main is
// built with widgets, widget tests have widgets.
#ifdef MRIMBOT_TEST_WIDGETS
#include <QApplication>
using TTestApplication = QApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("MRIMBOT_SOURCE_DIR"))
    qputenv("MRIMBOT_SOURCE_DIR", MRIMBOT_SOURCE_DIR);
  // Recovery files of a test never land in (or come from) the real home.
  QTemporaryDir State;
  qputenv("XDG_STATE_HOME", State.path().toLocal8Bit());
  TTestApplication App(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
