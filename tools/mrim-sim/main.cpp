// mrim-sim: stands in for the MRIM redirect and main servers on 127.0.0.1 so
// the bot can be tried by hand or from a script.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/process/command_line.h"
#include "app/process/translations.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/loopback_socket.h"
#include "tools/fake_mrim/wait_until.h"
#include "tools/mrim-sim/cp1251_text.h"
#include "tools/mrim-sim/demo_contacts.h"
#include "tools/mrim-sim/sim_session.h"

namespace {

// The handler writes to [1] and the notifier in main() watches [0]. Global because a signal
// handler gets no context of its own.
int SignalPipe[2] = {-1, -1};

// Does nothing but write(), which is async-signal-safe. Printing or quitting from here could
// deadlock on a lock the interrupted code holds; both wait until the event loop sees the byte.
void OnSignal(int) {
  const char Byte = 1;
  [[maybe_unused]] ssize_t Ignored = ::write(SignalPipe[1], &Byte, 1);
}

// SIGINT and SIGTERM end the event loop through a pipe, so the servers'
// destructors run and close their sockets.
bool InstallSignalPipe() {
  // The pair must exist before the handlers are installed, or an early signal would write to
  // descriptor -1.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return false;
  struct sigaction Action {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  // Restartable calls such as a blocking read() resume after the handler instead of failing with
  // EINTR.
  Action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &Action, nullptr) == 0 && ::sigaction(SIGTERM, &Action, nullptr) == 0;
}

std::optional<uint16_t> PortOption(const QCommandLineParser& Parser, const QString& Name) {
  bool Ok = false;
  const uint Value = Parser.value(Name).toUInt(&Ok);
  // "abc" and "-1" fail the conversion, "70000" converts but is out of range; 0 passes and means
  // any free port.
  if (!Ok || Value > 65535) return std::nullopt;
  return static_cast<uint16_t>(Value);
}

// Why Port (0: any) cannot be listened on, or nothing when it can: the
// servers themselves only say that they could not.
std::optional<QString> ListenProblem(uint16_t Port) {
  // Port is this function's own copy, so the number ListenLoopback writes back does not reach the
  // caller.
  const int Socket = ListenLoopback(Port);
  // errno still tells the cause here, because ListenLoopback restores it after closing its socket.
  if (Socket < 0) return QString::fromLocal8Bit(std::strerror(errno));
  ::close(Socket);
  return std::nullopt;
}

}  // namespace

using mrimbot::ParseCommandLine;
using mrimbot::TCommandLine;

