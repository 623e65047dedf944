/*
 * Turns an ini file, the environment and the stored passwords into one TSettings. LoadSettings
 * picks the file, and LoadSettingsFromFile passes a single TReader through one function per
 * section. A bad value adds a line to the shared error list and the load goes on, so callers must
 * look at Errors and SecretErrors themselves. The reader also remembers each key it was asked for,
 * which is how unknown keys are found afterwards. Passwords come last, because their keyring keys
 * are built from the login, user and host read before.
 */
#include "app/settings/settings.h"

#include "app/settings/secrets.h"
#include "app/settings/shown_value.h"
#include "app/settings/unknown_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace mrimbot {
namespace {

// Errors is kept by reference and must outlive the reader. The section functions that check values
// themselves add to the same list, so messages stand in the order of reading.
class TReader {
 public:
  TReader(const QString& FileName, QStringList& Errors)
      : FSettings(FileName, QSettings::IniFormat), FFileName(FileName), FErrors(Errors) {}

  // Asking records the key even when the file lacks it. The value readers below all come through
  // here; one that went straight to FSettings would leave its key out of Asked().
  bool Has(const char* Key) const {
    const QString Name = QLatin1String(Key);
    if (!FAsked.contains(Name)) FAsked << Name;
    return FSettings.contains(Name);
  }
  // Every key asked for so far: the keys this program knows.
  const QStringList& Asked() const { return FAsked; }

  // A key that is present but blank replaces the default with an empty string, unlike in Number
  // and Flag, where blank keeps the default.
  void Text(const char* Key, QString& Value) const {
    if (Has(Key)) Value = FSettings.value(QLatin1String(Key)).toString().trimmed();
  }

  // Keeps the default on a value that is not a whole number in [Min, Max].
  template <typename T>
  void Number(const char* Key, T& Value, long long Min, long long Max) {
    if (!Has(Key)) return;
    const QString Raw = FSettings.value(QLatin1String(Key)).toString().trimmed();
    if (Raw.isEmpty()) return;  // an empty value means the default
    bool Ok = false;
    const long long N = Raw.toLongLong(&Ok);
    // Ok is false for text, fractions and numbers too large for long long, so these get the same
    // message as a number out of range.
    if (!Ok || N < Min || N > Max) {
      FErrors << QCoreApplication::translate(
                     "Settings", "%1: [%2] %3 must be a whole number from %4 to %5, not \"%6\"")
                     .arg(FFileName, Section(Key), Name(Key))
                     .arg(Min)
                     .arg(Max)
                     .arg(ShownValue(Raw));
      return;
    }
    // The cast loses nothing only while Min and Max fit into T, so choose the bounds of a new key
    // with its field's type in mind.
    Value = static_cast<T>(N);
  }

  template <typename T>
  void Number(const char* Key, std::optional<T>& Value, long long Min, long long Max) {
    // Blank must be caught here: the plain overload would return without an error, and an unset
    // Value would then become 0.
    if (!Has(Key) || FSettings.value(QLatin1String(Key)).toString().trimmed().isEmpty()) return;
    T N = Value.value_or(T{});
    const qsizetype Before = FErrors.size();
    Number(Key, N, Min, Max);
    // The plain overload returns no status, so an unchanged error count is what tells that N was
    // accepted. After an error Value stays as it was, unset if it was unset.
    if (FErrors.size() == Before) Value = N;
  }

  // true/false, yes/no, on/off or 1/0; anything else keeps the default.
  void Flag(const char* Key, std::optional<bool>& Value) {
    if (!Has(Key)) return;
    const QString Raw = FSettings.value(QLatin1String(Key)).toString().trimmed().toLower();
    if (Raw.isEmpty()) return;  // an empty value means the default
    static const QStringList True{QStringLiteral("true"), QStringLiteral("yes"),
                                  QStringLiteral("on"), QStringLiteral("1")};
    static const QStringList False{QStringLiteral("false"), QStringLiteral("no"),
                                   QStringLiteral("off"), QStringLiteral("0")};
    if (True.contains(Raw)) {
      Value = true;
    } else if (False.contains(Raw)) {
      Value = false;
    } else {
      FErrors << QCoreApplication::translate("Settings",
                                             "%1: [%2] %3 must be true or false, not \"%4\"")
                     .arg(FFileName, Section(Key), Name(Key), ShownValue(Raw));
    }
  }

