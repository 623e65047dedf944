// Feeds arbitrary byte streams to the client's packet reader through a real
// socket pair, with every event assigned, so decoding, receipts, timers and
// the broken-stream paths all run on hostile input.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/client_socket.h"
#include "client/mail_client.h"

struct TMailClientTestAccess {
  static void Attach(TMailClient& C, std::shared_ptr<TClientSocket> S) { C.FSocket = std::move(S); }
  static void Process(TMailClient& C) { C.ProcessPacket(C.FSocket.get()); }
};

namespace {

size_t Sink = 0;  // keeps the handlers from being optimised away

void AssignAll(TMailClient& C) {
  auto N = [](QObject*) { ++Sink; };
  auto S = [](const std::string& V) { Sink += V.size(); };
  C.OnError = C.OnHello = C.OnSuccesAuthorize = C.OnStartRequestContactList =
      C.OnEndRequestContactList = C.OnPing = N;
  C.OnErrorAuthorize = [S](QObject*, const std::string& R) { S(R); };
  C.OnMessageSended = [S](QObject*, uint32_t, uint32_t, const std::string& E) { S(E); };
  C.OnLogOut = C.OnMailBoxStatus = [](QObject*, uint32_t R) { Sink += R; };
  C.OnMessage = [S](QObject*, uint32_t, const std::string& F, const std::string& T, bool) {
    S(F);
    S(T);
  };
  auto M = [S](QObject*, uint32_t, const std::string& F, const std::string& T) {
    S(F);
    S(T);
  };
  C.OnContactBeginPrint = C.OnContactEndPrint = C.OnContactAuthorize = C.OnSystemMessage =
      C.OnOfflineMessage = M;
  C.OnContactGroup = C.OnAddContactGroup =
      C.OnModifyContactGroup = [S](QObject*, uint32_t, const std::string& T) { S(T); };
  C.OnContact = [S](QObject*, uint32_t, const std::string& E, const std::string& Nk, TStatusClient,
                    TInvisStateClient) {
    S(E);
    S(Nk);
  };
  C.OnAddContact = C.OnModifyContact = [S](QObject*, uint32_t, uint32_t, const std::string& E,
                                           const std::string& Nk) {
    S(E);
    S(Nk);
  };
  C.OnAddContactError = C.OnModifyContactError =
      [S](QObject*, uint32_t, uint32_t, const std::string& E, const std::string& Nk, uint32_t) {
        S(E);
        S(Nk);
      };
  C.OnAddContactGroupError = C.OnModifyContactGroupError =
      [S](QObject*, uint32_t, const std::string& T, uint32_t) { S(T); };
  C.OnStatusChange = [S](QObject*, const std::string& E, TStatusClient) { S(E); };
  C.OnKeyRead = [S](QObject*, const std::string& K, const std::string& V) {
    S(K);
    S(V);
  };
  C.OnMailBoxStatusNew = [S](QObject*, uint32_t, const std::string& A, const std::string& B,
                             uint32_t) {
    S(A);
    S(B);
  };
  C.OnUserFound = [S](QObject*, const TUserFoundInfo& I) { S(I.User); };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication App(*argc, *argv);  // timers need an event dispatcher
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 32 * 1024) return -1;  // stays within the socket buffer, so writing never blocks
  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) return 0;
  const int Big = 256 * 1024;
  setsockopt(Pair[0], SOL_SOCKET, SO_SNDBUF, &Big, sizeof Big);
  setsockopt(Pair[1], SOL_SOCKET, SO_SNDBUF, &Big, sizeof Big);
  (void)!write(Pair[0], Data, Size);
  shutdown(Pair[0], SHUT_WR);  // the peer closes after its bytes: reads end, never block

  {
    TMailClient Client;
    AssignAll(Client);
    Client.SendMessageRecvOk = true;
    Client.PrintInterval = 1000;
    Client.MaxBodyLen = 16 * 1024;
    Client.QueueAddContact({0, 1, "a@b.ru", "A"});
    Client.QueueModifyContact({cfGroup, 0, "G", ""});
    auto Socket = std::make_shared<TClientSocket>();
    Socket->FSock.store(Pair[1]);  // owned by the worker from here on
    TMailClientTestAccess::Attach(Client, Socket);
    // As the worker would: one packet per notification while bytes wait.
    for (int Pass = 0; Pass < 4096; ++Pass) {
      int Waiting = 0;
      if (ioctl(Pair[1], FIONREAD, &Waiting) != 0 || Waiting <= 0) break;
      TMailClientTestAccess::Process(Client);
      // Receipts go the other way; drop them so that the buffer never fills.
      char Drain[4096];
      while (recv(Pair[0], Drain, sizeof Drain, MSG_DONTWAIT) > 0) {
      }
    }
  }
  close(Pair[0]);
  return 0;
}
