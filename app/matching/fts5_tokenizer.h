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

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <vector>

namespace mrimbot {

inline constexpr const char* StemmingTokenizerName = "mrimbot_stem";

bool RegisterStemmingTokenizer(const QSqlDatabase& Db, QString& Error);

class TStemmer;

// The tokens the tokenizer makes of one UTF-8 text (stems and byte offsets),
// made ahead, on any thread: a build stems its questions on workers and the
// insert then only copies them.
struct TFtsTokens {
  struct TToken {
    int StemAt = 0, StemSize = 0;  // in Stems
    int Start = 0, End = 0;        // in Source
  };
  QByteArray Source;
  QByteArray Stems;
  std::vector<TToken> Tokens;
};

TFtsTokens StemTokens(TStemmer& Stemmer, QByteArray Utf8);

// While it lives, the tokenizer on this thread gives a text equal to
// Tokens.Source the tokens made ahead; any other text it stems itself.
class TFtsTokensHandOver {
 public:
  explicit TFtsTokensHandOver(const TFtsTokens& Tokens);
  ~TFtsTokensHandOver();
  TFtsTokensHandOver(const TFtsTokensHandOver&) = delete;
  TFtsTokensHandOver& operator=(const TFtsTokensHandOver&) = delete;
};

}  // namespace mrimbot
