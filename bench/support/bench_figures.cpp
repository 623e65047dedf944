/*
 * Condenses repeated measurements into a median with its range, prints that against a goal, and
 * samples the threads of a process through /proc. Verdict judges by the median from Spread and
 * prints the text from Show, which calls Spread again on its own copy, so the caller's order is
 * kept. ThreadStats takes one snapshot of running totals, and CpuNs adds up its CPU times.
 */
#include "bench/support/bench_figures.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace mrimbot {

TSpread Spread(std::vector<double> V) {
  if (V.empty()) return {};
  std::sort(V.begin(), V.end());
  const size_t N = V.size();
  // An even count has no middle value, so the two nearest are averaged: 1, 2, 4, 9 gives 3.
  const double Median = N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
  return {Median, V.front(), V.back()};
}

std::string Show(const std::vector<double>& V, int Digits, const char* Unit) {
  const TSpread S = Spread(V);
  char Buf[128];
  std::snprintf(Buf, sizeof Buf, "%.*f%s [%.*f - %.*f]", Digits, S.Median, Unit, Digits, S.Min,
                Digits, S.Max);
  return Buf;
}

void Verdict(const char* What, const std::vector<double>& V, int Digits, double Bound,
             bool AtLeast) {
  const double M = Spread(V).Median;
  const bool Met = AtLeast ? M >= Bound : M <= Bound;
  std::printf("  %-44s %-30s goal %s %g: %s\n", What, Show(V, Digits).c_str(),
              AtLeast ? ">=" : "<=", Bound, Met ? "met" : "NOT met");
}

std::map<int, TThreadStat> ThreadStats(int Pid) {
  std::map<int, TThreadStat> Stats;
  const std::string Base = "/proc/" + std::to_string(Pid) + "/task";
  DIR* D = opendir(Base.c_str());
  if (!D) return Stats;
  while (dirent* E = readdir(D)) {
    if (E->d_name[0] == '.') continue;
    const std::string Task = Base + "/" + E->d_name;
    TThreadStat S;
    std::ifstream(Task + "/comm") >> S.Name;
    // The first number in schedstat is the time spent on a CPU; a thread that has gone by now
    // leaves it at 0.
    std::ifstream(Task + "/schedstat") >> S.CpuNs;
    std::ifstream Status(Task + "/status");
    std::string Line;
    // The text matches both the voluntary_ctxt_switches and the nonvoluntary_ctxt_switches line,
    // so the two are added.
    while (std::getline(Status, Line))
      if (Line.find("ctxt_switches:") != std::string::npos)
        S.Switches += std::atol(Line.c_str() + Line.find(':') + 1);
    Stats[std::atoi(E->d_name)] = S;
  }
  closedir(D);
  return Stats;
}

double CpuNs(const std::map<int, TThreadStat>& Stats) {
  double Sum = 0;
  for (const auto& [Tid, S] : Stats) Sum += S.CpuNs;
  return Sum;
}

}  // namespace mrimbot
