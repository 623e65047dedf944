#include "app/answers_tool/answers_tool.h"

#include <algorithm>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QStringEncoder>

#include "app/answers/database.h"
#include "app/answers_tool/answers_csv.h"
#include "app/answers_tool/answers_tool_match.h"
#include "app/answers_tool/answers_tool_synonyms.h"
#include "app/answers_tool/counted_text.h"
#include "app/answers_tool/misses_report.h"
#include "app/files/text_box_model.h"
#include "app/matching/answer_matcher.h"
#include "app/process/command_line.h"
#include "app/settings/settings.h"

namespace mrimbot {
namespace {

// The command names, the column names and the options stay as they are
// typed in every language.
const char* const Description = QT_TRANSLATE_NOOP(
    "mrimbot-answers",
    "Creates, fills and dumps the answers table otvets (inmess, otvet) of the database\n"
    "named in the settings.\n"
    "\n"
    "Commands:\n"
    "  init               create the table and its index\n"
    "  import FILE.csv    add the file's rows (--replace: instead of the old ones)\n"
    "  export FILE.csv    write every row; FILE \"-\" is standard output\n"
    "%1"
    "%2"
    "%3"
    "\n"
    "CSV: a header line inmess,otvet, RFC 4180 quoting, UTF-8 unless --encoding says\n"
    "otherwise. A spreadsheet's CSV: --delimiter ';' --encoding windows-1251.");

// How the CSV file is written: its delimiter and its encoding.
struct TCsvFormat {
  QChar Delimiter = u',';
  bool Cp1251 = false;
};

const TCountedText ImportedRows{QT_TRANSLATE_N_NOOP("mrimbot-answers", "imported %n row"),
                                QT_TRANSLATE_N_NOOP("mrimbot-answers", "imported %n rows")};
const TCountedText InPlaceOfRows{QT_TRANSLATE_N_NOOP("mrimbot-answers", " in place of %n row"),
                                 QT_TRANSLATE_N_NOOP("mrimbot-answers", " in place of %n rows")};
const TCountedText RowsLeftOut{
    QT_TRANSLATE_N_NOOP("mrimbot-answers", "; %n row without an answer left out"),
    QT_TRANSLATE_N_NOOP("mrimbot-answers", "; %n rows without an answer left out")};
const TCountedText ExportedRows{QT_TRANSLATE_N_NOOP("mrimbot-answers", "exported %n row"),
                                QT_TRANSLATE_N_NOOP("mrimbot-answers", "exported %n rows")};

QString NotInitialised() {
  return QCoreApplication::translate("mrimbot-answers", " (has \"init\" been run?)");
}

// One connection for the run of a command, removed on every exit path.
class TConnection {
 public:
  TConnection() : FName(UniqueConnectionName(QStringLiteral("mrimbot-answers"))) {}
  ~TConnection() {
    if (!FOpen) return;
    // The write-ahead log stays beside the file for readers who cannot
    // make it (see OpenDatabase), but empty: a reader whose -shm file is
    // read-only then reads the file alone, and an import's log does not
    // sit on the disk beside its table.
    if (Db().driverName() == QLatin1String("QSQLITE"))
      QSqlQuery(Db()).exec(QStringLiteral("pragma wal_checkpoint(truncate)"));
    CloseDatabase(FName);
  }
  // A copy would hold the same name and close the connection a second time.
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  bool Open(const TDatabaseSettings& Settings, QString& Error) {
    // Asked before OpenDatabase, which may create the file. QFileInfo gives size 0 for a missing
    // file too, so missing and empty files both count as new.
    const bool NewFile =
        Settings.Driver == QLatin1String("QSQLITE") && QFileInfo(Settings.Database).size() == 0;
    FOpen = OpenDatabase(Settings, FName, TDatabaseAccess::ReadWrite, Error);
    // A file made here is written ahead: the bot's lookups then never wait
    // for an import, nor an import for them. A file that exists keeps its
    // journal, whatever else may rely on it.
    if (FOpen && NewFile) {
      // SQLite records WAL mode in the file itself, so later connections find it set. If the
      // switch fails, Open still succeeds.
      QSqlQuery Q(Db());
      Q.exec(QStringLiteral("pragma journal_mode = wal"));
    }
    return FOpen;
  }
  // The false keeps Qt from opening a closed connection on lookup. Each returned object is a
  // handle to the same connection, so a transaction begun through one covers statements run
  // through another.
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

// Both statements carry "if not exists", so a second init succeeds and keeps the rows.
bool Init(TConnection& C, QString& Error) {
  QSqlQuery Q(C.Db());
  return Exec(Q, QStringLiteral("create table if not exists otvets (inmess TEXT, otvet TEXT)"),
              Error) &&
         Exec(Q, QStringLiteral("create index if not exists otvets_inmess on otvets (inmess)"),
              Error);
}

bool ReadCsv(const QString& Path, const TCsvFormat& Format, std::vector<TAnswerRow>& Rows,
             qsizetype& Unfilled, QString& Error) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) {
    Error = QCoreApplication::translate("mrimbot-answers", "cannot read \"%1\": %2")
                .arg(Path, F.errorString());
    return false;
  }
  const QByteArray Bytes = F.readAll();
  // Every byte is a character in Windows-1251 (0x98 included, as ICU has it).
  QStringDecoder Decoder =
      Format.Cp1251 ? QStringDecoder("windows-1251", QStringDecoder::Flag::Stateless)
                    : QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString Text = Decoder.decode(Bytes);
  if (Decoder.hasError()) {
    const qsizetype Valid = QString::fromUtf8(Bytes).indexOf(QChar::ReplacementCharacter);
    const qsizetype Line = Bytes.left(Valid < 0 ? 0 : Valid).count('\n') + 1;
    Error = QCoreApplication::translate("mrimbot-answers",
                                        "\"%1\" line %2: is not UTF-8 text (a spreadsheet's "
                                        "file? try --encoding windows-1251)")
                .arg(Path)
                .arg(Line);
    return false;
  }
  QString ParseError;
  if (!ParseAnswersCsv(Text, Rows, ParseError, Format.Delimiter, &Unfilled)) {
    Error = QStringLiteral("%1: %2").arg(Path, ParseError);
    return false;
  }
  return true;
}

// The whole file is read and checked before the transaction starts, so with
// Replace the old rows go only when every new one is in.
bool Import(TConnection& C, const QString& Path, const TCsvFormat& Format, bool Replace, int& Count,
            int& Removed, qsizetype& Unfilled, QString& Error) {
  std::vector<TAnswerRow> Rows;
  if (!ReadCsv(Path, Format, Rows, Unfilled, Error)) return false;
  QSqlDatabase Db = C.Db();
  // One transaction: fast, and a failure half-way leaves the table as it was.
  if (!Db.transaction()) {
    Error = Db.lastError().text();
    return false;
  }
  {
    QSqlQuery Q(Db);
    if (Replace) {
      if (!Q.exec(QStringLiteral("delete from otvets"))) {
        Error = Q.lastError().text() + NotInitialised();
        Db.rollback();
        return false;
      }
      Removed = Q.numRowsAffected();
    }
    if (!Q.prepare(QStringLiteral("insert into otvets (inmess, otvet) values (:inmess, :otvet)"))) {
      Error = Q.lastError().text() + NotInitialised();
      Db.rollback();
      return false;
    }
    for (const auto& [Inmess, Otvet] : Rows) {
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
  if (!Db.commit()) {
    Error = Db.lastError().text();
    Db.rollback();
    return false;
  }
  Count = static_cast<int>(Rows.size());
  return true;
}

// Bytes (the text Text in the file's encoding) to the file Path, or to
// standard output for "-".
bool WriteCsv(const QString& Path, const QByteArray& Bytes, const QString& Text, bool Cp1251,
              QTextStream& Out, QString& Error) {
  if (Path == QLatin1String("-")) {
    if (QIODevice* Device = Out.device()) {
      Out.flush();
      if (Device->write(Bytes) != Bytes.size()) {
        Error = QCoreApplication::translate("mrimbot-answers", "cannot write to standard output");
        return false;
      }
    } else {
      Out << (Cp1251 ? QString::fromLatin1(Bytes) : Text);
    }
    return true;
  }
  // Written aside and renamed, so a failed export never leaves half a file.
  QSaveFile F(Path);
  if (!F.open(QIODevice::WriteOnly)) {
    Error = QCoreApplication::translate("mrimbot-answers", "cannot write \"%1\": %2")
                .arg(Path, F.errorString());
    return false;
  }
  F.write(Bytes);
  if (!F.commit()) {
    Error = QCoreApplication::translate("mrimbot-answers", "cannot write \"%1\": %2")
                .arg(Path, F.errorString());
    return false;
  }
  return true;
}

bool Export(TConnection& C, const QString& Path, const TCsvFormat& Format, QTextStream& Out,
            int& Count, QString& Error) {
  std::vector<TAnswerRow> Rows;
  {
    QSqlQuery Q(C.Db());
    Q.setForwardOnly(true);
    if (!Exec(Q, QStringLiteral("select inmess, otvet from otvets"), Error)) return false;
    while (Q.next()) Rows.emplace_back(Q.value(0).toString(), Q.value(1).toString());
    if (Q.lastError().isValid()) {
      Error = Q.lastError().text();
      return false;
    }
  }
  const QString Text = FormatAnswersCsv(Rows, Format.Delimiter);
  QByteArray Bytes;
  if (Format.Cp1251) {
    QStringEncoder Encoder("windows-1251", QStringEncoder::Flag::Stateless);
    Bytes = Encoder.encode(Text);
    if (Encoder.hasError()) {
      // Never a silent "?" in place of an answer's character.
      const auto Bad = std::find_if(Rows.begin(), Rows.end(), [](const TAnswerRow& Row) {
        QStringEncoder E("windows-1251", QStringEncoder::Flag::Stateless);
        (void)QByteArray(E.encode(Row.first + Row.second));
        return E.hasError();
      });
      Error =
          QCoreApplication::translate(
              "mrimbot-answers", "row %1 holds a character Windows-1251 lacks; export it as UTF-8")
              .arg(Bad - Rows.begin() + 1);
      return false;
    }
  } else {
    Bytes = Text.toUtf8();
  }
  Count = static_cast<int>(Rows.size());
  return WriteCsv(Path, Bytes, Text, Format.Cp1251, Out, Error);
}

bool Misses(const QString& LogPath, const TSettings& Settings, const TCsvFormat& Format,
            QTextStream& Out, QTextStream& Err, QString& Error) {
  QFile F(LogPath);
  if (!F.open(QIODevice::ReadOnly)) {
    Error = QCoreApplication::translate("mrimbot-answers", "cannot read \"%1\": %2")
                .arg(LogPath, F.errorString());
    return false;
  }
  // Read as the bot reads it at start: up to a NUL, every line break CR LF.
  TTextBoxModel Log;
  const QByteArray Bytes = F.readAll();
  Log.LoadFromFileBytes(
      std::string_view(Bytes.constData(), static_cast<std::size_t>(Bytes.size())));
  const std::vector<std::string> Texts = RequestLogTexts(Log.Text());
  TAnswerMatcher Matcher(Settings.Database, Settings.Answers);
  if (!Matcher.Open(Error)) return false;
  std::vector<TMissedQuestion> Found;
  if (!FindMisses(Texts, Matcher, Found, Error)) return false;
  const QString Text = FormatMissesCsv(Found, Format.Delimiter);
  QByteArray Csv;
  if (Format.Cp1251) {
    // A message came in Windows-1251: each of its characters has a byte.
    QStringEncoder Encoder("windows-1251", QStringEncoder::Flag::Stateless);
    Csv = Encoder.encode(Text);
  } else {
    Csv = Text.toUtf8();
  }
  qint64 Messages = 0;
  for (const TMissedQuestion& M : Found) Messages += M.Count;
  Err << QCoreApplication::translate(
             "mrimbot-answers",
             "misses: %1 of %2 logged messages got no answer, %3 different questions")
             .arg(Messages)
             .arg(Texts.size())
             .arg(Found.size())
      << "\n";
  return WriteCsv(QStringLiteral("-"), Csv, Text, Format.Cp1251, Out, Error);
}

}  // namespace

int RunAnswersTool(const QStringList& Args, QTextStream& Out, QTextStream& Err) {
  QCommandLineParser Parser;
  const QCommandLineOption Config = ConfigOption();
  const QCommandLineOption Database(QStringLiteral("database"),
                                    QCoreApplication::translate("mrimbot-answers",
                                                                "Use this SQLite file instead of "
                                                                "the settings' database."),
                                    QStringLiteral("PATH"));
  const QCommandLineOption Replace(QStringLiteral("replace"),
                                   QCoreApplication::translate("mrimbot-answers",
                                                               "import: the file's rows replace "
                                                               "every old row (in one "
                                                               "transaction)."));
  const QCommandLineOption Delimiter(QStringLiteral("delimiter"),
                                     QCoreApplication::translate("mrimbot-answers",
                                                                 "The CSV field delimiter: one "
                                                                 "character, or \\t for a tab "
                                                                 "(default ,)."),
                                     QStringLiteral("CHAR"), QStringLiteral(","));
  const QCommandLineOption Encoding(QStringLiteral("encoding"),
                                    QCoreApplication::translate("mrimbot-answers",
                                                                "The CSV file's encoding: utf-8 "
                                                                "(default) or windows-1251."),
                                    QStringLiteral("NAME"), QStringLiteral("utf-8"));
  Parser.addOptions({Config, Database, Replace, Delimiter, Encoding});
  Parser.addPositionalArgument(QStringLiteral("command"),
                               QCoreApplication::translate("mrimbot-answers",
                                                           "init, import, export, reindex, "
                                                           "rules, synonyms, explain or misses"));
  Parser.addPositionalArgument(QStringLiteral("arguments"),
                               QCoreApplication::translate("mrimbot-answers",
                                                           "the CSV file, or the command's "
                                                           "arguments"),
                               QStringLiteral("[ARGUMENTS...]"));
  const TCommandLine Line{
      QStringLiteral("mrimbot-answers"),
      QCoreApplication::translate("mrimbot-answers", Description)
          .arg(MatcherCommandsHelp(), SynonymCommandsHelp(), MissesCommandHelp()),
      1, -1};
  if (const auto Code = ParseCommandLine(Parser, Line, QStringList{Line.Program} + Args, Out, Err))
    return *Code;
  const QStringList Rest = Parser.positionalArguments();
  const auto Usage = [&](const QString& Text) { return UsageError(Err, Line.Program, Text); };
  const QString Command = Rest.value(0);
  const bool NeedsFile = Command == QLatin1String("import") || Command == QLatin1String("export") ||
                         Command == QLatin1String("misses");
  const bool Synonyms = Command == QLatin1String("synonyms");
  const bool Matcher = IsMatcherCommandName(Command) || Synonyms;
  if (!NeedsFile && !Matcher && Command != QLatin1String("init"))
    return Usage(
        QCoreApplication::translate("mrimbot-answers", "unknown command \"%1\"").arg(Command));
  if (Matcher && !(Synonyms ? IsSynonymsCommand(Rest) : IsMatcherCommand(Rest)))
    return Usage(
        QCoreApplication::translate("mrimbot-answers", "wrong arguments for %1").arg(Command));
  if (!Matcher && NeedsFile != (Rest.size() == 2))
    return Usage(
        NeedsFile ? QCoreApplication::translate("mrimbot-answers", "%1 needs a file").arg(Command)
                  : QCoreApplication::translate("mrimbot-answers", "init takes no file"));
  TCsvFormat Format;
  QString DelimiterText = Parser.value(Delimiter);
  if (DelimiterText == QLatin1String("\\t") || DelimiterText == QLatin1String("tab"))
    DelimiterText = QStringLiteral("\t");
  if (DelimiterText.size() != 1 || DelimiterText == QLatin1String("\"") ||
      DelimiterText == QLatin1String("\r") || DelimiterText == QLatin1String("\n"))
    return Usage(QCoreApplication::translate("mrimbot-answers",
                                             "--delimiter is one character other than a quote "
                                             "or a line break, not \"%1\"")
                     .arg(Parser.value(Delimiter)));
  Format.Delimiter = DelimiterText[0];
  const QString EncodingName = Parser.value(Encoding).toLower();
  if (EncodingName == QLatin1String("windows-1251") || EncodingName == QLatin1String("cp1251"))
    Format.Cp1251 = true;
  else if (EncodingName != QLatin1String("utf-8") && EncodingName != QLatin1String("utf8"))
    return Usage(QCoreApplication::translate("mrimbot-answers",
                                             "--encoding is utf-8 or windows-1251, not \"%1\"")
                     .arg(Parser.value(Encoding)));
  if (Parser.isSet(Replace) && Command != QLatin1String("import"))
    return Usage(QCoreApplication::translate("mrimbot-answers", "--replace goes with import"));
  const QString ConfigFile = Parser.value(Config);
  const QString DatabasePath = Parser.value(Database);

  TSettingsOptions Options;
  Options.ReadAccountPassword = false;
  TSettings Settings;
  if (!ConfigFile.isEmpty()) {
    if (!QFile::exists(ConfigFile)) {
      Err << "mrimbot-answers: "
          << QCoreApplication::translate("mrimbot-answers", "settings file \"%1\" not found")
                 .arg(ConfigFile)
          << "\n";
      return 1;
    }
    Settings = LoadSettingsFromFile(ConfigFile, Options);
  } else {
    Settings = LoadSettings(Options);
  }
  if (!DatabasePath.isEmpty()) {
    Settings.Database.Driver = QStringLiteral("QSQLITE");
    Settings.Database.Database = DatabasePath;
    Settings.Database.Options.clear();
  }
  for (const QString& E : Settings.Errors + Settings.Warnings)
    Err << "mrimbot-answers: " << E << "\n";

  TConnection Connection;
  QString Error;
  int Count = 0;
  bool Ok = Connection.Open(Settings.Database, Error);
  if (Ok && Synonyms) {
    return RunSynonymsCommand(Rest, Connection.Db(), Out, Err);
  } else if (Ok && Matcher) {
    return RunMatcherCommand(Rest, Connection.Db(), Settings, Out, Err);
  } else if (Ok && Command == QLatin1String("misses")) {
    Ok = Misses(Rest[1], Settings, Format, Out, Err, Error);
  } else if (Ok && Command == QLatin1String("init")) {
    Ok = Init(Connection, Error);
    if (Ok)
      Out << QCoreApplication::translate("mrimbot-answers", "otvets is ready in %1")
                 .arg(Settings.Database.Database)
          << "\n";
    if (Ok) Ok = KeepAnswerIndex(Connection.Db(), Settings, Out, Error);
  } else if (Ok && Command == QLatin1String("import")) {
    int Removed = 0;
    qsizetype Unfilled = 0;
    Ok =
        Import(Connection, Rest[1], Format, Parser.isSet(Replace), Count, Removed, Unfilled, Error);
    if (Ok) Out << CountedText(ImportedRows, Count);
    if (Ok && Parser.isSet(Replace)) Out << CountedText(InPlaceOfRows, Removed);
    if (Ok && Unfilled > 0) Out << CountedText(RowsLeftOut, Unfilled);
    if (Ok) Out << "\n";
    if (Ok) Ok = KeepAnswerIndex(Connection.Db(), Settings, Out, Error);
  } else if (Ok) {
    Ok = Export(Connection, Rest[1], Format, Out, Count, Error);
    // With "-" the rows are the output; the count goes with the messages.
    if (Ok) (Rest[1] == QLatin1String("-") ? Err : Out) << CountedText(ExportedRows, Count) << "\n";
  }
  if (!Ok) {
    Err << "mrimbot-answers: " << Command << ": " << Error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace mrimbot
