// CPU cost of one idle signed-in connection: the client's socket watched by
// the event loop (its worker waiting for the end), beside the same wait done
// the old way, select() with a 500-microsecond timeout in a loop. Prints the
// process CPU time over the holding period (default 10 s; the first argument
// overrides).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "client/client.h"
#include "proto/packet.h"
#include "tools/fake_mrim/loopback_socket.h"

namespace {

double ProcessCpuSeconds() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) / 1e9;
}

void SendPacketOf(int Fd, uint32_t Type, uint32_t Seq, const std::string& Body, uint32_t DataLen) {
  TPacketHeader H;
  InitHeader(H, Seq, Type, 0, "127.0.0.1");
  H.DataLen = DataLen;
  SendPacket(Fd, H, Body);
}

// A main server that signs the client in and then only blocks in recv().
void SignInServer(int Listener, std::atomic<bool>& SignedIn) {
  const int S = accept(Listener, nullptr, nullptr);
  for (;;) {
    TPacketHeader H;
    if (RecvHeader(S, H) != static_cast<int32_t>(kHeaderSize)) break;
    std::string Body;
    RecvBody(S, H, Body);
    if (H.MsgType == mtHello) {
      std::string B(4, '\0');
      B[0] = 30;  // ping every 30 s: no ping inside the holding period
      SendPacketOf(S, mtHelloAck, H.Seq, B, 4);
    } else if (H.MsgType == mtLogin) {
      SendPacketOf(S, mtLoginAck, H.Seq, "", 0);
      SignedIn = true;
    }
  }
  close(S);
}

double HoldClient(int Seconds) {
  uint16_t Port = 0;
  const int L = ListenLoopback(Port);
  std::atomic<bool> SignedIn{false};
  std::thread Server([&] { SignInServer(L, SignedIn); });
  double Cpu = 0;
  {
    TMailClient Client;
    Client.Host = "127.0.0.1";
    Client.Port = Port;
    Client.Mail = "bot@mail.ru";
    Client.OnConnect = [&Client](QObject*) { Client.SendHello(); };
    Client.OnHello = [&Client](QObject*) { Client.SendLogin(); };
    Client.Connect();
    while (!SignedIn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    const double Start = ProcessCpuSeconds();
    QTimer::singleShot(Seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    Cpu = ProcessCpuSeconds() - Start;
  }
  Server.join();
  close(L);
  return Cpu;
}

// The old wait, on an idle connected socket.
double HoldSelectLoop(int Seconds) {
  uint16_t Port = 0;
  const int L = ListenLoopback(Port);
  const int C = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)connect(C, reinterpret_cast<sockaddr*>(&A), sizeof A);
  const int S = accept(L, nullptr, nullptr);
  std::atomic<bool> Stop{false};
  const double Start = ProcessCpuSeconds();
  std::thread Worker([&] {
    while (!Stop) {
      fd_set Read;
      FD_ZERO(&Read);
      FD_SET(C, &Read);
      timeval Tv{0, 500};
      (void)select(C + 1, &Read, nullptr, nullptr, &Tv);
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(Seconds));
  Stop = true;
  Worker.join();
  const double Cpu = ProcessCpuSeconds() - Start;
  close(S);
  close(C);
  close(L);
  return Cpu;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const int Seconds = argc > 1 ? std::stoi(argv[1]) : 10;
  const double Client = HoldClient(Seconds);
  const double Old = HoldSelectLoop(Seconds);
  std::printf("idle %d s, the client: %.4f s CPU (%.4f %% of one core)\n", Seconds, Client,
              100.0 * Client / Seconds);
  std::printf("idle %d s, 500 us select() loop: %.4f s CPU (%.2f %% of one core)\n", Seconds, Old,
              100.0 * Old / Seconds);
  return 0;
}
