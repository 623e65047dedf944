// mrimbot-answers: creates, fills and dumps the answers table.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "app/answers_tool/answers_tool.h"

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  QTextStream Out(stdout);
  QTextStream Err(stderr);
  return mrimbot::RunAnswersTool(App.arguments().mid(1), Out, Err);
}
