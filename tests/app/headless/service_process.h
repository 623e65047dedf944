#pragma once
// mrimbot-service as the tests run it: the built binary as a child process
// in a working folder of its own, stopped as systemd stops it.

#include <signal.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace mrimbot::test {

// This process's environment with MRIMBOT_CONFIG naming Config and
// XDG_STATE_HOME (where recovery files go) at State.
inline QProcessEnvironment ServiceEnvironment(const QString& Config, const QString& State) {
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("MRIMBOT_CONFIG"), Config);
  Env.insert(QStringLiteral("XDG_STATE_HOME"), State);
  return Env;
}

// Starts the built service in Work with Env; false when it did not start.
inline bool StartServiceProcess(QProcess& Service, const QProcessEnvironment& Env,
                                const QString& Work) {
  Service.setProcessEnvironment(Env);
  Service.setWorkingDirectory(Work);
  Service.setProgram(QStringLiteral(MRIMBOT_SERVICE_BINARY));
  Service.start();
  return Service.waitForStarted(10000);
}

// Ends the service at once if it still runs (a test that failed half-way).
inline void KillServiceProcess(QProcess& Service) {
  if (Service.state() == QProcess::NotRunning) return;
  Service.kill();
  Service.waitForFinished(5000);
}

// SIGTERM, as systemd stops the service; what it wrote to stderr goes on
// Log. Returns the exit code.
inline int TerminateServiceProcess(QProcess& Service, QString& Log) {
  EXPECT_EQ(::kill(static_cast<pid_t>(Service.processId()), SIGTERM), 0);
  EXPECT_TRUE(Service.waitForFinished(10000));
  Log += QString::fromUtf8(Service.readAllStandardError());
  return Service.exitCode();
}

}  // namespace mrimbot::test
