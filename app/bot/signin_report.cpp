/*
 * Turns the ways a sign-in fails or ends into a key, a status bar text and a log line. The
 * builders decode their Windows-1251 input, clean it for display and pass a key and a translated
 * sentence to Make, which encodes both. For failed connections, ReasonOf and ReasonOfText first
 * supply the cause as a key and wording. TSignIn::Report drops a report whose key it already
 * holds, so what goes into a key decides what counts as the same trouble.
 */
#include "app/bot/signin_report.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QString>

#include <cstring>

#include "app/files/cp1251.h"
#include "app/settings/shown_value.h"

namespace mrimbot {

namespace {

// Why a connection failed: Key stays the same in every language.
struct TReason {
  QString Key;
  QString Text;
};

// Errno matters only for Other and None, which leave the switch; callers with a named failure pass
// 0.
TReason ReasonOf(TTcpFailure Failure, int Errno) {
  switch (Failure) {
    case TTcpFailure::NoHost:
      return {QStringLiteral("no host"),
              QCoreApplication::translate("SignIn", "no host set ([redirect] host)")};
    case TTcpFailure::BadPort:
      return {QStringLiteral("bad port"),
              QCoreApplication::translate("SignIn", "not a port number")};
    case TTcpFailure::NotResolved:
      return {QStringLiteral("not resolved"),
              QCoreApplication::translate("SignIn", "name not resolved")};
    case TTcpFailure::Refused:
      return {QStringLiteral("refused"),
              QCoreApplication::translate("SignIn", "connection refused")};
    case TTcpFailure::TimedOut:
      return {QStringLiteral("timed out"), QCoreApplication::translate("SignIn", "timed out")};
    case TTcpFailure::Closed:
      return {QStringLiteral("closed"),
              QCoreApplication::translate("SignIn", "closed the connection without an answer")};
    case TTcpFailure::Cancelled:
      return {QStringLiteral("cancelled"), QCoreApplication::translate("SignIn", "cancelled")};
    case TTcpFailure::Other:
    case TTcpFailure::None:
      break;
  }
  // strerror answers in the C locale's encoding, and its buffer may be reused by a later call, so
  // the text is copied into a QString at once.
  const QString System = QString::fromLocal8Bit(std::strerror(Errno));
  return {System, System};
}

// The component's reason for a failed connection, in the operator's
// language where it is one of the kinds the operator can act on.
TReason ReasonOfText(const std::string& Why) {
  const QString Text = QString::fromLocal8Bit(Why.data(), static_cast<qsizetype>(Why.size()));
  if (Text.isEmpty())
    return {QStringLiteral("unreachable"),
            QCoreApplication::translate("SignIn", "connection refused or unreachable")};
  // Matched by substring, so "Connection refused" gets the same key and translation as a refused
  // redirect query. Wording that matches nothing here serves unchanged as both key and text.
  if (Text.contains(QLatin1String("refused"), Qt::CaseInsensitive))
    return ReasonOf(TTcpFailure::Refused, 0);
  if (Text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
    return ReasonOf(TTcpFailure::TimedOut, 0);
  if (Text.contains(QLatin1String("not resolved"), Qt::CaseInsensitive))
    return ReasonOf(TTcpFailure::NotResolved, 0);
  return {Text, Text};
}

TSignInReport Make(const QString& Key, const QString& Text) {
  // A character outside Windows-1251 becomes "?" in the status bar text but survives in the UTF-8
  // log line.
  return {Key.toStdString(), ToCp1251(Text), Text.toUtf8().toStdString()};
}

}  // namespace

// TSignIn::Failed strips a prefix built with this from the component's reason, so the format has
// to match the one used there.
std::string HostPort(const std::string& Host, uint16_t Port) {
  return Host + ":" + std::to_string(Port);
}

TSignInReport RedirectFailed(const std::string& Target, TTcpFailure Failure, int Errno) {
  const TReason R = ReasonOf(Failure, Errno);
  const QString T = ShownValue(FromCp1251(Target));
  // The key holds the failure's number, not Errno: two different system errors under Other for one
  // target count as the same trouble.
  return Make(
      QStringLiteral("redirect %1 %2").arg(T).arg(static_cast<int>(Failure)),
      QCoreApplication::translate("SignIn", "could not connect to the redirect server %1: %2")
          .arg(T, R.Text));
}

TSignInReport ConnectFailed(const std::string& Host, uint16_t Port, const std::string& Why) {
  in_addr Addr{};
  TReason R = ReasonOfText(Why);
  // An unusable host outranks whatever reason the component gave. inet_aton returns 0 for text it
  // cannot read as an IPv4 address.
  if (Host.empty())
    R = ReasonOf(TTcpFailure::NoHost, 0);
  else if (inet_aton(Host.c_str(), &Addr) == 0)
    // Without an answer of the redirect server the main server's address is
    // its name, which the connection does not look up.
    R = {QStringLiteral("not IPv4"),
         QCoreApplication::translate("SignIn",
                                     "not an IPv4 address (no answer from the redirect server)")};
  const QString T = ShownValue(FromCp1251(HostPort(Host, Port)));
  // The two-argument arg fills both places in one pass, so a "%2" inside T is not taken for a
  // placeholder.
  return Make(QStringLiteral("connect %1 %2").arg(T, R.Key),
              QCoreApplication::translate("SignIn", "could not connect to %1: %2").arg(T, R.Text));
}

TSignInReport SignInCut(const std::string& Target) {
  const QString T = ShownValue(FromCp1251(Target));
  return Make(
      QStringLiteral("cut %1").arg(T),
      QCoreApplication::translate("SignIn", "connection to %1 closed before the sign-in completed")
          .arg(T));
}

TSignInReport SignInTimedOut(const std::string& Target, int TimeoutMs) {
  const QString T = ShownValue(FromCp1251(Target));
  // The limit stays out of the key, so changing it does not make the same server's timeout news
  // again.
  return Make(
      QStringLiteral("late %1").arg(T),
      QCoreApplication::translate("SignIn", "sign-in at %1 timed out: not complete within %2 ms")
          .arg(T)
          .arg(TimeoutMs));
}

TSignInReport ConnectionLost(const std::string& Target) {
  const QString T = ShownValue(FromCp1251(Target));
  // TSignIn forgets its keys when a contact list ends, so a loss after each completed sign-in is
  // told anew.
  return Make(QStringLiteral("lost %1").arg(T),
              QCoreApplication::translate("SignIn", "connection to %1 lost").arg(T));
}

TSignInReport SignInRefused(const std::string& Reason) {
  // The server's words are shown as one short line of plain text.
  QString Why = FromCp1251(Reason).left(200).simplified();
  // simplified() collapses only whitespace, so control and format characters become spaces first
  // and a second pass joins them. A reason made only of such characters ends up empty and gets the
  // sentence without a colon.
  for (QChar& C : Why)
    if (C.category() == QChar::Other_Control || C.category() == QChar::Other_Format) C = u' ';
  Why = Why.simplified();
  return Make(
      QStringLiteral("refused %1").arg(Why),
      Why.isEmpty()
          ? QCoreApplication::translate("SignIn", "the server refused the sign-in")
          : QCoreApplication::translate("SignIn", "the server refused the sign-in: %1").arg(Why));
}

TSignInReport SignInRaised(const std::string& Text) {
  const QString T = ShownValue(FromCp1251(Text));
  // The raised text is part of the key, so a different message is told even after an earlier one.
  return Make(QStringLiteral("raised %1").arg(T),
              QCoreApplication::translate("SignIn", "sign-in failed: %1").arg(T));
}

}  // namespace mrimbot
