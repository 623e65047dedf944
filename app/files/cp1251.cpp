#include "app/files/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <cstdint>

namespace mrimbot {
namespace {

// Both directions as tables built once from the platform's converter, so a
// message costs one table look-up per character and nothing else.
struct TCp1251Tables {
  bool Valid = false;
  std::array<char16_t, 256> Decode{};
  std::array<std::uint8_t, 65536> Encode{};  // 0: not in the code page

  TCp1251Tables() {
    QStringDecoder Decoder("windows-1251");
    QStringEncoder Probe("windows-1251");
    Valid = Decoder.isValid() && Probe.isValid();
    for (int Byte = 0; Byte < 256; ++Byte) {
      char16_t Unit = static_cast<char16_t>(Byte);
      if (Valid) {
        const char Raw = static_cast<char>(Byte);
        const QString Decoded = Decoder.decode(QByteArrayView(&Raw, 1));
        if (Decoded.size() == 1) Unit = Decoded.at(0).unicode();
      }
      Decode[static_cast<std::size_t>(Byte)] = Unit;
    }
    // Later bytes win for a character that two bytes would decode to; none
    // does in this code page, but the table stays exact either way.
    for (int Byte = 1; Byte < 256; ++Byte) {
      Encode[Decode[static_cast<std::size_t>(Byte)]] = static_cast<std::uint8_t>(Byte);
    }
  }
};

const TCp1251Tables& Tables() {
  static const TCp1251Tables Instance;
  return Instance;
}

}  // namespace

QString FromCp1251(std::string_view Bytes) {
  const auto& T = Tables();
  QString Result(static_cast<qsizetype>(Bytes.size()), Qt::Uninitialized);
  QChar* Out = Result.data();
  for (const char C : Bytes) *Out++ = QChar(T.Decode[static_cast<unsigned char>(C)]);
  return Result;
}

std::string ToCp1251(QStringView Text) {
  const auto& T = Tables();
  std::string Result(static_cast<std::size_t>(Text.size()), '\0');
  std::size_t Pos = 0;
  for (qsizetype I = 0; I < Text.size(); ++I) {
    const char16_t Unit = Text[I].unicode();
    if (Unit == 0) {
      Pos++;  // NUL stays NUL
      continue;
    }
    std::uint8_t Byte = T.Encode[Unit];
    if (Byte == 0) {
      Byte = '?';
      // A surrogate pair is one character and becomes one "?".
      if (QChar::isHighSurrogate(Unit) && I + 1 < Text.size() && Text[I + 1].isLowSurrogate()) ++I;
    }
    Result[Pos++] = static_cast<char>(Byte);
  }
  Result.resize(Pos);
  return Result;
}

bool Cp1251Available() {
  return Tables().Valid;
}

}  // namespace mrimbot
