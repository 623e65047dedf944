#include "app/answers/statement_deadline.h"

#include <libpq-fe.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace mrimbot {
namespace {

using TClock = std::chrono::steady_clock;

// What a signal handler may read without a lock: the armed statement's
// socket and ticket, and the ticket of a statement it cut.
std::atomic<int> GArmedFd{-1};
std::atomic<unsigned long long> GArmedTicket{0};
std::atomic<unsigned long long> GCutTicket{0};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<unsigned long long>::is_always_lock_free);

int PostgresSocket(const QString& ConnectionName) {
  const QSqlDatabase Db = QSqlDatabase::database(ConnectionName, false);
  if (!Db.isValid() || Db.driver() == nullptr) return -1;
  const QVariant Handle = Db.driver()->handle();
  // The driver's handle is libpq's connection, named after libpq's struct.
  if (!Handle.isValid() || (std::strcmp(Handle.typeName(), "PGconn*") != 0 &&
                            std::strcmp(Handle.typeName(), "pg_conn*") != 0))
    return -1;
  PGconn* Connection = *static_cast<PGconn* const*>(Handle.constData());
  return Connection == nullptr ? -1 : PQsocket(Connection);
}

// One thread for the process. Arming is a lock and a few stores while the
// thread is awake; it sleeps without a timer once nothing has been armed for
// a whole check period, so an idle bot gets no wake-ups from it.
class TWatchdog {
 public:
  static TWatchdog& Instance() {
    static TWatchdog W;
    return W;
  }

  unsigned long long Arm(int Fd, int LimitMs) {
    std::lock_guard Lock(FMutex);
    FFd = Fd;
    FDeadline = TClock::now() + std::chrono::milliseconds(LimitMs + TStatementDeadline::GraceMs);
    FExpired = false;
    ++FTicket;
    GArmedTicket.store(FTicket);
    GArmedFd.store(Fd);
    FArmedSinceCheck = true;
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
    if (FIdle) FWake.notify_one();
    return FTicket;
  }

  void Disarm(unsigned long long Ticket) {
    std::lock_guard Lock(FMutex);
    if (Ticket != FTicket) return;
    FFd = -1;
    GArmedFd.store(-1);
  }

  bool Expired(unsigned long long Ticket) {
    std::lock_guard Lock(FMutex);
    return Ticket == FTicket && FExpired;
  }

  ~TWatchdog() {
    {
      std::lock_guard Lock(FMutex);
      FQuit = true;
    }
    FWake.notify_one();
    if (FThread.joinable()) FThread.join();
  }

 private:
  static constexpr std::chrono::milliseconds CheckPeriod{250};

  void Run() {
    std::unique_lock Lock(FMutex);
    while (!FQuit) {
      if (!FArmedSinceCheck && FFd < 0) {
        FIdle = true;
        FWake.wait(Lock, [this] { return FQuit || FArmedSinceCheck; });
        FIdle = false;
        continue;
      }
      FArmedSinceCheck = false;
      FWake.wait_for(Lock, CheckPeriod, [this] { return FQuit; });
      // Cut under the lock: a disarmed (and perhaps closed and reused)
      // descriptor is never touched.
      if (FFd >= 0 && TClock::now() >= FDeadline) {
        ::shutdown(FFd, SHUT_RDWR);
        FFd = -1;
        GArmedFd.store(-1);
        FExpired = true;
      }
    }
  }

  std::mutex FMutex;
  std::condition_variable FWake;
  std::thread FThread;
  int FFd = -1;
  TClock::time_point FDeadline;
  unsigned long long FTicket = 0;
  bool FExpired = false;
  bool FArmedSinceCheck = false;
  bool FIdle = false;
  bool FQuit = false;
};

}  // namespace

TStatementDeadline::TStatementDeadline(const QString& ConnectionName, int LimitMs)
    : FLimitMs(LimitMs) {
  if (LimitMs <= 0) return;
  const int Fd = PostgresSocket(ConnectionName);
  if (Fd >= 0) FTicket = TWatchdog::Instance().Arm(Fd, LimitMs);
}

TStatementDeadline::TStatementDeadline(int Socket, int LimitMs) : FLimitMs(LimitMs) {
  if (LimitMs > 0 && Socket >= 0) FTicket = TWatchdog::Instance().Arm(Socket, LimitMs);
}

TStatementDeadline::~TStatementDeadline() {
  if (FTicket != 0) TWatchdog::Instance().Disarm(FTicket);
}

void TStatementDeadline::CutForStop() {
  const unsigned long long Ticket = GArmedTicket.load();
  const int Fd = GArmedFd.exchange(-1);
  if (Fd < 0) return;
  GCutTicket.store(Ticket);
  ::shutdown(Fd, SHUT_RDWR);
}

bool TStatementDeadline::Expired() const {
  return FTicket != 0 && (TWatchdog::Instance().Expired(FTicket) || GCutTicket.load() == FTicket);
}

QString TStatementDeadline::Explain(const QString& DriverError) const {
  if (!Expired()) return DriverError;
  if (GCutTicket.load() == FTicket)
    return QCoreApplication::translate(
        "Database", "The bot is stopping: the statement waiting on the database was cut");
  return QCoreApplication::translate(
             "Database", "The database did not answer within %1 ms; the connection is dropped")
      .arg(FLimitMs + GraceMs);
}

}  // namespace mrimbot
