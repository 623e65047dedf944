#pragma once
// Two bots joined through the fake servers: each bot signs in with its own
// account at its own redirect and main server, and whatever one bot sends to
// the other's address is delivered to the other as an incoming message from
// the first - as two auto-responders facing each other would see it.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "tools/fake_mrim/fake_mrim.h"

class TRelayServers {
 public:
  struct TSide {
    std::string Mail;
    TFakeMainServer Main;
    TFakeRedirectServer Redirect;
  };

  // Both accounts take PassWord and get an empty contact list.
  TRelayServers(std::string MailA, std::string MailB, const std::string& PassWord);
  ~TRelayServers();
  TRelayServers(const TRelayServers&) = delete;
  TRelayServers& operator=(const TRelayServers&) = delete;

  TSide A;
  TSide B;

  // Messages delivered so far from A to B and from B to A.
  size_t RelayedFromA() const { return FFromA.load(); }
  size_t RelayedFromB() const { return FFromB.load(); }

 private:
  // Held while a message is relayed; the destructor takes it so that no relay
  // runs into a server being destroyed.
  std::mutex FMutex;
  bool FClosed = false;
  std::atomic<size_t> FFromA{0};
  std::atomic<size_t> FFromB{0};
  std::atomic<uint32_t> FMsgId{1};
};
