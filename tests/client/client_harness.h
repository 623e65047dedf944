#pragma once
// A TMailClient connected to the fake main server over loopback, with every
// event recorded as one line of text, so a test compares what happened with
// a short list of expected lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/client_socket.h"
#include "client/mail_client.h"
#include "client/timer_facility.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

// The component's private side, for tests only.
struct TMailClientTestAccess {
  static size_t WorkerCount(const TMailClient& C) { return C.FWorkers.size(); }
  // The client keeps ownership; the pointer is only for looking at, and goes stale when the client
  // replaces its socket.
  static TClientSocket* Socket(const TMailClient& C) { return C.FSocket.get(); }
  static bool TimerActive(const TMailClient& C, uint32_t Id) { return C.FWindow->IsActive(Id); }
  // Runs the timer's handler at once, so a test need not wait for the interval.
  static void FireTimer(TMailClient& C, uint32_t Id) { C.WndProc(Id); }
};

inline std::string Str(uint32_t V) {
  return std::to_string(V);
}
// The prefix keeps a status apart from the plain numbers in a line: value 1 is written "st1",
// while an invisibility state of 1 is "iv1".
inline std::string Str(TStatusClient S) {
  return "st" + std::to_string(static_cast<int>(S));
}
inline std::string Str(TInvisStateClient S) {
  return "iv" + std::to_string(static_cast<int>(S));
}

// Records every event of C into Log as "Name arg arg ...".
inline void RecordEvents(TMailClient& C, std::vector<std::string>& Log) {
  // The handlers use this address after RecordEvents has returned. Clearing or refilling the
  // vector is fine; the handlers do not follow to a different one.
  auto* L = &Log;
  // Name is copied into the handler, because the parameter is gone once N returns.
  auto N = [L](std::string Name) { return [L, Name](QObject*) { L->push_back(Name); }; };
  // LastError is read when the event is raised, not when the handler is assigned.
  C.OnError = [L, &C](QObject*) { L->push_back("Error " + Str(C.LastError())); };
  C.OnConnect = N("Connect");
  C.OnDisconnect = N("Disconnect");
  C.OnHello = N("Hello");
  C.OnRequestHost = N("RequestHost");
  C.OnErrorRequestHost = [L, &C](QObject*) {
    L->push_back("ErrorRequestHost " + Str(C.LastError()));
  };
  C.OnRecievedHost = N("RecievedHost");
  C.OnSuccesAuthorize = N("SuccesAuthorize");
  C.OnErrorAuthorize = [L](QObject*, const std::string& R) { L->push_back("ErrorAuthorize " + R); };
  C.OnMessageSended = [L](QObject*, uint32_t R, uint32_t Id, const std::string& E) {
    // An empty E leaves the line ending in a space, as in "MessageSended 0 7 ", and an expected
    // line needs that space too.
    L->push_back("MessageSended " + Str(R) + " " + Str(Id) + " " + E);
  };
  C.OnLogOut = [L](QObject*, uint32_t R) { L->push_back("LogOut " + Str(R)); };
  C.OnPing = N("Ping");
  C.OnMailBoxStatus = [L](QObject*, uint32_t R) { L->push_back("MailBoxStatus " + Str(R)); };
  C.OnMessage = [L](QObject*, uint32_t Id, const std::string& F, const std::string& T, bool Rtf) {
    L->push_back("Message " + Str(Id) + " " + F + " " + T + (Rtf ? " rtf" : ""));
  };
  auto M = [L](std::string Name) {
    return [L, Name](QObject*, uint32_t Id, const std::string& F, const std::string& T) {
      L->push_back(Name + " " + Str(Id) + " " + F + " " + T);
    };
  };
  C.OnContactBeginPrint = M("BeginPrint");
  C.OnContactEndPrint = M("EndPrint");
  C.OnContactAuthorize = M("Authorize");
  C.OnSystemMessage = M("System");
  C.OnOfflineMessage = M("Offline");
  C.OnConnection = N("Connection");
  C.OnContactGroup = [L](QObject*, uint32_t G, const std::string& T) {
    L->push_back("Group " + Str(G) + " " + T);
  };
  C.OnContact = [L](QObject*, uint32_t G, const std::string& E, const std::string& Nick,
                    TStatusClient S, TInvisStateClient I) {
    L->push_back("Contact " + Str(G) + " " + E + " " + Nick + " " + Str(S) + " " + Str(I));
  };
  auto Add = [L](std::string Name) {
    return
        [L, Name](QObject*, uint32_t G, uint32_t U, const std::string& E, const std::string& Nick) {
          L->push_back(Name + " " + Str(G) + " " + Str(U) + " " + E + " " + Nick);
        };
  };
  auto AddErr = [L](std::string Name) {
    return [L, Name](QObject*, uint32_t G, uint32_t U, const std::string& E,
                     const std::string& Nick, uint32_t R) {
      L->push_back(Name + " " + Str(G) + " " + Str(U) + " " + E + " " + Nick + " " + Str(R));
    };
  };
  auto Grp = [L](std::string Name) {
    return [L, Name](QObject*, uint32_t G, const std::string& T) {
      L->push_back(Name + " " + Str(G) + " " + T);
    };
  };
  auto GrpErr = [L](std::string Name) {
    return [L, Name](QObject*, uint32_t G, const std::string& T, uint32_t R) {
      L->push_back(Name + " " + Str(G) + " " + T + " " + Str(R));
    };
  };
  C.OnAddContact = Add("AddContact");
  C.OnAddContactError = AddErr("AddContactError");
  C.OnAddContactGroup = Grp("AddContactGroup");
  C.OnAddContactGroupError = GrpErr("AddContactGroupError");
  C.OnModifyContact = Add("ModifyContact");
  C.OnModifyContactError = AddErr("ModifyContactError");
  C.OnModifyContactGroup = Grp("ModifyContactGroup");
  C.OnModifyContactGroupError = GrpErr("ModifyContactGroupError");
  C.OnStatusChange = [L](QObject*, const std::string& E, TStatusClient S) {
    L->push_back("StatusChange " + E + " " + Str(S));
  };
  C.OnStartRequestContactList = N("StartContactList");
  C.OnEndRequestContactList = N("EndContactList");
  C.OnKeyRead = [L](QObject*, const std::string& K, const std::string& V) {
    L->push_back("KeyRead " + K + " " + V);
  };
  C.OnMailBoxStatusNew = [L](QObject*, uint32_t N2, const std::string& S, const std::string& Sub,
                             uint32_t T) {
    L->push_back("MailBoxStatusNew " + Str(N2) + " " + S + " " + Sub + " " + Str(T));
  };
  C.OnUserFound = [L](QObject*, const TUserFoundInfo& I) {
    L->push_back("UserFound " + Str(I.Status) + " " + Str(I.FieldNum) + " " + Str(I.MaxRows) + " " +
                 Str(I.ServerTime) + " " + I.User + " " + I.Domain + " " + I.mrim_Status);
  };
}

