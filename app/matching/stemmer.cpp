#include "app/matching/stemmer.h"

#include <libstemmer.h>

namespace mrimbot {
namespace {

constexpr qsizetype CacheLimit = 1 << 16;

enum class TScript { Other, Cyrillic, Latin };

// The first Cyrillic or Latin character decides; digits are passed over, so "4g" is Latin and
// "2024" is Other.
TScript ScriptOf(const QString& Word) {
  for (const QChar C : Word) {
    if (C.script() == QChar::Script_Cyrillic) return TScript::Cyrillic;
    if (C.script() == QChar::Script_Latin) return TScript::Latin;
  }
  return TScript::Other;
}

}  // namespace

// sb_stemmer_new returns null for an algorithm or encoding the library lacks; Stem then gives such
// words back unchanged.
TStemmer::TStemmer()
    : FRussian(sb_stemmer_new("russian", "UTF_8")), FEnglish(sb_stemmer_new("english", "UTF_8")) {}

TStemmer::~TStemmer() {
  if (FRussian != nullptr) sb_stemmer_delete(FRussian);
  if (FEnglish != nullptr) sb_stemmer_delete(FEnglish);
}

QString TStemmer::Stem(const QString& Word) {
  const TScript Script = ScriptOf(Word);
  // A word of neither script (a number, a code) is its own stem: kept in
  // the cache it would only push out the words that repeat.
  if (Script == TScript::Other) return Word;
  const auto Hit = FCache.constFind(Word);
  if (Hit != FCache.constEnd()) return *Hit;
  sb_stemmer* S = Script == TScript::Cyrillic ? FRussian
                  : Script == TScript::Latin  ? FEnglish
                                              : nullptr;
  QString Result = Word;
  if (S != nullptr) {
    const QByteArray Utf8 = Word.toUtf8();
    const sb_symbol* Out = sb_stemmer_stem(S, reinterpret_cast<const sb_symbol*>(Utf8.constData()),
                                           static_cast<int>(Utf8.size()));
    // Out is null only when the stemmer ran out of memory: keep the word.
    if (Out != nullptr)
      Result = QString::fromUtf8(reinterpret_cast<const char*>(Out), sb_stemmer_length(S));
  }
  if (FCache.size() >= CacheLimit) FCache.clear();
  FCache.insert(Word, Result);
  return Result;
}

}  // namespace mrimbot
