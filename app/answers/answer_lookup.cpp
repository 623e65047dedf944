#include "app/answers/answer_lookup.h"

#include <QSqlError>

#include "app/answers/statement_deadline.h"
#include "app/files/cp1251.h"
#include "app/files/text_box_model.h"

namespace mrimbot {

TAnswerLookup::TAnswerLookup(TAnswerConnection& Connection) : FConnection(Connection) {
  FHook = FConnection.AddCloseHook([this] {
    FSqliteLookup.Finalize();
    FSqlLookup.reset();
    FPrepared = 0;
    // Data versions count per connection: the next one starts afresh.
    FAnswers.Clear();
    FCacheVersion = -1;
  });
}

TAnswerLookup::~TAnswerLookup() {
  FConnection.RemoveCloseHook(FHook);
  FSqliteLookup.Finalize();
  FSqlLookup.reset();
}

void TAnswerLookup::Drop() {
  // Whatever failed (table gone, server restarted, file replaced), the next
  // call starts from a fresh connection so the store can come back.
  FConnection.Close();
}

bool TAnswerLookup::Prepare(QString& Error) {
  if (!FConnection.Open(Error)) return false;
  if (FPrepared == FConnection.Generation()) return true;
  QString Why;
  bool Ok = true;
  if (FConnection.Sqlite() != nullptr) {
    Ok = FSqliteLookup.Prepare(FConnection.Sqlite(), LookupSql, Why);
  } else {
    const TStatementDeadline Deadline(FConnection.Name(),
                                      FConnection.Settings().StatementTimeoutMs);
    auto Query = std::make_unique<QSqlQuery>(FConnection.Database());
    Query->setForwardOnly(true);
    // Preparing is a round trip to the server too: it may be the one that hangs.
    Ok = Query->prepare(QString::fromLatin1(LookupSql));
    if (Ok) {
      // Run once, so that a missing table is found now rather than at the
      // first message.
      Query->bindValue(0, QStringLiteral(""));
      Ok = Query->exec();
      Query->finish();
    }
    if (Ok)
      FSqlLookup = std::move(Query);
    else
      Why = Deadline.Explain(Query->lastError().text());
  }
  if (!Ok) {
    Drop();
    Error = ExplainSqliteFailure(FConnection.Settings(), Why);
    return false;
  }
  FPrepared = FConnection.Generation();
  return true;
}

bool TAnswerLookup::RunSqlite(const QString& Text, QString& Otvet, bool& Found, QString& Error) {
  FSqliteLookup.Bind(1, Text);
  Found = FSqliteLookup.Step();
  if (Found) Otvet = FSqliteLookup.DriverText(0);
  const bool Ok = !FSqliteLookup.Failed();
  if (!Ok) Error = FSqliteLookup.Error();
  FSqliteLookup.Reset();
  return Ok;
}

bool TAnswerLookup::RunSql(const QString& Text, QString& Otvet, bool& Found, QString& Error) {
  const TStatementDeadline Deadline(FConnection.Name(), FConnection.Settings().StatementTimeoutMs);
  FSqlLookup->bindValue(0, Text);
  if (!FSqlLookup->exec()) {
    Error = Deadline.Explain(FSqlLookup->lastError().text());
    return false;
  }
  Found = FSqlLookup->next();
  if (Found) Otvet = FSqlLookup->value(0).toString();
  if (FSqlLookup->lastError().isValid()) {
    Error = Deadline.Explain(FSqlLookup->lastError().text());
    return false;
  }
  FSqlLookup->finish();
  return true;
}

bool TAnswerLookup::Run(const QString& Text, QString& Otvet, bool& Found, QString& Error) {
  QString Why;
  const bool Ok = FConnection.Sqlite() != nullptr ? RunSqlite(Text, Otvet, Found, Why)
                                                  : RunSql(Text, Otvet, Found, Why);
  if (!Ok) {
    Drop();
    Error = ExplainSqliteFailure(FConnection.Settings(), Why);
  }
  return Ok;
}

bool TAnswerLookup::Lookup(std::string_view InmessCp1251, std::string& OtvetCp1251, bool& Found,
                           QString& Error) {
  OtvetCp1251.clear();
  Found = false;
  if (!Prepare(Error)) return false;
  FConnection.BeginBatch();
  // The answers kept hold while the data version of the batch is the one
  // they were read under.
  const long long Version = FConnection.DataVersion();
  if (Version < 0 || Version != FCacheVersion || FCacheGeneration != FConnection.Generation()) {
    FAnswers.Clear();
    FCacheVersion = Version;
    FCacheGeneration = FConnection.Generation();
  }
  if (Version >= 0) {
    if (const TAnswerCache::TAnswer* Kept = FAnswers.Find(InmessCp1251)) {
      OtvetCp1251 = Kept->OtvetCp1251;
      Found = Kept->Found;
      return true;
    }
  }
  QString Text = FromCp1251(InmessCp1251);
  // A null string would be bound as SQL NULL, which equals nothing; an
  // empty message must find the rows whose inmess is empty.
  if (Text.isNull()) Text = QStringLiteral("");
  QString Otvet;
  if (!Run(Text, Otvet, Found, Error)) return false;
  OtvetCp1251 = TTextBoxModel::NormalizeLineBreaks(ToCp1251(Otvet));
  if (Version >= 0) FAnswers.Store(InmessCp1251, TAnswerCache::TAnswer{OtvetCp1251, Found});
  return true;
}

bool TAnswerLookup::LookupRow(const QString& Inmess, std::string& OtvetCp1251, bool& Found,
                              QString& Error) {
  OtvetCp1251.clear();
  Found = false;
  if (!Prepare(Error)) return false;
  FConnection.BeginBatch();
  QString Otvet;
  if (!Run(Inmess.isNull() ? QStringLiteral("") : Inmess, Otvet, Found, Error)) return false;
  OtvetCp1251 = TTextBoxModel::NormalizeLineBreaks(ToCp1251(Otvet));
  return true;
}

}  // namespace mrimbot
