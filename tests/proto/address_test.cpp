#include "proto/address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct THostPortCase {
  std::string Text;
  bool Ok;
  std::string Host;
  uint16_t Port;
};

TEST(SplitHostPort, Cases) {
  const THostPortCase Cases[] = {
      // A redirect answer ends with its line break, where the reading stops.
      {"1.2.3.4:2041\r\n", true, "1.2.3.4", 2041},
      {"1.2.3.4:2041\n", true, "1.2.3.4", 2041},
      // A port text that reads complete fails, yet the port is written.
      {"1.2.3.4:2041", false, "1.2.3.4", 2041},
      {":2041\n", false, "", 2041},
      // Without ":" the whole text is the port text.
      {"1.2.3.4\n", false, "", 1},
      {"", false, "", 0},
      // An empty port text counts as stopped at once.
      {"host:", true, "host", 0},
      {"a:b:5\n", true, "a", 0},
      {"h:70000\n", true, "h", static_cast<uint16_t>(70000 & 0xFFFF)},
      {"h:65536\n", true, "h", 0},
      {"h:65535\n", true, "h", 65535},
      // Hexadecimal prefixes.
      {"h:$7F9\n", true, "h", 0x7F9},
      {"h:x7f9\n", true, "h", 0x7F9},
      {"h:X7F9\n", true, "h", 0x7F9},
      {"h:0x7F9\n", true, "h", 0x7F9},
      {"h:0X7f9\n", true, "h", 0x7F9},
      {"h:0x7F9", false, "h", 0x7F9},
      // Leading blanks and signs; a stopped reading drops the sign.
      {"h:  443\n", true, "h", 443},
      {"h:+443\n", true, "h", 443},
      {"h:-443\n", true, "h", 443},
      {"h:-1", false, "h", 0xFFFF},
      {"h:+\n", true, "h", 0},
      // Leaving the signed 32-bit range stops the reading at that digit.
      {"h:2147483647", false, "h", 0xFFFF},
      {"h:2147483648", true, "h", static_cast<uint16_t>(214748364 & 0xFFFF)},
      {"h:-2147483648", false, "h", 0},
      {"h:$80000000", true, "h", static_cast<uint16_t>(0x8000000 & 0xFFFF)},
      {"h:99999999999\n", true, "h", static_cast<uint16_t>(999999999 & 0xFFFF)},
      // The first ":" splits; the host may hold anything before it.
      {"mrim.mail.ru:2042\r\n", true, "mrim.mail.ru", 2042},
  };
  for (const auto& C : Cases) {
    std::string Host = "old host";
    uint16_t Port = 1234;
    EXPECT_EQ(SplitHostPort(C.Text, Host, Port), C.Ok) << '"' << C.Text << '"';
    EXPECT_EQ(Host, C.Host) << '"' << C.Text << '"';
    EXPECT_EQ(Port, C.Port) << '"' << C.Text << '"';
  }
}

TEST(ReadInt32, Cases) {
  struct TCase {
    std::string Text;
    bool Complete;
    int32_t Value;
  } const Cases[] = {
      {"0", true, 0},
      {"2041", true, 2041},
      {"  -17", true, -17},
      {"+17", true, 17},
      {"$ff", true, 255},
      {"-0x10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"$7FFFFFFF", true, INT32_MAX},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"12a", false, 12},
      {"-12 ", false, 12},
      {"1 2", false, 1},
      {"$FFFFFFFF", false, 0x0FFFFFFF},
      {"2147483648", false, 214748364},
      {"-2147483649", false, 214748364},
  };
  for (const auto& C : Cases) {
    int32_t Value = -999;
    EXPECT_EQ(ReadInt32(C.Text, Value), C.Complete) << '"' << C.Text << '"';
    EXPECT_EQ(Value, C.Value) << '"' << C.Text << '"';
  }
}

TEST(SplitEmail, Cases) {
  struct TCase {
    std::string Address;
    bool Ok;
    std::string User;
    std::string Domain;
  } const Cases[] = {
      {"user@mail.ru", true, "user", "mail.ru"},
      {"a@b@c", true, "a", "b@c"},
      {"@mail.ru", false, "", "mail.ru"},
      {"user@", false, "user", ""},
      {"user", false, "", "user"},
      {"@", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& C : Cases) {
    std::string User = "old user";
    std::string Domain = "old domain";
    EXPECT_EQ(SplitEmail(C.Address, User, Domain), C.Ok) << C.Address;
    EXPECT_EQ(User, C.User) << C.Address;
    EXPECT_EQ(Domain, C.Domain) << C.Address;
  }
}

bool IsDottedIPv4(const std::string& Text) {
  in_addr A{};
  return inet_pton(AF_INET, Text.c_str(), &A) == 1;
}

TEST(ResolveHost, Names) {
  struct TCase {
    std::string Name;
    std::string Expected;
  } const Cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"localhost", "127.0.0.1"},
      {"no-such-host.invalid", "0.0.0.0"},
      {"", "0.0.0.0"},
      // Too long to pass whole: its first 255 characters must not be looked up.
      {"127.0.0.1" + std::string(300, ' '), "0.0.0.0"},
      {std::string("localhost\0.invalid", 18), "0.0.0.0"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ResolveHost(C.Name), C.Expected) << C.Name.size();
}

TEST(GetLocalAddress, NeverEmptyAndDotted) {
  const std::string A = GetLocalAddress();
  EXPECT_FALSE(A.empty());
  EXPECT_TRUE(IsDottedIPv4(A)) << A;
}

}  // namespace
