#include "app/settings/unknown_keys.h"

#include "app/settings/shown_value.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <vector>

namespace mrimbot {
namespace {

QString Nearest(const QString& Typed, const QStringList& Candidates) {
  // A huge name would cost its length times each candidate's; no key is
  // anywhere near this long.
  const QString Name = Typed.left(64);
  QString Best;
  int BestDistance = 0;
  for (const QString& C : Candidates) {
    const int D = KeyDistance(Name, C);
    if (Best.isEmpty() || D < BestDistance) {
      Best = C;
      BestDistance = D;
    }
  }
  return Best;
}

QString Shown(const QString& Key) {
  return QStringLiteral("[%1] %2").arg(ShownValue(Key.section(u'/', 0, 0)),
                                       ShownValue(Key.section(u'/', 1)));
}

}  // namespace

int KeyDistance(const QString& A, const QString& B) {
  const QString X = A.toLower();
  const QString Y = B.toLower();
  // One row of the edit-distance table is enough: Row[J] is the cost of turning the part of X
  // handled so far into the first J characters of Y. It starts as 0, 1, 2 and so on, the cost of
  // inserting J characters. "hst" against "host" ends at 1.
  std::vector<int> Row(static_cast<std::size_t>(Y.size()) + 1);
  for (std::size_t J = 0; J < Row.size(); ++J) Row[J] = static_cast<int>(J);
  for (qsizetype I = 1; I <= X.size(); ++I) {
    int Diagonal = Row[0];
    Row[0] = static_cast<int>(I);
    for (qsizetype J = 1; J <= Y.size(); ++J) {
      const auto At = static_cast<std::size_t>(J);
      // Saves the cell from the previous row before it is overwritten, since the next column needs
      // it as its diagonal.
      const int Up = Row[At];
      Row[At] = std::min({Row[At] + 1, Row[At - 1] + 1, Diagonal + (X[I - 1] == Y[J - 1] ? 0 : 1)});
      Diagonal = Up;
    }
  }
  return Row[static_cast<std::size_t>(Y.size())];
}

QStringList FindUnknownKeys(const QString& FileName, const QByteArray& Contents,
                            const QStringList& Known) {
  QStringList Sections;
  for (const QString& K : Known)
    if (!Sections.contains(K.section(u'/', 0, 0))) Sections << K.section(u'/', 0, 0);
  const QSet<QString> KnownSet(Known.begin(), Known.end());

  QStringList Problems;
  QString Section;
  bool SectionKnown = true;
  const QList<QByteArray> Lines = Contents.split('\n');
  for (qsizetype I = 0; I < Lines.size(); ++I) {
    const QString Line = QString::fromUtf8(Lines[I]).trimmed();
    const qsizetype Number = I + 1;
    if (Line.isEmpty() || Line.startsWith(u';') || Line.startsWith(u'#')) continue;
    if (Line.startsWith(u'[') && Line.endsWith(u']')) {
      Section = Line.mid(1, Line.size() - 2).trimmed();
      SectionKnown = Sections.contains(Section) || Section.compare(u"General") == 0;
      if (!SectionKnown)
        Problems << QCoreApplication::translate(
                        "Settings",
                        "%1:%2: unknown section [%3] (its keys are ignored); did you "
                        "mean [%4]?")
                        .arg(FileName)
                        .arg(Number)
                        .arg(ShownValue(Section), Nearest(Section, Sections));
      continue;
    }
    const qsizetype Equals = Line.indexOf(u'=');
    if (Equals <= 0 || !SectionKnown) continue;
    const QString Key = Section + u'/' + Line.left(Equals).trimmed();
    if (KnownSet.contains(Key)) continue;
    Problems << QCoreApplication::translate(
                    "Settings", "%1:%2: unknown key \"%3\" in [%4] (ignored); did you mean %5?")
                    .arg(FileName)
                    .arg(Number)
                    .arg(ShownValue(Key.section(u'/', 1)), ShownValue(Section),
                         Shown(Nearest(Key, Known)));
  }
  return Problems;
}

}  // namespace mrimbot
