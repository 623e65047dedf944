#pragma once
// UTF-8 (the terminal) to Windows-1251 (the wire) and back, over the bot's
// own converter.

#include <string>
#include <string_view>

#include "app/files/cp1251.h"

// Characters the code page lacks become "?".
std::string Utf8ToCp1251(std::string_view Utf8);
std::string Cp1251ToUtf8(std::string_view Cp1251);
