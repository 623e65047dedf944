#pragma once
// Address helpers: redirect answers, e-mail addresses, IPv4 name lookups.

#include <cstdint>
#include <string>
#include <string_view>

// Reads Text as a signed 32-bit integer: leading blanks, optional sign, decimal
// digits or hexadecimal after "$", "x", "X", "0x", "0X". Returns true when the
// whole text is the number and it fits. Otherwise Value holds the magnitude of
// the digits read before the stop (no sign; 0 without digits).
bool ReadInt32(std::string_view Text, int32_t& Value);

// Splits a redirect answer "host:port<line end>". Host and Port are always
// written. Succeeds when the host is not empty and the port reading stopped
// before the end of the text (a redirect answer ends with its line break).
bool SplitHostPort(std::string_view Text, std::string& Host, uint16_t& Port);

// Splits at the first "@"; succeeds when both sides are non-empty.
bool SplitEmail(std::string_view Address, std::string& User, std::string& Domain);

// This machine's IPv4 address as dotted text; "127.0.0.1" when its own name
// does not resolve.
std::string GetLocalAddress();

// First IPv4 address of Name as dotted text; "0.0.0.0" when there is none,
// and for a name the lookup cannot take whole (over 255 characters, or with a
// NUL inside).
std::string ResolveHost(const std::string& Name);
