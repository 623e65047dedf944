#pragma once

// A settings file read by hand, line by line, to find what the reader never
// asks for: a misspelt section or key would otherwise be ignored in silence
// and its default used.

#include <QString>
#include <QStringList>

namespace mrimbot {

// One message per unknown section (its keys are not listed again) and per
// unknown key of a known section, in file order, each naming the file, the
// line and the nearest of Known ("section/key", as the reader asks for
// them). Lines that are blank, comments (; or #) or not "key = value" are
// left to the settings reader.
QStringList FindUnknownKeys(const QString& FileName, const QByteArray& Contents,
                            const QStringList& Known);

// Edit distance of A and B, ignoring letter case.
int KeyDistance(const QString& A, const QString& B);

}  // namespace mrimbot
