#pragma once

// The FTS5 tokenizer "mrimbot_stem": the words SplitAnswerWords finds, each
// replaced by its stem, so that the full-text index and its queries meet on
// stems. It lives in the process, so every connection that reads or writes an
// index made with it must register it first.
//
// It is registered through the sqlite3 C API on the handle of a QSQLITE
// connection. Qt's SQLite driver on this platform links the system
// libsqlite3, the library this program links too; RegisterStemmingTokenizer
// refuses a connection whose driver reports another SQLite version, since its
// handle would then belong to another copy of the library.

#include <QSqlDatabase>
#include <QString>

namespace mrimbot {

inline constexpr const char* StemmingTokenizerName = "mrimbot_stem";

bool RegisterStemmingTokenizer(const QSqlDatabase& Db, QString& Error);

}  // namespace mrimbot
