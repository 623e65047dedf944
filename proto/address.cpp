/*
 * Parses address text and resolves host names to dotted IPv4 text. The splitting of "host:port"
 * rests on the integer reader and uses its failure result as a signal, so a change to where that
 * reader stops changes which redirect answers are accepted. Both name lookups share one blocking
 * getaddrinfo helper and put a fixed address in place of a failed lookup, so their callers get
 * text in every case. Nothing is kept between calls.
 */
#include "proto/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// First IPv4 address that getaddrinfo gives for Name, as dotted text.
bool LookupIPv4(const std::string& Name, std::string& Out) {
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Res = nullptr;
  if (getaddrinfo(Name.c_str(), nullptr, &Hints, &Res) != 0 || Res == nullptr) return false;
  bool Found = false;
  for (addrinfo* P = Res; P != nullptr; P = P->ai_next) {
    if (P->ai_family != AF_INET || P->ai_addr == nullptr) continue;
    const auto* Sin = reinterpret_cast<const sockaddr_in*>(P->ai_addr);
    uint8_t B[4];
    // The address is in network order, so its bytes in memory are already in dotted order on any
    // host.
    std::memcpy(B, &Sin->sin_addr, 4);
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%u.%u.%u.%u", B[0], B[1], B[2], B[3]);
    Out = Buf;
    Found = true;
    // Leaves the loop rather than the function, so that the list is still freed below.
    break;
  }
  freeaddrinfo(Res);
  return Found;
}

}  // namespace

bool ReadInt32(std::string_view Text, int32_t& Value) {
  size_t I = 0;
  const size_t N = Text.size();
  while (I < N && Text[I] == ' ') ++I;
  bool Negative = false;
  if (I < N && (Text[I] == '+' || Text[I] == '-')) {
    Negative = Text[I] == '-';
    ++I;
  }
  unsigned Base = 10;
  if (I < N && (Text[I] == '$' || Text[I] == 'x' || Text[I] == 'X')) {
    Base = 16;
    ++I;
  } else if (I + 1 < N && Text[I] == '0' && (Text[I + 1] == 'x' || Text[I + 1] == 'X')) {
    Base = 16;
    I += 2;
  }
  // The magnitude may reach 2^31 only for a negative number.
  const uint64_t MaxMagnitude = Negative ? 0x80000000ull : 0x7FFFFFFFull;
  uint64_t Magnitude = 0;
  size_t Digits = 0;
  for (; I < N; ++I) {
    const int D =
        Base == 16 ? HexDigit(Text[I]) : (Text[I] >= '0' && Text[I] <= '9' ? Text[I] - '0' : -1);
    if (D < 0) break;
    // Magnitude is at most 2^31 here, so the 64-bit product cannot wrap. For "2147483648" the last
    // digit would pass the limit: the loop stops with 214748364 and the number counts as
    // incomplete.
    const uint64_t Next = Magnitude * Base + static_cast<unsigned>(D);
    if (Next > MaxMagnitude) break;
    Magnitude = Next;
    ++Digits;
  }
  // The digit count rejects texts such as "", "-" and "0x", which reach the end without a number.
  const bool Complete = I == N && Digits > 0;
  if (Complete) {
    // Negated in 64 bits because 2^31, the magnitude of the lowest value, does not fit in int32_t.
    Value = Negative ? static_cast<int32_t>(-static_cast<int64_t>(Magnitude))
                     : static_cast<int32_t>(Magnitude);
  } else {
    Value = static_cast<int32_t>(static_cast<uint32_t>(Magnitude));
  }
  return Complete;
}

bool SplitHostPort(std::string_view Text, std::string& Host, uint16_t& Port) {
  const size_t Colon = Text.find(':');
  std::string_view PortText = Text;
  if (Colon == std::string_view::npos) {
    Host.clear();
  } else {
    Host.assign(Text.substr(0, Colon));
    PortText = Text.substr(Colon + 1);
  }
  int32_t Value = 0;
  const bool Complete = ReadInt32(PortText, Value);
  // Keeps the low 16 bits without a range check: 65537 becomes port 1.
  Port = static_cast<uint16_t>(static_cast<uint32_t>(Value) & 0xFFFFu);
  // Inverted on purpose: the answer ends with a line break, which is where
  // the number reading stops.
  return !Host.empty() && !Complete;
}

bool SplitEmail(std::string_view Address, std::string& User, std::string& Domain) {
  const size_t At = Address.find('@');
  if (At == std::string_view::npos) {
    User.clear();
    Domain.assign(Address);
  } else {
    User.assign(Address.substr(0, At));
    Domain.assign(Address.substr(At + 1));
  }
  return !User.empty() && !Domain.empty();
}

std::string GetLocalAddress() {
  // Zero-filled and passed one byte short, so a truncated name still ends in a zero.
  char Name[260] = {};
  (void)gethostname(Name, sizeof Name - 1);
  std::string Out;
  if (Name[0] != '\0' && LookupIPv4(Name, Out)) return Out;
  return "127.0.0.1";
}

std::string ResolveHost(const std::string& Name) {
  // The lookup takes a zero-terminated name of at most 255 characters. A name
  // that cannot be passed whole is not looked up at all: cutting it would
  // resolve some other host.
  std::string Out;
  if (!Name.empty() && Name.size() <= 255 && Name.find('\0') == std::string::npos &&
      LookupIPv4(Name, Out))
    return Out;
  return "0.0.0.0";
}
