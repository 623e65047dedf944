/*
 * Holds one fixed word list and gives it out in two shapes: a hash set for testing single words
 * and the plain list for callers that need them all. Both are built on first use and then kept.
 */
#include "app/matching/stop_words.h"

#include <QSet>
#include <QStringList>

namespace mrimbot {

namespace {

// Entries must be spelled as folded words arrive, in lower case and with е for ё: «ещё» is looked
// up as «еще». Each piece of the literal but the last needs its closing blank, or two words would
// join into one.
const QStringList& StopWordList() {
  static const QStringList List =
      QStringLiteral(
          "а без более бы был была были было быть в вам вас ваш ваша ваше ваши вдруг ведь во "
          "вот впрочем все всегда всего всех всю вы где да даже для до его ее если есть еще же "
          "за здесь и из или им их к как какая какие какой каком когда кто ли либо мне меня "
          "мной мой моя мы на над надо нам нас не него нее ней нет ни них но ну о об однако он "
          "она они оно от очень по под при про с со так также такой там те тем то того тоже "
          "той только том ты у уже хоть чего чей чем что чтобы чтоб чье эта эти это этого этой "
          "этом этот эту я "
          // PostgreSQL's Russian configuration drops these as well: neither
          // engine then looks a message up by a word the other ignores.
          "больше будет будто два другой ей ему ж зачем иногда конечно куда лучше между много "
          "может наконец нельзя нибудь никогда ним ничего один опять перед после потом потому "
          "почти раз разве сам свою себе себя совсем тебя теперь тогда тот три тут уж хорошо "
          "через чуть "
          "здравствуйте здравствуй добрый доброе доброго день вечер утро привет приветствую "
          "подскажите скажите подскажи скажи пожалуйста пжл плиз хочу хотел хотела хотелось "
          "хотим узнать интересует интересно вопрос можно могу могли бы сейчас спасибо "
          "a an the is are do does i you we to of in on for and or it")
          .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return List;
}

}  // namespace

bool IsStopWord(const QString& Word) {
  // Both iterators belong to one list only because StopWordList returns a reference to its static.
  static const QSet<QString> Words(StopWordList().begin(), StopWordList().end());
  return Words.contains(Word);
}

// The reference stays valid until the program exits.
const QStringList& StopWords() {
  return StopWordList();
}

}  // namespace mrimbot
