#include "app/matching/fts5_tokenizer.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <memory>

#include "app/matching/stemmer.h"
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

constexpr qsizetype CacheLimit = 1 << 16;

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
  int Len = B < 0x80 ? 1 : (B >> 5) == 6 ? 2 : (B >> 4) == 14 ? 3 : (B >> 3) == 30 ? 4 : 0;
  if (Len == 0 || I + Len > N) {
    ++I;
    return 0xFFFD;
  }
  char32_t C = Len == 1 ? B : Len == 2 ? (B & 0x1F) : Len == 3 ? (B & 0x0F) : (B & 0x07);
  for (int K = 1; K < Len; ++K) {
    if ((Text[I + K] & 0xC0) != 0x80) {
      ++I;
      return 0xFFFD;
    }
    C = (C << 6) | (Text[I + K] & 0x3F);
  }
  I += Len;
  return C > 0xFFFF ? 0xFFFD : C;
}

int Tokenize(Fts5Tokenizer* T, void* Context, int /*Flags*/, const char* Text, int N,
             int (*Token)(void*, int, const char*, int, int, int)) {
  auto* Self = reinterpret_cast<TTokenizer*>(T);
  const auto* Bytes = reinterpret_cast<const unsigned char*>(Text);
  int I = 0;
  QString Word;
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
    // A query repeats the words of the last ones: their stems are kept by
    // their bytes, so most words cost one look-up.
    const QByteArray Raw = QByteArray::fromRawData(Text + Start, End - Start);
    auto Hit = Self->Cache.constFind(Raw);
    if (Hit == Self->Cache.constEnd()) {
      Word.clear();
      for (int K = Start; K < End;) Word += QChar(static_cast<char16_t>(Decode(Bytes, End, K)));
      if (Self->Cache.size() >= CacheLimit) Self->Cache.clear();
      Hit = Self->Cache.insert(QByteArray(Text + Start, End - Start),
                               Self->Stemmer.Stem(FoldAnswerWord(Word)).toUtf8());
    }
    const int Rc = Token(Context, 0, Hit->constData(), static_cast<int>(Hit->size()), Start, End);
    if (Rc != SQLITE_OK) return Rc;
  }
  return SQLITE_OK;
}

fts5_api* FtsApi(sqlite3* Handle) {
  fts5_api* Api = nullptr;
  sqlite3_stmt* Statement = nullptr;
  if (sqlite3_prepare_v2(Handle, "select fts5(?1)", -1, &Statement, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(Statement, 1, static_cast<void*>(&Api), "fts5_api_ptr", nullptr);
    sqlite3_step(Statement);
  }
  sqlite3_finalize(Statement);
  return Api;
}

}  // namespace

bool RegisterStemmingTokenizer(const QSqlDatabase& Db, QString& Error) {
  const QVariant Handle = Db.driver() != nullptr ? Db.driver()->handle() : QVariant();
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
