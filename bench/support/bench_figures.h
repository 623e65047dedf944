#pragma once
// Figures the benches print: medians with their range, goals checked
// against them, and a process's CPU time read from /proc.

#include <map>
#include <string>
#include <vector>

namespace mrimbot {

struct TSpread {
  double Median = 0, Min = 0, Max = 0;
};
TSpread Spread(std::vector<double> V);

// "median [min - max]" with Digits decimals and an optional unit.
std::string Show(const std::vector<double>& V, int Digits, const char* Unit = "");

// One line: What, the figures, the goal (at least or at most Bound) and
// whether their median meets it.
void Verdict(const char* What, const std::vector<double>& V, int Digits, double Bound,
             bool AtLeast);

struct TThreadStat {
  std::string Name;
  double CpuNs = 0;
  long Switches = 0;  // voluntary and involuntary context switches
};
// Every thread of process Pid, by thread id.
std::map<int, TThreadStat> ThreadStats(int Pid);
double CpuNs(const std::map<int, TThreadStat>& Stats);

}  // namespace mrimbot
