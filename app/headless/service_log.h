#pragma once

// The service's log: one line per event on standard error, each with a
// syslog level prefix ("<3>" error ... "<7>" debug) that journald turns into
// the entry's priority. Texts are written as UTF-8; line breaks inside an
// event are folded so that an event stays one line.

#include <QString>

#include <string_view>

namespace mrimbot {

enum class TLogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// "<level>" + Text with its line breaks folded to " | " + LF.
std::string FormatLogLine(TLogLevel Level, const QString& Text);

void LogLine(TLogLevel Level, const QString& Text);
// Text given as Windows-1251 bytes.
void LogLineCp1251(TLogLevel Level, std::string_view Text);

// Routes Qt's own logging (the layers' categories) through LogLine, with the
// category as a prefix. Debug output stays off unless QT_LOGGING_RULES says
// otherwise.
void InstallServiceMessageHandler();

}  // namespace mrimbot
