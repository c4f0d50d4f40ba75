// A console reporter that also keeps each benchmark's real time per iteration, so that a bench
// can print its figures as ratios against an anchor measured in the same run, where the machine's
// load weighs on both alike. Times are kept in seconds, whatever unit each benchmark prints in;
// of a repeated benchmark only the mean is kept.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean") continue;
      seconds_[run.run_name.function_name] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The real time of one iteration of `name`, when it ran.
  std::optional<double> seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end()) return std::nullopt;
    return found->second;
  }

  // "label  xR  (ours / anchor)", when both ran.
  void print_ratio(const char* label, const std::string& ours, const std::string& anchor) const {
    const std::optional<double> a = seconds(ours), b = seconds(anchor);
    if (!a || !b || *b == 0) return;
    std::printf("%-52s x%.2f  (%s / %s)\n", label, *a / *b, ours.c_str(), anchor.c_str());
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace bench
