/*
 * Turns a level, a text and optional fields into one log event and picks where it goes. LogLine,
 * LogLineCp1251 and Qt's messages through OnQtMessage all end up in LogEvent, which tries the
 * journal when standard error is the journal stream and otherwise, or when that send fails, writes
 * a prefixed line to standard error. Both ways fold line breaks through Folded. The only state
 * kept here is the cached answer of ToJournal.
 */
#include "app/headless/service_log.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <QLoggingCategory>

#include <cstdio>
#include <string>

#include "app/files/cp1251.h"

namespace mrimbot {

namespace {

// Qt's fatal messages share Error with the critical ones, since TLogLevel has nothing more severe.
TLogLevel LevelOf(QtMsgType Type) {
  switch (Type) {
    case QtDebugMsg:
      return TLogLevel::Debug;
    case QtInfoMsg:
      return TLogLevel::Info;
    case QtWarningMsg:
      return TLogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
      break;
  }
  return TLogLevel::Error;
}

void OnQtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  const QString Category = QString::fromLatin1(Context.category ? Context.category : "default");
  if (Category == QLatin1String("default"))
    LogLine(LevelOf(Type), Text);
  else
    LogEvent(LevelOf(Type), Category + QStringLiteral(": ") + Text, {{"QT_CATEGORY", Category}});
}

QString Folded(const QString& Text) {
  QString Result = Text;
  // CR LF is replaced before its halves; otherwise one such break would give two separators.
  Result.replace(QLatin1String("\r\n"), QLatin1String(" | "));
  Result.replace(u'\r', QLatin1String(" | "));
  Result.replace(u'\n', QLatin1String(" | "));
  return Result;
}

bool ToJournal() {
  // Decided once: the stream does not change while the service runs.
  static const bool Journal = StderrIsJournalStream(qgetenv("JOURNAL_STREAM"));
  return Journal;
}

bool SendToJournal(TLogLevel Level, const QString& Text, const TLogFields& Fields) {
  std::vector<QByteArray> Items;
  Items.reserve(Fields.size() + 3);
  Items.push_back("MESSAGE=" + Folded(Text).toUtf8());
  Items.push_back("PRIORITY=" + QByteArray::number(static_cast<int>(Level)));
  Items.push_back("SYSLOG_IDENTIFIER=mrimbot-service");
  // A field's value may hold any byte, line breaks included.
  for (const auto& [Name, Value] : Fields) Items.push_back(Name + ('=' + Value.toUtf8()));
  // The vector only points into the buffers of Items, so Items must stay unchanged until the send
  // returns.
  std::vector<iovec> Vector;
  Vector.reserve(Items.size());
  for (QByteArray& Item : Items)
    Vector.push_back({Item.data(), static_cast<std::size_t>(Item.size())});
  return sd_journal_sendv(Vector.data(), static_cast<int>(Vector.size())) >= 0;
}

void WriteStderr(TLogLevel Level, const QString& Text) {
  const std::string Line = FormatLogLine(Level, Text);
  // One write per line, so lines of different threads never interleave.
  std::fwrite(Line.data(), 1, Line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool StderrIsJournalStream(const QByteArray& JournalStream) {
  // A variable that is unset or has no colon does not give two parts and so counts as no journal.
  const QList<QByteArray> Parts = JournalStream.split(':');
  if (Parts.size() != 2) return false;
  bool DeviceOk = false;
  bool InodeOk = false;
  const qulonglong Device = Parts[0].toULongLong(&DeviceOk);
  const qulonglong Inode = Parts[1].toULongLong(&InodeOk);
  struct stat St {};
  if (!DeviceOk || !InodeOk || ::fstat(STDERR_FILENO, &St) != 0) return false;
  // Both must match: an inode number is unique only within its device, and a process whose
  // standard error was redirected may still inherit the variable.
  return St.st_dev == Device && St.st_ino == Inode;
}

void LogEvent(TLogLevel Level, const QString& Text, const TLogFields& Fields) {
  // A journal that does not take the entry still gets it through stderr.
  if (ToJournal() && SendToJournal(Level, Text, Fields)) return;
  WriteStderr(Level, Text);
}

// A Warning of "a", LF, "b" comes out as "<4>a | b" and LF; the digit is the enum's own value,
// which is the syslog priority.
std::string FormatLogLine(TLogLevel Level, const QString& Text) {
  const QByteArray Utf8 = Folded(Text).toUtf8();
  std::string Line;
  Line.reserve(static_cast<size_t>(Utf8.size()) + 5);
  Line += '<';
  Line += static_cast<char>('0' + static_cast<int>(Level) % 10);
  Line += '>';
  Line.append(Utf8.constData(), static_cast<size_t>(Utf8.size()));
  Line += '\n';
  return Line;
}

void LogLine(TLogLevel Level, const QString& Text) {
  LogEvent(Level, Text, {});
}

void LogLineCp1251(TLogLevel Level, std::string_view Text) {
  LogLine(Level, FromCp1251(Text));
}

void InstallServiceMessageHandler() {
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
  qInstallMessageHandler(&OnQtMessage);
}

}  // namespace mrimbot
