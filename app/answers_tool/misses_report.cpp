#include "app/answers_tool/misses_report.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <unordered_map>

#include "app/answers_tool/answers_csv.h"
#include "app/files/cp1251.h"
#include "app/matching/answer_matcher.h"
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

// "Запрос от " in Windows-1251: how the bot heads each entry of the log.
const std::string& EntryHeading() {
  static const std::string Heading = ToCp1251(QStringLiteral("Запрос от "));
  return Heading;
}

// A heading is "Запрос от ", the sender's address and the date, which starts
// with a digit in every short date format.
bool IsHeading(std::string_view Line) {
  const std::string& H = EntryHeading();
  if (Line.substr(0, H.size()) != H) return false;
  const std::size_t Space = Line.find(' ', H.size());
  return Space != std::string_view::npos && Space > H.size() && Space + 1 < Line.size() &&
         Line[Space + 1] >= '0' && Line[Space + 1] <= '9';
}

}  // namespace

std::vector<std::string> RequestLogTexts(std::string_view Log) {
  std::vector<std::string_view> Lines;
  std::size_t From = 0;
  while (From <= Log.size()) {
    std::size_t End = Log.find_first_of("\r\n", From);
    if (End == std::string_view::npos) End = Log.size();
    Lines.push_back(Log.substr(From, End - From));
    if (End == Log.size()) break;
    From = End + (Log.compare(End, 2, "\r\n") == 0 ? 2 : 1);
    if (From == Log.size()) break;  // a break at the very end starts no line
  }
  std::vector<std::string> Texts;
  std::size_t I = 0;
  while (I < Lines.size() && !IsHeading(Lines[I])) ++I;
  while (I < Lines.size()) {
    std::size_t J = I + 1;
    while (J < Lines.size() && !IsHeading(Lines[J])) ++J;
    // The entry's text, then the empty line that follows every entry.
    std::size_t Last = J;
    if (Last > I + 1 && Lines[Last - 1].empty()) --Last;
    std::string Text;
    for (std::size_t K = I + 1; K < Last; ++K) {
      if (K > I + 1) Text += "\r\n";
      Text += Lines[K];
    }
    Texts.push_back(std::move(Text));
    I = J;
  }
  return Texts;
}

bool FindMisses(const std::vector<std::string>& Texts, TAnswerMatcher& Matcher,
                std::vector<TMissedQuestion>& Misses, QString& Error) {
  // Each distinct text is asked once; the exact stage may answer one
  // spelling of a question and not another, so they are asked apart.
  std::unordered_map<std::string, qint64> Times;
  std::vector<const std::string*> Order;
  for (const std::string& T : Texts) {
    const auto [It, New] = Times.try_emplace(T, 0);
    if (New) Order.push_back(&It->first);
    ++It->second;
  }
  struct TGroup {
    TMissedQuestion Q;
    qint64 TopSpelling = 0;
    std::size_t First = 0;
  };
  QHash<QString, std::size_t> GroupOf;
  std::vector<TGroup> Groups;
  TMatchResult R;
  for (const std::string* Text : Order) {
    const QString Unicode = FromCp1251(*Text);
    const QString Key = NormalizeAnswerKey(Unicode);
    if (Key.isEmpty()) continue;  // no question in it
    if (!Matcher.Match(*Text, R, &Error)) return false;
    if (R.Stage != TMatchStage::None) continue;
    const qint64 N = Times[*Text];
    auto It = GroupOf.constFind(Key);
    if (It == GroupOf.constEnd()) {
      It = GroupOf.insert(Key, Groups.size());
      TGroup G;
      G.First = Groups.size();
      if (R.Best) {
        G.Q.Best = R.Best->Inmess;
        G.Q.Score = R.Best->Score;
      }
      Groups.push_back(G);
    }
    TGroup& G = Groups[*It];
    G.Q.Count += N;
    if (N > G.TopSpelling) {
      G.TopSpelling = N;
      G.Q.Inmess = Unicode;
    }
  }
  std::stable_sort(Groups.begin(), Groups.end(),
                   [](const TGroup& A, const TGroup& B) { return A.Q.Count > B.Q.Count; });
  Misses.clear();
  for (TGroup& G : Groups) Misses.push_back(std::move(G.Q));
  return true;
}

QString FormatMissesCsv(const std::vector<TMissedQuestion>& Misses, QChar Delimiter) {
  QString Out = QStringLiteral("inmess%1otvet%1count%1best%1score\r\n").arg(Delimiter);
  for (const TMissedQuestion& M : Misses)
    Out += CsvField(M.Inmess, Delimiter) + Delimiter + Delimiter + QString::number(M.Count) +
           Delimiter + CsvField(M.Best, Delimiter) + Delimiter +
           (M.Best.isEmpty() ? QString() : QString::number(M.Score, 'f', 3)) +
           QStringLiteral("\r\n");
  return Out;
}

QString MissesCommandHelp() {
  return QCoreApplication::translate(
      "mrimbot-answers",
      "  misses inmes.bhf   the logged messages that get no answer now, most\n"
      "                     frequent first, as CSV inmess,otvet,count,best,score:\n"
      "                     fill in otvet and import it (rows left empty are\n"
      "                     skipped)\n");
}

}  // namespace mrimbot
