#pragma once

// The keyring module's one entry point, which the settings look up by name
// after loading the module (mrimbot-keyring.so).

#include <QString>

// Asks the desktop keyring (service "mrimbot") for *Key; false when there
// is no keyring, no entry, or no answer within TimeoutMs.
extern "C" bool MrimbotReadKeyringPassword(const QString* Key, int TimeoutMs, QString* Password);
