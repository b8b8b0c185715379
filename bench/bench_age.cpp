// Date aging through the framework: rows per second for row sets of 10^4 dates, and the heap
// allocations that a steady-state row costs (counted by wrapping the C allocator of the process).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "age.h"
#include "zema/provider.h"
#include "zema_testing/caller_form.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// Every allocation of the process, the libraries' included, passes through these (exported, so that
// the libraries bind to them).
#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))
BENCH_EXPORT void *malloc(size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
BENCH_EXPORT void *calloc(size_t n, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
BENCH_EXPORT void *realloc(void *p, size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
BENCH_EXPORT void free(void *p) { __libc_free(p); }

namespace {

constexpr int kRows = 10000;
constexpr size_t kSourceBytes = 32;
constexpr size_t kDstBytes = 256;

// One aging service over a column of `srcType` and kRows dates of that type, each with a destination.
class Workload {
 public:
  Workload(int16_t srcType, int16_t dstType)
      : rows_(zema_testing::BlankColumn(kRows, kSourceBytes, kDstBytes), zema_testing::ListForm::kArray) {
    def_.Field(U"DATE_COL", srcType).Int(ZEMA_OPR_AGE_YEARS, 1).Int(ZEMA_OPR_AGE_MONTHS, 2).Int(ZEMA_OPR_AGE_DAYS, -3);
    def_.Int(ZEMA_OPR_DST_DATATYPE, dstType);
    if (srcType == DATETIME_SZ) def_.Text(ZEMA_OPR_SRC_FORMAT, U"");  // the default format
    if (Provider_Init(&token_, "AGE", 3, def_.get(), 0) != 0) throw std::runtime_error("Provider_Init failed");
    for (int i = 0; i < kRows; ++i) {
      uint8_t *src = rows_.sourceBuffer(static_cast<size_t>(i), 0).data();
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
        std::snprintf(reinterpret_cast<char *>(src), kSourceBytes, "%02u/%02u/%04d %02d:30:15:123456", day, month, year,
                      i % 24);
      }
    }
  }
  ~Workload() { Provider_Term(token_); }
  Workload(const Workload &) = delete;
  Workload &operator=(const Workload &) = delete;

  // Every row is handed unprocessed again, as a new call of the application would hand it: with no
  // source length stated, since the converters store the length they read into a length of 0.
  int Run() {
    rows_.reset();
    for (size_t i = 0; i < kRows; ++i) rows_.field(i, 0).iSrcLen = 0;
    return Provider_Service(token_, ZEMA_METHOD_DEFAULT, def_.get(), rows_.get());
  }

 private:
  int32_t token_ = 0;
  zema_testing::Definition def_;
  zema_testing::RowSet rows_;
};

void AgeRows(benchmark::State &state, int16_t srcType, int16_t dstType) {
  if (Provider_FrmwInit(nullptr) != 0) {
    state.SkipWithError("Provider_FrmwInit failed");
    return;
  }
  {
    Workload work(srcType, dstType);
    if (work.Run() != 0) state.SkipWithError("a row was not aged");
    long allocations = 0;
    for (auto _ : state) {
      const long before = gAllocations.load(std::memory_order_relaxed);
      benchmark::DoNotOptimize(work.Run());
      allocations += gAllocations.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["allocs/row"] =
        benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kRows));
  }
  Provider_FrmwTerm();
}

}  // namespace

BENCHMARK_CAPTURE(AgeRows, OdbcDate_to_OdbcDate, static_cast<int16_t>(ODBC_DATE), static_cast<int16_t>(ODBC_DATE))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AgeRows, DatetimeSz_to_DatetimeSz_default_format, static_cast<int16_t>(DATETIME_SZ),
                  static_cast<int16_t>(DATETIME_SZ))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AgeRows, OdbcTimestamp_to_DatetimeWvarchar, static_cast<int16_t>(ODBC_TIMESTAMP),
                  static_cast<int16_t>(DATETIME_WVARCHAR))
    ->Unit(benchmark::kMillisecond);
