// The allocation count and main of the benchmark programs (bench_support.h).
#include "bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

thread_local long tAllocations = 0;

}  // namespace

namespace bench {

long ThreadAllocations() { return tAllocations; }

}  // namespace bench

// Exported, so that the libraries the program loads bind to them too.
#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))
BENCH_EXPORT void *malloc(size_t n) {
  ++tAllocations;
  return __libc_malloc(n);
}
BENCH_EXPORT void *calloc(size_t n, size_t size) {
  ++tAllocations;
  return __libc_calloc(n, size);
}
BENCH_EXPORT void *realloc(void *p, size_t n) {
  ++tAllocations;
  return __libc_realloc(p, n);
}
BENCH_EXPORT void free(void *p) { __libc_free(p); }

namespace {

// The console's report, and the rate of every run by benchmark and thread count.
class ScalingReporter : public benchmark::ConsoleReporter {
 public:
  ScalingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions, the median stands for the benchmark.
    for (const Run &run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end()) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      if (median || medians_[name].count(run.threads) == 0) rates_[name][run.threads] = rate->second.value;
      if (median) medians_[name].insert(run.threads);
    }
  }

  // One line per benchmark that ran on one thread and on more.
  void PrintScaling() const {
    bool header = false;
    for (const auto &[name, byThreads] : rates_) {
      const auto one = byThreads.find(1);
      if (one == byThreads.end() || byThreads.size() < 2 || one->second <= 0) continue;
      if (!header) {
        std::printf("\nRate on n threads (each with its own instance) against one thread:\n");
        header = true;
      }
      std::printf("  %-48s", name.c_str());
      for (const auto &[threads, rate] : byThreads) {
        std::printf("  %lld: %.2fx", static_cast<long long>(threads), rate / one->second);
      }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, std::map<int64_t, double>> rates_;
  std::map<std::string, std::set<int64_t>> medians_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ScalingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintScaling();
  benchmark::Shutdown();
  return 0;
}
