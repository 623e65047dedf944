#include "app/headless/service_log.h"

#include <QLoggingCategory>

#include <cstdio>
#include <string>

#include "app/files/cp1251.h"

namespace mrimbot {

namespace {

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
  LogLine(LevelOf(Type),
          Category == QLatin1String("default") ? Text : Category + QStringLiteral(": ") + Text);
}

}  // namespace

std::string FormatLogLine(TLogLevel Level, const QString& Text) {
  QString Folded = Text;
  Folded.replace(QLatin1String("\r\n"), QLatin1String(" | "));
  Folded.replace(u'\r', QLatin1String(" | "));
  Folded.replace(u'\n', QLatin1String(" | "));
  const QByteArray Utf8 = Folded.toUtf8();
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
  const std::string Line = FormatLogLine(Level, Text);
  // One write per line, so lines of different threads never interleave.
  std::fwrite(Line.data(), 1, Line.size(), stderr);
  std::fflush(stderr);
}

void LogLineCp1251(TLogLevel Level, std::string_view Text) {
  LogLine(Level, FromCp1251(Text));
}

void InstallServiceMessageHandler() {
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
  qInstallMessageHandler(&OnQtMessage);
}

}  // namespace mrimbot
