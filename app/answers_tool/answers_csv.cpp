/*
 * Reads and writes delimited text whose first two columns are inmess and otvet. ParseRecords does
 * the character work for both readers: ParseAnswersCsv adds the checks of header and field count,
 * while ParseCsvRecords hands the records over as they are. Both drop a leading byte order mark
 * and stop at the first error, whose message names a line. In the other direction FormatAnswersCsv
 * writes the header and rows, with CsvField quoting what the parser would otherwise split.
 */
#include "app/answers_tool/answers_csv.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace mrimbot {
namespace {

// Splits Text into records of fields, RFC 4180 style. A quoted field keeps
// its line breaks as written; a blank line outside quotes is skipped.
bool ParseRecords(const QString& Text, QChar Delimiter,
                  std::vector<std::pair<int, QStringList>>& Records, QString& Error) {
  QStringList Fields;
  QString Field;
  bool Quoted = false;     // inside a quoted field
  bool WasQuoted = false;  // the current field was quoted and has closed
  // Tells an empty field from no field: a line holding just "" gives a record with one empty
  // field, a blank line gives none.
  bool FieldStarted = false;
  int Line = 1;
  // Where the current record began; Line runs ahead of it when a quoted field spans lines.
  int RecordLine = 1;
  const qsizetype N = Text.size();

  auto EndRecord = [&]() {
    if (FieldStarted || !Fields.isEmpty()) {
      Fields << Field;
      Records.emplace_back(RecordLine, Fields);
    }
    Fields.clear();
    Field.clear();
    FieldStarted = WasQuoted = false;
  };

  for (qsizetype I = 0; I < N; ++I) {
    const QChar C = Text[I];
    if (Quoted) {
      if (C == QLatin1Char('"')) {
        // Two quotes in a row stand for one, and the second is skipped: "a""b" gives a"b.
        if (I + 1 < N && Text[I + 1] == QLatin1Char('"')) {
          Field += C;
          ++I;
        } else {
          Quoted = false;
          WasQuoted = true;
        }
      } else {
        // Counting the line feed alone makes a CR LF pair inside quotes one line.
        if (C == QLatin1Char('\n')) ++Line;
        Field += C;
      }
      continue;
    }
    if (C == Delimiter) {
      Fields << Field;
      Field.clear();
      // A delimiter promises another field, so a line "a," ends as two fields, the second empty.
      FieldStarted = true;
      WasQuoted = false;
    } else if (C == QLatin1Char('\r') || C == QLatin1Char('\n')) {
      // Takes CR LF as one line end; otherwise the line number would go up twice.
      if (C == QLatin1Char('\r') && I + 1 < N && Text[I + 1] == QLatin1Char('\n')) ++I;
      EndRecord();
      ++Line;
      RecordLine = Line;
    } else if (C == QLatin1Char('"')) {
      // A quote may open a field only as its first character, so ab"c is refused, and so is a
      // space before the opening quote.
      if (!Field.isEmpty() || WasQuoted) {
        Error = QCoreApplication::translate("mrimbot-answers",
                                            "line %1: a quote inside a field that is not quoted")
                    .arg(Line);
        return false;
      }
      Quoted = true;
      FieldStarted = true;
    } else {
      // After the closing quote a delimiter or line end must follow: "a"b is refused, as is a
      // trailing space.
      if (WasQuoted) {
        Error = QCoreApplication::translate("mrimbot-answers",
                                            "line %1: text after the closing quote of a field")
                    .arg(Line);
        return false;
      }
      Field += C;
      FieldStarted = true;
    }
  }
  if (Quoted) {
    // Names the line where the record began, as Line has by now run on to the end of the text.
    Error = QCoreApplication::translate("mrimbot-answers",
                                        "line %1: quoted field not closed at the end of the file")
                .arg(RecordLine);
    return false;
  }
  // Stores a last record that has no line break after it; after a final line break nothing is
  // pending and this adds nothing.
  EndRecord();
  return true;
}

// The delimiter a file of another one most likely has (a spreadsheet's CSV
// often uses a semicolon): the one that makes its first line the header,
// else one that the first line holds; empty when none.
QString SuspectedDelimiter(const QString& Body, QChar Delimiter) {
  // Without a line break indexOf gives -1, and left(-1) takes the whole text.
  const QString First = Body.left(Body.indexOf(QRegularExpression(QStringLiteral("[\r\n]"))));
  const QChar Others[] = {u';', u',', u'\t'};
  QChar Found;
  for (const QChar Other : Others) {
    if (Other == Delimiter) continue;
    // A rough split that ignores quoting, good enough for a hint: "inmess";"otvet" is recognised
    // for the semicolon.
    QStringList Names = First.split(Other);
    for (QString& Name : Names) Name = Name.trimmed().remove(u'"');
    if (Names.mid(0, 2) == QStringList{QStringLiteral("inmess"), QStringLiteral("otvet")}) {
      Found = Other;
      break;
    }
    // A weaker guess, kept while the loop goes on looking for a header. With a comma as Delimiter
    // and a first line of inmess, otvet and x;y parted by tabs, the semicolon is noted here first
    // and the tab then replaces it.
    if (Found.isNull() && First.contains(Other)) Found = Other;
  }
  if (Found.isNull()) return {};
  return QCoreApplication::translate("mrimbot-answers",
                                     " (is the delimiter \"%1\"? see --delimiter)")
      .arg(Found == u'\t' ? QStringLiteral("\\t") : QString(Found));
}

}  // namespace

