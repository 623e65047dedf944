#pragma once

// Recovery files: when the program must end (SIGTERM, the session's end)
// and an operator file cannot be written, the box's text goes here instead
// of being lost: $XDG_STATE_HOME/mrimbot/ (~/.local/state/mrimbot/ without
// it), a folder and files only their owner may read.

#include <QString>
#include <QStringList>
#include <string_view>

namespace mrimbot {

QString RecoveryFolder();

// Writes Bytes to a new file "<Name>.<date-time>-<pid>" in the recovery
// folder (created 0700 when missing), flushed to disk; Path is where. On
// failure returns false with the reason in Error.
bool WriteRecoveryFile(const QString& Name, std::string_view Bytes, QString& Path, QString& Error);

// Full paths of the recovery files waiting for the operator, oldest first.
QStringList PendingRecoveryFiles();

}  // namespace mrimbot
