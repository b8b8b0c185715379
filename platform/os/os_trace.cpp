// Tracing of the OS layer stand-in. Records are decoded and kept in memory for the tests; nothing is
// written anywhere else. Level 0 records (errors) are accepted from untraced frames too, which is why
// every frame gets a usable record buffer, but for a thread whose first call finds the heap exhausted.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "zema/boundary.h"
#include "zema/nothrow.h"
#include "zema/os.h"
#include "zema/os_testing.h"
#include "zema/trace.h"
#include "zema_env/thread_value.h"

namespace {

struct CapturedSlot {
  bool hasData = false;
  std::vector<unsigned char> data;
};

struct Captured {
  DiagnosticRecord record;
  CapturedSlot slots[ZEMA_TRC_SLOTS];
};

struct TraceState {
  std::mutex lock;
  bool capture = false;
  std::vector<Captured> records;
};

TraceState &State() {
  static TraceState state;
  return state;
}

std::atomic<bool> gTraced{false};
std::atomic<uint32_t> gLevels{0};
std::atomic<uint32_t> gFailFunction{0};
std::atomic<int> gFailResult{0};
char gContext;  // what a traced frame's context points at

// A descriptor's state while one thread fills it in.
constexpr uint32_t kResolving = 0x92FFu;

// One record buffer per thread; records are copied into it only when complete (see trace.h). Kept
// under a key, not in thread-local data: loaded with dlopen (as under the Java binding), a thread's
// first touch of this library's thread-local data may have glibc allocate it, and end the process
// when that fails.
void EndRecordBuffer(DiagnosticRecord *buffer) { zema::DeleteNoThrow(buffer); }
using RecordBuffers = zema::ThreadValue<DiagnosticRecord, EndRecordBuffer>;

bool SlotPointsAtData(uint32_t type) {
  return type == ZEMA_TRC_T_TEXT || type == ZEMA_TRC_T_WTEXT || type == ZEMA_TRC_T_BYTES ||
         (type & 0xFF000000u) == 0x08000000u;
}

}  // namespace

ZEMA_EXPORT int KYV_TRC_ResFmid(uint32_t uiFunctionId, TraceFunctionDescriptor *pDescriptor, int) {
  if (pDescriptor == nullptr) return ZEMA_OS_TRACE_RESOLVE_FAILED;
  // Threads that run a function for the first time together all get here: one claims the
  // descriptor and fills it, the others wait the few instructions until it is published, so that
  // nobody reads a half-written descriptor and nothing is written twice.
  std::atomic_ref<uint32_t> state(pDescriptor->uiState);
  uint32_t seen = state.load(std::memory_order_acquire);
  while (seen != ZEMA_TRC_RESOLVED) {
    if (seen == kResolving) {
      std::this_thread::yield();
      seen = state.load(std::memory_order_acquire);
    } else if (state.compare_exchange_weak(seen, kResolving, std::memory_order_acquire)) {
      pDescriptor->uiFunctionId = uiFunctionId;
      state.store(ZEMA_TRC_RESOLVED, std::memory_order_release);
      return 0;
    }
  }
  return 0;
}

ZEMA_EXPORT int KNL_FuncPro(TraceFrame *pFrame, TraceFunctionDescriptor *) {
  if (pFrame == nullptr) return ZEMA_OS_TRACE_RECORD_INVALID;
  const uint32_t failing = gFailFunction.load();
  if (failing != 0 && failing == pFrame->uiFunctionId) return gFailResult.load();
  const bool traced = gTraced.load();
  pFrame->pContext = traced ? &gContext : nullptr;
  pFrame->uiLevels = traced ? gLevels.load() : 0;
  // A thread that cannot have its buffer loses the records of its call; the call goes on.
  pFrame->pRecord = RecordBuffers::GetOrMake([] { return zema::NewNoThrow<DiagnosticRecord>(); });
  return 0;
}

ZEMA_EXPORT int KNL_FuncEpi(TraceFrame *pFrame) {
  if (pFrame != nullptr) pFrame->pContext = nullptr;
  return 0;
}

ZEMA_EXPORT int KNL_Trace_RecordDiagnostic(DiagnosticRecord *pRecord) {
  if (pRecord == nullptr) return ZEMA_OS_TRACE_RECORD_INVALID;
  // A record that finds no memory to be kept is lost; the traced call goes on.
  return zema::Boundary(static_cast<int>(ZEMA_OS_TRACE_RECORD_INVALID), [&] {
  TraceState &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.capture) return 0;
  Captured c;
  std::memcpy(&c.record, pRecord, sizeof c.record);
  for (int i = 0; i < ZEMA_TRC_SLOTS; ++i) {
    if (!(pRecord->uiPresence & ZEMA_TRC_HAS_SLOT(i))) continue;
    const DiagnosticSlot &slot = pRecord->slots[i];
    if (!SlotPointsAtData(slot.uiType) || slot.ullValue == 0) continue;
    const auto *p = reinterpret_cast<const unsigned char *>(static_cast<uintptr_t>(slot.ullValue));
    c.slots[i].hasData = true;
    c.slots[i].data.assign(p, p + slot.uiSize);
  }
  state.records.push_back(std::move(c));
  return 0;
  });
}

ZEMA_EXPORT void ZEMAOSTest_SetTrace(int bTraced, uint32_t uiLevels) {
  gTraced.store(bTraced != 0);
  gLevels.store(uiLevels);
}

ZEMA_EXPORT void ZEMAOSTest_CaptureTrace(int bOn) {
  TraceState &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.capture = bOn != 0;
  state.records.clear();
}

ZEMA_EXPORT int ZEMAOSTest_TraceRecordCount(void) {
  TraceState &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return static_cast<int>(state.records.size());
}

ZEMA_EXPORT int ZEMAOSTest_GetTraceRecord(int i, DiagnosticRecord *pOut) {
  TraceState &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (pOut == nullptr || i < 0 || static_cast<size_t>(i) >= state.records.size()) return -1;
  std::memcpy(pOut, &state.records[i].record, sizeof *pOut);
  return 0;
}

ZEMA_EXPORT int32_t ZEMAOSTest_GetTraceSlotData(int i, int iSlot, void *pBuffer, int32_t iCapacity) {
  TraceState &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (i < 0 || static_cast<size_t>(i) >= state.records.size() || iSlot < 0 || iSlot >= ZEMA_TRC_SLOTS) return -1;
  const CapturedSlot &slot = state.records[i].slots[iSlot];
  if (!slot.hasData) return -1;
  const auto size = static_cast<int32_t>(slot.data.size());
  if (pBuffer != nullptr && iCapacity > 0 && size > 0) {
    std::memcpy(pBuffer, slot.data.data(), static_cast<size_t>(size < iCapacity ? size : iCapacity));
  }
  return size;
}

ZEMA_EXPORT void ZEMAOSTest_FailFuncPro(uint32_t uiFunctionId, int iResult) {
  gFailResult.store(iResult);
  gFailFunction.store(uiFunctionId);
}
