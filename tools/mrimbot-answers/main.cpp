// mrimbot-answers: creates, fills and dumps the answers table.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "app/answers_tool/answers_tool.h"
#include "app/process/translations.h"

int main(int argc, char** argv) {
  // Before SQLite starts: its count of the memory it holds takes a lock on
  // every allocation, a sixth of a large build's time, and nothing here reads it.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  QCoreApplication App(argc, argv);
  // Before the command line is read: its help and errors are the operator's.
  mrimbot::InstallTranslations(App, QLocale::system());
  QTextStream Out(stdout);
  QTextStream Err(stderr);
  return mrimbot::RunAnswersTool(App.arguments().mid(1), Out, Err);
}
