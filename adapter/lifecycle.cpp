// Start and stop of the adapter under a process-wide count, and the calling thread's error list.
#include <mutex>

#include "adapter_internal.h"
#include "zema/env.h"
#include "zema/os.h"

using zema::trace::Record;
using zema::trace::Scope;

namespace {

// Outstanding starts; changed only under hMutexAdp, which exists from the first start to the last
// stop. Both are touched only inside a start or stop, under gStartStop.
int32_t giAdpRefCnt = 0;
MutexObject hMutexAdp;

// Serialises starts and stops, so that a first start never re-creates hMutexAdp or takes the anchor
// while a last stop on another thread tears them down. Constant-initialised, with nothing to tear
// down at exit; services and the error readers do not take it.
std::mutex gStartStop;

// The calling thread's error list, or the id that says why there is none.
int ThreadErrorList(ErrorAnchorBlock **anchor) {
  ThreadBlock *block = nullptr;
  if (const int rc = ZEMAGetThreadBlock(&block); rc != 0) return rc;
  if (block->pErrorAnchor == nullptr) return ZEMA_MSG_ADP_NO_ERROR_LIST;
  *anchor = block->pErrorAnchor;
  return 0;
}

void TraceCount(Scope &trc, uint32_t line) {
  if (!trc.on(KNL_TRC_ENTRYEXIT)) return;
  Record r = trc.entry(line);
  r.i32("giAdpRefCnt", giAdpRefCnt);
  trc.write(r);
}

int FirstStart() {
  if (const int rc = MutexCreate(&hMutexAdp); rc != 0) return rc;
  if (const int rc = ZEMACreateEnvAncBlk(); rc != 0) {
    MutexDestroy(&hMutexAdp);
    return rc;
  }
  if (const int rc = LockedIncrement(&giAdpRefCnt, &hMutexAdp); rc != 0) {
    ZEMATermEnvAncBlk();
    MutexDestroy(&hMutexAdp);
    return rc;
  }
  // A pool's threads come and go: each one's list goes with it, not with the last stop.
  ZEMASetThreadEndCallback(AdpCleanCallBack);
  return 0;
}

int Stop() {
  // A stop with no start outstanding has nothing to give back, and no mutex to take: the last stop
  // destroyed it.
  if (giAdpRefCnt < 1) return 0;
  if (const int rc = MutexLock(&hMutexAdp, 0); rc != 0) return rc;
  if (--giAdpRefCnt != 0) {
    MutexUnLock(&hMutexAdp);
    return 0;
  }
  if (const int rc = MutexUnLock(&hMutexAdp); rc != 0) return rc;
  // From here a thread that ends leaves its list to the walk, which frees them all.
  ZEMASetThreadEndCallback(nullptr);
  ZEMACleanThreadBlock(AdpCleanCallBack);
  if (const int rc = ZEMATermEnvAncBlk(); rc != 0) return rc;
  return MutexDestroy(&hMutexAdp);
}

}  // namespace

using namespace zema::adapter;

ZEMA_EXPORT int ParmGen_Init(void) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnInit), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  const int rc = zema::RunLocked(gStartStop, [&] {
    TraceCount(trc, __LINE__);
    return giAdpRefCnt >= 1 ? LockedIncrement(&giAdpRefCnt, &hMutexAdp) : FirstStart();
  });
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int ParmGen_Term(void) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnTerm), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  const int rc = zema::RunLocked(gStartStop, [&] {
    TraceCount(trc, __LINE__);
    return Stop();
  });
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int AdpCleanCallBack(int16_t sReason, void * /*pAnchor*/, ThreadBlock *pBlock) {
  if (sReason != ZEMA_CLEAN_REASON_TERM || pBlock == nullptr) return 0;
  TermErrors(pBlock->pErrorAnchor);
  pBlock->pErrorAnchor = nullptr;
  return 0;
}

ZEMA_EXPORT int ParmGen_GetErrorCount(int16_t *psCount, int32_t *piLargest) {
  ErrorAnchorBlock *anchor = nullptr;
  if (const int rc = ThreadErrorList(&anchor); rc != 0) return rc;
  return GetErrorCount(anchor, psCount, piLargest);
}

ZEMA_EXPORT int ParmGen_GetError(ErrorRecord *pECB) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnGetError), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.addr("pECB", pECB);
    trc.write(r);
  }
  ErrorAnchorBlock *anchor = nullptr;
  int rc = ThreadErrorList(&anchor);
  if (rc == 0) rc = GetError(anchor, pECB);
  if (rc == 0 && trc.on(KNL_TRC_DUMP)) {
    Record r = trc.message(KNL_TRC_DUMP, __LINE__);
    for (const ErrorRecord *e = pECB; e != nullptr; e = e->pNext) {
      r.structure("pECB", ZEMA_TRC_S_ERROR_RECORD, e, ERROR_RECORD_LEN);
      if (r.full()) {
        trc.write(r);
        r = trc.message(KNL_TRC_DUMP, __LINE__);
      }
    }
    if (r.used() > 0) trc.write(r);
  }
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int ParmGen_GetFormattedErrorMsg(ErrorMessageRequest *pErrMsg) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnGetFormattedErrorMsg), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    Record r = trc.entry(__LINE__);
    r.addr("pErrMsg", pErrMsg);
    trc.write(r);
  }
  if (trc.on(KNL_TRC_DUMP) && pErrMsg != nullptr) {
    Record r = trc.dump(__LINE__);
    r.bytes("pErrMsg", pErrMsg, ERROR_MESSAGE_REQUEST_LEN);
    trc.write(r);
    if (pErrMsg->pRecord != nullptr) {
      Record e = trc.dump(__LINE__);
      e.structure("pRecord", ZEMA_TRC_S_ERROR_RECORD, pErrMsg->pRecord, ERROR_RECORD_LEN);
      trc.write(e);
    }
  }
  return trc.end(GetFormattedErrorMsg(pErrMsg), __LINE__);
}
