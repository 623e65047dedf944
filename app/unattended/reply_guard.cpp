#include "app/unattended/reply_guard.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/files/cp1251.h"
#include "client/client.h"

namespace mrimbot {

namespace {

// An address as it may be shown: control bytes cannot break a log line or
// the status bar, and a hostile length is cut.
QString Shown(std::string_view Address) {
  constexpr std::size_t MaxShown = 100;
  std::string Bytes(Address.substr(0, MaxShown));
  for (char& C : Bytes)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) C = '?';
  QString Text = FromCp1251(Bytes);
  if (Address.size() > MaxShown) Text += QChar(0x2026);
  return Text;
}

}  // namespace

std::string AddressKey(std::string_view Address) {
  const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  while (!Address.empty() && Blank(Address.front())) Address.remove_prefix(1);
  while (!Address.empty() && Blank(Address.back())) Address.remove_suffix(1);
  std::string Key(Address);
  for (char& C : Key)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Key;
}

TReplyGuard::TReplyGuard(const TMailClient& Own, IStatusBar& Notices, TReplyGuardOptions Options)
    : FOwn(Own), FNotices(Notices), FOptions(Options) {
  FOptions.Seconds = std::max(1, FOptions.Seconds);
  FOptions.Senders = std::max<std::size_t>(1, FOptions.Senders);
  FSenders.reserve(std::min<std::size_t>(FOptions.Senders, 1u << 16));
  auto Clock = std::make_shared<QElapsedTimer>();
  Clock->start();
  FNowMs = [Clock] { return static_cast<int64_t>(Clock->elapsed()); };
}

void TReplyGuard::Forget(TSender& S, int64_t Now) const {
  const int64_t Since = Now - int64_t{FOptions.Seconds} * 1000;
  const auto Kept = std::find_if(S.Answered.begin(), S.Answered.end(),
                                 [Since](int64_t When) { return When > Since; });
  S.Answered.erase(S.Answered.begin(), Kept);
}

TReplyGuard::TSender& TReplyGuard::Seen(const std::string& Key) {
  if (const auto It = FSenders.find(Key); It != FSenders.end()) {
    FRecent.splice(FRecent.begin(), FRecent, It->second);
    return *It->second;
  }
  if (FSenders.size() >= FOptions.Senders) {
    // The entry and its node are reused: no allocation once the table is full.
    FSenders.erase(FRecent.back().Key);
    FRecent.splice(FRecent.begin(), FRecent, std::prev(FRecent.end()));
    TSender& S = FRecent.front();
    S.Key = Key;
    S.Answered.clear();
    S.ToldUntil = 0;
  } else {
    // Its times grow as they come: most senders of a flood send once, and
    // room for Replies times each (up to a million) would cost that much
    // per sender.
    FRecent.push_front(TSender{Key, {}, 0});
  }
  FSenders.emplace(FRecent.front().Key, FRecent.begin());
  return FRecent.front();
}

void TReplyGuard::Tell(TSender& S, int64_t Now, std::string_view Text, const QString& LogText) {
  if (S.ToldUntil > Now) return;
  S.ToldUntil = Now + int64_t{FOptions.Seconds} * 1000;
  FNotices.ShowNotice(TNoticeLevel::Warning, Text, LogText.toStdString());
}

bool TReplyGuard::Allow(const std::string& From) {
  const int64_t Now = FNowMs();
  const std::string Key = AddressKey(From);
  if (!Key.empty() && Key == AddressKey(FOwn.Mail)) {
    const QString Who = Shown(From);
    Tell(FOwnSender, Now,
         ToCp1251(
             QCoreApplication::translate(
                 "Unattended", "A message from the bot's own address %1 is logged, not answered")
                 .arg(Who)),
         QCoreApplication::translate(
             "Unattended", "[guard] a message from the bot's own address %1: logged, not answered")
             .arg(Who));
    return false;
  }
  if (FOptions.Replies <= 0) return true;

  TSender& S = Seen(Key);
  Forget(S, Now);
  if (S.Answered.size() < static_cast<std::size_t>(FOptions.Replies)) {
    S.Answered.push_back(Now);
    return true;
  }
  const QString Who = Shown(From);
  Tell(S, Now,
       ToCp1251(QCoreApplication::translate(
                    "Unattended", "%1: more than %2 messages in %3 s; logged, not answered")
                    .arg(Who)
                    .arg(FOptions.Replies)
                    .arg(FOptions.Seconds)),
       QCoreApplication::translate(
           "Unattended",
           "[guard] %1 sent more than %2 messages in %3 s: logged, not answered "
           "for now")
           .arg(Who)
           .arg(FOptions.Replies)
           .arg(FOptions.Seconds));
  return false;
}

}  // namespace mrimbot