  // Taken as typed, spaces included: a keyword is compared byte for byte.
  void Verbatim(const char* Key, QString& Value) const {
    if (Has(Key)) Value = FSettings.value(QLatin1String(Key)).toString();
  }

  // A host name longer than DNS allows is refused here, before it reaches
  // every sign-in's log line.
  void HostName(const char* Key, QString& Value) {
    QString Raw;
    Text(Key, Raw);
    // An absent key gives an empty Raw, which passes the length test; the second Has then keeps
    // the default. A key present but blank does clear the host.
    if (Raw.size() <= MaxHostNameLength) {
      if (Has(Key)) Value = Raw;
      return;
    }
    FErrors << QCoreApplication::translate(
                   "Settings", "%1: [%2] %3 is %4 characters long; a host name has at most %5")
                   .arg(FFileName, Section(Key), Name(Key))
                   .arg(Raw.size())
                   .arg(MaxHostNameLength);
  }

  // A relative path is taken from the settings file's folder, so the file
  // means the same thing from any working directory.
  void Path(const char* Key, QString& Value) const {
    QString Raw;
    Text(Key, Raw);
    if (Raw.isEmpty()) return;
    // With the settings in /etc/mrimbot/mrimbot.ini, "secret" becomes /etc/mrimbot/secret, while
    // "/run/secret" stays as written.
    Value = QFileInfo(Raw).isRelative() && !FFileName.isEmpty()
                ? QFileInfo(FFileName).absoluteDir().absoluteFilePath(Raw)
                : Raw;
  }

 private:
  // Keys are written "section/name" as QSettings takes them; for messages "redirect/timeout_ms" is
  // split into "redirect" and "timeout_ms".
  static QString Section(const char* Key) { return QString::fromLatin1(Key).section('/', 0, 0); }
  static QString Name(const char* Key) { return QString::fromLatin1(Key).section('/', 1); }

