/*
 * Runs one command against the answers table and turns the outcome into an exit code.
 * RunAnswersTool sorts the arguments, loads the settings, opens a single TConnection and hands it
 * to Init, Import or Export. These helpers return false with the reason in Error, which is printed
 * in one place at the end. Import parses its file fully before touching the table, and Export
 * reads the table fully before touching its file.
 */
#include "app/answers/answers_tool.h"

#include <QFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include "app/answers/answers_csv.h"
#include "app/answers/database.h"
#include "app/settings/settings.h"

namespace mrimbot {
namespace {

const char* const Usage =
    "usage: mrimbot-answers [--config FILE] [--database PATH] init\n"
    "       mrimbot-answers [--config FILE] [--database PATH] import FILE.csv\n"
    "       mrimbot-answers [--config FILE] [--database PATH] export FILE.csv\n";

// One connection for the run of a command, removed on every exit path.
class TConnection {
 public:
  TConnection() : FName(UniqueConnectionName(QStringLiteral("mrimbot-answers"))) {}
  ~TConnection() {
    // OpenDatabase removes the connection itself when it fails, so only an opened one is closed
    // here. Queries and Db() handles must be gone by then; the helpers keep theirs in local scope.
    if (FOpen) CloseDatabase(FName);
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  bool Open(const TDatabaseSettings& Settings, QString& Error) {
    FOpen = OpenDatabase(Settings, FName, TDatabaseAccess::ReadWrite, Error);
    return FOpen;
  }
  // With false the connection is handed back as it is, with no attempt to reopen it.
  QSqlDatabase Db() const { return QSqlDatabase::database(FName, false); }

 private:
  QString FName;
  bool FOpen = false;
};

bool Exec(QSqlQuery& Q, const QString& Sql, QString& Error) {
  if (Q.exec(Sql)) return true;
  Error = Q.lastError().text();
  return false;
}

// Both statements do nothing when their object exists, so running init again keeps the rows. The
// index comes second because it needs the table.
bool Init(TConnection& C, QString& Error) {
  QSqlQuery Q(C.Db());
  return Exec(Q, QStringLiteral("create table if not exists otvets (inmess TEXT, otvet TEXT)"),
              Error) &&
         Exec(Q, QStringLiteral("create index if not exists otvets_inmess on otvets (inmess)"),
              Error);
}

bool ReadCsv(const QString& Path, std::vector<TAnswerRow>& Rows, QString& Error) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) {
    Error = QStringLiteral("cannot read \"%1\": %2").arg(Path, F.errorString());
    return false;
  }
  const QByteArray Bytes = F.readAll();
  // Stateless makes a sequence cut off at the end of the file an error instead of bytes held back
  // for a next call.
  QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString Text = Decoder.decode(Bytes);
  if (Decoder.hasError()) {
    Error = QStringLiteral("\"%1\" is not UTF-8 text").arg(Path);
    return false;
  }
  QString ParseError;
  if (!ParseAnswersCsv(Text, Rows, ParseError)) {
    Error = QStringLiteral("%1: %2").arg(Path, ParseError);
    return false;
  }
  return true;
}

// Adds to the rows already there: nothing is deleted, and the table Init makes has no unique key,
// so importing a file twice stores its rows twice.
bool Import(TConnection& C, const QString& Path, int& Count, QString& Error) {
  std::vector<TAnswerRow> Rows;
  if (!ReadCsv(Path, Rows, Error)) return false;
  QSqlDatabase Db = C.Db();
  // One transaction: fast, and a failure half-way leaves the table as it was.
  if (!Db.transaction()) {
    Error = Db.lastError().text();
    return false;
  }
  {
    QSqlQuery Q(Db);
    if (!Q.prepare(QStringLiteral("insert into otvets (inmess, otvet) values (:inmess, :otvet)"))) {
      // Preparing already fails if otvets is missing, as in an SQLite file that opening has just
      // created, hence the hint.
      Error = Q.lastError().text() + QStringLiteral(" (has \"init\" been run?)");
      Db.rollback();
      return false;
    }
    for (const auto& [Inmess, Otvet] : Rows) {
      // Qt binds a null QString as SQL NULL; the literal keeps NULL out of both columns.
      Q.bindValue(QStringLiteral(":inmess"), Inmess.isNull() ? QStringLiteral("") : Inmess);
      Q.bindValue(QStringLiteral(":otvet"), Otvet.isNull() ? QStringLiteral("") : Otvet);
      if (!Q.exec()) {
        Error = Q.lastError().text();
        Q.finish();
        Db.rollback();
        return false;
      }
    }
  }
  // Q is gone by now, so its statement is closed before the commit. A failed commit can leave the
  // transaction open, hence the rollback, after the error text is read.
  if (!Db.commit()) {
    Error = Db.lastError().text();
    Db.rollback();
    return false;
  }
  Count = static_cast<int>(Rows.size());
  return true;
}

bool Export(TConnection& C, const QString& Path, int& Count, QString& Error) {
  std::vector<TAnswerRow> Rows;
  {
    QSqlQuery Q(C.Db());
    Q.setForwardOnly(true);
    if (!Exec(Q, QStringLiteral("select inmess, otvet from otvets"), Error)) return false;
    while (Q.next()) Rows.emplace_back(Q.value(0).toString(), Q.value(1).toString());
    // next() returns false both at the end and on an error; without this check a broken read would
    // export a short file as a success.
    if (Q.lastError().isValid()) {
      Error = Q.lastError().text();
      return false;
    }
  }
  // Written aside and renamed, so a failed export never leaves half a file.
  QSaveFile F(Path);
  if (!F.open(QIODevice::WriteOnly)) {
    Error = QStringLiteral("cannot write \"%1\": %2").arg(Path, F.errorString());
    return false;
  }
  // A failed write needs no check of its own: QSaveFile remembers it and commit() then fails.
  F.write(FormatAnswersCsv(Rows).toUtf8());
  if (!F.commit()) {
    Error = QStringLiteral("cannot write \"%1\": %2").arg(Path, F.errorString());
    return false;
  }
  Count = static_cast<int>(Rows.size());
  return true;
}

}  // namespace

