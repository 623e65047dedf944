#pragma once

// The service's log. Under systemd (standard error is the journal stream
// it set up) each event is a journal entry with its priority and fields of
// its own; otherwise one line per event on standard error, with a syslog
// level prefix ("<3>" error ... "<7>" debug). Texts are written as UTF-8;
// line breaks inside an event are folded so that an event stays one line.

#include <QString>

#include <string_view>
#include <utility>
#include <vector>

namespace mrimbot {

enum class TLogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// "<level>" + Text with its line breaks folded to " | " + LF.
std::string FormatLogLine(TLogLevel Level, const QString& Text);

void LogLine(TLogLevel Level, const QString& Text);

// Journal fields of an event beside its text: upper-case names
// ("MRIMBOT_SENDER"), values of any text.
using TLogFields = std::vector<std::pair<const char*, QString>>;
// Text, with Fields as journal fields when logging to the journal (on
// standard error they are left out: the text says it all).
void LogEvent(TLogLevel Level, const QString& Text, const TLogFields& Fields);

// Whether JournalStream (the JOURNAL_STREAM variable, "device:inode") names
// the file open as standard error.
bool StderrIsJournalStream(const QByteArray& JournalStream);
// Text given as Windows-1251 bytes.
void LogLineCp1251(TLogLevel Level, std::string_view Text);

// Routes Qt's own logging (the layers' categories) through LogLine, with the
// category as a prefix. Debug output stays off unless QT_LOGGING_RULES says
// otherwise.
void InstallServiceMessageHandler();

}  // namespace mrimbot