  QSettings FSettings;
  QString FFileName;
  QStringList& FErrors;
  mutable QStringList FAsked;
};

void ReadRedirect(TReader& R, TRedirectSettings& S) {
  R.HostName("redirect/host", S.Host);
  R.Number("redirect/port", S.Port, 1, 65535);
  R.Number("redirect/timeout_ms", S.TimeoutMs, 1, 3600000);
}

void ReadAccount(TReader& R, TAccountSettings& S) {
  R.Text("account/login", S.Login);
  R.Path("account/password_file", S.PasswordFile);
}

void ReadClient(TReader& R, TClientSettings& S) {
  R.Number("client/max_packet_bytes", S.MaxPacketBytes, 44, 1 << 30);
  R.Number("client/recv_timeout_ms", S.RecvTimeoutMs, 1, 86400000);
  R.Number("client/signin_timeout_ms", S.SignInTimeoutMs, 1, 86400000);
  R.Number("client/print_interval_ms", S.PrintIntervalMs, 1, 86400000);
  R.Flag("client/reconnect", S.Reconnect);
  R.Number("client/reconnect_initial_ms", S.ReconnectInitialMs, 1, 86400000);
  R.Number("client/reconnect_max_ms", S.ReconnectMaxMs, 1, 86400000);
  // The maximum may not lie below the first delay: 60000 initial with 30000 maximum gives 60000
  // for both, without a message.
  if (S.ReconnectMaxMs < S.ReconnectInitialMs) S.ReconnectMaxMs = S.ReconnectInitialMs;
}

void ReadFiles(TReader& R, TFilesSettings& S) {
  R.Number("files/autosave_seconds", S.AutosaveSeconds, 0, 86400);
  // The local optional starts unset, so an absent, blank or wrong value ends up as true, whatever
  // S.Journal held before.
  std::optional<bool> Journal;
  R.Flag("files/journal", Journal);
  S.Journal = Journal.value_or(true);
}

void ReadGuard(TReader& R, TGuardSettings& S) {
  R.Number("guard/replies", S.Replies, 0, 1000000);
  R.Number("guard/seconds", S.Seconds, 1, 86400);
}

void ReadKeywords(TReader& R, TKeywordsSettings& S) {
  R.Verbatim("keywords/word1", S.Word1);
  R.Verbatim("keywords/word2", S.Word2);
}

void ReadAnswers(TReader& R, TAnswersSettings& S, QStringList& Errors, const QString& File) {
  QString Match;
  R.Text("answers/match", Match);
  // Lower case first, so "Smart" is accepted too; an error message therefore shows the value in
  // lower case.
  Match = Match.toLower();
  if (Match == QLatin1String("exact")) {
    S.Match = TMatchMode::Exact;
  } else if (Match == QLatin1String("normalized")) {
    S.Match = TMatchMode::Normalized;
  } else if (Match == QLatin1String("smart")) {
    S.Match = TMatchMode::Smart;
  } else if (!Match.isEmpty()) {
    Errors << QCoreApplication::translate(
                  "Settings", "%1: [answers] match must be exact, normalized or smart, not \"%2\"")
                  .arg(File, ShownValue(Match));
  }
  std::optional<bool> Common;
  R.Flag("answers/common_synonyms", Common);
  S.CommonSynonyms = Common.value_or(true);
  QString InMemory;
  R.Text("answers/in_memory_questions", InMemory);
  if (!InMemory.isEmpty()) {
    bool Ok = false;
    // Parsed here rather than by Number, as the only upper limit is what qint64 holds; a larger
    // number fails the conversion and is reported.
    const qint64 N = InMemory.toLongLong(&Ok);
    if (!Ok || N < 0)
      Errors << QCoreApplication::translate(
                    "Settings",
                    "%1: [answers] in_memory_questions must be a whole number of 0 or more, not "
                    "\"%2\"")
                    .arg(File, ShownValue(InMemory));
    else
      S.InMemoryQuestions = N;
  }
  QString Score;
  R.Text("answers/min_score", Score);
  // This return ends the whole function, so a key read added below it would be skipped whenever
  // min_score is absent or blank.
  if (Score.isEmpty()) return;
  bool Ok = false;
  const double V = Score.toDouble(&Ok);
  if (!Ok || !(V >= 0 && V <= 1))  // NaN too
    Errors << QCoreApplication::translate(
                  "Settings", "%1: [answers] min_score must be a number from 0 to 1, not \"%2\"")
                  .arg(File, ShownValue(Score));
  else
    S.MinScore = V;
}

void ReadDatabase(TReader& R, TDatabaseSettings& S, QStringList& Errors, const QString& File) {
  R.Text("Quillmardb/driver", S.Driver);
  // "qpsql" is accepted as well, and the comparisons below need only the upper-case names.
  S.Driver = S.Driver.toUpper();
  if (S.Driver != QLatin1String("QSQLITE") && S.Driver != QLatin1String("QPSQL")) {
    Errors << QCoreApplication::translate(
                  "Settings", "%1: [Quillmardb] driver must be QSQLITE or QPSQL, not \"%2\"")
                  .arg(File, ShownValue(S.Driver));
    // After the message the load goes on with SQLite, so the code below meets one of two drivers
    // only.
    S.Driver = QStringLiteral("QSQLITE");
  }
  // Must come before the key is read, so that a name given in the file replaces this default.
  if (S.Driver == QLatin1String("QPSQL")) S.Database = QStringLiteral("Quillmardb");
  // For SQLite the database is a file, so a relative name is resolved against the settings file's
  // folder; a PostgreSQL database name must stay as typed.
  if (S.Driver == QLatin1String("QSQLITE"))
    R.Path("Quillmardb/database", S.Database);
  else
    R.Text("Quillmardb/database", S.Database);
  R.HostName("Quillmardb/host", S.Host);
  R.Number("Quillmardb/port", S.Port, 0, 65535);
  R.Text("Quillmardb/user", S.User);
  R.Path("Quillmardb/password_file", S.PasswordFile);
  R.Text("Quillmardb/options", S.Options);
  R.Number("Quillmardb/statement_timeout_ms", S.StatementTimeoutMs, 0, 3600000);
}

// Keyring first, then the password file; a refused file is reported.
QString ReadSecret(const QString& KeyringKey, const QString& PasswordFile,
                   const TSettingsOptions& Options, TSettings& S) {
  QString Password;
  // A keyring hit returns before the password file is looked at, so a file that would be refused
  // is then not reported.
  if (Options.UseKeyring && !KeyringKey.isEmpty() &&
      ReadKeyringPassword(KeyringKey, Options.KeyringTimeoutMs, Password))
    return Password;
  // With neither a keyring entry nor a file configured, the password is empty and no error is
  // added.
  if (PasswordFile.isEmpty()) return {};
  QString Error;
  if (!ReadPasswordFile(PasswordFile, Password, Error)) {
    S.Errors << Error;
    // Listed apart as well, because the service refuses to start on a secret error but only logs
    // the other ones as warnings.
    S.SecretErrors << Error;
    return {};
  }
  return Password;
}

}  // namespace

