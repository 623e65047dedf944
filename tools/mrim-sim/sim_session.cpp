/*
 * Turns server events into Russian lines on stdout and typed lines into mtMessageIn packets.
 * Attach() installs the callbacks for one direction, and HandleLine() serves the other. The server
 * side speaks Windows-1251 and the terminal UTF-8, so text is converted where it crosses between
 * them. Some callbacks keep a pointer to the session, which must therefore exist whenever the
 * server calls them.
 */
#include "tools/mrim-sim/sim_session.h"

#include <cstdio>
#include <mutex>

#include "tools/fake_mrim/fake_mrim.h"
#include "tools/mrim-sim/cp1251_text.h"
#include "tools/mrim-sim/demo_contacts.h"

namespace {

std::mutex PrintMutex;

// Drops a '\r' only when '\n' follows: "a\r\nb" becomes "a\nb", while a lone '\r' stays.
std::string ShowLineBreaks(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I)
    if (!(Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n')) Out += Text[I];
  return Out;
}

// Pads to at least four digits: 1 gives 0x0001. The longest result, 0x and eight digits, fits the
// buffer.
std::string Hex(uint32_t Value) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "0x%04X", Value);
  return Buffer;
}

}  // namespace

void PrintLine(const std::string& Utf8) {
  // Held over text, line end and flush, so lines from different threads do not mix.
  std::lock_guard Lock(PrintMutex);
  std::fwrite(Utf8.data(), 1, Utf8.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

TSimSession::TSimSession(TFakeMainServer& Server, std::string Sender, bool EchoInput, bool Verbose)
    : FServer(Server), FSender(std::move(Sender)), FEchoInput(EchoInput), FVerbose(Verbose) {}

void TSimSession::Attach() {
  // A sign-in is its login line; the connection before it is detail.
  FServer.SetConnectionCallback([this](bool Connected) {
    if (!Connected)
      PrintLine("бот отключился");
    else if (FVerbose)
      PrintLine("бот подключился");
  });
  FServer.SetLoginCallback([](const TLoginRequest& Login, bool Accepted) {
    PrintLine("вход: " + Cp1251ToUtf8(Login.Mail) +
              (Accepted ? " — принят, отправлен список контактов" : " — отклонён"));
  });
  FServer.SetMessageCallback([](const std::string& To, const std::string& Text) {
    PrintLine("бот → " + Cp1251ToUtf8(To) + ": " + ShowLineBreaks(Cp1251ToUtf8(Text)));
  });
  FServer.SetPacketCallback([this](const TReceivedPacket& Packet) {
    switch (Packet.Header.MsgType) {
      case mtHello:
        if (FVerbose) PrintLine("бот поздоровался");
        break;
      case mtChangeStatus: {
        TBodyReader Reader(Packet);
        PrintLine("бот сменил статус: " + Hex(Reader.UL()));
        break;
      }
      case mtProfileSearch: {
        TBodyReader Reader(Packet);
        // The body alternates numbers and strings and is read strictly in order; this call and the
        // next UL() only step over numbers.
        Reader.UL();
        const std::string User = Reader.LPS();
        Reader.UL();
        const std::string Domain = Reader.LPS();
        bool Found = false;
        // Answers under the query's own Seq. Found is set while the body is built, so the line
        // below must come after.
        FServer.Send(mtProfileInfo, Packet.Header.Seq, DemoProfileBody(User, Domain, Found));
        PrintLine("бот ищет анкету " + Cp1251ToUtf8(User) + "@" + Cp1251ToUtf8(Domain) +
                  (Found ? " — отправлена демо-анкета" : " — не найдена"));
        break;
      }
      case mtLogin:
      case mtMessage:
      case mtMessageRecv:
      case mtPing:
        break;  // shown elsewhere, or too frequent to be worth a line
      default:
        PrintLine("пакет " + Hex(Packet.Header.MsgType) + ", " +
                  std::to_string(Packet.Header.DataLen) + " байт");
    }
  });
}

bool TSimSession::HandleLine(std::string Line) {
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  if (Line == "/quit") return false;
  // "/from" alone or followed by a space is the command; "/fromage" goes to the bot as a message.
  if (Line.rfind("/from", 0) == 0 && (Line.size() == 5 || Line[5] == ' ')) {
    std::string Address = Line.size() > 6 ? Line.substr(6) : std::string();
    if (Address.empty()) {
      PrintLine("отправитель: " + FSender);
    } else {
      FSender = Address;
      PrintLine("отправитель теперь " + FSender);
    }
    return true;
  }
  if (Line.empty()) return true;
  // Serves as packet number and message id alike, and is used up even when sending fails.
  const uint32_t MsgId = FNextMsgId++;
  const bool Sent = FServer.Send(
      mtMessageIn, MsgId, MessageInBody(MsgId, 0, Utf8ToCp1251(FSender), Utf8ToCp1251(Line)));
  if (!Sent)
    PrintLine("бот не подключён, сообщение не отправлено");
  else if (FEchoInput)
    PrintLine(FSender + " → бот: " + Line);
  return true;
}
