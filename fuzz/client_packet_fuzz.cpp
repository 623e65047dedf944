// Feeds arbitrary byte streams, in chunks of varying size, to the packet
// reader the main connection reads through, checks that it hands over exactly
// the whole packets of the stream, and dispatches them to a client with every
// event assigned, so reading, decoding, receipts, timers and the bound on
// bodies all run on hostile input.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "client/client_socket.h"
#include "client/mail_client.h"
#include "client/packet_reader.h"
#include "client/packet_stream.h"

struct TMailClientTestAccess {
  static void Attach(TMailClient& C, std::shared_ptr<TClientSocket> S,
                     std::shared_ptr<TPacketStream> Stream) {
    C.FSocket = std::move(S);
    C.FStream = std::move(Stream);
  }
  static void Process(TMailClient& C, std::string_view Packets) {
    C.ProcessPackets(C.FSocket.get(), Packets);
  }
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

namespace {

constexpr uint32_t kMaxBody = 16 * 1024;

// The whole packets at the start of Stream, walked by their headers: what
// the reader must hand over. Refused is set when a header is over the bound.
size_t WholePrefix(std::string_view Stream, bool& Refused) {
  size_t Pos = 0;
  Refused = false;
  while (Stream.size() - Pos >= kHeaderSize) {
    uint32_t Len = 0;
    for (size_t I = 4; I-- > 0;) Len = Len << 8 | static_cast<uint8_t>(Stream[Pos + 16 + I]);
    if (Len > kMaxBody) {
      Refused = true;
      break;
    }
    if (Stream.size() - Pos - kHeaderSize < Len) break;
    Pos += kHeaderSize + Len;
  }
  return Pos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Stream(reinterpret_cast<const char*>(Data), Size);
  // Chunk sizes from the stream's own bytes, so splits at every offset occur.
  TPacketReader Reader(kMaxBody);
  std::string Packets;
  bool Whole = true;
  for (size_t Pos = 0, Step = 0; Pos < Size && Whole; ++Step) {
    const size_t Len = std::min<size_t>(Size - Pos, 1 + (Data[Step % Size] * 37u + Step) % 4096);
    Whole = Reader.Feed(Stream.substr(Pos, Len), Packets);
    Pos += Len;
  }
  bool Refused = false;
  const size_t Expected = WholePrefix(Stream, Refused);
  if (Whole == Refused || Packets != Stream.substr(0, Expected) ||
      (Whole && Reader.InPacket() != (Expected != Size)))
    std::abort();

  int Pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) return 0;
  {
    TMailClient Client;
    AssignAll(Client);
    Client.SendMessageRecvOk = true;
    Client.PrintInterval = 1000;
    Client.QueueAddContact({0, 1, "a@b.ru", "A"});
    Client.QueueModifyContact({cfGroup, 0, "G", ""});
    auto Socket = std::make_shared<TClientSocket>();
    Socket->FSock.store(Pair[1]);  // closed with the socket object
    TPacketStream::TOptions Options;
    Options.MaxQueuedBytes = 1024 * 1024;  // requests queue up: nobody drains them here
    TMailClientTestAccess::Attach(Client, Socket,
                                  std::make_shared<TPacketStream>(*Socket, Options));
    TMailClientTestAccess::Process(Client, Packets);
  }
  close(Pair[0]);
  return 0;
}
