#pragma once

// Secrets for the settings: the desktop keyring and owner-only password
// files. Nothing here logs or shows a secret.

#include <QString>

namespace mrimbot {

// Reads a password file as libpq does: refused unless only its owner may
// read it (no group or world permission bits). The password is the first
// line. On failure returns false; Error names the file, never its content.
bool ReadPasswordFile(const QString& Path, QString& Password, QString& Error);

// Asks the desktop keyring (service "mrimbot") for Key. Returns false when
// there is no keyring (its module is not installed, as on a server, or no
// keyring answers on the session bus), no entry, or no answer within
// TimeoutMs.
bool ReadKeyringPassword(const QString& Key, int TimeoutMs, QString& Password);

// Whether the keyring's module was found and loaded (needs the application
// object).
bool KeyringAvailable();

}  // namespace mrimbot
