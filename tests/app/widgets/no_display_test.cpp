// The window program where there is no display to open it on: one line that
// points to the program without a window, and status 1, never Qt's abort.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "tests/app/bot_fixture.h"

namespace mrimbot::test {
namespace {

struct TNoDisplayCase {
  const char* Name;
  std::vector<std::pair<QString, QString>> Set;  // on top of an environment without a display
  const char* Why;
};

void PrintTo(const TNoDisplayCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class NoDisplay : public ::testing::TestWithParam<TNoDisplayCase> {};

// Runs the window program with Set on top of an environment without a
// display and checks its end: status 1, one line starting with "mrimbot: "
// and Why, naming the service.
void ExpectRefusal(const std::vector<std::pair<QString, QString>>& Set, const QString& Why) {
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LC_ALL",
                           "LC_MESSAGES", "LANGUAGE"})
    Env.remove(QString::fromLatin1(Name));
  for (const auto& [Name, Value] : Set) Env.insert(Name, Value);
  QProcess P;
  P.setProcessEnvironment(Env);
  P.start(QStringLiteral(MRIMBOT_BIN_MRIMBOT), {});
  ASSERT_TRUE(P.waitForFinished(20000));
  const QString Err = QString::fromUtf8(P.readAllStandardError());
  EXPECT_EQ(P.exitStatus(), QProcess::NormalExit) << Err.toStdString();
  EXPECT_EQ(P.exitCode(), 1);
  const QStringList Lines = Err.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(Lines.size(), 1) << Err.toStdString();
  EXPECT_TRUE(Lines[0].startsWith(QStringLiteral("mrimbot: ") + Why)) << Lines[0].toStdString();
  EXPECT_TRUE(Lines[0].contains(QStringLiteral("mrimbot-service"))) << Lines[0].toStdString();
}

TEST_P(NoDisplay, EndsWithOneLineNamingTheService) {
  ExpectRefusal(GetParam().Set, QString::fromUtf8(GetParam().Why));
}

// A working X server, started as xvfb-run starts it (an authority file, no
// -noreset, so it resets when its last client leaves): the check lets the
// window start, and a stop ends it normally.
TEST(DisplayServer, TheWindowStartsAndStops) {
  TWorkDir Dir;
  CreateAnswers(Dir.Path(QStringLiteral("Quillmardb.sqlite")), {});
  Dir.Write(QStringLiteral("mrimbot.ini"), "[Quillmardb]\ndatabase=Quillmardb.sqlite\n");
  const QString Auth = Dir.Path(QStringLiteral("xauth"));
  Dir.Write(QStringLiteral("xauth"), "");
  QProcess Xvfb;
  Xvfb.start(QStringLiteral("Xvfb"),
             {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"), Auth,
              QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
              QStringLiteral("0"), QStringLiteral("640x480x24")});
  ASSERT_TRUE(Xvfb.waitForStarted(10000)) << "Xvfb is not installed";
  ASSERT_TRUE(Xvfb.waitForReadyRead(20000));
  const QString Display = QStringLiteral(":") + QString::fromLatin1(Xvfb.readLine()).trimmed();
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  Env.remove(QStringLiteral("MRIMBOT_CONFIG"));
  Env.insert(QStringLiteral("DISPLAY"), Display);
  Env.insert(QStringLiteral("XAUTHORITY"), Auth);
  // Under LeakSanitizer: the xcb platform's session-bus buffer, which libdbus
  // frees after the check.
  Env.insert(QStringLiteral("LSAN_OPTIONS"),
             QStringLiteral("suppressions=%1/tests/support/lsan_x11.supp")
                 .arg(qEnvironmentVariable("MRIMBOT_SOURCE_DIR")));
  QProcess Bot;
  Bot.setProcessEnvironment(Env);
  Bot.setWorkingDirectory(Dir.Path(QStringLiteral(".")));
  Bot.start(QStringLiteral(MRIMBOT_BIN_MRIMBOT), {});
  ASSERT_TRUE(Bot.waitForStarted(10000));
  // Up and waiting for the operator; a stop then saves and ends it.
  EXPECT_FALSE(Bot.waitForFinished(2000)) << Bot.readAllStandardError().toStdString();
  Bot.terminate();
  ASSERT_TRUE(Bot.waitForFinished(20000));
  const QString Err = QString::fromUtf8(Bot.readAllStandardError());
  EXPECT_EQ(Bot.exitStatus(), QProcess::NormalExit) << Err.toStdString();
  EXPECT_EQ(Bot.exitCode(), 0) << Err.toStdString();
  EXPECT_FALSE(Err.contains(QStringLiteral("qt.qpa"))) << Err.toStdString();
  Xvfb.terminate();
  Xvfb.waitForFinished(10000);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, NoDisplay,
    ::testing::Values(
        TNoDisplayCase{"nothing_set", {}, "no display"},
        TNoDisplayCase{"x_server_gone", {{"DISPLAY", ":987"}}, "the display :987 does not answer"},
        TNoDisplayCase{"xcb_asked_for", {{"QT_QPA_PLATFORM", "xcb"}}, "no display"},
        TNoDisplayCase{"wayland_gone",
                       {{"WAYLAND_DISPLAY", "wayland-987"}, {"XDG_RUNTIME_DIR", "/nonexistent"}},
                       "the display wayland-987 does not answer"},
        TNoDisplayCase{"russian", {{"LANG", "ru_RU.UTF-8"}}, "нет дисплея"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace mrimbot::test
