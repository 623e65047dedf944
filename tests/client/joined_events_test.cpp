// Parts other than the host join an event through its After signal: it
// follows the host's slot with the same arguments, also when the slot
// throws, and ends with the listener's context object.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "tests/client/client_harness.h"

namespace {

class JoinedEvents : public TClientHarness {};

TEST_F(JoinedEvents, SignalFollowsTheSlotWithTheSameArguments) {
  ConnectClient();
  QObject::connect(
      Client.get(), &TMailClient::AfterMessage,
      [&](QObject* Sender, uint32_t Id, const std::string& From, const std::string& Text, bool) {
        Log.push_back("after " + Str(Id) + " " + From + " " + Text +
                      (Sender == Client.get() ? "" : " wrong sender"));
      });
  QObject::connect(Client.get(), &TMailClient::AfterMailBoxStatus,
                   [&](QObject*, uint32_t N) { Log.push_back("after mailbox " + Str(N)); });
  EXPECT_EQ(
      Exchange(mtMessageIn, MessageInBody(7, 0, "a@b.ru", "hi")),
      (TLines{"Message 7 a@b.ru hi", "after 7 a@b.ru hi", "after mailbox " + Str(kSentinel)}));
}

TEST_F(JoinedEvents, SignalFollowsASlotThatThrowsAndTheNextPacketIsDispatched) {
  ConnectClient();
  Client->OnMessage = [&](QObject*, uint32_t, const std::string&, const std::string& Text, bool) {
    Log.push_back("slot " + Text);
    throw std::runtime_error("handler failed");
  };
  QObject::connect(Client.get(), &TMailClient::AfterMessage,
                   [&](QObject*, uint32_t, const std::string&, const std::string& Text, bool) {
                     Log.push_back("after " + Text);
                   });
  const std::string Two = BuildPacket(mtMessageIn, 0, MessageInBody(1, 0, "a@b.ru", "one")) +
                          BuildPacket(mtMessageIn, 0, MessageInBody(2, 0, "a@b.ru", "two"));
  EXPECT_EQ(ExchangeRaw(Two), (TLines{"slot one", "after one", "slot two", "after two"}));
}

TEST_F(JoinedEvents, ListenerEndsWithItsContextAndDisconnectIsHeardByEveryone) {
  ConnectClient();
  auto Gone = std::make_unique<QObject>();
  QObject::connect(Client.get(), &TMailClient::AfterDisconnect, Gone.get(),
                   [&](QObject*) { Log.push_back("gone listener"); });
  QObject Stays;
  QObject::connect(Client.get(), &TMailClient::AfterDisconnect, &Stays,
                   [&](QObject*) { Log.push_back("listener"); });
  Gone.reset();
  Log.clear();
  Client->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return Contains("listener"); }));
  EXPECT_EQ(Log, (TLines{"Disconnect", "listener"}));
}

}  // namespace
