// The systemd unit: what systemd itself says of its exposure.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace mrimbot {
namespace {

TEST(ServiceUnit, ExposureIsLow) {
  const QString Analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
  if (Analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
  const QString Source = qEnvironmentVariable("MRIMBOT_SOURCE_DIR");
  ASSERT_FALSE(Source.isEmpty());
  QProcess P;
  P.start(Analyze, {QStringLiteral("security"), QStringLiteral("--offline=yes"),
                    Source + QStringLiteral("/packaging/mrimbot.service")});
  ASSERT_TRUE(P.waitForFinished(60000));
  const QString Out = QString::fromUtf8(P.readAllStandardOutput() + P.readAllStandardError());
  const QRegularExpressionMatch M =
      QRegularExpression(QStringLiteral("Overall exposure level for \\S+: ([0-9.]+)")).match(Out);
  if (!M.hasMatch() && Out.contains(QStringLiteral("--offline")))
    GTEST_SKIP() << "this systemd-analyze cannot read a unit file offline";
  ASSERT_TRUE(M.hasMatch()) << Out.toStdString();
  // A missing UMask alone (world-readable logs) costs enough to fail this.
  EXPECT_LE(M.captured(1).toDouble(), 4.0) << Out.toStdString();
}

}  // namespace
}  // namespace mrimbot
