#pragma once

// One way for every program to read its command line: --help and --version
// on standard output with status 0, a wrong option or argument on standard
// error as one line with status 2.

#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace mrimbot {

struct TCommandLine {
  QString Program;      // "mrimbot-service"
  QString Description;  // the first lines of --help
  // Positional arguments: at least MinArguments and at most MaxArguments
  // (-1: no limit); their names are declared on the parser by the caller.
  int MinArguments = 0;
  int MaxArguments = 0;
  // Qt's own GUI options (-platform, -display, -style), taken and ignored
  // here so that QApplication sees them.
  bool GuiOptions = false;
};

// Adds --help and --version to Parser (which already holds the program's
// own options) and parses Args (with the program name first). Returns the
// exit status when the program should end now (help, version: 0; an error:
// 2), nothing when it should go on.
std::optional<int> ParseCommandLine(QCommandLineParser& Parser, const TCommandLine& Line,
                                    const QStringList& Args, QTextStream& Out, QTextStream& Err);

// argv as the parser takes it, before any application object exists.
QStringList ArgumentList(int argc, char** argv);

// Writes the one line a wrong command line gets, "<Program>: <Error>; see
// '<Program> --help'", and returns 2, the status for it.
int UsageError(QTextStream& Err, const QString& Program, const QString& Error);

// The option every bot program has: the settings file.
QCommandLineOption ConfigOption();

}  // namespace mrimbot
