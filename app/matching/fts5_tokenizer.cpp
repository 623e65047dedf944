/*
 * Splits UTF-8 text into words, folds and stems each one, and reports the stems to FTS5 with the
 * byte range of the original word. RegisterStemmingTokenizer checks the connection, fetches the
 * FTS5 API through it and installs the Create, Delete and Tokenize callbacks. StemTokens runs the
 * same word loop and the same stemming without FTS5, so tokens made ahead agree with those
 * Tokenize would make. A thread-local pointer, set for the lifetime of a TFtsTokensHandOver,
 * carries such tokens into Tokenize on the same thread.
 */
#include "app/matching/fts5_tokenizer.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <cstring>
#include <memory>

#include "app/matching/stemmer.h"
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

// In words: at 65536 the whole cache is emptied, not its oldest entries, which bounds memory
// without tracking use.
constexpr qsizetype CacheLimit = 1 << 16;

// State of one tokenizer instance, made by Create and freed by Delete; Tokenize uses it without a
// lock.
struct TTokenizer {
  TStemmer Stemmer;
  QHash<QByteArray, QByteArray> Cache;  // a word's UTF-8 -> its stem's
};

int Create(void* /*Context*/, const char** /*Args*/, int /*ArgCount*/, Fts5Tokenizer** Out) {
  *Out = reinterpret_cast<Fts5Tokenizer*>(new (std::nothrow) TTokenizer);
  return *Out != nullptr ? SQLITE_OK : SQLITE_NOMEM;
}

void Delete(Fts5Tokenizer* T) {
  delete reinterpret_cast<TTokenizer*>(T);
}

// Decodes one UTF-8 sequence at Text[I]; bad or non-BMP sequences read as
// U+FFFD, which is no letter, so they separate words as SplitAnswerWords's
// surrogate halves do.
char32_t Decode(const unsigned char* Text, int N, int& I) {
  const unsigned char B = Text[I];
  // The lead byte gives the length, 0 for a stray continuation byte. «ц» is D1 86: D1 >> 5 is 6,
  // so two bytes, and (0x11 << 6) | 0x06 gives U+0446.
  int Len = B < 0x80 ? 1 : (B >> 5) == 6 ? 2 : (B >> 4) == 14 ? 3 : (B >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the text also moves on by one byte, so the callers' loops
  // always advance.
  if (Len == 0 || I + Len > N) {
    ++I;
    return 0xFFFD;
  }
  char32_t C = Len == 1 ? B : Len == 2 ? (B & 0x1F) : Len == 3 ? (B & 0x0F) : (B & 0x07);
  for (int K = 1; K < Len; ++K) {
    // Only the lead byte is skipped, so a valid character starting at the offending byte is still
    // read.
    if ((Text[I + K] & 0xC0) != 0x80) {
      ++I;
      return 0xFFFD;
    }
    C = (C << 6) | (Text[I + K] & 0x3F);
  }
  I += Len;
  return C > 0xFFFF ? 0xFFFD : C;
}

// Calls Emit(Start, End) for each word of the UTF-8 Text, by byte offsets.
template <class TEmit>
int ForEachWord(const char* Text, int N, TEmit&& Emit) {
  const auto* Bytes = reinterpret_cast<const unsigned char*>(Text);
  int I = 0;
  while (I < N) {
    const int Start = I;
    if (!QChar::isLetterOrNumber(Decode(Bytes, N, I))) continue;
    // The word's end; I then stands after the character that ended it.
    int End = I;
    while (I < N) {
      const bool Letter = QChar::isLetterOrNumber(Decode(Bytes, N, I));
      if (!Letter) break;
      End = I;
    }
    const int Rc = Emit(Start, End);
    // Any code but SQLITE_OK stops the walk and goes back to the caller unchanged.
    if (Rc != SQLITE_OK) return Rc;
  }
  return SQLITE_OK;
}

QByteArray StemOf(TStemmer& Stemmer, const char* Text, int Start, int End) {
  const auto* Bytes = reinterpret_cast<const unsigned char*>(Text);
  QString Word;
  // The cast loses nothing, since Decode returns no value above U+FFFF.
  for (int K = Start; K < End;) Word += QChar(static_cast<char16_t>(Decode(Bytes, End, K)));
  return Stemmer.Stem(FoldAnswerWord(Word)).toUtf8();
}

// Borrowed, not owned: the tokens must outlive the hand-over that set it.
thread_local const TFtsTokens* HandedOver = nullptr;

int Tokenize(Fts5Tokenizer* T, void* Context, int /*Flags*/, const char* Text, int N,
             int (*Token)(void*, int, const char*, int, int, int)) {
  // A build hands over the tokens it made ahead of the text it inserts.
  if (const TFtsTokens* Ready = HandedOver;
      Ready != nullptr && Ready->Source.size() == N &&
      (N == 0 || std::memcmp(Ready->Source.constData(), Text, static_cast<size_t>(N)) == 0)) {
    for (const TFtsTokens::TToken& K : Ready->Tokens) {
      const int Rc =
          Token(Context, 0, Ready->Stems.constData() + K.StemAt, K.StemSize, K.Start, K.End);
      if (Rc != SQLITE_OK) return Rc;
    }
    return SQLITE_OK;
  }
  auto* Self = reinterpret_cast<TTokenizer*>(T);
  return ForEachWord(Text, N, [&](int Start, int End) {
    // A query repeats the words of the last ones: their stems are kept by
    // their bytes, so most words cost one look-up.
    const QByteArray Raw = QByteArray::fromRawData(Text + Start, End - Start);
    auto Hit = Self->Cache.constFind(Raw);
    if (Hit == Self->Cache.constEnd()) {
      if (Self->Cache.size() >= CacheLimit) Self->Cache.clear();
      // The stored key is a deep copy, because Raw only points into Text, which belongs to the
      // caller.
      Hit = Self->Cache.insert(QByteArray(Text + Start, End - Start),
                               StemOf(Self->Stemmer, Text, Start, End));
    }
    return Token(Context, 0, Hit->constData(), static_cast<int>(Hit->size()), Start, End);
  });
}

fts5_api* FtsApi(sqlite3* Handle) {
  fts5_api* Api = nullptr;
  sqlite3_stmt* Statement = nullptr;
  if (sqlite3_prepare_v2(Handle, "select fts5(?1)", -1, &Statement, nullptr) == SQLITE_OK) {
    // The select writes the API pointer into Api when stepped; without FTS5 the prepare fails and
    // Api stays null.
    sqlite3_bind_pointer(Statement, 1, static_cast<void*>(&Api), "fts5_api_ptr", nullptr);
    sqlite3_step(Statement);
  }
  sqlite3_finalize(Statement);
  return Api;
}

}  // namespace

