#include "app/matching/change_log_follower.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <utility>

#include "app/answers/database.h"
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

// Read at most this often: a row added shows within it.
constexpr auto FollowInterval = std::chrono::milliseconds(500);
constexpr qint64 RereadIntervalMs = 30000;
// A large change is read in steps of this many entries, the next at once.
constexpr int StepEntries = 5000;

}  // namespace

TChangeLogFollower::TChangeLogFollower(TDatabaseSettings Settings)
    : FSettings(std::move(Settings)) {}

TChangeLogFollower::~TChangeLogFollower() {
  Stop();
}

void TChangeLogFollower::Stop() {
  {
    std::lock_guard Lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TChangeLogFollower::Follow(qint64 Seq) {
  {
    std::lock_guard Lock(FMutex);
    FMark = Seq;
    ++FGeneration;
    FFound.clear();
    FFirst = false;
  }
  FWake.notify_all();
  if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
}

bool TChangeLogFollower::WaitFirst(int Ms) {
  std::unique_lock Lock(FMutex);
  return FWake.wait_for(Lock, std::chrono::milliseconds(Ms), [this] { return FFirst || FStop; }) &&
         FFirst;
}

std::vector<TChangeLogFollower::TFound> TChangeLogFollower::Take() {
  std::lock_guard Lock(FMutex);
  std::vector<TFound> Out = std::move(FFound);
  FFound.clear();
  if (!Out.empty()) FWake.notify_all();  // the next read may go
  return Out;
}

void TChangeLogFollower::Run() {
  const QString Name = UniqueConnectionName(QStringLiteral("Quillmardb-log"));
  bool Open = false, Full = false;
  unsigned Generation = 0;
  qint64 Seq = 0, Mark = 0;
  QElapsedTimer Reread;
  std::unique_lock Lock(FMutex);
  while (!FStop) {
    if (FGeneration == Generation) {
      // What was found is taken first: an idle bot reads nothing more.
      FWake.wait(Lock, [&] { return FStop || FFound.empty() || FGeneration != Generation; });
      // The rest of a large change at once, else after the interval.
      if (!Full || FGeneration != Generation)
        FWake.wait_for(Lock, FollowInterval, [&] { return FStop || FGeneration != Generation; });
      if (FStop) break;
    }
    if (FGeneration != Generation) {
      Generation = FGeneration;
      Mark = Seq = FMark;
      Reread.start();
    } else if (!Full && Reread.elapsed() >= RereadIntervalMs) {
      // Entries met again change nothing; a late one is taken in.
      Seq = Mark;
      Reread.start();
    }
    const unsigned Mine = Generation;
    const qint64 From = Seq;
    Lock.unlock();
    TFound Found;
    qint64 UpTo = From;
    bool Ok = false;
    if (!Open) Open = OpenDatabase(FSettings, Name, TDatabaseAccess::ReadOnly, Found.Error);
    if (Open) Ok = ReadOnce(Name, From, Found, UpTo, Full);
    if (!Ok) {
      // Connected afresh at the next read.
      if (Open) CloseDatabase(Name);
      Open = false;
      Full = false;
    }
    Lock.lock();
    if (Mine != FGeneration) continue;  // another build meanwhile
    if (Ok) Seq = UpTo;
    if (!Found.Entries.empty() || !Found.Error.isEmpty()) FFound.push_back(std::move(Found));
    FFirst = true;
    FWake.notify_all();
  }
  Lock.unlock();
  if (Open) CloseDatabase(Name);
}

bool TChangeLogFollower::ReadOnce(const QString& Connection, qint64 From, TFound& Found,
                                  qint64& UpTo, bool& Full) {
  const QSqlDatabase Db = QSqlDatabase::database(Connection, false);
  QSqlQuery Q(Db);
  Q.setForwardOnly(true);
  if (!Q.prepare(
          QStringLiteral(
              "select c.seq, c.inmess, exists (select 1 from otvets o where o.inmess = c.inmess) "
              "from otvet_changes c where c.seq > ? order by c.seq limit %1")
              .arg(StepEntries)) ||
      (Q.addBindValue(From), !Q.exec())) {
    Found.Error = Q.lastError().text();
    return false;
  }
  int Entries = 0;
  QHash<QString, int> Held;  // a text otvets holds -> its entry
  while (Q.next()) {
    ++Entries;
    UpTo = std::max(UpTo, Q.value(0).toLongLong());
    if (Q.value(1).isNull()) continue;  // a truncate: the rows gone answer nothing anyway
    TEntry E;
    E.Inmess = Q.value(1).toString();
    E.Key = NormalizeAnswerKey(E.Inmess);
    if (E.Key.isEmpty()) continue;
    E.InOtvets = Q.value(2).toBool();
    if (E.InOtvets) {
      if (Held.contains(E.Inmess)) continue;
      Held.insert(E.Inmess, static_cast<int>(Found.Entries.size()));
    }
    Found.Entries.push_back(std::move(E));
  }
  Full = Entries >= StepEntries;
  if (Held.isEmpty()) return true;
  // A row whose answer changed, or deleted and added again, is in the index
  // already: the matcher keeps it out of its overlay.
  QStringList Keys;
  for (auto It = Held.cbegin(); It != Held.cend(); ++It) {
    QString K = Found.Entries[static_cast<std::size_t>(*It)].Key;
    K.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    Keys << QLatin1Char('"') + K + QLatin1Char('"');
  }
  QSqlQuery Indexed(Db);
  Indexed.setForwardOnly(true);
  if (!Indexed.prepare(
          QStringLiteral("select inmess from otvet_keys where nkey = any (?::text[])")) ||
      (Indexed.addBindValue(QLatin1Char('{') + Keys.join(QLatin1Char(',')) + QLatin1Char('}')),
       !Indexed.exec())) {
    // Then they are kept twice for a while: no harm to the answers.
    Found.Error = Indexed.lastError().text();
    return true;
  }
  while (Indexed.next()) {
    const auto It = Held.constFind(Indexed.value(0).toString());
    if (It != Held.constEnd()) Found.Entries[static_cast<std::size_t>(*It)].Indexed = true;
  }
  return true;
}

}  // namespace mrimbot
