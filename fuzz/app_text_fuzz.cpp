// Operator files, message texts and answer CSV files all come from outside:
// their decoders must hold their invariants for any bytes.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/answers_tool/answers_csv.h"
#include "app/bot/Unit1.h"
#include "app/files/cp1251.h"
#include "app/files/text_box_model.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

// Every CR is followed by LF and every LF preceded by CR; no NUL.
bool WellFormed(std::string_view T) {
  for (size_t I = 0; I < T.size(); ++I) {
    if (T[I] == '\0') return false;
    if (T[I] == '\r' && (I + 1 >= T.size() || T[I + 1] != '\n')) return false;
    if (T[I] == '\n' && (I == 0 || T[I - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);

  // A file's bytes become a well-formed text that loads back unchanged.
  mrimbot::TTextBoxModel Box;
  Box.LoadFromFileBytes(Bytes);
  Check(WellFormed(Box.Text()));
  mrimbot::TTextBoxModel Again;
  Again.LoadFromFileBytes(Box.Text());
  Check(Again.Text() == Box.Text());

  // Appending keeps everything before it and adds at least the line.
  const std::string Before = Box.Text();
  const std::string_view Line = Bytes.substr(0, Size / 2);
  Box.AppendLine(Line);
  Check(Box.Text().compare(0, Before.size(), Before) == 0);
  Check(Box.Text().size() >= Before.size() + Line.size() + 2);

  // Words never hold a space or a line break, and never outrun the text.
  const std::vector<std::string_view> Words = mrimbot::SplitWords(Bytes, 2);
  Check(Words.size() <= 2);
  for (std::string_view W : Words) {
    Check(W.find_first_of(" \r\n") == std::string_view::npos);
    Check(W.find('\0') == std::string_view::npos);
    Check(W.data() >= Bytes.data() && W.data() + W.size() <= Bytes.data() + Bytes.size());
  }

  // Windows-1251 round trip of every byte string without NUL.
  if (Bytes.find('\0') == std::string_view::npos)
    Check(mrimbot::ToCp1251(mrimbot::FromCp1251(Bytes)) == Bytes);

  // CSV: a file that parses formats back to one that parses to the same rows.
  std::vector<mrimbot::TAnswerRow> Rows;
  QString Error;
  if (mrimbot::ParseAnswersCsv(QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Size)), Rows,
                               Error)) {
    std::vector<mrimbot::TAnswerRow> Back;
    Check(mrimbot::ParseAnswersCsv(mrimbot::FormatAnswersCsv(Rows), Back, Error));
    Check(Back == Rows);
  }
  return 0;
}
