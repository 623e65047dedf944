/*
 * Command-line handling that programs share: version text, argument decoding, the config option
 * and the parse itself. ParseCommandLine returns nothing when the program should go on, otherwise
 * its exit code: 0 after help or version on Out, 2 after UsageError has written to Err. Callers
 * add their own options to Parser beforehand, because parsing happens inside, and can read the
 * values from it afterwards.
 */
#include "app/process/command_line.h"

#include <QCoreApplication>

#include "app/process/program_version.h"

namespace mrimbot {

// Number 1.2 with commit abc gives "1.2 (git abc)".
QString ProgramVersion() {
  const QString Number = QString::fromLatin1(ProgramVersionNumber);
  const QString Commit = QString::fromLatin1(ProgramCommit);
  return Commit.isEmpty() ? Number : QStringLiteral("%1 (git %2)").arg(Number, Commit);
}

QStringList ArgumentList(int argc, char** argv) {
  QStringList Args;
  for (int I = 0; I < argc; ++I) Args << QString::fromLocal8Bit(argv[I]);
  return Args;
}

QCommandLineOption ConfigOption() {
  return {QStringLiteral("config"),
          QCoreApplication::translate(
              "command line",
              "Read the settings from FILE (instead of $MRIMBOT_CONFIG, ./mrimbot.ini "
              "or ~/.config/mrimbot/mrimbot.ini)."),
          QStringLiteral("FILE")};
}

namespace {

// Qt names the program by its path, or not at all before the application
// object exists; the usage line names it as the operator types it.
// The first line is "Usage: PATH [options]" in the operator's language.
QString HelpText(const QCommandLineParser& Parser, const QString& Program) {
  QString Text = Parser.helpText();
  const qsizetype LineEnd = Text.indexOf(u'\n');
  const qsizetype Start = Text.indexOf(QLatin1String(": "));
  const qsizetype End = Text.indexOf(u' ', Start + 2);
  // For "Usage: /bin/x [options]" Start is 5 and End 13, so the six characters from 7 are
  // replaced. The text stays as it is when the pattern is not within the first line.
  if (Start > 0 && End > 0 && (LineEnd < 0 || End <= LineEnd))
    Text.replace(Start + 2, End - Start - 2, Program);
  return Text;
}

}  // namespace

int UsageError(QTextStream& Err, const QString& Program, const QString& Error) {
  // The reason stays on screen: the help is one command away.
  QString Reason = Error.trimmed();
  // The sentence goes on with "; see", so a final full stop would stand in its middle.
  if (Reason.endsWith(u'.')) Reason.chop(1);
  // Both values go into one arg call, so a "%1" inside the reason is not itself replaced.
  Err << QCoreApplication::translate("command line", "%1: %2; see '%1 --help'").arg(Program, Reason)
      << "\n";
  Err.flush();
  return 2;
}

std::optional<int> ParseCommandLine(QCommandLineParser& Parser, const TCommandLine& Line,
                                    const QStringList& Args, QTextStream& Out, QTextStream& Err) {
  Parser.setApplicationDescription(Line.Description);
  const QCommandLineOption Help = Parser.addHelpOption();
  const QCommandLineOption Version(
      QStringLiteral("version"),
      QCoreApplication::translate("command line", "Show the version and exit."));
  Parser.addOption(Version);
  if (Line.GuiOptions) {
    // Qt's own single-dash options, as QApplication reads them.
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Declared so that parse accepts them. Without the mode set above, -style would be read as
    // five one-letter options.
    for (const char* Name : {"platform", "display", "style"}) {
      QCommandLineOption Option(QString::fromLatin1(Name), QString(), QStringLiteral("value"));
      Option.setFlags(QCommandLineOption::HiddenFromHelp);
      Parser.addOption(Option);
    }
  }
  const auto Usage = [&](const QString& Error) { return UsageError(Err, Line.Program, Error); };
  // parse only reports a failure, whereas process would print and exit by itself.
  if (!Parser.parse(Args)) return Usage(Parser.errorText());
  // Checked before the argument count, so that --help works without the required arguments.
  if (Parser.isSet(Help) || Parser.isSet(QStringLiteral("help-all"))) {
    Out << HelpText(Parser, Line.Program);
    Out.flush();
    return 0;
  }
  if (Parser.isSet(Version)) {
    Out << Line.Program << " " << ProgramVersion() << "\n";
    Out.flush();
    return 0;
  }
  const qsizetype Count = Parser.positionalArguments().size();
  if (Count < Line.MinArguments)
    return Usage(Line.MinArguments == 1
                     ? QCoreApplication::translate("command line", "an argument is missing")
                     : QCoreApplication::translate("command line", "arguments are missing"));
  // A negative maximum means no limit. With a maximum of 2 and arguments a b c, value(2) names c,
  // the first one too many.
  if (Line.MaxArguments >= 0 && Count > Line.MaxArguments)
    return Usage(QCoreApplication::translate("command line", "unexpected argument \"%1\"")
                     .arg(Parser.positionalArguments().value(Line.MaxArguments)));
  return std::nullopt;
}

}  // namespace mrimbot
