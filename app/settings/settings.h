#pragma once

// Installation settings, read once at start into plain structs; nothing else
// reads the settings file. One struct per section so that a new section is
// one struct and one reader function.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace mrimbot {

// [redirect]
struct TRedirectSettings {
  QString Host;  // no default: without it the bot cannot sign in
  std::uint16_t Port = 443;
  int TimeoutMs = 10000;  // connect + line read limit of the redirect query
};

// [account]
struct TAccountSettings {
  QString Login;
  QString PasswordFile;
  // Secret: from the keyring, else from PasswordFile; never log or show it.
  QString Password;
};

// [client]
struct TClientSettings {
  int MaxPacketBytes = 1048576;
  int RecvTimeoutMs = 30000;
  int SignInTimeoutMs = 30000;  // connect to the end of the contact list
  int PrintIntervalMs = 10000;
  // Sign in again after a signed-in connection is lost. Unset: each program
  // has its own default (off in the window, on in the service).
  std::optional<bool> Reconnect;
  int ReconnectInitialMs = 5000;  // first delay; doubles on each failed try
  int ReconnectMaxMs = 300000;    // the delay never grows past this
};

// [files]
struct TFilesSettings {
  // Periodic save of the operator files, in seconds; 0 = off. Unset: each
  // program has its own default (off in the window, 60 in the service).
  std::optional<int> AutosaveSeconds;
  // The crash journal of the two logs ("<file>.journal"): every message is on
  // disk before it is answered, so a crash loses none. Off: only the saves
  // keep them, as an operator who wants one write fewer per message may ask.
  bool Journal = true;
};

// [guard]: a limit on answers to one sender, so that two auto-responders
// facing each other do not answer each other for ever.
struct TGuardSettings {
  // Answered messages per sender within Seconds; 0 turns the limit off.
  // Unset: each program has its own default (off in the window, on in the
  // service).
  std::optional<int> Replies;
  std::optional<int> Seconds;
};

// [keywords]: what an operator types into Edit1 / Edit2 in the window; the
// service takes them from here.
struct TKeywordsSettings {
  QString Word1 = QStringLiteral("Edit1");
  QString Word2 = QStringLiteral("Edit2");
};

// [Quillmardb]: the database behind the answers store.
struct TDatabaseSettings {
  QString Driver = QStringLiteral("QSQLITE");  // QSQLITE or QPSQL
  // SQLite: the file (default Quillmardb.sqlite in the working directory);
  // PostgreSQL: the database name.
  QString Database = QStringLiteral("Quillmardb.sqlite");
  QString Host;
  int Port = 0;  // 0: the driver's default
  QString User;
  QString PasswordFile;
  // Extra driver connection options, passed through as given (e.g. QPSQL's
  // "options='-c search_path=bot'").
  QString Options;
  // Longest a statement may take, so a hung or locked database costs one
  // empty answer, not the bot: PostgreSQL's statement_timeout (and, should
  // the server not answer at all, the connection is cut a little later),
  // SQLite's busy timeout. 0 leaves the drivers' own behaviour.
  int StatementTimeoutMs = 2000;
  // Secret: from the keyring, else from PasswordFile; never log or show it.
  QString Password;
};

// [answers]: how an incoming message finds its answer. exact compares the
// whole text as the database does; normalized also tries the text with case,
// ё, blanks and trailing punctuation evened out; smart then tries the
// operator's rules and a full-text search that answers only at MinScore or
// above (0..1).
enum class TMatchMode { Exact, Normalized, Smart };
struct TAnswersSettings {
  TMatchMode Match = TMatchMode::Exact;
  double MinScore = 0.6;
  // smart: the synonyms every business shares, beside the operator's own.
  bool CommonSynonyms = true;
  // An answers index of up to this many questions is held in memory (the
  // fastest); a larger one is read from the database per message, so it
  // starts at once and holds little. 0: always from the database.
  qint64 InMemoryQuestions = 250000;
};

struct TSettings {
  QString FileName;  // the settings file read; empty when none was found
  TRedirectSettings Redirect;
  TAccountSettings Account;
  TClientSettings Client;
  TDatabaseSettings Database;
  TFilesSettings Files;
  TKeywordsSettings Keywords;
  TAnswersSettings Answers;
  TGuardSettings Guard;
  // Problems met while reading (bad values, refused password files), for the
  // error box. They name files and keys, never a secret.
  QStringList Errors;
  // Those of Errors that are a password file refused or unreadable: the
  // service cannot sign in without it, so it does not start.
  QStringList SecretErrors;
  // Sections and keys the file holds that no reader asks for (a typo, most
  // likely): worth a log line and a passing notice, not a box.
  QStringList Warnings;
};

struct TSettingsOptions {
  bool UseKeyring = true;
  // A keyring lookup never holds up start-up longer than this.
  int KeyringTimeoutMs = 2000;
  bool ReadAccountPassword = true;
  bool ReadDatabasePassword = true;
};

// The settings file to read: $MRIMBOT_CONFIG if set, else mrimbot.ini in the
// working directory if it exists, else <user config dir>/mrimbot/mrimbot.ini.
QString FindSettingsFile();

// Reads FileName (a missing file gives the defaults) and the passwords.
TSettings LoadSettingsFromFile(const QString& FileName, const TSettingsOptions& Options = {});

// LoadSettingsFromFile(FindSettingsFile(), Options), or ConfigFile (the
// --config option) when one is given.
TSettings LoadSettings(const TSettingsOptions& Options = {}, const QString& ConfigFile = {});

// Keyring key of the database password: "db:<user>@<host>".
QString DatabaseKeyringKey(const TDatabaseSettings& Database);

}  // namespace mrimbot