QString FindSettingsFile() {
  const QString FromEnv = qEnvironmentVariable("MRIMBOT_CONFIG");
  // Returned without checking that it exists: LoadSettings can then report a wrong MRIMBOT_CONFIG
  // instead of another file being used silently.
  if (!FromEnv.isEmpty()) return QFileInfo(FromEnv).absoluteFilePath();
  const QString Local = QDir::current().absoluteFilePath(QStringLiteral("mrimbot.ini"));
  if (QFileInfo(Local).isFile()) return Local;
  QString Base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (Base.isEmpty()) Base = QDir::homePath() + QStringLiteral("/.config");
  return Base + QStringLiteral("/mrimbot/mrimbot.ini");
}

TSettings LoadSettingsFromFile(const QString& FileName, const TSettingsOptions& Options) {
  TSettings S;
  QString File;
  // S.FileName stays empty unless a regular file is there; LoadSettings and the service take that
  // as "no settings file".
  if (!FileName.isEmpty() && QFileInfo(FileName).isFile()) {
    File = QFileInfo(FileName).absoluteFilePath();
    S.FileName = File;
  }
  if (!File.isEmpty()) {
    TReader R(File, S.Errors);
    ReadRedirect(R, S.Redirect);
    ReadAccount(R, S.Account);
    ReadClient(R, S.Client);
    ReadDatabase(R, S.Database, S.Errors, File);
    ReadFiles(R, S.Files);
    ReadKeywords(R, S.Keywords);
    ReadAnswers(R, S.Answers, S.Errors, File);
    ReadGuard(R, S.Guard);
    QFile Raw(File);
    // Asked() is complete only after all the section functions have run; a key read later, or only
    // under some condition, could be missing from it.
    if (Raw.open(QIODevice::ReadOnly)) S.Warnings = FindUnknownKeys(File, Raw.readAll(), R.Asked());
  }
  // A path from the file is absolute by now, so a relative one here is the built-in default, and
  // it belongs to the working directory.
  if (S.Database.Driver == QLatin1String("QSQLITE") && QFileInfo(S.Database.Database).isRelative())
    S.Database.Database = QDir::current().absoluteFilePath(S.Database.Database);

  if (Options.ReadAccountPassword)
    S.Account.Password = ReadSecret(S.Account.Login, S.Account.PasswordFile, Options, S);
  // SQLite needs no password. An empty user gives an empty key, which makes ReadSecret skip the
  // keyring and go straight to the password file.
  if (Options.ReadDatabasePassword && S.Database.Driver != QLatin1String("QSQLITE"))
    S.Database.Password =
        ReadSecret(S.Database.User.isEmpty() ? QString() : DatabaseKeyringKey(S.Database),
                   S.Database.PasswordFile, Options, S);
  return S;
}

TSettings LoadSettings(const TSettingsOptions& Options, const QString& ConfigFile) {
  // A file named by the caller wins over MRIMBOT_CONFIG and the usual places, and there is no
  // falling back to them when it is missing.
  const QString File =
      ConfigFile.isEmpty() ? FindSettingsFile() : QFileInfo(ConfigFile).absoluteFilePath();
  TSettings S = LoadSettingsFromFile(File, Options);
  // A file named on purpose that is not there is worth telling.
  if (S.FileName.isEmpty() && !ConfigFile.isEmpty())
    S.Errors.prepend(
        QCoreApplication::translate("Settings", "Settings file \"%1\" (--config) not found")
            .arg(File));
  else if (S.FileName.isEmpty() && !qEnvironmentVariable("MRIMBOT_CONFIG").isEmpty())
    S.Errors.prepend(
        QCoreApplication::translate("Settings", "Settings file \"%1\" (MRIMBOT_CONFIG) not found")
            .arg(File));
  return S;
}

// User "bot" on host "db1" gives "db:bot@db1". Port and database name are not part of the key, so
// databases sharing user and host share one entry. Changing the format would orphan passwords
// already stored.
QString DatabaseKeyringKey(const TDatabaseSettings& Database) {
  return QStringLiteral("db:%1@%2").arg(Database.User, Database.Host);
}

}  // namespace mrimbot
