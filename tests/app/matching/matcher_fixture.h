#pragma once

// A database of one test's own for the matcher, on SQLite (a file in a
// temporary folder) or the test PostgreSQL server (a schema of its own, found
// through search_path), with a settings file naming it, so that tests drive
// mrimbot-answers as an operator would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <atomic>

#include "app/answers/database.h"
#include "app/answers_tool/answers_tool.h"
#include "app/settings/secrets.h"
#include "app/settings/settings.h"
#include "tests/app/postgres_fixture.h"

namespace mrimbot {

enum class TTestEngine { SQLite, PostgreSQL };

inline const char* EngineName(TTestEngine E) {
  return E == TTestEngine::SQLite ? "SQLite" : "PostgreSQL";
}

struct TToolRun {
  int Code = 0;
  QString Out, Err;
};

class TMatcherDb {
 public:
  // False (with the reason) when the engine cannot run here.
  bool Create(TTestEngine Engine, QString& Skip) {
    if (!FDir.isValid()) {
      Skip = QStringLiteral("no temporary folder");
      return false;
    }
    QString Ini;
    if (Engine == TTestEngine::SQLite) {
      FDatabase.Driver = QStringLiteral("QSQLITE");
      FDatabase.Database = FDir.filePath(QStringLiteral("Quillmardb.sqlite"));
      Ini = QStringLiteral("[Quillmardb]\ndriver=QSQLITE\ndatabase=%1\n").arg(FDatabase.Database);
    } else {
      bool PasswordRead = false;
      QString Error;
      const auto Server = test::TestPostgresSettings(PasswordRead, Error);
      if (!Server) {
        Skip = QStringLiteral("no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)");
        return false;
      }
      if (!PasswordRead) {
        Skip = Error;
        return false;
      }
      FDatabase = *Server;
      static std::atomic<int> Counter{0};
      FSchema = QStringLiteral("m%1_%2").arg(::getpid()).arg(Counter++);
      FAdmin = UniqueConnectionName(QStringLiteral("matcher-admin"));
      if (!OpenDatabase(FDatabase, FAdmin, TDatabaseAccess::ReadWrite, Error)) {
        Skip = Error;
        return false;
      }
      Admin(QStringLiteral("create schema %1").arg(FSchema));
      FDatabase.Options = QStringLiteral("options='-c search_path=%1'").arg(FSchema);
      Ini = test::TestPostgresIni(FDatabase, qEnvironmentVariable("MRIMBOT_TEST_PG_PASSWORD_FILE"),
                                  FSchema);
    }
    Ini += QStringLiteral("[answers]\nmatch=smart\n");
    if (IndexFromEngine()) Ini += QStringLiteral("in_memory_questions=0\n");
    FIni = FDir.filePath(QStringLiteral("mrimbot.ini"));
    QFile F(FIni);
    if (!F.open(QIODevice::WriteOnly)) return false;
    F.write(Ini.toUtf8());
    return true;
  }

  // Exec's connection closes first and the administrative one last, since dropping the schema
  // needs it. On SQLite FSchema is empty and there is nothing to drop: FDir deletes the file,
  // after this body has closed the connection to it.
  ~TMatcherDb() {
    if (FConnected) CloseDatabase(FConnection);
    if (!FSchema.isEmpty()) {
      Admin(QStringLiteral("drop schema %1 cascade").arg(FSchema));
      CloseDatabase(FAdmin);
    }
  }

  // Runs the tool inside the test's process, with --config put before the caller's arguments and
  // both output streams caught in strings.
  TToolRun Tool(const QStringList& Args) {
    TToolRun R;
    QTextStream Out(&R.Out), Err(&R.Err);
    R.Code = RunAnswersTool(QStringList{QStringLiteral("--config"), FIni} + Args, Out, Err);
    Out.flush();
    Err.flush();
    return R;
  }

  // A statement on a writable connection of the test's own: "another tool".
  bool Exec(const QString& Sql, QString* Error = nullptr) {
    // The connection is opened at the first call and kept. A failed opening leaves FConnected
    // false, so the next call tries again under a new name.
    if (!FConnected) {
      QString Why;
      FConnection = UniqueConnectionName(QStringLiteral("matcher-writer"));
      FConnected = OpenDatabase(FDatabase, FConnection, TDatabaseAccess::ReadWrite, Why);
      if (!FConnected) {
        if (Error != nullptr) *Error = Why;
        return false;
      }
    }
    QSqlQuery Q(QSqlDatabase::database(FConnection, false));
    if (Q.exec(Sql)) return true;
    if (Error != nullptr) *Error = Q.lastError().text();
    return false;
  }

  QString WriteFile(const QString& Name, const QByteArray& Bytes) {
    const QString Path = FDir.filePath(Name);
    QFile F(Path);
    if (F.open(QIODevice::WriteOnly)) F.write(Bytes);
    return Path;
  }

  TAnswersSettings Answers(TMatchMode Mode, double MinScore = TAnswersSettings{}.MinScore) const {
    TAnswersSettings A;
    A.Match = Mode;
    A.MinScore = MinScore;
    if (IndexFromEngine()) A.InMemoryQuestions = 0;
    return A;
  }

  // With MRIMBOT_INDEX_FROM_ENGINE set (CTest runs the suites once more so),
  // every index is read from the engine per message, as a large one is.
  static bool IndexFromEngine() { return qEnvironmentVariableIsSet("MRIMBOT_INDEX_FROM_ENGINE"); }

  const TDatabaseSettings& Database() const { return FDatabase; }
  const QString& IniFile() const { return FIni; }

 private:
  void Admin(const QString& Sql) {
    QSqlQuery Q(QSqlDatabase::database(FAdmin, false));
    Q.exec(Sql);
  }

  QTemporaryDir FDir;
  TDatabaseSettings FDatabase;
  QString FIni, FSchema, FAdmin, FConnection;
  bool FConnected = false;
};

}  // namespace mrimbot
