// A console reporter that also keeps the median time of each benchmark, so
// that a benchmark program can print in-run ratios after its runs.

#ifndef ZENTARA_KELVANE_BENCH_MEDIAN_COLLECTOR_H_
#define ZENTARA_KELVANE_BENCH_MEDIAN_COLLECTOR_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zentara {
namespace kelvane {

// Keeps the median time of each benchmark for the table.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& medians() const { return medians_; }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_BENCH_MEDIAN_COLLECTOR_H_
