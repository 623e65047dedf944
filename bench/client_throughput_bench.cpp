// Throughput and latency of the client's receive-and-answer path: a loopback
// server pushes plain incoming messages and waits for two replies to each.
// The same server drives a minimal single-threaded poll() responder as the
// reference. Run from a Release build; prints one line per figure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "proto/packet.h"
#include "tools/fake_mrim/loopback_socket.h"

namespace {

using TClock = std::chrono::steady_clock;

std::string MessageInPacket(uint32_t Id) {
  TPacketHeader H;
  InitHeader(H, Id, mtMessageIn, 0, "127.0.0.1");
  std::string Body;
  AppendUL(H, Body, Id);
  AppendUL(H, Body, 0);
  AppendLPS(H, Body, "sender@mail.ru");
  AppendLPS(H, Body, "price list");
  AppendLPS(H, Body, "");
  return EncodePacket(H, Body);
}

int ConnectTo(uint16_t Port) {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) return -1;
  const int One = 1;
  // Turns Nagle's algorithm off, so a small reply goes out at once instead of waiting for the peer
  // to acknowledge the one before it. Both accepting sides set it too.
  setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  return Fd;
}

struct TRunResult {
  // Stays 0 unless Push gets through all Count messages, which lets the rate in main tell a run
  // that was cut short.
  double Seconds = 0;
  std::vector<double> LatencyUs;  // push to second reply, per message
};

// Server side: keeps Window messages in flight, and counts a message done
// when its second reply has arrived.
TRunResult Push(int Fd, size_t Count, size_t Window) {
  TRunResult R;
  R.LatencyUs.reserve(Count);
  std::deque<TClock::time_point> InFlight;
  std::string In;
  size_t Sent = 0, Replies = 0, Done = 0;
  const auto Start = TClock::now();
  while (Done < Count) {
    // Tops the window up before each read. With Window 64 the first pass sends 64 messages, and
    // later passes send one for each message completed. At least one message is therefore in
    // flight whenever recv blocks.
    while (Sent < Count && InFlight.size() < Window) {
      const std::string P = MessageInPacket(static_cast<uint32_t>(Sent + 1));
      // Stamped before the send, so the latency includes the time spent in SendAll.
      InFlight.push_back(TClock::now());
      if (SendAll(Fd, P.data(), static_cast<int32_t>(P.size())) != static_cast<int32_t>(P.size()))
        return R;
      ++Sent;
    }
    char Buf[65536];
    const ssize_t N = recv(Fd, Buf, sizeof Buf, 0);
    if (N <= 0) return R;
    In.append(Buf, static_cast<size_t>(N));
    size_t Pos = 0;
    // One recv may bring several packets or part of one. Pos moves over whole packets only and so
    // never passes In.size(), which keeps the unsigned subtraction from wrapping.
    while (In.size() - Pos >= kHeaderSize) {
      const TPacketHeader H = HeaderFromBytes(reinterpret_cast<const uint8_t*>(In.data() + Pos));
      if (In.size() - Pos < kHeaderSize + H.DataLen) break;
      Pos += kHeaderSize + H.DataLen;
      // The type test short-circuits, so other packets do not disturb the count. Reply 1 gives 1 %
      // 2 = 1 and is skipped, while reply 2 gives 0 and completes a message.
      if (H.MsgType != mtMessage || ++Replies % 2 != 0) continue;
      const auto Now = TClock::now();
      // Pairs with the oldest push, which holds as long as replies come back in the order of the
      // messages.
      R.LatencyUs.push_back(
          std::chrono::duration<double, std::micro>(Now - InFlight.front()).count());
      InFlight.pop_front();
      ++Done;
    }
    // Keeps the tail of an incomplete packet for the next recv to extend.
    In.erase(0, Pos);
  }
  R.Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  return R;
}

