// ProcessPackets: turns each whole packet read off the main connection into
// state changes, answers and events.

#include <QMetaMethod>
#include <QThread>

#include <algorithm>

#include "client/client_socket.h"
#include "client/log.h"
#include "client/mail_client.h"
#include "client/main_thread_call.h"
#include "client/packet_reader.h"
#include "client/timer_facility.h"
#include "proto/packet.h"

namespace {

uint32_t BodyEnd(const TPacketHeader& Header, std::string_view Body) {
  return static_cast<uint32_t>(std::min<size_t>(Header.DataLen, Body.size()));
}

// Skips one LPS without copying it; false when it cannot be read whole.
bool SkipLPS(const TPacketHeader& Header, std::string_view Body, uint32_t& Cursor) {
  bool Whole = false;
  const uint32_t N = ReadUL(Header, Body, Cursor, &Whole);
  if (!Whole) return false;
  if (BodyEnd(Header, Body) - Cursor < N) return false;
  Cursor += N;
  return true;
}

// Skips the extra fields an entry carries per mask letter, from letter First on.
bool SkipMaskFields(const TPacketHeader& Header, std::string_view Body, uint32_t& Cursor,
                    const std::string& Mask, size_t First) {
  for (size_t I = First; I < Mask.size(); ++I) {
    if (Mask[I] == 's') {
      if (!SkipLPS(Header, Body, Cursor)) return false;
    } else if (Mask[I] == 'u') {
      bool Whole = false;
      (void)ReadUL(Header, Body, Cursor, &Whole);
      if (!Whole) return false;
    }
  }
  return true;
}

// The fifteen values of a profile row, in wire order.
constexpr std::string TUserFoundInfo::*kProfileFields[15] = {
    &TUserFoundInfo::User,      &TUserFoundInfo::Domain,     &TUserFoundInfo::Nickname,
    &TUserFoundInfo::FistName,  &TUserFoundInfo::LastName,   &TUserFoundInfo::Sex,
    &TUserFoundInfo::Birth_Day, &TUserFoundInfo::IDCity,     &TUserFoundInfo::Location,
    &TUserFoundInfo::Zodiac,    &TUserFoundInfo::BirthMonth, &TUserFoundInfo::BirthDay,
    &TUserFoundInfo::IDCountry, &TUserFoundInfo::Phone,      &TUserFoundInfo::mrim_Status};

}  // namespace

TStatusClient StatusFromWire(uint32_t Value) {
  if (Value & 0x80000000u) return Invisible;
  if (Value & 2u) return Away;
  if (Value & 1u) return OnLine;
  return OffLine;
}

TInvisStateClient InvisStateFromFlags(uint32_t Flags) {
  if (Flags & cfIgnore) return clIgnore;
  if (Flags & cfVisible) return clVisible;
  if (Flags & cfInvisible) return clInvisible;
  return clNormal;
}

int32_t PingPeriodMs(uint32_t Seconds) {
  // What used to wrap to 0 or below in 32 bits started no timer: it still
  // means no ping. The rest is taken in 64 bits and kept sensible.
  const auto Wrapped = static_cast<int32_t>(Seconds * 1000u);
  if (Seconds == 0 || Wrapped <= 0) return 0;
  constexpr uint64_t kMin = 1000, kMax = 24ull * 60 * 60 * 1000;
  return static_cast<int32_t>(std::clamp<uint64_t>(uint64_t{Seconds} * 1000u, kMin, kMax));
}

void TMailClient::ProcessPackets(TClientSocket* Sender, std::string_view Packets) {
  if (!FSocket) return;
  // The receipts and whatever the handlers send, for every packet of this
  // hand-off, go out in one write when it returns, by any way out; a nested
  // event loop inside a handler runs at another level and writes at once.
  struct THold {
    TMailClient* Self;
    int Saved;
    ~THold() {
      Self->FHoldLoopLevel = Saved;
      Self->FlushSends();
    }
  } Hold{this, FHoldLoopLevel};
  FHoldLoopLevel = QThread::currentThread()->loopLevel();
  // Only when someone listens: it reads the hand-off's messages once more.
  if (OnMessagesAhead ||
      isSignalConnected(QMetaMethod::fromSignal(&TMailClient::AfterMessagesAhead)))
    AnnounceMessagesAhead(Packets);
  TPacketCursor Cursor(Packets);
  TPacketHeader Header;
  std::string_view Body;
  while (Cursor.Next(Header, Body)) {
    try {
      DispatchPacket(Header, Body);
    } catch (...) {
      // What the packet had caused stays done; the next packet goes on.
      ReportHandlerException(std::current_exception());
    }
    // A stop request from a handler: nothing after it is dispatched.
    if (Sender->Terminated() || FSocket.get() != Sender) break;
  }
}

