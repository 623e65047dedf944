#pragma once

// A value from the settings (or from a peer) as a log line or a box may show
// it: a host, a login or a key of any length costs a few hundred characters
// at most, and no control character can break the line.

#include <QString>
#include <QStringView>

namespace mrimbot {

inline constexpr qsizetype MaxShownValue = 200;

// Control characters become "?"; past Max characters the value is cut and
// ends in "…" with its whole length: "aaaa… (10485760 characters)".
QString ShownValue(QStringView Value, qsizetype Max = MaxShownValue);

// The longest host name DNS allows.
inline constexpr qsizetype MaxHostNameLength = 253;

}  // namespace mrimbot
