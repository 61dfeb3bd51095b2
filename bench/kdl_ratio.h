// Console output plus, at the end, how many times faster each kernel ran than KDL's solver for
// the same quantity in this run (CPU time, median of the repetitions when there are several), and
// how many runs each figure rests on.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

class KdlRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of benchmark names: the library's kernel, then KDL's.
  explicit KdlRatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
      : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name;
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      Figure& f = figures_[name];
      // A median, once there, stands for all repetitions.
      if (r.run_type == Run::RT_Aggregate) {
        f = {r.GetAdjustedCPUTime(), r.repetitions, true};
      } else if (!f.median) {
        f = {r.GetAdjustedCPUTime(), 1, false};
      }
    }
  }

  void Finalize() override {
    for (const auto& [ours, kdl] : pairs_) {
      const auto a = figures_.find(ours), b = figures_.find(kdl);
      if (a == figures_.end() || b == figures_.end()) continue;
      std::printf("%s: %.1fx faster than %s (%lld run%s)\n", ours.c_str(),
                  b->second.cpu / a->second.cpu, kdl.c_str(),
                  static_cast<long long>(a->second.runs), a->second.runs == 1 ? "" : "s");
    }
    benchmark::ConsoleReporter::Finalize();
  }

 private:
  struct Figure {
    double cpu = 0.0;
    long long runs = 0;
    bool median = false;
  };
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, Figure> figures_;
};

}  // namespace bench
