#pragma once

// mrimbot-answers misses: the messages of a request log (inmes.bhf, which
// the window and the service both keep) that the answers table, as it is
// now, leaves unanswered, grouped by their normalised form, most frequent
// first, as CSV that "import" takes once the operator fills in otvet.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace mrimbot {

class TAnswerMatcher;

// Its line in the tool's --help.
QString MissesCommandHelp();

// The message texts of a request log's entries (Windows-1251 bytes, as
// saved), oldest first. Lines before the first entry are not read.
std::vector<std::string> RequestLogTexts(std::string_view LogCp1251);

struct TMissedQuestion {
  QString Inmess;  // the group's most frequent spelling
  qint64 Count = 0;
  QString Best;  // the best full-text candidate, if any
  double Score = 0;
};

// The texts the matcher leaves unanswered, grouped. False when the store's
// lookup fails (Error says why).
bool FindMisses(const std::vector<std::string>& TextsCp1251, TAnswerMatcher& Matcher,
                std::vector<TMissedQuestion>& Misses, QString& Error);

// The report's CSV, header inmess,otvet,count,best,score, CR LF lines.
QString FormatMissesCsv(const std::vector<TMissedQuestion>& Misses, QChar Delimiter = u',');

}  // namespace mrimbot