// The reference: one read for the header, one for the body, one send per reply.
void Reference(int Fd, size_t Count) {
  uint32_t Seq = 0;
  // Got grows only on an incoming message, so other packets do not use up the count.
  for (size_t Got = 0; Got < Count;) {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, -1) <= 0) return;
    TPacketHeader H;
    if (RecvHeader(Fd, H) != static_cast<int32_t>(kHeaderSize)) return;
    std::string Body;
    // The body is read even for a packet that is then skipped, otherwise the next RecvHeader would
    // start inside it.
    RecvBody(Fd, H, Body);
    if (H.MsgType != mtMessageIn) continue;
    ++Got;
    // Two replies per message, the same texts RunClient sends, because Push completes a message on
    // every second one.
    for (const char* Text : {"answer", "menu"}) {
      TPacketHeader O;
      InitHeader(O, Seq++, mtMessage, 2041, "127.0.0.1");
      std::string B;
      AppendUL(O, B, 0);
      AppendLPS(O, B, "sender@mail.ru");
      AppendLPS(O, B, Text);
      AppendLPS(O, B, " ");
      SendPacket(Fd, O, B);
    }
  }
}

TRunResult RunReference(size_t Count, size_t Window) {
  uint16_t Port = 0;
  const int L = ListenLoopback(Port);
  TRunResult R;
  // The socket is already listening and Port is set before the thread starts, so the connect can
  // succeed before accept is called.
  std::thread Responder([&] {
    const int Fd = ConnectTo(Port);
    Reference(Fd, Count);
    close(Fd);
  });
  const int S = accept(L, nullptr, nullptr);
  const int One = 1;
  setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  R = Push(S, Count, Window);
  Responder.join();
  close(S);
  close(L);
  return R;
}

TRunResult RunClient(size_t Count, size_t Window) {
  uint16_t Port = 0;
  const int L = ListenLoopback(Port);
  TRunResult R;
  std::atomic<bool> Finished{false};
  std::thread Server([&] {
    const int S = accept(L, nullptr, nullptr);
    const int One = 1;
    setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    R = Push(S, Count, Window);
    // Set before the empty event is posted. The loop below sleeps in WaitForMoreEvents, and the
    // event wakes it to find Finished already true.
    Finished = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    close(S);
  });
  TMailClient Client;
  Client.Host = "127.0.0.1";
  Client.Port = Port;
  // Installed before Connect, so the first pushed message already finds its handler. The client
  // runs on the calling thread's event loop, while Push has a thread of its own.
  Client.OnMessage = [&Client](QObject*, uint32_t, const std::string& From, const std::string&,
                               bool) {
    Client.SendTextMessage(From, "answer");
    Client.SendTextMessage(From, "menu");
  };
  Client.Connect();
  while (!Finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The server thread writes R, so it may be read only after this join.
  Server.join();
  close(L);
  return R;
}

double Percentile(std::vector<double> V, double P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  // Picks by rank without interpolation: of 20000 values, P = 0.99 takes index 19800. The min
  // keeps P = 1 on the last element.
  return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const size_t Count = argc > 1 ? std::stoul(argv[1]) : 200000;
  // One message in flight is slow, so the latency runs use a tenth: 20000 by default.
  const size_t LatencyCount = Count / 10;

  const TRunResult CT = RunClient(Count, 64);
  const TRunResult RT = RunReference(Count, 64);
  const TRunResult CL = RunClient(LatencyCount, 1);
  const TRunResult RL = RunReference(LatencyCount, 1);
  const auto Rate = [](const TRunResult& R) {
    return R.Seconds > 0 ? static_cast<double>(R.LatencyUs.size()) / R.Seconds : 0;
  };
  std::printf("messages/s, 64 in flight: client %.0f, reference %.0f (%.0f %%)\n", Rate(CT),
              Rate(RT), Rate(RT) > 0 ? 100.0 * Rate(CT) / Rate(RT) : 0);
  std::printf("latency, 1 in flight, client: p50 %.1f us, p99 %.1f us\n",
              Percentile(CL.LatencyUs, 0.50), Percentile(CL.LatencyUs, 0.99));
  std::printf("latency, 1 in flight, reference: p50 %.1f us, p99 %.1f us\n",
              Percentile(RL.LatencyUs, 0.50), Percentile(RL.LatencyUs, 0.99));
  return 0;
}
