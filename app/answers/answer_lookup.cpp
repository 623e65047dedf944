#include "app/answers/answer_lookup.h"

#include "app/files/cp1251.h"
#include "app/files/text_box_model.h"

namespace mrimbot {

namespace {

bool IsPostgres(const TDatabaseSettings& S) {
  return S.Driver == QLatin1String("QPSQL");
}

}  // namespace

TAnswerLookup::TAnswerLookup(TAnswerConnection& Connection) : FConnection(Connection) {
  if (IsPostgres(FConnection.Settings()))
    FPostgres = std::make_unique<TPgLookup>(FConnection.Settings());
  FHook = FConnection.AddCloseHook([this] {
    FSqliteLookup.Finalize();
    FPrepared = 0;
    // Data versions count per connection: the next one starts afresh.
    FAnswers.Clear();
    FCacheVersion = -1;
  });
}

TAnswerLookup::~TAnswerLookup() {
  FConnection.RemoveCloseHook(FHook);
  FSqliteLookup.Finalize();
}

void TAnswerLookup::Drop() {
  // Whatever failed (table gone, server restarted, file replaced), the next
  // call starts from a fresh connection so the store can come back.
  FConnection.Close();
}

bool TAnswerLookup::Prepare(QString& Error) {
  // PostgreSQL's lookup keeps a connection of its own, which never waits
  // for the server again once it has failed to answer.
  if (FPostgres) return FPostgres->Open(Error);
  if (!FConnection.Open(Error)) return false;
  if (FPrepared == FConnection.Generation()) return true;
  QString Why;
  if (!FSqliteLookup.Prepare(FConnection.Sqlite(), LookupSql, Why)) {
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

bool TAnswerLookup::RunPostgres(const QString& Text, QString& Otvet, bool& Found, QString& Error) {
  TPgLookup::TAnswer Answer;
  if (!FPostgres->Lookup(Text.toUtf8().toStdString(), Answer, Error)) return false;
  Found = Answer.Found;
  Otvet = QString::fromStdString(Answer.OtvetUtf8);
  return true;
}

void TAnswerLookup::Ahead(const std::vector<std::string_view>& TextsCp1251,
                          std::vector<bool>* Answered) {
  if (Answered != nullptr) Answered->assign(TextsCp1251.size(), false);
  if (!FPostgres) return;
  std::vector<std::string> Utf8;
  Utf8.reserve(TextsCp1251.size());
  for (const std::string_view T : TextsCp1251) Utf8.push_back(FromCp1251(T).toUtf8().toStdString());
  FPostgres->Ahead(std::vector<std::string_view>(Utf8.begin(), Utf8.end()));
  if (Answered != nullptr)
    for (std::size_t I = 0; I < Utf8.size(); ++I)
      (*Answered)[I] = FPostgres->AnsweredAhead(Utf8[I]);
}

bool TAnswerLookup::Run(const QString& Text, QString& Otvet, bool& Found, QString& Error) {
  if (FPostgres) return RunPostgres(Text, Otvet, Found, Error);
  QString Why;
  const bool Ok = RunSqlite(Text, Otvet, Found, Why);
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
  if (FPostgres) {
    QString Otvet;
    if (!RunPostgres(FromCp1251(InmessCp1251), Otvet, Found, Error)) return false;
    OtvetCp1251 = TTextBoxModel::NormalizeLineBreaks(ToCp1251(Otvet));
    return true;
  }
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
  if (!FPostgres) FConnection.BeginBatch();
  QString Otvet;
  if (!Run(Inmess.isNull() ? QStringLiteral("") : Inmess, Otvet, Found, Error)) return false;
  OtvetCp1251 = TTextBoxModel::NormalizeLineBreaks(ToCp1251(Otvet));
  return true;
}

}  // namespace mrimbot
