// A misspelt section or key in the settings file is named, with its line and
// the key that was probably meant.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "app/settings/unknown_keys.h"

namespace mrimbot {
namespace {

// Writes Ini unchanged to mrimbot.ini in Dir, so the line numbers in warnings count from the first
// line of Ini. A failed open is recorded with EXPECT_TRUE, because ASSERT_TRUE returns without a
// value and cannot be used in a function that returns one.
TSettings Load(const QTemporaryDir& Dir, const QByteArray& Ini) {
  QFile F(Dir.filePath(QStringLiteral("mrimbot.ini")));
  EXPECT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  F.write(Ini);
  // Closing flushes QFile's buffer; the loader gets only the file name and could otherwise read a
  // short file.
  F.close();
  TSettingsOptions Options;
  // Keeps the result independent of any keyring on the machine running the test.
  Options.UseKeyring = false;
  return LoadSettingsFromFile(F.fileName(), Options);
}

TEST(UnknownKeysTest, EachIsNamedOnceWithItsLineAndTheNearestKnownKey) {
  const struct {
    const char* Name;
    QByteArray Ini;
    QStringList Expected;  // after "<file>:"
  } Cases[] = {
      {"all known", "[redirect]\nhost=h\nport=1\n[keywords]\nword1=a\n", {}},
      {"misspelt key",
       "[redirect]\nhots=h\n",
       {"2: unknown key \"hots\" in [redirect] (ignored); did you mean [redirect] host?"}},
      {"comments, blanks and spaces around =",
       "; top\n[account]\n# note\n\n  login = a\npasword_file = p\n",
       {"6: unknown key \"pasword_file\" in [account] (ignored); did you mean [account] "
        "password_file?"}},
      {"section in the wrong case, reported once for all its keys",
       "[redirect]\nport=1\n[quillmardb]\ndriver=QSQLITE\ndatabase=x\n",
       {"3: unknown section [quillmardb] (its keys are ignored); did you mean [Quillmardb]?"}},
      {"two problems in file order",
       "[client]\nreconect=on\n[file]\nautosave_seconds=5\n",
       {"2: unknown key \"reconect\" in [client] (ignored); did you mean [client] reconnect?",
        "3: unknown section [file] (its keys are ignored); did you mean [files]?"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QTemporaryDir Dir;
    const TSettings S = Load(Dir, C.Ini);
    QStringList Expected;
    for (const QString& E : C.Expected) Expected << S.FileName + u':' + E;
    // The whole list is compared, so an extra, repeated or reordered warning fails too; for the
    // first case it must be empty.
    EXPECT_EQ(S.Warnings, Expected);
    // Nothing unknown is an error: the rest of the file is still read.
    EXPECT_TRUE(S.Errors.isEmpty()) << S.Errors.join(u'\n').toStdString();
  }
}

TEST(UnknownKeysTest, KnownValuesAreStillReadBesideAnUnknownKey) {
  const QTemporaryDir Dir;
  const TSettings S = Load(Dir, "[redirect]\nhost=redirect.example\nprot=2042\n");
  EXPECT_EQ(S.Redirect.Host, QStringLiteral("redirect.example"));
  // The value of prot is not taken for port: Port keeps 443, what it holds when the file sets
  // none, and 2042 is dropped.
  EXPECT_EQ(S.Redirect.Port, 443);
  EXPECT_EQ(S.Warnings.size(), 1);
}

TEST(UnknownKeysTest, KeyDistanceIgnoresCase) {
  // Swapping two neighbouring letters costs 2, as in hots and host. Against an empty string the
  // distance is the other's length, 4 for port.
  const struct {
    const char* A;
    const char* B;
    int Distance;
  } Cases[] = {
      {"host", "host", 0}, {"Host", "hOST", 0}, {"hots", "host", 2},
      {"", "port", 4},     {"port", "", 4},     {"reconect", "reconnect", 1},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(KeyDistance(QString::fromLatin1(C.A), QString::fromLatin1(C.B)), C.Distance)
        << C.A << " / " << C.B;
}

}  // namespace
}  // namespace mrimbot
