#pragma once

// Windows-1251 conversion at the edges of the bot: widgets, the database and
// the terminal. Everything inside the logic stays as 8-bit bytes.

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace mrimbot {

// Decodes Windows-1251 bytes. Every byte maps to one character; 0x98, which
// the code page leaves unassigned, maps to U+0098 so that it round-trips.
QString FromCp1251(std::string_view Bytes);

// Encodes to Windows-1251. A character the code page lacks becomes "?".
std::string ToCp1251(QStringView Text);

// True when the platform's converter for the code page is usable; checked
// once at start, since without it no text could be shown or sent.
bool Cp1251Available();

}  // namespace mrimbot