int main(int argc, char* argv[]) {
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName("mrim-sim");
  // Has to precede the option table: translate() looks a text up when it is called, and the parser
  // keeps the result.
  mrimbot::InstallTranslations(App, QLocale::system());

  QCommandLineParser Parser;
  // The session's own lines (the chat, the sign-ins) are Russian in every
  // locale, as the demo shows them; the help and the errors follow it.
  Parser.setApplicationDescription(
      QCoreApplication::translate("mrim-sim",
                                  "Stand-in MRIM redirect and main servers on 127.0.0.1. Each line "
                                  "typed on stdin reaches the bot as a message; the bot's messages "
                                  "are printed."));
  // Numeric defaults are given as text, so they pass through the same checks as typed values.
  // --account and --password have no default: value() is then empty, and isSet() tells whether
  // they were given.
  Parser.addOptions({
      {"redirect-port",
       QCoreApplication::translate("mrim-sim",
                                   "Port of the redirect server (default 2042; 0: any free one)."),
       "port", "2042"},
      {"port",
       QCoreApplication::translate("mrim-sim",
                                   "Port of the main server (default 2041; 0: any free one)."),
       "port", "2041"},
      {"account",
       QCoreApplication::translate("mrim-sim",
                                   "Accept only this account's login (default: any account)."),
       "email"},
      {"password",
       QCoreApplication::translate("mrim-sim",
                                   "Password that goes with --account (default: empty)."),
       "password"},
      {"from",
       QCoreApplication::translate("mrim-sim",
                                   "Sender address of the typed messages (default demo@mail.ru)."),
       "email", "demo@mail.ru"},
      {"ping",
       QCoreApplication::translate("mrim-sim",
                                   "Ping period announced to the bot, in seconds (default 30)."),
       "seconds", "30"},
      {"quit-on-eof",
       QCoreApplication::translate(
           "mrim-sim", "Exit when stdin ends (default: keep serving until SIGINT/SIGTERM).")},
      {"verbose", QCoreApplication::translate("mrim-sim",
                                              "Also show each connection, redirect query and hello "
                                              "(default: one line per sign-in).")},
  });
  QTextStream Out(stdout), Err(stderr);
  const TCommandLine Command{QStringLiteral("mrim-sim"), Parser.applicationDescription()};
  if (const auto Code = ParseCommandLine(Parser, Command, App.arguments(), Out, Err)) return *Code;
  const auto Usage = [&](const QString& Error) {
    return mrimbot::UsageError(Err, Command.Program, Error);
  };

  // Checked before the first conversion, since the contact list, the login and each message depend
  // on it.
  if (!mrimbot::Cp1251Available()) {
    Err << QCoreApplication::translate("mrim-sim",
                                       "mrim-sim: this Qt has no windows-1251 converter")
        << "\n";
    return 1;
  }
  const auto RedirectPort = PortOption(Parser, "redirect-port");
  const auto MainPort = PortOption(Parser, "port");
  // Reports the first bad port in this order. Past this loop both optionals hold a value, which
  // the dereferences below rely on.
  for (const auto& [Name, Port] : {std::pair{"redirect-port", RedirectPort}, {"port", MainPort}})
    if (!Port)
      return Usage(
          QCoreApplication::translate("mrim-sim", "--%1: \"%2\" is not a port (0 to 65535)")
              .arg(QLatin1String(Name), Parser.value(QLatin1String(Name))));
  bool PingOk = false;
  // "2.5", "-5" and an empty value are refused; 0 is let through.
  const uint Ping = Parser.value("ping").toUInt(&PingOk);
  if (!PingOk)
    return Usage(
        QCoreApplication::translate("mrim-sim", "--ping: \"%1\" is not a whole number of seconds")
            .arg(Parser.value("ping")));
  // A password alone would be ignored: any account would sign in with any.
  if (Parser.isSet("password") && !Parser.isSet("account"))
    return Usage(QCoreApplication::translate("mrim-sim", "--password goes with --account"));
  // From here on SIGINT and SIGTERM no longer kill the process at once; they take effect when the
  // event loop runs.
  if (!InstallSignalPipe()) {
    std::perror("mrim-sim: signals");
    return 1;
  }
  for (const auto& [Name, Port] :
       {std::pair{"redirect-port", *RedirectPort}, {"port", *MainPort}}) {
    // Each port is tried and released before the next, so the message can name the option at
    // fault. The same nonzero number given for both passes here, and is left to the IsListening()
    // test below.
    if (const auto Problem = ListenProblem(Port)) {
      Err << QCoreApplication::translate("mrim-sim",
                                         "mrim-sim: cannot listen on 127.0.0.1:%1 (--%2): %3")
                 .arg(Port)
                 .arg(QLatin1String(Name), *Problem)
          << "\n";
      return 1;
    }
  }

  TFakeMainServer Main(4 * 1024 * 1024, *MainPort);
  TFakeRedirectServer Redirect("", TRedirectMode::Answer, *RedirectPort);
  if (!Main.IsListening() || !Redirect.IsListening()) {
    // Taken between the check above and now.
    Err << QCoreApplication::translate("mrim-sim",
                                       "mrim-sim: cannot listen on 127.0.0.1:%1 or 127.0.0.1:%2")
               .arg(*RedirectPort)
               .arg(*MainPort)
        << "\n";
    return 1;
  }
  // Uses the port the main server really has: with --port 0 the option's value would send the bot
  // to port 0.
  Redirect.PointTo(Main.Port());
  Main.SetRecording(false);  // a long session would only pile packets up
  Main.AutoHello(Ping);
  Main.AutoMessageStatus(true, 0);
  TLoginScript Login;
  // Goes by the option's presence, not by its text. Mail and PassWord are converted because logins
  // are in Windows-1251 on the wire.
  Login.AcceptAny = !Parser.isSet("account");
  Login.Mail = Utf8ToCp1251(Parser.value("account").toStdString());
  Login.PassWord = Utf8ToCp1251(Parser.value("password").toStdString());
  Login.ContactList = DemoContactListBody();
  Main.AutoLogin(Login);

  const bool Verbose = Parser.isSet("verbose");
  // Input is echoed only when stdin is not a terminal: a terminal already shows what is typed,
  // while a piped script would leave the bot's half of the chat alone in the output.
  TSimSession Session(Main, Parser.value("from").toStdString(), !::isatty(STDIN_FILENO), Verbose);
  // Hooked up before the addresses are printed, so a bot started on seeing them is reported from
  // its first connection.
  Session.Attach();

  // The ports come from the servers, not from the options, so a port picked for 0 can be read
  // here.
  PrintLine("перенаправление: 127.0.0.1:" + std::to_string(Redirect.Port()) +
            ", основной сервер: 127.0.0.1:" + std::to_string(Main.Port()));
  PrintLine(Login.AcceptAny ? "вход: любая учётная запись"
                            : "вход: только " + Parser.value("account").toStdString());
  PrintLine("отправитель: " + Parser.value("from").toStdString() +
            " (строка «/from адрес» меняет его, «/quit» — выход)");

  // A signal that came before this point is not lost: its byte waits in the socket and activates
  // the notifier once the loop runs. The byte is never read, as the first activation ends the
  // loop.
  QSocketNotifier SignalNotifier(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&SignalNotifier, &QSocketNotifier::activated, &App, [] {
    PrintLine("остановка");
    QCoreApplication::quit();
  });

  // The redirect server has no hooks; a light poll is enough to show queries.
  // Each sign-in makes two (the bot's own, then its client's).
  int RedirectsShown = 0;
  QTimer RedirectWatch;
  QObject::connect(&RedirectWatch, &QTimer::timeout, &App, [&] {
    // Catches up on all connections since the last tick: with 3 shown and a count of 5, two lines
    // are printed.
    for (const int Count = Redirect.ConnectionCount(); RedirectsShown < Count; ++RedirectsShown)
      PrintLine("запрос адреса основного сервера");
  });
  if (Verbose) RedirectWatch.start(100);

  const bool QuitOnEof = Parser.isSet("quit-on-eof");
  // Holds the bytes after the last line end until the rest arrives. Lines are cut only at '\n', so
  // a UTF-8 character split between two reads comes out whole.
  std::string Pending;
  QSocketNotifier Input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&Input, &QSocketNotifier::activated, &App, [&] {
    char Chunk[4096];
    // One read per activation: the notifier promises that the first will not block, not a second.
    const ssize_t N = ::read(STDIN_FILENO, Chunk, sizeof Chunk);
    if (N < 0 && errno == EINTR) return;
    // A read error other than EINTR is handled as the end of input.
    const bool Eof = N <= 0;
    if (!Eof) Pending.append(Chunk, static_cast<size_t>(N));
    for (size_t End = Pending.find('\n'); End != std::string::npos; End = Pending.find('\n')) {
      const std::string Line = Pending.substr(0, End);
      Pending.erase(0, End + 1);
      // On "/quit" the lines already read after it are dropped.
      if (!Session.HandleLine(Line)) {
        QCoreApplication::quit();
        return;
      }
    }
    if (!Eof) return;
    // The last line may lack its '\n'; it is handled all the same.
    if (!Pending.empty()) Session.HandleLine(std::exchange(Pending, std::string()));
    // A descriptor at its end stays readable, so the notifier would otherwise fire without pause
    // while the servers keep running.
    Input.setEnabled(false);
    if (QuitOnEof) {
      Main.WaitUntilSent(2000);  // let the last messages reach the bot
      QCoreApplication::quit();
    }
  });

  return App.exec();
}
