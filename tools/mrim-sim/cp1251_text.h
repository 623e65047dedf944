#pragma once
// UTF-8 (the terminal) to Windows-1251 (the wire) and back.

#include <string>
#include <string_view>

// False when this Qt lacks the code page; nothing else works then.
bool Cp1251Available();

// Characters the code page lacks become "?".
std::string Utf8ToCp1251(std::string_view Utf8);
std::string Cp1251ToUtf8(std::string_view Cp1251);
