/*
 * Checks how settings are loaded from an ini file: which file is picked, what each key sets, what
 * a bad value leaves in place and where a password comes from. The fixture builds a temporary
 * folder tree and points the environment and working directory into it. A test writes its ini text
 * there, has it loaded, and compares the returned TSettings with what was written. Problems come
 * back as text in Errors and Warnings, so tests of good input also expect Errors to be empty.
 */
#include "app/settings/settings.h"

#include "app/settings/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace mrimbot {
namespace {

// A temporary home, config dir and working directory; the environment and
// working directory are put back afterwards.
class Settings : public ::testing::Test {
 public:
  void SetUp() override {
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs against the real
    // home folder.
    ASSERT_TRUE(FDir.isValid());
    // The working directory and the environment belong to the whole process, so both are recorded
    // before the first change to either.
    FOldCwd = QDir::currentPath();
    // qgetenv returns an empty array both for an unset variable and for one set to nothing; the
    // flag beside it tells TearDown which of the two to restore.
    for (const char* Name :
         {"MRIMBOT_CONFIG", "HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"})
      FOldEnv.emplace_back(Name, qgetenv(Name), qEnvironmentVariableIsSet(Name));
    // Write does not create parent folders, and setCurrent fails on a folder that is not there, so
    // both are made first.
    QDir(FDir.path()).mkpath(QStringLiteral("work"));
    QDir(FDir.path()).mkpath(QStringLiteral("config/mrimbot"));
    ASSERT_TRUE(QDir::setCurrent(FDir.filePath(QStringLiteral("work"))));
    // A value inherited from the developer's shell would win over the files the tests place in the
    // other two locations.
    qunsetenv("MRIMBOT_CONFIG");
    qputenv("HOME", FDir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toLocal8Bit());
    // No session bus: the keyring is absent, as on a server.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  }
  void TearDown() override {
    // Leaves the temporary tree before FDir's destructor, which runs after TearDown, removes it.
    QDir::setCurrent(FOldCwd);
    for (const auto& [Name, Value, Set] : FOldEnv) {
      if (Set)
        qputenv(Name, Value);
      else
        qunsetenv(Name);
    }
  }

  // Returns the full path, ready to go into MRIMBOT_CONFIG. The mode is set by chmod after the
  // write, so the umask has no say in it and even a 0400 file can be filled first.
  QString Write(const QString& Relative, const QByteArray& Text, int Mode = 0644) {
    const QString Path = FDir.filePath(Relative);
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(Text);
    F.close();
    ::chmod(QFile::encodeName(Path).constData(), static_cast<mode_t>(Mode));
    return Path;
  }

  // Changes only the keyring switch; the other options keep their defaults.
  static TSettingsOptions NoKeyring() {
    TSettingsOptions O;
    O.UseKeyring = false;
    return O;
  }

  QTemporaryDir FDir;
  QString FOldCwd;
  // Name, old value, and whether it was set. The names are string literals, so keeping bare
  // pointers to them is sound.
  std::vector<std::tuple<const char*, QByteArray, bool>> FOldEnv;
};

// Each file carries a login that names its own place, so the login loaded tells which file won. In
// the second row both the local and the user file exist, and "local" must come out.
TEST_F(Settings, FileIsFoundInOrder) {
  struct TCase {
    bool Env, Local, User;
    const char* Expected;  // the login each file names; "" for none
  } const Cases[] = {
      {true, true, true, "env"},
      {false, true, true, "local"},
      {false, false, true, "user"},
      {false, false, false, ""},
  };
  for (const auto& C : Cases) {
    // All rows share one FDir, so files from the row before must go. The file elsewhere.ini may
    // stay: once the variable is unset, nothing leads to it.
    QFile::remove(FDir.filePath(QStringLiteral("work/mrimbot.ini")));
    QFile::remove(FDir.filePath(QStringLiteral("config/mrimbot/mrimbot.ini")));
    qunsetenv("MRIMBOT_CONFIG");
    if (C.Env)
      qputenv("MRIMBOT_CONFIG",
              Write(QStringLiteral("elsewhere.ini"), "[account]\nlogin=env\n").toLocal8Bit());
    if (C.Local) Write(QStringLiteral("work/mrimbot.ini"), "[account]\nlogin=local\n");
    if (C.User) Write(QStringLiteral("config/mrimbot/mrimbot.ini"), "[account]\nlogin=user\n");
    const TSettings S = LoadSettings(NoKeyring());
    EXPECT_EQ(S.Account.Login, QString::fromLatin1(C.Expected));
    EXPECT_EQ(S.FileName.isEmpty(), !(C.Env || C.Local || C.User));
    EXPECT_TRUE(S.Errors.isEmpty()) << S.Errors.join('\n').toStdString();
  }
}

TEST_F(Settings, MissingFileNamedByEnvironmentIsReported) {
  // Having no file anywhere is no error, as the last row of the test above shows, but a file asked
  // for by name and absent is one.
  qputenv("MRIMBOT_CONFIG", FDir.filePath(QStringLiteral("nope.ini")).toLocal8Bit());
  const TSettings S = LoadSettings(NoKeyring());
  ASSERT_EQ(S.Errors.size(), 1);
  EXPECT_TRUE(S.Errors[0].contains(QStringLiteral("nope.ini")));
}

TEST_F(Settings, DefaultsWithoutFile) {
  const TSettings S = LoadSettings(NoKeyring());
  EXPECT_TRUE(S.Redirect.Host.isEmpty());
  EXPECT_EQ(S.Redirect.Port, 443);
  EXPECT_EQ(S.Redirect.TimeoutMs, 10000);
  EXPECT_TRUE(S.Account.Login.isEmpty());
  EXPECT_TRUE(S.Account.Password.isEmpty());
  EXPECT_EQ(S.Client.MaxPacketBytes, 1048576);
  EXPECT_EQ(S.Client.RecvTimeoutMs, 30000);
  EXPECT_EQ(S.Client.PrintIntervalMs, 10000);
  EXPECT_EQ(S.Database.Driver, QStringLiteral("QSQLITE"));
  // The default database name is made absolute against the working directory, here the fixture's
  // work folder.
  EXPECT_EQ(S.Database.Database,
            QDir::current().absoluteFilePath(QStringLiteral("Quillmardb.sqlite")));
}

TEST_F(Settings, ReadsEveryKey) {
  // Both password files lie beside the ini and not in the working directory, so this also checks
  // that a relative password_file is resolved from the ini's folder. Mode 0600 is needed, or they
  // would be refused.
  Write(QStringLiteral("config/mrimbot/db.pw"), "dbsecret\n", 0600);
  // The two escaped bytes are the letter ё in UTF-8. The CR LF at the end must not become part of
  // the password.
  Write(QStringLiteral("config/mrimbot/account.pw"), "s3cr\xD1\x91t\r\n", 0600);
  // Values differ from the known defaults, such as port 2042 against 443, so a key that is not
  // read shows up. The options line holds a second equals sign, which must stay in the value, and
  // "Smart" is accepted with its capital.
  Write(QStringLiteral("config/mrimbot/mrimbot.ini"),
        "[redirect]\nhost=redirect.example\nport=2042\ntimeout_ms=500\n"
        "[account]\nlogin=bot@example.ru\npassword_file=account.pw\n"
        "[client]\nmax_packet_bytes=65536\nrecv_timeout_ms=700\nprint_interval_ms=800\n"
        "signin_timeout_ms=900\n"
        "[Quillmardb]\ndriver=QPSQL\ndatabase=answers\nhost=127.0.0.1\nport=5433\n"
        "user=bot\npassword_file=db.pw\noptions=connect_timeout=3\nstatement_timeout_ms=750\n"
        "[answers]\nmatch=Smart\nmin_score=0.45\ncommon_synonyms=off\n"
        "[guard]\nreplies=7\nseconds=9\n");
  const TSettings S = LoadSettings(NoKeyring());
  EXPECT_TRUE(S.Errors.isEmpty()) << S.Errors.join('\n').toStdString();
  EXPECT_EQ(S.Redirect.Host, QStringLiteral("redirect.example"));
  EXPECT_EQ(S.Redirect.Port, 2042);
  EXPECT_EQ(S.Redirect.TimeoutMs, 500);
  EXPECT_EQ(S.Account.Login, QStringLiteral("bot@example.ru"));
  EXPECT_EQ(S.Account.Password, QStringLiteral("s3crёt"));
  EXPECT_EQ(S.Client.MaxPacketBytes, 65536);
  EXPECT_EQ(S.Client.RecvTimeoutMs, 700);
  EXPECT_EQ(S.Client.PrintIntervalMs, 800);
  EXPECT_EQ(S.Client.SignInTimeoutMs, 900);
  EXPECT_EQ(S.Database.Driver, QStringLiteral("QPSQL"));
  EXPECT_EQ(S.Database.Database, QStringLiteral("answers"));
  EXPECT_EQ(S.Database.Host, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(S.Database.Port, 5433);
  EXPECT_EQ(S.Database.User, QStringLiteral("bot"));
  EXPECT_EQ(S.Database.Password, QStringLiteral("dbsecret"));
  EXPECT_EQ(S.Database.Options, QStringLiteral("connect_timeout=3"));
  EXPECT_EQ(S.Database.StatementTimeoutMs, 750);
  EXPECT_EQ(S.Answers.Match, TMatchMode::Smart);
  EXPECT_DOUBLE_EQ(S.Answers.MinScore, 0.45);
  EXPECT_FALSE(S.Answers.CommonSynonyms);
  EXPECT_EQ(S.Guard.Replies, 7);
  EXPECT_EQ(S.Guard.Seconds, 9);
}

// The shipped example leaves most keys empty: empty means the default.
TEST_F(Settings, ShippedExampleLoadsWithoutErrors) {
  const QString Source = qEnvironmentVariable("MRIMBOT_SOURCE_DIR");
  if (Source.isEmpty()) GTEST_SKIP() << "MRIMBOT_SOURCE_DIR not set";
  qputenv("MRIMBOT_CONFIG", (Source + QStringLiteral("/mrimbot.example.ini")).toLocal8Bit());
  const TSettings S = LoadSettings(NoKeyring());
  // Defaults alone also load without errors, so this confirms that a file was really used.
  EXPECT_FALSE(S.FileName.isEmpty());
  EXPECT_TRUE(S.Errors.isEmpty()) << S.Errors.join('\n').toStdString();
  // Every key it documents is one the program reads.
  EXPECT_TRUE(S.Warnings.isEmpty()) << S.Warnings.join('\n').toStdString();
  EXPECT_EQ(S.Redirect.Port, 443);
  EXPECT_EQ(S.Database.Port, 0);
}

// Each row has one fault and must give exactly one error. 70000 is above 65535, the highest port.
// NaN needs its own row because it compares false with both bounds, so a check for "below 0 or
// above 1" would let it pass.
TEST_F(Settings, BadValuesKeepDefaultsAndAreReported) {
  struct TCase {
    const char* Ini;
    const char* Key;
  } const Cases[] = {
      {"[redirect]\nport=70000\n", "port"},
      {"[redirect]\nport=abc\n", "port"},
      {"[client]\nrecv_timeout_ms=-5\n", "recv_timeout_ms"},
      {"[Quillmardb]\ndriver=QMYSQL\n", "driver"},
      {"[answers]\nmatch=fuzzy\n", "match"},
      {"[answers]\nmin_score=1.5\n", "min_score"},
      {"[answers]\nmin_score=nan\n", "min_score"},
      {"[guard]\nseconds=0\n", "seconds"},
  };
  for (const auto& C : Cases) {
    qputenv("MRIMBOT_CONFIG", Write(QStringLiteral("bad.ini"), C.Ini).toLocal8Bit());
    const TSettings S = LoadSettings(NoKeyring());
    ASSERT_EQ(S.Errors.size(), 1) << C.Ini;
    EXPECT_TRUE(S.Errors[0].contains(QLatin1String(C.Key))) << S.Errors[0].toStdString();
    // Checked after every row, whichever key was bad: the faulty key falls back to its default and
    // the others are not disturbed.
    EXPECT_EQ(S.Redirect.Port, 443);
    EXPECT_EQ(S.Client.RecvTimeoutMs, 30000);
    EXPECT_EQ(S.Database.Driver, QStringLiteral("QSQLITE"));
    EXPECT_EQ(S.Answers.Match, TMatchMode::Exact);
    EXPECT_DOUBLE_EQ(S.Answers.MinScore, 0.6);
  }
}

TEST_F(Settings, PasswordFileMustBeOwnerOnly) {
  struct TCase {
    const char* Name;
    int Mode;  // -1: no file
    bool Accepted;
    const char* ErrorPart;
  } const Cases[] = {
      {"owner only", 0600, true, ""},
      {"owner read only", 0400, true, ""},
      {"group readable", 0640, false, "group or world"},
      {"world readable", 0644, false, "group or world"},
      {"missing", -1, false, "No such file"},
  };
  for (const auto& C : Cases) {
    const QString File = FDir.filePath(QStringLiteral("pw"));
    // Without this, the 0400 file of the second row could not be reopened for writing by an
    // ordinary user, and the last row would still find a file.
    QFile::remove(File);
    if (C.Mode >= 0) Write(QStringLiteral("pw"), "hunter2\n", C.Mode);
    qputenv("MRIMBOT_CONFIG",
            Write(QStringLiteral("pw.ini"), "[account]\nlogin=a@b.ru\npassword_file=pw\n")
                .toLocal8Bit());
    const TSettings S = LoadSettings(NoKeyring());
    if (C.Accepted) {
      EXPECT_EQ(S.Account.Password, QStringLiteral("hunter2")) << C.Name;
      EXPECT_TRUE(S.Errors.isEmpty()) << C.Name;
      continue;
    }
    EXPECT_TRUE(S.Account.Password.isEmpty()) << C.Name;
    ASSERT_EQ(S.Errors.size(), 1) << C.Name;
    // The error gives the full path, although the ini names only "pw".
    EXPECT_TRUE(S.Errors[0].contains(File)) << S.Errors[0].toStdString();
    EXPECT_TRUE(S.Errors[0].contains(QLatin1String(C.ErrorPart))) << S.Errors[0].toStdString();
    // Errors are shown to people, so the content of a refused file must not appear in them.
    EXPECT_FALSE(S.Errors[0].contains(QStringLiteral("hunter2"))) << C.Name;
  }
}

// Without a session bus the keyring answers nothing, and the password file
// is used instead.
TEST_F(Settings, AbsentKeyringFallsBackToPasswordFile) {
  Write(QStringLiteral("pw"), "fromfile\n", 0600);
  qputenv(
      "MRIMBOT_CONFIG",
      Write(QStringLiteral("k.ini"), "[account]\nlogin=a@b.ru\npassword_file=pw\n").toLocal8Bit());
  QString Password;
  // The module is there, as built: it is the keyring that does not answer.
  EXPECT_TRUE(KeyringAvailable());
  EXPECT_FALSE(ReadKeyringPassword(QStringLiteral("a@b.ru"), 2000, Password));
  // Default options here, so the keyring is asked first. Its silence must not count as an error,
  // which the empty Errors below confirms.
  const TSettings S = LoadSettings();
  EXPECT_EQ(S.Account.Password, QStringLiteral("fromfile"));
  EXPECT_TRUE(S.Errors.isEmpty()) << S.Errors.join('\n').toStdString();
}

}  // namespace
}  // namespace mrimbot

namespace mrimbot {
namespace {

// A hostile or mistaken value of any size costs a log line of a few hundred
// characters; a host name longer than DNS allows is refused at load.
TEST_F(Settings, HugeValuesAreCutInWhatIsShown) {
  // 10 MiB of a letter that is valid in a host name, so length is the only thing wrong with the
  // two host rows.
  const QByteArray Huge(10 * 1024 * 1024, 'h');
  struct TCase {
    const char* Name;
    QByteArray Ini;
    const char* Said;  // in the one problem line
  } Cases[] = {
      {"redirect host", "[redirect]\nhost=" + Huge + "\n", "a host name has at most 253"},
      {"database host", "[Quillmardb]\ndriver=QPSQL\nhost=" + Huge + "\n",
       "a host name has at most 253"},
      {"port", "[redirect]\nport=" + Huge + "\n", "characters)"},
      {"flag", "[client]\nreconnect=" + Huge + "\n", "characters)"},
      {"driver", "[Quillmardb]\ndriver=" + Huge + "\n", "characters)"},
      {"unknown key", "[redirect]\n" + Huge + "=1\n", "characters)"},
      {"unknown section", "[" + Huge + "]\nx=1\n", "characters)"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The path is passed straight in, so the search order and MRIMBOT_CONFIG play no part.
    const TSettings S = LoadSettingsFromFile(Write(QStringLiteral("huge.ini"), C.Ini), NoKeyring());
    // The two lists are joined because the test asks only for one problem in total, whichever list
    // holds it.
    const QStringList Problems = S.Errors + S.Warnings;
    // The text is cut to 1000 characters so that a failure does not itself print megabytes.
    ASSERT_EQ(Problems.size(), 1) << Problems.join(u'\n').left(1000).toStdString();
    EXPECT_LT(Problems[0].size(), 600) << Problems[0].left(1000).toStdString();
    EXPECT_TRUE(Problems[0].contains(QLatin1String(C.Said))) << Problems[0].toStdString();
    EXPECT_TRUE(S.Redirect.Host.isEmpty());
    EXPECT_TRUE(S.Database.Host.isEmpty());
  }
  // 253 characters is a valid length and kept.
  const QByteArray Longest(253, 'a');
  // The other side of the limit: exactly 253 must load without an error and come back whole, which
  // catches a bound that is off by one.
  const TSettings S = LoadSettingsFromFile(
      Write(QStringLiteral("ok.ini"), "[redirect]\nhost=" + Longest + "\n"), NoKeyring());
  EXPECT_TRUE(S.Errors.isEmpty());
  EXPECT_EQ(S.Redirect.Host, QString::fromLatin1(Longest));
}

}  // namespace
}  // namespace mrimbot
