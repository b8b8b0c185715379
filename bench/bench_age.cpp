// Date aging through the framework: rows per second for row sets of 10^4 dates, and the heap
// allocations that a steady-state row costs (counted by wrapping the C allocator of the process).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "zema/provider.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

// Every allocation of the process, the libraries' included, passes through these.
extern "C" void *malloc(size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }

namespace {

constexpr int kRows = 10000;
constexpr int32_t kDstBytes = 256;
constexpr uint16_t kOprYears = 6756;
constexpr uint16_t kOprMonths = 6757;
constexpr uint16_t kOprDays = 6759;
constexpr uint16_t kOprDstDataType = 4121;
constexpr uint16_t kOprSrcFormat = 4119;

const ZEMA_WCHAR kDefaultFormat[] = {'%', 'D', 'D', '/', '%', 'M', 'M', '/', '%', 'Y', 'Y', 'Y', 'Y', ' ', '%', 'H',
                                     'H', '2', '4', ':', '%', 'M', 'I', ':', '%', 'S', 'S', ':', '%', 'F', 'F', 'F',
                                     'F', 'F', 'F', 0};

// One aging service and a row set of kRows dates of its column type, each with a destination.
class Workload {
 public:
  Workload(int16_t srcType, int16_t dstType) {
    zema::InitHeader(field_.hdr, "FLDA", MK_FIELD_DEF_LEN);
    field_.sDataType = srcType;
    Int(kOprYears, 1);
    Int(kOprMonths, 2);
    Int(kOprDays, -3);
    Int(kOprDstDataType, dstType);
    if (srcType == DATETIME_SZ) {
      MK_INIT_OP_DEF &op = Operand(kOprSrcFormat);
      op.iValueSubtype = PARM_VALUE_WIDE;
      op.iValueBytes = sizeof kDefaultFormat;
      format_.pwszValue = const_cast<ZEMA_WCHAR *>(kDefaultFormat);
      op.value.pWcValue = &format_;
    }
    zema::InitHeader(def_.hdr, "SVCA", MK_SVC_DEF_LEN);
    def_.bCopyToDest = 1;
    def_.sOprCount = static_cast<int16_t>(operands_.size());
    def_.pOprList = &operands_.front();
    def_.sFieldCount = 1;
    def_.pFieldList = &field_;
    if (Provider_Init(&token_, "AGE", 3, &def_, 0) != 0) throw std::runtime_error("Provider_Init failed");

    sources_.resize(static_cast<size_t>(kRows) * 32);
    destinations_.resize(static_cast<size_t>(kRows) * kDstBytes);
    fields_.resize(kRows);
    rows_.resize(kRows);
    for (int i = 0; i < kRows; ++i) {
      uint8_t *src = &sources_[static_cast<size_t>(i) * 32];
      const int16_t year = static_cast<int16_t>(1950 + i % 70);
      const uint16_t month = static_cast<uint16_t>(1 + i % 12);
      const uint16_t day = static_cast<uint16_t>(1 + i % 28);
      if (srcType == ODBC_DATE) {
        const s_odbc_date d{year, month, day};
        std::memcpy(src, &d, sizeof d);
      } else if (srcType == ODBC_TIMESTAMP) {
        const s_odbc_timestamp t{year, month, day, static_cast<uint16_t>(i % 24), 30, 15, 123456};
        std::memcpy(src, &t, sizeof t);
      } else {
        std::snprintf(reinterpret_cast<char *>(src), 32, "%02u/%02u/%04d %02d:30:15:123456", day, month, year, i % 24);
      }
      MK_FIELD_DATA_DEF &f = fields_[static_cast<size_t>(i)];
      zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
      f.pSrcBuf = src;
      f.pDstBuf = &destinations_[static_cast<size_t>(i) * kDstBytes];
      f.iDstBufLen = kDstBytes;
      MK_ROW_DEF &r = rows_[static_cast<size_t>(i)];
      zema::InitHeader(r.hdr, "ROWD", MK_ROW_DEF_LEN);
      r.sFieldCount = 1;
      r.pFieldData = &f;
    }
    zema::InitHeader(set_.hdr, "RWST", MK_ROWSET_DEF_LEN);
    set_.iCount = kRows;
    set_.pRowDefine = rows_.data();  // contiguous rows: the list walk steps through the array
  }
  ~Workload() { Provider_Term(token_); }
  Workload(const Workload &) = delete;
  Workload &operator=(const Workload &) = delete;

  int Run() {
    for (MK_ROW_DEF &r : rows_) r.bProcessed = 0;
    return Provider_Service(token_, ZEMA_METHOD_DEFAULT, &def_, &set_);
  }

 private:
  void Int(uint16_t id, int32_t value) {
    MK_INIT_OP_DEF &op = Operand(id);
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.value.iValue = value;
  }
  MK_INIT_OP_DEF &Operand(uint16_t id) {
    operands_.emplace_back();
    MK_INIT_OP_DEF &op = operands_.back();
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = id;
    if (operands_.size() > 1) operands_[operands_.size() - 2].pNext = &op;
    return op;
  }

  int32_t token_ = 0;
  MK_FIELD_DEF field_{};
  MKPRM_VAL_WC_SS format_{};
  std::deque<MK_INIT_OP_DEF> operands_;
  MK_SVC_DEF def_{};
  std::vector<uint8_t> sources_;
  std::vector<uint8_t> destinations_;
  std::vector<MK_FIELD_DATA_DEF> fields_;
  std::vector<MK_ROW_DEF> rows_;
  MK_ROWSET_DEF set_{};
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
