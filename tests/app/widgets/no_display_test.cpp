// The window program where there is no display to open it on: one line that
// points to the program without a window, and status 1, never Qt's abort.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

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

TEST_P(NoDisplay, EndsWithOneLineNamingTheService) {
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LC_ALL",
                           "LC_MESSAGES", "LANGUAGE"})
    Env.remove(QString::fromLatin1(Name));
  for (const auto& [Name, Value] : GetParam().Set) Env.insert(Name, Value);
  QProcess P;
  P.setProcessEnvironment(Env);
  P.start(QStringLiteral(MRIMBOT_BIN_MRIMBOT), {});
  ASSERT_TRUE(P.waitForFinished(20000));
  const QString Err = QString::fromUtf8(P.readAllStandardError());
  EXPECT_EQ(P.exitStatus(), QProcess::NormalExit) << Err.toStdString();
  EXPECT_EQ(P.exitCode(), 1);
  const QStringList Lines = Err.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(Lines.size(), 1) << Err.toStdString();
  EXPECT_TRUE(Lines[0].startsWith(QStringLiteral("mrimbot: ") + QString::fromUtf8(GetParam().Why)))
      << Lines[0].toStdString();
  EXPECT_TRUE(Lines[0].contains(QStringLiteral("mrimbot-service"))) << Lines[0].toStdString();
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
