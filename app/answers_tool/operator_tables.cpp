#include "app/answers_tool/operator_tables.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include "app/answers_tool/answers_csv.h"

namespace mrimbot {

bool ReadUtf8CsvFile(const QString& Path, std::vector<std::pair<int, QStringList>>& Records,
                     QString& Error) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) {
    Error = QCoreApplication::translate("mrimbot-answers", "cannot read \"%1\": %2")
                .arg(Path, F.errorString());
    return false;
  }
  QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString Text = Decoder.decode(F.readAll());
  if (Decoder.hasError()) {
    Error = QCoreApplication::translate("mrimbot-answers", "\"%1\" is not UTF-8 text").arg(Path);
    return false;
  }
  return ParseCsvRecords(Text, Records, Error);
}

bool RemoveById(const QSqlDatabase& Db, const char* Table, const QString& IdText,
                const QString& Noun, qint64& Id, QString& Error) {
  bool Ok = false;
  Id = IdText.toLongLong(&Ok);
  if (!Ok) {
    Error = QCoreApplication::translate("mrimbot-answers", "\"%1\" is no %2 id").arg(IdText, Noun);
    return false;
  }
  QSqlQuery Q(Db);
  // Table is one of the program's own names, never the operator's input.
  Q.prepare(QStringLiteral("delete from %1 where id = ?").arg(QLatin1String(Table)));
  Q.addBindValue(Id);
  if (!Q.exec()) {
    Error = Q.lastError().text();
    return false;
  }
  if (Q.numRowsAffected() == 0) {
    Error = QCoreApplication::translate("mrimbot-answers", "no %1 %2").arg(Noun).arg(Id);
    return false;
  }
  return true;
}

bool InOneTransaction(const QSqlDatabase& Db, const std::function<bool(QString&)>& Write,
                      QString& Error) {
  QSqlDatabase D = Db;
  if (!D.transaction()) {
    Error = D.lastError().text();
    return false;
  }
  if (!Write(Error)) {
    D.rollback();
    return false;
  }
  if (!D.commit()) {
    Error = D.lastError().text();
    D.rollback();
    return false;
  }
  return true;
}

int Fail(QTextStream& Err, const QString& Command, const QString& Error) {
  Err << "mrimbot-answers: " << Command << ": " << Error << "\n";
  return 1;
}

}  // namespace mrimbot