void TMailClient::RestartPingTimer(uint32_t Seconds) {
  FPingInterval = PingPeriodMs(Seconds);
  FWindow->SetTimer(PingTimerId, FPingInterval);
}

void TMailClient::DispatchPacket(const TPacketHeader& Header, std::string_view Body) {
  uint32_t Cursor = 0;
  switch (Header.MsgType) {
    case mtHelloAck:
      RestartPingTimer(ReadUL(Header, Body, Cursor));
      Raise(OnHello, &TMailClient::AfterHello, this);
      break;
    case mtConnectionParams:
      FWindow->KillTimer(PingTimerId);
      RestartPingTimer(ReadUL(Header, Body, Cursor));
      break;
    case mtLoginAck:
      Raise(OnSuccesAuthorize, &TMailClient::AfterSuccesAuthorize, this);
      break;
    case mtLoginRej: {
      std::string Reason;
      ReadLPS(Header, Body, Cursor, Reason);
      FStatus = OffLine;
      FSignInTimer.stop();  // the server has answered the sign-in
      Raise(OnErrorAuthorize, &TMailClient::AfterErrorAuthorize, this, Reason);
      break;
    }
    case mtLogout: {
      const uint32_t Reason = ReadUL(Header, Body, Cursor);
      FStatus = OffLine;
      FSignInTimer.stop();
      Raise(OnLogOut, &TMailClient::AfterLogOut, this, Reason);
      break;
    }
    case mtMessageIn:
      HandleMessageIn(Header, Body);
      break;
    case mtMessageStatus: {
      const uint32_t Status = ReadUL(Header, Body, Cursor);
      TItemID Item;
      if (!FSentList.Take(Header.Seq, Item)) break;
      Raise(OnMessageSended, &TMailClient::AfterMessageSended, this, Status, Header.Seq,
            Item.EMail);
      break;
    }
    case mtUserStatus: {
      const uint32_t Status = ReadUL(Header, Body, Cursor);
      std::string EMail;
      ReadLPS(Header, Body, Cursor, EMail);
      Raise(OnStatusChange, &TMailClient::AfterStatusChange, this, EMail, StatusFromWire(Status));
      break;
    }
    case mtMailboxStatus: {
      const uint32_t Count = ReadUL(Header, Body, Cursor);
      Raise(OnMailBoxStatus, &TMailClient::AfterMailBoxStatus, this, Count);
      break;
    }
    case mtNewMail: {
      std::string Sender, Subject;
      ReadLPS(Header, Body, Cursor, Sender);
      ReadLPS(Header, Body, Cursor, Subject);
      const uint32_t TimeStamp = ReadUL(Header, Body, Cursor);
      const uint32_t MsgNum = ReadUL(Header, Body, Cursor);
      Raise(OnMailBoxStatusNew, &TMailClient::AfterMailBoxStatusNew, this, MsgNum, Sender, Subject,
            TimeStamp);
      break;
    }
    case mtContactList:
      HandleContactList(Header, Body);
      break;
    case mtAddContactAck:
      HandleContactAck(Header, Body, false);
      break;
    case mtModifyContactAck:
      HandleContactAck(Header, Body, true);
      break;
    case mtUserInfo:
      HandleUserInfo(Header, Body);
      break;
    case mtProfileInfo:
      HandleProfileInfo(Header, Body);
      break;
    default:
      break;  // read whole and dropped, so the stream stays in step
  }
}

