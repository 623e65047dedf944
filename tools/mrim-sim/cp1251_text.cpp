#include "tools/mrim-sim/cp1251_text.h"

#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

bool Cp1251Available() {
  return QStringEncoder("windows-1251").isValid() && QStringDecoder("windows-1251").isValid();
}

std::string Utf8ToCp1251(std::string_view Utf8) {
  const QString Text = QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
  std::string Out;
  // One code point at a time, so that an unmappable one turns into "?"
  // instead of the encoder's substitute byte.
  const QList<uint> CodePoints = Text.toUcs4();
  for (uint Value : CodePoints) {
    const char32_t CodePoint = static_cast<char32_t>(Value);
    QStringEncoder Encoder("windows-1251");
    const QByteArray Bytes = Encoder.encode(QString::fromUcs4(&CodePoint, 1));
    if (Encoder.hasError() || Bytes.size() != 1)
      Out += '?';
    else
      Out += Bytes.front();
  }
  return Out;
}

std::string Cp1251ToUtf8(std::string_view Cp1251) {
  QStringDecoder Decoder("windows-1251");
  const QString Text =
      Decoder.decode(QByteArrayView(Cp1251.data(), static_cast<qsizetype>(Cp1251.size())));
  return Text.toStdString();
}
