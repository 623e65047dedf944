#pragma once

// The logic of the mrimbot-answers program, kept here so that tests call it
// directly: creating, importing into and exporting the answers table.

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace mrimbot {

// Args without the program name:
//   [--config FILE] [--database PATH] init
//   [--config FILE] [--database PATH] import FILE.csv
//   [--config FILE] [--database PATH] export FILE.csv
// Returns the exit code: 0 on success, 1 on failure (message on Err), 2 on a
// usage error.
int RunAnswersTool(const QStringList& Args, QTextStream& Out, QTextStream& Err);

}  // namespace mrimbot
