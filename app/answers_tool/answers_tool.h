#pragma once

// The logic of the mrimbot-answers program, kept here so that tests call it
// directly: creating, importing into and exporting the answers table.

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace mrimbot {

// Args without the program name:
//   [--config FILE] [--database PATH] init
//   [--config FILE] [--database PATH] [--replace] [CSV options] import FILE.csv
//   [--config FILE] [--database PATH] [CSV options] export FILE.csv|-
// CSV options: --delimiter CHAR, --encoding utf-8|windows-1251. Returns the
// exit code: 0 on success (also --help, --version), 1 on failure (message on
// Err), 2 on a usage error.
int RunAnswersTool(const QStringList& Args, QTextStream& Out, QTextStream& Err);

}  // namespace mrimbot