void TMailClient::AnnounceMessagesAhead(std::string_view Packets) {
  TPacketCursor Cursor(Packets);
  TPacketHeader Header;
  std::string_view Body;
  std::vector<std::string> Texts;
  while (Cursor.Next(Header, Body)) {
    if (Header.MsgType != mtMessageIn) continue;
    uint32_t At = 0;
    (void)ReadUL(Header, Body, At);
    const uint32_t Flags = ReadUL(Header, Body, At);
    // The same messages as raise OnMessage below.
    if (Flags & (mfNotify | mfAuthorize | mfSystem | mfOffline)) continue;
    if (!SkipLPS(Header, Body, At)) continue;
    std::string Text;
    ReadLPS(Header, Body, At, Text);
    Texts.push_back(std::move(Text));
  }
  if (Texts.empty()) return;
  const std::vector<std::string_view> Views(Texts.begin(), Texts.end());
  try {
    Raise(OnMessagesAhead, &TMailClient::AfterMessagesAhead, this, Views);
  } catch (...) {
    // Only a head start: the messages are handled one by one all the same.
    ReportHandlerException(std::current_exception());
  }
}

void TMailClient::HandleMessageIn(const TPacketHeader& Header, std::string_view Body) {
  uint32_t Cursor = 0;
  const uint32_t MsgID = ReadUL(Header, Body, Cursor);
  const uint32_t Flags = ReadUL(Header, Body, Cursor);
  std::string From, Text;
  ReadLPS(Header, Body, Cursor, From);
  ReadLPS(Header, Body, Cursor, Text);
  // The third string is the last field and unused, so it is not copied out.

  // The receipt goes out before any handler runs, whatever the route.
  if (!(Flags & mfNoRecv) && SendMessageRecvOk) SendMessageRecv(From, MsgID);

  if (Flags & mfNotify) {
    // The timer facility starts no timer for a period of 0 or less, and the
    // slot would then stay taken for good; such a notice ends at once instead.
    const int Period = std::max(PrintInterval, 1);
    int Slot = FPrintList.Add(From, MsgID);
    if (Slot == -1) {
      // Already typing: the wait counts from the start again.
      Slot = FPrintList.IndexOf(From);
      FWindow->KillTimer(TypingTimerId(Slot));
      FWindow->SetTimer(TypingTimerId(Slot), Period);
    } else {
      FWindow->SetTimer(TypingTimerId(Slot), Period);
      Raise(OnContactBeginPrint, &TMailClient::AfterContactBeginPrint, this, MsgID, From, Text);
    }
  } else if (Flags & mfAuthorize) {
    Raise(OnContactAuthorize, &TMailClient::AfterContactAuthorize, this, MsgID, From, Text);
  } else if (Flags & mfSystem) {
    Raise(OnSystemMessage, &TMailClient::AfterSystemMessage, this, MsgID, From, Text);
  } else if (Flags & mfOffline) {
    Raise(OnOfflineMessage, &TMailClient::AfterOfflineMessage, this, MsgID, From, Text);
  } else {
    Raise(OnMessage, &TMailClient::AfterMessage, this, MsgID, From, Text, false);
  }
}

void TMailClient::HandleContactList(const TPacketHeader& Header, std::string_view Body) {
  uint32_t Cursor = 0;
  if (ReadUL(Header, Body, Cursor) != 0) return;
  Raise(OnStartRequestContactList, &TMailClient::AfterStartRequestContactList, this);
  const uint32_t GroupCount = ReadUL(Header, Body, Cursor);
  std::string GroupMask, ContactMask;
  ReadLPS(Header, Body, Cursor, GroupMask);
  ReadLPS(Header, Body, Cursor, ContactMask);
  const uint32_t End = BodyEnd(Header, Body);

  // An entry that cannot be read whole ends every loop of the packet.
  bool Whole = true;
  std::string Name;
  for (uint32_t I = 0; Whole && I < GroupCount; ++I) {
    (void)ReadUL(Header, Body, Cursor, &Whole);  // group flags, not passed on
    Whole = Whole && ReadLPS(Header, Body, Cursor, Name);
    Whole = Whole && SkipMaskFields(Header, Body, Cursor, GroupMask, 2);
    if (Whole && OnContactGroup) OnContactGroup(this, I, Name);
  }
  std::string EMail, Nick;
  bool W[4] = {};
  while (Whole && Cursor < End) {
    const uint32_t Flags = ReadUL(Header, Body, Cursor, &W[0]);
    const uint32_t GroupID = ReadUL(Header, Body, Cursor, &W[1]);
    Whole =
        W[0] && W[1] && ReadLPS(Header, Body, Cursor, EMail) && ReadLPS(Header, Body, Cursor, Nick);
    if (!Whole) break;
    (void)ReadUL(Header, Body, Cursor, &W[2]);
    const uint32_t Status = ReadUL(Header, Body, Cursor, &W[3]);
    Whole = W[2] && W[3] && SkipMaskFields(Header, Body, Cursor, ContactMask, 6);
    if (Whole && OnContact)
      OnContact(this, GroupID, EMail, Nick, StatusFromWire(Status), InvisStateFromFlags(Flags));
  }
  FSignInTimer.stop();  // signed in
  Raise(OnEndRequestContactList, &TMailClient::AfterEndRequestContactList, this);
}

