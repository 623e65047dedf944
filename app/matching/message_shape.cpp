#include "app/matching/message_shape.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "app/matching/answer_scorer.h"
#include "app/matching/stemmer.h"
#include "app/matching/stop_words.h"
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

bool IsQuestionWord(const QString& W) {
  static const QSet<QString> Words = [] {
    const QStringList List =
        QStringLiteral(
            "как какой какая какое какие каком какую каких каким где куда откуда когда сколько "
            "почему зачем отчего что чего чем кто кого кому ли можно возможно нельзя ль "
            "скоко скока скольк во сколько чё че шо how what where when why which who can is are "
            "do does")
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(List.begin(), List.end());
  }();
  return Words.contains(W);
}

constexpr qsizetype MaxConjunction = 6;  // «однако», «причем»

// The words that say what is asked (a place, a time, a way, a number…);
// «ли» and «можно» ask only whether.
int AskingKind(const QString& W) {
  static const QHash<QString, int> Kinds = [] {
    QHash<QString, int> K;
    const char16_t* const Groups[] = {u"где куда откуда",
                                      u"когда",
                                      u"как",
                                      u"сколько скоко скока скольк",
                                      u"почему зачем отчего",
                                      u"кто кого кому",
                                      u"что чего чем",
                                      u"какой какая какое какие каком какую каких каким"};
    int Kind = 0;
    for (const char16_t* G : Groups) {
      ++Kind;
      for (const QString& Word : QString::fromUtf16(G).split(u' ')) K.insert(Word, Kind);
    }
    return K;
  }();
  if (const auto It = Kinds.constFind(W); It != Kinds.cend()) return *It;
  // «гед», «кк»: a short one a letter off, neither letter more nor less.
  if (W.size() < 2 || W.size() > 4) return 0;
  for (auto It = Kinds.cbegin(); It != Kinds.cend(); ++It) {
    const QString& K = It.key();
    if (K.size() != W.size() && K.size() != W.size() + 1) continue;
    if (scorer::EditDistance(W, K, 1) <= 1) return *It;
  }
  return 0;
}

QSet<int> AskingKinds(QStringView Text) {
  QSet<int> Out;
  for (const QString& W : SplitAnswerWords(Text, 64))
    if (const int K = AskingKind(W)) Out.insert(K);
  return Out;
}

bool IsConjunction(const QString& W) {
  return W == QStringLiteral("и") || W == QStringLiteral("а") || W == QStringLiteral("но") ||
         W == QStringLiteral("или") || W == QStringLiteral("либо") ||
         W == QStringLiteral("однако") || W == QStringLiteral("причем");
}

bool EndsWithAny(const QString& W, std::initializer_list<const char16_t*> Endings) {
  for (const char16_t* E : Endings)
    if (W.endsWith(QStringView(E))) return true;
  return false;
}

// «как написано», «как договаривались», «как всегда»: «как» that compares
// with what was said or done, and asks nothing.
bool SaysAsInWhat(const QString& Next) {
  return Next == u"всегда" || Next == u"обычно" || Next.startsWith(u"договор") ||
         (Next.size() > 4 && EndsWithAny(Next, {u"ано", u"ено", u"ято", u"ито"}));
}

bool IsPastTense(const QString& W) {
  // Every ending below ends in one of these: most words are out at once.
  if (W.size() <= 3) return false;
  const char16_t Last = W.back().unicode();
  if (Last != u'л' && Last != u'а' && Last != u'и' && Last != u'о' && Last != u'ь' &&
      Last != u'я' && Last != u'з' && Last != u'с' && Last != u'к' && Last != u'г')
    return false;
  return EndsWithAny(
             W, {u"ил",    u"ила",   u"или",   u"ило",   u"ал",    u"ала",   u"али",   u"ало",
                 u"ял",    u"яла",   u"яли",   u"ел",    u"ела",   u"ели",   u"ыл",    u"ыла",
                 u"ыли",   u"ул",    u"ула",   u"ули",   u"ился",  u"илась", u"ились", u"ался",
                 u"алась", u"ались", u"ялся",  u"ялась", u"ялись", u"елся",  u"елась", u"елись",
                 u"шли",   u"шла",   u"шло",   u"шел",   u"илось", u"алось", u"елось", u"ялось",
                 u"ылось", u"улось", u"пекла", u"пекли", u"везла", u"везли", u"везло", u"несла",
                 u"несли", u"несло", u"могла", u"могли", u"могло"}) ||
         // «привёз», «принёс», «испёк», «помог» (not «бизнес»)
         (EndsWithAny(W, {u"вез", u"нес", u"пек", u"мог"}) && !W.endsWith(u"знес"));
}

}  // namespace

bool AsksAlike(QStringView Message, QStringView Question) {
  return AskingKinds(Message).intersects(AskingKinds(Question));
}

bool IsVerbForm(QStringView W) {
  // Only endings no noun or adjective of a customer's message takes in the
  // nominative or accusative: «-ть» (часть, печать) and «-ете» alone after
  // a preposition (в пакете) are left out.
  if (W.size() < 5) return false;
  // Every ending below ends in one of these: most words are out at once.
  const char16_t Last = W.back().unicode();
  if (Last != u'е' && Last != u'ь' && Last != u'т' && Last != u'я') return false;
  static const char16_t* const Endings[] = {
      u"аете",  u"яете",  u"уете", u"еете", u"ёте",  u"ите",  u"йте",  u"етесь",
      u"ётесь", u"итесь", u"ешь",  u"ёшь",  u"ишь",  u"ают",  u"яют",  u"еют",
      u"уют",   u"ются",  u"ятся", u"утся", u"атся", u"ится", u"ется", u"ться"};
  for (const char16_t* E : Endings)
    if (W.endsWith(QStringView(E))) return true;
  return false;
}

