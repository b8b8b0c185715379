// Date aging through the framework: rows per second for row sets of 10^4 dates (and of 10^5 dates in
// 256-byte buffers, where the rows no longer fit the caches), with the heap allocations a steady-state
// row costs ("allocs/row") and the rate each case is held to ("goal_rows/s"). The cases also run on
// 2, 4 and 8 threads, each thread with its own instance and rows, but for the one in place (on one).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "age.h"
#include "bench_support.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"

namespace {

// One aging service over a column of `srcType` and `rows` dates of that type, each with a destination,
// or, in place, with the aged date written over the source, whose whole buffer is stated as its length.
class Workload {
 public:
  Workload(int16_t srcType, int16_t dstType, size_t rows, size_t bufferBytes, bool inPlace = false)
      : count_(rows),
        stated_(inPlace ? static_cast<int32_t>(bufferBytes) : 0),
        copyToDest_(inPlace ? 0 : 1),
        rows_(zema_testing::BlankColumn(rows, bufferBytes, inPlace ? 0 : bufferBytes), zema_testing::ListForm::kArray) {
    def_.Field(U"DATE_COL", srcType).Int(ZEMA_OPR_AGE_YEARS, 1).Int(ZEMA_OPR_AGE_MONTHS, 2).Int(ZEMA_OPR_AGE_DAYS, -3);
    def_.Int(ZEMA_OPR_DST_DATATYPE, dstType);
    if (srcType == DATETIME_SZ) def_.Text(ZEMA_OPR_SRC_FORMAT, U"");  // the default format
    if (Provider_Init(&token_, "AGE", 3, def_.get(copyToDest_), 0) != 0) throw std::runtime_error("Provider_Init failed");
    for (size_t i = 0; i < rows; ++i) {
      uint8_t *src = rows_.sourceBuffer(i, 0).data();
      const auto year = static_cast<int16_t>(1950 + i % 70);
      const auto month = static_cast<uint16_t>(1 + i % 12);
      const auto day = static_cast<uint16_t>(1 + i % 28);
      if (srcType == ODBC_DATE) {
        const s_odbc_date d{year, month, day};
        std::memcpy(src, &d, sizeof d);
      } else if (srcType == ODBC_TIMESTAMP) {
        const s_odbc_timestamp t{year, month, day, static_cast<uint16_t>(i % 24), 30, 15, 123456};
        std::memcpy(src, &t, sizeof t);
      } else {
        std::snprintf(reinterpret_cast<char *>(src), bufferBytes, "%02u/%02u/%04d %02d:30:15:123456", day, month,
                      year, static_cast<int>(i % 24));
      }
    }
  }
  ~Workload() { Provider_Term(token_); }
  Workload(const Workload &) = delete;
  Workload &operator=(const Workload &) = delete;

  // Every row is handed unprocessed again, as a new call of the application would hand it: with no
  // source length stated (the converters store the length they read into a length of 0), or in place
  // with its buffer's.
  void Reset() {
    rows_.reset();
    for (size_t i = 0; i < count_; ++i) rows_.field(i, 0).iSrcLen = stated_;
  }
  int Run() { return Provider_Service(token_, ZEMA_METHOD_DEFAULT, def_.get(copyToDest_), rows_.get()); }

 private:
  size_t count_;
  int32_t stated_;
  uint8_t copyToDest_;
  int32_t token_ = 0;
  zema_testing::Definition def_;
  zema_testing::RowSet rows_;
};

void AgeRows(benchmark::State &state, int16_t srcType, int16_t dstType, size_t rows, size_t bufferBytes,
             double goal, bool inPlace = false) {
  if (Provider_FrmwInit(nullptr) != 0) {
    state.SkipWithError("Provider_FrmwInit failed");
    return;
  }
  {
    Workload work(srcType, dstType, rows, bufferBytes, inPlace);
    work.Reset();
    if (work.Run() != 0) state.SkipWithError("a row was not aged");
    long allocations = 0;
    for (auto _ : state) {
      state.PauseTiming();
      work.Reset();
      state.ResumeTiming();
      const long before = bench::ThreadAllocations();
      benchmark::DoNotOptimize(work.Run());
      allocations += bench::ThreadAllocations() - before;
    }
    const double items = static_cast<double>(state.iterations()) * static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows));
    state.counters["allocs/row"] = bench::AllocationsPerItem(allocations, items);
    if (state.threads() == 1 && goal > 0) state.counters["goal_rows/s"] = goal;
  }
  Provider_FrmwTerm();
}

void Threads(benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->UseRealTime()->ThreadRange(1, 8); }

constexpr int16_t kOdbcDate = ODBC_DATE;
constexpr int16_t kOdbcTimestamp = ODBC_TIMESTAMP;
constexpr int16_t kDatetimeSz = DATETIME_SZ;
constexpr int16_t kDatetimeWvarchar = DATETIME_WVARCHAR;

}  // namespace

BENCHMARK_CAPTURE(AgeRows, OdbcDate_to_OdbcDate, kOdbcDate, kOdbcDate, 10000, 32, 15e6)->Apply(Threads);
BENCHMARK_CAPTURE(AgeRows, OdbcDate_to_OdbcDate_100k_rows_256B, kOdbcDate, kOdbcDate, 100000, 256, 15e6)
    ->Apply(Threads);
BENCHMARK_CAPTURE(AgeRows, DatetimeSz_to_DatetimeSz_default_format, kDatetimeSz, kDatetimeSz, 10000, 32, 5e6)
    ->Apply(Threads);
BENCHMARK_CAPTURE(AgeRows, OdbcTimestamp_to_DatetimeWvarchar, kOdbcTimestamp, kDatetimeWvarchar, 10000, 256, 0)
    ->Apply(Threads);
// In place, over sources stated at their 1 KB buffers' size: a value that fails must be left as it was.
BENCHMARK_CAPTURE(AgeRows, DatetimeSz_in_place_1KB, kDatetimeSz, kDatetimeSz, 10000, 1024, 0, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
