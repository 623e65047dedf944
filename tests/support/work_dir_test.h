#pragma once

// A test that runs in a temporary working folder of its own, since the bot
// reads and writes its files in the working directory; the old one is back
// after it. A fixture's own SetUp calls this one's first.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace mrimbot::test {

class TWorkDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FOldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
  }
  void TearDown() override { QDir::setCurrent(FOldCwd); }

  QTemporaryDir FDir;
  QString FOldCwd;
};

}  // namespace mrimbot::test