bool IsDeedWord(QStringView W) {
  if (IsVerbForm(W)) return true;
  // Nouns in «-ть» are few and most are short («часть», «сеть»): a longer
  // word with a vowel before it is an infinitive.
  if (W.size() < 6 || W.back() != u'ь' || W == u"печать" || W == u"кровать") return false;
  static const char16_t* const Endings[] = {u"ать", u"ять", u"еть", u"ить", u"уть", u"ыть", u"оть"};
  for (const char16_t* E : Endings)
    if (W.endsWith(QStringView(E))) return true;
  return false;
}

bool IsAdjectiveForm(QStringView W) {
  if (W.size() < 5) return false;
  static const char16_t* const Endings[] = {u"ый",  u"ий", u"ой", u"ая",  u"яя",  u"ое",
                                            u"ее",  u"ые", u"ие", u"ого", u"его", u"ому",
                                            u"ему", u"ую", u"юю", u"ых",  u"ими", u"ыми"};
  for (const char16_t* E : Endings)
    if (W.endsWith(QStringView(E))) return true;
  return false;
}

bool IsAddressWord(QStringView W) {
  return W == u"вы" || W == u"вас" || W == u"вам" || W == u"вами" || W.startsWith(u"ваш");
}

bool AsksSomething(QStringView Text) {
  if (Text.contains(u'?')) return true;
  const QStringList Words = SplitAnswerWords(Text, 64);
  for (qsizetype I = 0; I < Words.size(); ++I)
    if (IsQuestionWord(Words[I]) &&
        !(Words[I] == u"как" && I + 1 < Words.size() && SaysAsInWhat(Words[I + 1])))
      return true;
  return false;
}

std::vector<TClause> SplitClauses(QStringView Text, qsizetype Max, qsizetype Least) {
  std::vector<QString> Parts;
  QString Current;
  auto End = [&] {
    const bool HasWord =
        std::any_of(Current.cbegin(), Current.cend(), [](QChar C) { return C.isLetterOrNumber(); });
    if (HasWord && static_cast<qsizetype>(Parts.size()) < Max) Parts.push_back(Current);
    Current.clear();
  };
  qsizetype I = 0;
  const qsizetype N = Text.size();
  while (I < N && static_cast<qsizetype>(Parts.size()) < Max) {
    const QChar C = Text[I];
    if (C.isLetterOrNumber()) {
      const qsizetype Start = I;
      while (I < N && Text[I].isLetterOrNumber()) ++I;
      const QStringView Word = Text.mid(Start, I - Start);
      // Folding never shortens a word: a longer one is no conjunction.
      if (Word.size() <= MaxConjunction && IsConjunction(FoldAnswerWord(Word)))
        End();
      else
        Current += Word;
      continue;
    }
    if (C == u'?') {
      Current += C;
      End();
    } else if (C == u'.' || C == u'!' || C == u',' || C == u';' || C == u'\n' || C == u'\r') {
      End();
    } else {
      Current += C;
    }
    ++I;
  }
  End();
  std::vector<TClause> Clauses;
  if (static_cast<qsizetype>(Parts.size()) < Least) return Clauses;
  Clauses.reserve(Parts.size());
  for (const QString& P : Parts) Clauses.push_back({P.trimmed(), AsksSomething(P)});
  return Clauses;
}

bool IsMenuChoice(QStringView Question) {
  const QStringList Words = SplitAnswerWords(Question, 8);
  if (Words.isEmpty()) return false;
  for (const QString& W : Words)
    for (const QChar C : W)
      if (!C.isDigit()) return false;
  return true;
}

bool TellsWhatQuestionAsks(QStringView Message, QStringView Question, TStemmer& Stemmer) {
  // A deed done («оформил», «получила», «нашли») told to a question that
  // asks of it, unless the question itself tells of a deed done («что
  // делать, если забыл пароль?»).
  QStringList Deeds;
  for (const QString& W : SplitAnswerWords(Message, 64))
    if (IsPastTense(W)) Deeds << W;
  if (Deeds.isEmpty() || AsksSomething(Message) || !AsksSomething(Question)) return false;
  QSet<QString> Past;
  for (const QString& W : SplitAnswerWords(Question, 64))
    if (IsPastTense(W)) Past.insert(Stemmer.Stem(W));
  for (const QString& W : Deeds)
    if (!Past.contains(Stemmer.Stem(W))) return true;
  return false;
}

bool AsksOfAnotherDeed(QStringView Message, QStringView Question, TStemmer& Stemmer) {
  // Most messages hold no such verb: they are out before a word is split.
  if (!Message.contains(u"ете", Qt::CaseInsensitive) &&
      !Message.contains(u"ёте", Qt::CaseInsensitive))
    return false;
  QString Thing;
  for (const QString& W : SplitAnswerWords(Question, 64)) {
    if (IsStopWord(W)) continue;
    if (!Thing.isEmpty() || IsDeedWord(W)) return false;
    Thing = W;
  }
  if (Thing.isEmpty() || AskingKinds(Question).isEmpty() || AsksAlike(Message, Question))
    return false;
  // «делаете», «даёте», «ремонтируете»: what «вы» do, not a request
  // («дайте», «скажите») for the thing.
  const QString Own = Stemmer.Stem(Thing);
  for (const QString& W : SplitAnswerWords(Message, 64))
    if (W.size() >= 6 && EndsWithAny(W, {u"ете", u"ёте", u"етесь", u"ётесь"}) &&
        Stemmer.Stem(W) != Own)
      return true;
  return false;
}

}  // namespace mrimbot
