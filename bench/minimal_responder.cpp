// The reference the whole-bot comparison measures the bot against: the
// smallest responder of the same behaviour, single-threaded and blocking.
// It asks the redirect server for the main server, signs in, and then per
// incoming message reads the header once and the body once, looks the text
// up in the same answers table (one prepared SQLite statement) and writes
// the receipt, the answer and the menu text with one send each. It keeps no
// log and shows nothing.
//
//   minimal_responder REDIRECT_PORT LOGIN PASSWORD ANSWERS.sqlite MENU_FILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/files/cp1251.h"
#include "proto/packet.h"

namespace {

// Windows-1251 to UTF-8 and back through tables built once at start, since
// the table's text is UTF-8 and the wire's is Windows-1251.
class TCodePage {
 public:
  TCodePage() {
    for (int B = 0; B < 256; ++B) {
      const char C = static_cast<char>(B);
      FToUtf8[static_cast<size_t>(B)] = mrimbot::FromCp1251(std::string_view(&C, 1)).toStdString();
      FFromUtf8.emplace(FToUtf8[static_cast<size_t>(B)], C);
    }
  }
  std::string ToUtf8(std::string_view Bytes) const {
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    for (const char C : Bytes) Out += FToUtf8[static_cast<unsigned char>(C)];
    return Out;
  }
  std::string FromUtf8(std::string_view Text) const {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size();) {
      const auto Lead = static_cast<unsigned char>(Text[I]);
      const size_t Len = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : Lead < 0xF0 ? 3 : 4;
      const auto It = FFromUtf8.find(std::string(Text.substr(I, Len)));
      Out += It == FFromUtf8.end() ? '?' : It->second;
      I += Len;
    }
    return Out;
  }

 private:
  std::array<std::string, 256> FToUtf8;
  std::unordered_map<std::string, char> FFromUtf8;
};

int ConnectLoopback(uint16_t Port) {
  const int S = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(Port);
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (S < 0 || connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
    if (S >= 0) close(S);
    return -1;
  }
  int One = 1;
  setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  return S;
}

// The main server's port from the redirect answer "host:port\n".
int AskRedirect(uint16_t Port) {
  const int S = ConnectLoopback(Port);
  if (S < 0) return -1;
  std::string Line;
  char C = 0;
  while (Line.size() < 256 && recv(S, &C, 1, 0) == 1 && C != '\n') Line += C;
  close(S);
  const size_t Colon = Line.rfind(':');
  return Colon == std::string::npos ? -1 : std::atoi(Line.c_str() + Colon + 1);
}

bool Send(int S, const TPacketHeader& H, const std::string& Body) {
  const std::string Bytes = EncodePacket(H, Body);
  return send(S, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Bytes.size());
}

TPacketHeader Header(uint32_t Seq, uint32_t Type) {
  TPacketHeader H;
  InitHeader(H, Seq, Type, 0, "127.0.0.1");
  return H;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s REDIRECT_PORT LOGIN PASSWORD ANSWERS.sqlite MENU_FILE\n",
                 argv[0]);
    return 2;
  }
  const TCodePage CodePage;
  QFile MenuFile(QString::fromLocal8Bit(argv[5]));
  if (!MenuFile.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[5]);
    return 1;
  }
  const std::string Menu = MenuFile.readAll().toStdString();

  sqlite3* Db = nullptr;
  sqlite3_stmt* Lookup = nullptr;
  if (sqlite3_open_v2(argv[4], &Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(Db, "select otvet from otvets where inmess = ?", -1, &Lookup, nullptr) !=
          SQLITE_OK) {
    std::fprintf(stderr, "answers table: %s\n", Db ? sqlite3_errmsg(Db) : "no memory");
    return 1;
  }

  const int MainPort = AskRedirect(static_cast<uint16_t>(std::atoi(argv[1])));
  const int S = MainPort > 0 ? ConnectLoopback(static_cast<uint16_t>(MainPort)) : -1;
  if (S < 0) {
    std::fprintf(stderr, "cannot reach the main server\n");
    return 1;
  }
  uint32_t Seq = 1;
  Send(S, Header(Seq++, mtHello), "");

  for (;;) {
    TPacketHeader In;
    if (RecvHeader(S, In) != static_cast<int32_t>(kHeaderSize)) break;
    std::string Body;
    if (In.DataLen > 0 && RecvBody(S, In, Body) != static_cast<int32_t>(In.DataLen)) break;
    if (In.MsgType == mtHelloAck) {
      TPacketHeader H = Header(Seq++, mtLogin);
      std::string B;
      AppendLPS(H, B, argv[2]);
      AppendLPS(H, B, argv[3]);
      AppendUL(H, B, kStatusWireValues[1]);
      AppendLPS(H, B, "onLine");
      AppendLPS(H, B, "");
      Send(S, H, B);
      continue;
    }
    if (In.MsgType != mtMessageIn) continue;
    uint32_t Cursor = 0;
    const uint32_t MsgId = ReadUL(In, Body, Cursor);
    const uint32_t Flags = ReadUL(In, Body, Cursor);
    std::string From, Text;
    ReadLPS(In, Body, Cursor, From);
    ReadLPS(In, Body, Cursor, Text);
    if (Flags != 0) continue;  // the bench sends plain messages only

    TPacketHeader R = Header(MsgId, mtMessageRecv);
    std::string RB;
    AppendLPS(R, RB, From);
    AppendUL(R, RB, MsgId);
    Send(S, R, RB);

    const std::string Key = CodePage.ToUtf8(Text);
    sqlite3_bind_text(Lookup, 1, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
    std::string Answer;
    if (sqlite3_step(Lookup) == SQLITE_ROW) {
      const auto* A = reinterpret_cast<const char*>(sqlite3_column_text(Lookup, 0));
      if (A) Answer = CodePage.FromUtf8(A);
    }
    sqlite3_reset(Lookup);

    for (const std::string* Reply : {static_cast<const std::string*>(&Answer), &Menu}) {
      TPacketHeader M = Header(Seq++, mtMessage);
      std::string MB;
      AppendUL(M, MB, 0);
      AppendLPS(M, MB, From);
      AppendLPS(M, MB, *Reply);
      AppendLPS(M, MB, " ");
      Send(S, M, MB);
    }
  }
  close(S);
  sqlite3_finalize(Lookup);
  sqlite3_close(Db);
  return 0;
}