using TLines = std::vector<std::string>;

// Marks the end of what one exchange caused: TCP keeps order, so every event
// of the packets sent before it has been raised once this one arrives.
inline constexpr uint32_t kSentinel = 0x5E7;

class TClientHarness : public ::testing::Test {
 protected:
  TFakeMainServer Server;
  std::unique_ptr<TMailClient> Client = std::make_unique<TMailClient>();
  TLines Log;

  void SetUp() override {
    // A failure here keeps the test body from running. The recorders go in before Connect is
    // called, so the connect event that ConnectClient waits for is not missed.
    ASSERT_TRUE(Server.IsListening());
    RecordEvents(*Client, Log);
  }

  // Connects to the fake main server; the log is empty afterwards.
  void ConnectClient() {
    Client->Host = "127.0.0.1";
    Client->Port = Server.Port();
    Client->Connect();
    ASSERT_TRUE(WaitUntil([&] { return Contains("Connect"); }));
    // The client can count as connected while the kernel still holds the connection for the
    // server; sending needs the server to have accepted it.
    ASSERT_TRUE(Server.WaitForConnection());
    Log.clear();
  }

  bool Contains(const std::string& Line) const {
    // Compares whole lines, so waiting for "Connect" is not satisfied by "Connection".
    for (const auto& L : Log)
      if (L == Line) return true;
    return false;
  }

  // Sends raw bytes, then the sentinel; returns the events raised in between.
  TLines ExchangeRaw(const std::string& Bytes) {
    Log.clear();
    EXPECT_TRUE(Server.SendRaw(Bytes));
    return AwaitSentinel();
  }
  TLines Exchange(uint32_t MsgType, const std::string& Body, uint32_t Seq = 0) {
    return ExchangeRaw(BuildPacket(MsgType, Seq, Body));
  }
  TLines AwaitSentinel() {
    // EXPECT instead of ASSERT, since ASSERT cannot be used in a function that returns a value. If
    // the client does not get as far as the sentinel, the wait runs out, the failure is recorded
    // and the events so far are still returned.
    EXPECT_TRUE(Server.Send(mtMailboxStatus, 0, MailboxStatusBody(kSentinel)));
    // Must have the form that the OnMailBoxStatus recorder writes; 0x5E7 gives "MailBoxStatus
    // 1511". A test that sends this number itself would end the wait early.
    const std::string Mark = "MailBoxStatus " + Str(kSentinel);
    EXPECT_TRUE(WaitUntil([&] { return Contains(Mark); }));
    TLines Out;
    for (const auto& L : Log)
      if (L != Mark) Out.push_back(L);
    Log.clear();
    return Out;
  }
  // What the client sent up to now: a hello written after them arrives last.
  void FlushClient() {
    Client->SendHello();
    ASSERT_TRUE(Server.WaitForPacket(mtHello).has_value());
  }
};
