#pragma once

// Word stems from the Snowball stemmers (Russian for Cyrillic words, English
// for Latin ones), so that «доставка», «доставки» and «доставку» meet. Not
// thread-safe: one TStemmer per user.

#include <QHash>
#include <QString>
#include <QStringView>

struct sb_stemmer;

namespace mrimbot {

class TStemmer {
 public:
  TStemmer();
  ~TStemmer();
  TStemmer(const TStemmer&) = delete;
  TStemmer& operator=(const TStemmer&) = delete;

  // The stem of one folded word (FoldAnswerWord); words of other scripts and
  // numbers come back as they are.
  QString Stem(const QString& Word);

 private:
  sb_stemmer* FRussian = nullptr;
  sb_stemmer* FEnglish = nullptr;
  // Messages repeat their words; a stem costs more than a hash look-up.
  QHash<QString, QString> FCache;
};

}  // namespace mrimbot