void TMailClient::HandleUserInfo(const TPacketHeader& Header, std::string_view Body) {
  uint32_t Cursor = 0;
  const uint32_t End = BodyEnd(Header, Body);
  std::string Key, Value;
  while (Cursor < End) {
    if (!ReadLPS(Header, Body, Cursor, Key) || !ReadLPS(Header, Body, Cursor, Value)) break;
    Raise(OnKeyRead, &TMailClient::AfterKeyRead, this, Key, Value);
  }
}

void TMailClient::HandleProfileInfo(const TPacketHeader& Header, std::string_view Body) {
  uint32_t Cursor = 0;
  TUserFoundInfo Info;
  Info.Status = ReadUL(Header, Body, Cursor);
  Info.FieldNum = ReadUL(Header, Body, Cursor);
  Info.MaxRows = ReadUL(Header, Body, Cursor);
  Info.ServerTime = ReadUL(Header, Body, Cursor);
  int Profiles = 0;
  const auto ReadProfiles = [&] {
    if (Info.Status != 1) return;
    for (uint32_t I = 0; I < Info.FieldNum; ++I)
      if (!SkipLPS(Header, Body, Cursor)) return;  // field names
    // Rows are cut into groups of fifteen whatever FieldNum says; FieldNum 0
    // reads no row at all.
    if (Info.FieldNum == 0) return;
    const uint32_t End = BodyEnd(Header, Body);
    while (Cursor < End) {
      for (uint32_t Row = 0; Row < Info.FieldNum; ++Row) {
        for (const auto Field : kProfileFields)
          if (!ReadLPS(Header, Body, Cursor, Info.*Field)) return;
        ++Profiles;
        Raise(OnUserFound, &TMailClient::AfterUserFound, this, Info);
      }
    }
  };
  ReadProfiles();
  // A search that found nobody raises no OnUserFound: this tells the host.
  emit AfterSearchEnded(this, Info.Status, Profiles);
}

void TMailClient::HandleContactAck(const TPacketHeader& Header, std::string_view Body,
                                   bool Modify) {
  uint32_t Cursor = 0;
  const uint32_t Status = ReadUL(Header, Body, Cursor);
  const uint32_t ContactID = Modify ? 0 : ReadUL(Header, Body, Cursor);
  TContactManager& Queue = Modify ? FModifyQueue : FAddQueue;
  if (!Queue.HasItems()) return;
  TItemContact Item;
  Queue.Pop(Item);
  const bool Group = (Item.Flags & cfGroup) != 0;
  if (Status == 0) {
    if (Group) {
      if (Modify)
        Raise(OnModifyContactGroup, &TMailClient::AfterModifyContactGroup, this, ContactID,
              Item.EMail);
      else
        Raise(OnAddContactGroup, &TMailClient::AfterAddContactGroup, this, ContactID, Item.EMail);
    } else if (Modify) {
      Raise(OnModifyContact, &TMailClient::AfterModifyContact, this, Item.GroupID, ContactID,
            Item.EMail, Item.Nick);
    } else {
      Raise(OnAddContact, &TMailClient::AfterAddContact, this, Item.GroupID, ContactID, Item.EMail,
            Item.Nick);
    }
  } else if (Group) {
    if (Modify)
      Raise(OnModifyContactGroupError, &TMailClient::AfterModifyContactGroupError, this, ContactID,
            Item.EMail, Status);
    else
      Raise(OnAddContactGroupError, &TMailClient::AfterAddContactGroupError, this, ContactID,
            Item.EMail, Status);
  } else if (Modify) {
    Raise(OnModifyContactError, &TMailClient::AfterModifyContactError, this, Item.GroupID,
          ContactID, Item.EMail, Item.Nick, Status);
  } else {
    Raise(OnAddContactError, &TMailClient::AfterAddContactError, this, Item.GroupID, ContactID,
          Item.EMail, Item.Nick, Status);
  }
}
