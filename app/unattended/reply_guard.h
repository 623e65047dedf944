#pragma once

// TReplyGuard: keeps the bot out of reply loops. Two auto-responders facing
// each other answer each other's answers for ever (with an answer and a menu
// per message, the traffic doubles each round), and so does a bot that
// answers its own address. The guard never lets a message from the bot's own
// address be answered, and answers at most Replies messages per sender
// within Seconds; past that a message is still logged in full by the
// handler, only not answered. Each refusal is told once per sender and
// period.

#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/bot/platform.h"

class TMailClient;

namespace mrimbot {

struct TReplyGuardOptions {
  int Replies = 0;  // 0: no limit per sender (the own address is still refused)
  int Seconds = 60;
  // Senders remembered at most; past it the least recently seen is
  // forgotten first, so a flood from ever new addresses costs a fixed
  // amount of memory (a few hundred bytes each).
  std::size_t Senders = 10000;
};

class TReplyGuard {
 public:
  // Own: the account signed in with (MailClient's Mail, read at each
  // message). Refusals are told through Notices (the window's status bar,
  // the service's log).
  TReplyGuard(const TMailClient& Own, IStatusBar& Notices, TReplyGuardOptions Options);
  // The table's keys point into its own list: never copied, moved whole.
  TReplyGuard(const TReplyGuard&) = delete;
  TReplyGuard& operator=(const TReplyGuard&) = delete;
  TReplyGuard(TReplyGuard&&) = default;

  // Whether the message From sent now may be answered; an answered one is
  // counted against From's budget.
  bool Allow(const std::string& From);

  // Senders remembered now (at most Options.Senders).
  std::size_t SenderCount() const { return FSenders.size(); }

  // Replaces the clock (tests): milliseconds of a monotonic clock.
  void SetClock(std::function<int64_t()> NowMs) { FNowMs = std::move(NowMs); }

 private:
  struct TSender {
    std::string Key;
    // When its answered messages of the last Seconds came, oldest first (at
    // most Replies of them).
    std::vector<int64_t> Answered;
    int64_t ToldUntil = 0;  // its refusal has been told until then
  };

  void Forget(TSender& S, int64_t Now) const;
  // Key's entry, made the most recently seen; a new one may push out the
  // least recently seen.
  TSender& Seen(const std::string& Key);
  void Tell(TSender& S, int64_t Now, std::string_view Text, const QString& LogText);

  const TMailClient& FOwn;
  IStatusBar& FNotices;
  TReplyGuardOptions FOptions;
  std::function<int64_t()> FNowMs;
  std::list<TSender> FRecent;  // most recently seen first
  std::unordered_map<std::string_view, std::list<TSender>::iterator> FSenders;  // keys in FRecent
  TSender FOwnSender;  // the own address's refusals are told once a period too
};

// The sender's address as a key: ASCII case folded (addresses are compared
// without case) and surrounding blanks dropped.
std::string AddressKey(std::string_view Address);

}  // namespace mrimbot
