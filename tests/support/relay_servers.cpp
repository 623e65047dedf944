/*
 * Sets up two pairs of fake servers and passes messages between their accounts. Each main server's
 * callback turns a message for the other side's address into a packet queued on that side's
 * server; other addresses are ignored. Both directions share one mutex and one id counter.
 */
#include "tests/support/relay_servers.h"

#include <utility>

namespace {

void Serve(TRelayServers::TSide& Side, const std::string& PassWord) {
  Side.Main.AutoHello(30);
  Side.Main.AutoLogin(Side.Mail, PassWord, ContactListBody(TFakeContactList{}));
  Side.Redirect.PointTo(Side.Main.Port());
}

}  // namespace

TRelayServers::TRelayServers(std::string MailA, std::string MailB, const std::string& PassWord) {
  A.Mail = std::move(MailA);
  B.Mail = std::move(MailB);
  Serve(A, PassWord);
  Serve(B, PassWord);
  // Called on each server's own thread; Send only queues.
  const auto Relay = [this](TSide& From, TSide& To, std::atomic<size_t>& Count) {
    From.Main.SetMessageCallback(
        [this, &From, &To, &Count](const std::string& Address, const std::string& Text) {
          if (Address != To.Mail) return;
          const std::lock_guard Lock(FMutex);
          if (FClosed) return;
          const uint32_t Id = FMsgId.fetch_add(1);
          // The same id serves as packet sequence and body MsgId, and a message counts only if
          // Send accepted it.
          if (To.Main.Send(mtMessageIn, Id, MessageInBody(Id, 0, From.Mail, Text))) ++Count;
        });
  };
  Relay(A, B, FFromA);
  Relay(B, A, FFromB);
}

TRelayServers::~TRelayServers() {
  // No relay into a server that is going away.
  const std::lock_guard Lock(FMutex);
  FClosed = true;
}