// Rows is replaced, and Unfilled set, only on success; after an error both are as the caller left
// them.
bool ParseAnswersCsv(const QString& Text, std::vector<TAnswerRow>& Rows, QString& Error,
                     QChar Delimiter, qsizetype* Unfilled) {
  QString Body = Text;
  // Left in place, the mark would become part of the first column's name and the header would not
  // match.
  if (Body.startsWith(QChar(0xFEFF))) Body.remove(0, 1);
  std::vector<std::pair<int, QStringList>> Records;
  if (!ParseRecords(Body, Delimiter, Records, Error)) {
    Error += SuspectedDelimiter(Body, Delimiter);
    return false;
  }
  const QString Header = QStringLiteral("inmess") + Delimiter + QStringLiteral("otvet");
  // The two names must match exactly, case and spaces included, but further columns may follow
  // them.
  if (Records.empty() || Records.front().second.mid(0, 2) !=
                             QStringList{QStringLiteral("inmess"), QStringLiteral("otvet")}) {
    const QString Found =
        Records.empty() ? QCoreApplication::translate("mrimbot-answers", "an empty file")
                        : QStringLiteral("\"%1\"").arg(Records.front().second.join(Delimiter));
    Error = QCoreApplication::translate("mrimbot-answers",
                                        "line 1: expected the header \"%1\", found %2")
                .arg(Header, Found) +
            SuspectedDelimiter(Body, Delimiter);
    return false;
  }
  const QStringList& Columns = Records.front().second;
  const bool Extra = Columns.size() > 2;
  std::vector<TAnswerRow> Result;
  Result.reserve(Records.size() - 1);
  qsizetype Skipped = 0;
  for (std::size_t I = 1; I < Records.size(); ++I) {
    const auto& [Line, Fields] = Records[I];
    // The header sets the width for every record. An unquoted delimiter inside a text shows up
    // here as a field too many, rather than cutting the answer short.
    if (Fields.size() != Columns.size()) {
      Error = QCoreApplication::translate("mrimbot-answers",
                                          "line %1: expected %2 fields (%3), found %4")
                  .arg(Line)
                  .arg(Columns.size())
                  .arg(Columns.join(Delimiter))
                  .arg(Fields.size());
      return false;
    }
    // With further columns an empty otvet marks a row still to be filled in: under
    // inmess,otvet,note the record "hi,,x" is counted and left out. In a file of two columns "hi,"
    // is kept, with an empty answer.
    if (Extra && Fields[1].isEmpty()) {
      ++Skipped;
      continue;
    }
    Result.emplace_back(Fields[0], Fields[1]);
  }
  Rows = std::move(Result);
  if (Unfilled != nullptr) *Unfilled = Skipped;
  return true;
}

// Records is added to, not cleared, and after an error it still holds the records read before it.
bool ParseCsvRecords(const QString& Text, std::vector<std::pair<int, QStringList>>& Records,
                     QString& Error, QChar Delimiter) {
  return ParseRecords(Text.startsWith(QChar(0xFEFF)) ? Text.mid(1) : Text, Delimiter, Records,
                      Error);
}

QString CsvField(const QString& Field, QChar Delimiter) {
  const bool Needs = Field.contains(Delimiter) || Field.contains(QLatin1Char('"')) ||
                     Field.contains(QLatin1Char('\r')) || Field.contains(QLatin1Char('\n'));
  if (!Needs) return Field;
  QString Result = Field;
  // Doubles the quotes inside, which ParseRecords undoes: say "hi" is written as "say ""hi""".
  Result.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + Result + QLatin1Char('"');
}

// The header is written even for no rows. Records end in CR LF, while line breaks inside a field
// stay as they are, within its quotes.
QString FormatAnswersCsv(const std::vector<TAnswerRow>& Rows, QChar Delimiter) {
  QString Out = QStringLiteral("inmess") + Delimiter + QStringLiteral("otvet\r\n");
  for (const auto& [Inmess, Otvet] : Rows)
    Out += CsvField(Inmess, Delimiter) + Delimiter + CsvField(Otvet, Delimiter) +
           QStringLiteral("\r\n");
  return Out;
}

}  // namespace mrimbot