TFtsTokens StemTokens(TStemmer& Stemmer, QByteArray Utf8) {
  TFtsTokens Out;
  Out.Source = std::move(Utf8);
  const char* Text = Out.Source.constData();
  ForEachWord(Text, static_cast<int>(Out.Source.size()), [&](int Start, int End) {
    const QByteArray Stem = StemOf(Stemmer, Text, Start, End);
    // StemAt is the length of Stems before the append: after a first stem of 4 bytes, the second
    // starts at 4.
    Out.Tokens.push_back(
        {static_cast<int>(Out.Stems.size()), static_cast<int>(Stem.size()), Start, End});
    Out.Stems += Stem;
    return SQLITE_OK;
  });
  return Out;
}

TFtsTokensHandOver::TFtsTokensHandOver(const TFtsTokens& Tokens) {
  HandedOver = &Tokens;
}

TFtsTokensHandOver::~TFtsTokensHandOver() {
  // Resets to null, not to an earlier value, so hand-overs on one thread must not be nested.
  HandedOver = nullptr;
}

bool RegisterStemmingTokenizer(const QSqlDatabase& Db, QString& Error) {
  const QVariant Handle = Db.driver() != nullptr ? Db.driver()->handle() : QVariant();
  // The type name is checked before the cast below, which reads the variant's data as an sqlite3
  // pointer.
  if (!Handle.isValid() || qstrcmp(Handle.typeName(), "sqlite3*") != 0) {
    Error =
        QCoreApplication::translate("Answers", "the full-text index needs an SQLite connection");
    return false;
  }
  QSqlQuery Version(Db);
  if (!Version.exec(QStringLiteral("select sqlite_version()")) || !Version.next() ||
      Version.value(0).toString() != QString::fromLatin1(sqlite3_libversion())) {
    Error = QStringLiteral(
                "Qt's SQLite driver uses SQLite %1, this program SQLite %2: the stemming "
                "tokenizer cannot be registered")
                .arg(Version.value(0).toString(), QString::fromLatin1(sqlite3_libversion()));
    return false;
  }
  sqlite3* Sqlite = *static_cast<sqlite3* const*>(Handle.constData());
  fts5_api* Api = Sqlite != nullptr ? FtsApi(Sqlite) : nullptr;
  if (Api == nullptr) {
    Error = QCoreApplication::translate("Answers", "this SQLite has no FTS5");
    return false;
  }
  static fts5_tokenizer Methods{Create, Delete, Tokenize};
  if (Api->xCreateTokenizer(Api, StemmingTokenizerName, nullptr, &Methods, nullptr) != SQLITE_OK) {
    Error = QString::fromUtf8(sqlite3_errmsg(Sqlite));
    return false;
  }
  return true;
}

}  // namespace mrimbot
