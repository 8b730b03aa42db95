// Runs the registered benchmarks with repetitions and prints one row per figure: the ratio of the
// medians of our function and its reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "figures_registry.h"

namespace {

// Shows Google Benchmark's own table on standard error and keeps each benchmark's median CPU
// time: on a shared, busy machine the wall-clock time mostly measures the other processes.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        median_seconds_[run.run_name.function_name] =
            run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  const std::map<std::string, double>& medians() const { return median_seconds_; }

 private:
  std::map<std::string, double> median_seconds_;
};

std::string duration_text(double seconds) {
  char text[32];
  if (seconds >= 1)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else if (seconds >= 1e-3)
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  else if (seconds >= 1e-6)
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  else
    std::snprintf(text, sizeof text, "%.0f ns", seconds * 1e9);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Many short repetitions, so the median is steady on a busy machine; arguments given on the
  // command line come later and win.
  std::vector<char*> args = {argv[0]};
  std::string repetitions = "--benchmark_repetitions=31";
  std::string min_time = "--benchmark_min_time=0.05";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.end(), {repetitions.data(), min_time.data(), aggregates.data()});
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  MedianCollector collector;
  collector.SetOutputStream(&std::cerr);
  collector.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  bool all_met = true;
  for (const auto& figure : kelvo::bench::registered_figures()) {
    const auto ours = collector.medians().find(figure.ours);
    const auto reference = collector.medians().find(figure.reference);
    if (ours == collector.medians().end() || reference == collector.medians().end() ||
        reference->second <= 0) {
      std::printf("KELVO_BENCH\t%s\t-\t-\t-\t<= %.1fx\tno\n", figure.name.c_str(),
                  figure.max_ratio);
      all_met = false;
      continue;
    }
    const double ratio = ours->second / reference->second;
    const bool met = ratio <= figure.max_ratio;
    all_met = all_met && met;
    std::printf("KELVO_BENCH\t%s\t%s\t%s\t%.2fx\t<= %.1fx\t%s\n", figure.name.c_str(),
                duration_text(ours->second).c_str(), duration_text(reference->second).c_str(),
                ratio, figure.max_ratio, met ? "yes" : "no");
  }
  return all_met ? 0 : 1;
}