int RunAnswersTool(const QStringList& Args, QTextStream& Out, QTextStream& Err) {
  QString ConfigFile;
  QString DatabasePath;
  QStringList Rest;
  for (qsizetype I = 0; I < Args.size(); ++I) {
    const QString& A = Args[I];
    // An option given last has no value and falls through to the unknown-option branch. Otherwise
    // the next argument is the value whatever it looks like, and a repeated option keeps the last
    // one.
    if ((A == QLatin1String("--config") || A == QLatin1String("--database")) &&
        I + 1 < Args.size()) {
      (A == QLatin1String("--config") ? ConfigFile : DatabasePath) = Args[++I];
    } else if (A == QLatin1String("--help") || A == QLatin1String("-h")) {
      Out << Usage;
      return 0;
    } else if (A.startsWith(QLatin1String("--"))) {
      Err << "mrimbot-answers: unknown option " << A << "\n" << Usage;
      return 2;
    } else {
      Rest << A;
    }
  }
  const QString Command = Rest.value(0);
  const bool NeedsFile = Command == QLatin1String("import") || Command == QLatin1String("export");
  if (!(Command == QLatin1String("init") && Rest.size() == 1) && !(NeedsFile && Rest.size() == 2)) {
    Err << Usage;
    return 2;
  }

  TSettingsOptions Options;
  Options.ReadAccountPassword = false;
  TSettings Settings;
  if (!ConfigFile.isEmpty()) {
    if (!QFile::exists(ConfigFile)) {
      Err << "mrimbot-answers: settings file \"" << ConfigFile << "\" not found\n";
      return 1;
    }
    Settings = LoadSettingsFromFile(ConfigFile, Options);
  } else {
    Settings = LoadSettings(Options);
  }
  // The path means an SQLite file whatever driver the settings name; their options may be meant
  // for that other driver, so they are dropped.
  if (!DatabasePath.isEmpty()) {
    Settings.Database.Driver = QStringLiteral("QSQLITE");
    Settings.Database.Database = DatabasePath;
    Settings.Database.Options.clear();
  }
  for (const QString& E : Settings.Errors) Err << "mrimbot-answers: " << E << "\n";

  TConnection Connection;
  QString Error;
  int Count = 0;
  bool Ok = Connection.Open(Settings.Database, Error);
  if (Ok && Command == QLatin1String("init")) {
    Ok = Init(Connection, Error);
    if (Ok) Out << "otvets is ready in " << Settings.Database.Database << "\n";
  } else if (Ok && Command == QLatin1String("import")) {
    Ok = Import(Connection, Rest[1], Count, Error);
    if (Ok) Out << "imported " << Count << " rows\n";
  } else if (Ok) {
    Ok = Export(Connection, Rest[1], Count, Error);
    if (Ok) Out << "exported " << Count << " rows\n";
  }
  if (!Ok) {
    Err << "mrimbot-answers: " << Command << ": " << Error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace mrimbot
