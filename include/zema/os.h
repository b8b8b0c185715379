/* The operating-system layer (libzema_os): tracing, private heaps, mutexes and run-time library
 * loading. Each call returns 0 or an id of the OS layer's block of the catalogue (1282 to 1318), which
 * callers return or capture unchanged. Valid C and C++. */
#ifndef ZEMA_OS_H
#define ZEMA_OS_H

#include "zema/export.h"
#include "zema/types.h"

/* ---- Tracing: the record format and the protocol are in zema/trace.h. ---- */

/* One static per traced function, zero at load; only KYV_TRC_ResFmid writes it. */
typedef struct TraceFunctionDescriptor {
  uint32_t uiState;          /* ZEMA_TRC_RESOLVED once the function is registered */
  uint32_t uiFunctionId;
  uint8_t reserved[16];
} TraceFunctionDescriptor;

#define ZEMA_TRC_RESOLVED 0x9200u

typedef struct DiagnosticSlot {
  uint32_t uiSize;
  uint32_t uiType;
  uint64_t ullValue;         /* an integer in its low bytes, or an address */
} DiagnosticSlot;

#define ZEMA_TRC_SLOTS 12
#define ZEMA_TRC_NAME_CHARS 16

/* One record, built in the frame's record buffer and handed to KNL_Trace_RecordDiagnostic. */
typedef struct DiagnosticRecord {
  uint32_t uiCode;           /* ZEMA_TRC_RECORD_CODE */
  uint32_t uiLength;         /* 456 */
  uint8_t zero1[24];
  uint32_t uiPresence;
  uint32_t zero2;
  int32_t iEvent;
  uint32_t uiLevel;
  uint32_t uiLine;
  uint32_t uiFunctionId;
  DiagnosticSlot slots[ZEMA_TRC_SLOTS];
  char names[ZEMA_TRC_SLOTS][ZEMA_TRC_NAME_CHARS + 1];
  uint8_t zero3[4];
} DiagnosticRecord;

/* One per traced call, on the caller's stack; KNL_FuncPro fills it. */
typedef struct TraceFrame {
  void *pContext;            /* null when the function is not traced */
  uint8_t os1[8];
  DiagnosticRecord *pRecord; /* usable even with a null context */
  uint32_t uiLevels;         /* enabled level bits */
  uint8_t os2[4];
  uint32_t uiFunctionId;     /* set by the caller before KNL_FuncPro */
  int32_t iRetCode;          /* the function's current result while it ends */
} TraceFrame;

ZEMA_STATIC_ASSERT(sizeof(TraceFunctionDescriptor) == 24, "TraceFunctionDescriptor size");
ZEMA_STATIC_ASSERT(sizeof(DiagnosticSlot) == 16, "DiagnosticSlot size");
ZEMA_STATIC_ASSERT(sizeof(DiagnosticRecord) == 456, "DiagnosticRecord size");
ZEMA_STATIC_ASSERT(offsetof(DiagnosticRecord, uiPresence) == 32, "DiagnosticRecord.uiPresence");
ZEMA_STATIC_ASSERT(offsetof(DiagnosticRecord, iEvent) == 40, "DiagnosticRecord.iEvent");
ZEMA_STATIC_ASSERT(offsetof(DiagnosticRecord, uiLevel) == 44, "DiagnosticRecord.uiLevel");
ZEMA_STATIC_ASSERT(offsetof(DiagnosticRecord, uiLine) == 48, "DiagnosticRecord.uiLine");
ZEMA_STATIC_ASSERT(offsetof(DiagnosticRecord, uiFunctionId) == 52, "DiagnosticRecord.uiFunctionId");
ZEMA_STATIC_ASSERT(offsetof(DiagnosticRecord, slots) == 56, "DiagnosticRecord.slots");
ZEMA_STATIC_ASSERT(offsetof(DiagnosticRecord, names) == 248, "DiagnosticRecord.names");
ZEMA_STATIC_ASSERT(offsetof(DiagnosticRecord, zero3) == 452, "DiagnosticRecord.zero3");
ZEMA_STATIC_ASSERT(sizeof(TraceFrame) == 40, "TraceFrame size");
ZEMA_STATIC_ASSERT(offsetof(TraceFrame, pRecord) == 16, "TraceFrame.pRecord");
ZEMA_STATIC_ASSERT(offsetof(TraceFrame, uiLevels) == 24, "TraceFrame.uiLevels");
ZEMA_STATIC_ASSERT(offsetof(TraceFrame, uiFunctionId) == 32, "TraceFrame.uiFunctionId");
ZEMA_STATIC_ASSERT(offsetof(TraceFrame, iRetCode) == 36, "TraceFrame.iRetCode");

ZEMA_EXPORT int KYV_TRC_ResFmid(uint32_t uiFunctionId, TraceFunctionDescriptor *pDescriptor, int iReserved);
ZEMA_EXPORT int KNL_FuncPro(TraceFrame *pFrame, TraceFunctionDescriptor *pDescriptor);
ZEMA_EXPORT int KNL_FuncEpi(TraceFrame *pFrame);
ZEMA_EXPORT int KNL_Trace_RecordDiagnostic(DiagnosticRecord *pRecord);

/* ---- Private heaps. Requests are zeroed blocks: code, length and flags, then the operands. ---- */

#define KNL_HEAP_CREATE_CODE 0x10843a01u
#define KNL_HEAP_ACQUIRE_CODE 0x10843a03u
#define KNL_HEAP_REALLOCATE_CODE 0x10843a06u
#define KNL_HEAP_DISCARD_CODE KNL_HEAP_CREATE_CODE

typedef struct KNL_HeapCreateRequest {
  uint32_t uiCode;           /* KNL_HEAP_CREATE_CODE */
  uint32_t uiLength;         /* 56 */
  uint8_t reserved1[24];
  uint32_t uiFlags;          /* 7 */
  uint32_t reserved2;
  uint32_t uiHeapKind;
  uint32_t uiFunctionId;     /* the caller's */
  uint32_t uiHeapToken;      /* out */
  uint32_t reserved3;
} KNL_HeapCreateRequest;

typedef struct KNL_HeapAcquireRequest {
  uint32_t uiCode;           /* KNL_HEAP_ACQUIRE_CODE */
  uint32_t uiLength;         /* 56 */
  uint8_t reserved1[24];
  uint32_t uiFlags;          /* 7 */
  uint32_t reserved2;
  uint32_t uiSize;
  uint32_t uiHeapToken;
  void *pBlock;              /* out: zero-filled */
} KNL_HeapAcquireRequest;

typedef struct KNL_HeapReallocateRequest {
  uint32_t uiCode;           /* KNL_HEAP_REALLOCATE_CODE */
  uint32_t uiLength;         /* 72 */
  uint8_t reserved1[24];
  uint32_t uiFlags;          /* 0x3d */
  uint32_t reserved2;
  uint32_t reserved3;
  uint32_t uiOldSize;
  uint32_t uiNewSize;
  uint32_t uiHeapToken;
  void *pOldBlock;
  void *pNewBlock;           /* out: replaces the old block */
} KNL_HeapReallocateRequest;

typedef struct KNL_HeapDiscardRequest {
  uint32_t uiCode;           /* KNL_HEAP_DISCARD_CODE */
  uint32_t uiLength;         /* 56 */
  uint8_t reserved1[24];
  uint32_t uiFlags;          /* 3 */
  uint32_t reserved2;
  uint32_t uiHeapToken;
  uint8_t reserved3[12];
} KNL_HeapDiscardRequest;

ZEMA_STATIC_ASSERT(sizeof(KNL_HeapCreateRequest) == 56, "KNL_HeapCreateRequest size");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapCreateRequest, uiFlags) == 32, "KNL_HeapCreateRequest.uiFlags");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapCreateRequest, uiHeapKind) == 40, "KNL_HeapCreateRequest.uiHeapKind");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapCreateRequest, uiFunctionId) == 44, "KNL_HeapCreateRequest.uiFunctionId");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapCreateRequest, uiHeapToken) == 48, "KNL_HeapCreateRequest.uiHeapToken");
ZEMA_STATIC_ASSERT(sizeof(KNL_HeapAcquireRequest) == 56, "KNL_HeapAcquireRequest size");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapAcquireRequest, uiSize) == 40, "KNL_HeapAcquireRequest.uiSize");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapAcquireRequest, uiHeapToken) == 44, "KNL_HeapAcquireRequest.uiHeapToken");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapAcquireRequest, pBlock) == 48, "KNL_HeapAcquireRequest.pBlock");
ZEMA_STATIC_ASSERT(sizeof(KNL_HeapReallocateRequest) == 72, "KNL_HeapReallocateRequest size");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapReallocateRequest, uiOldSize) == 44, "KNL_HeapReallocateRequest.uiOldSize");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapReallocateRequest, uiNewSize) == 48, "KNL_HeapReallocateRequest.uiNewSize");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapReallocateRequest, uiHeapToken) == 52, "KNL_HeapReallocateRequest.uiHeapToken");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapReallocateRequest, pOldBlock) == 56, "KNL_HeapReallocateRequest.pOldBlock");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapReallocateRequest, pNewBlock) == 64, "KNL_HeapReallocateRequest.pNewBlock");
ZEMA_STATIC_ASSERT(sizeof(KNL_HeapDiscardRequest) == 56, "KNL_HeapDiscardRequest size");
ZEMA_STATIC_ASSERT(offsetof(KNL_HeapDiscardRequest, uiHeapToken) == 40, "KNL_HeapDiscardRequest.uiHeapToken");

ZEMA_EXPORT int KNL_Heap_Create(KNL_HeapCreateRequest *pRequest);
ZEMA_EXPORT int KNL_Heap_Acquire(KNL_HeapAcquireRequest *pRequest);
ZEMA_EXPORT int KNL_Heap_Reallocate(KNL_HeapReallocateRequest *pRequest);
ZEMA_EXPORT int KNL_Heap_Discard(KNL_HeapDiscardRequest *pRequest);

/* ---- Mutexes on the caller's 40-byte object, zero at load. ---- */

typedef struct MutexObject {
  union {
    uint8_t bytes[40];
    uint64_t align;
  } u;
} MutexObject;
ZEMA_STATIC_ASSERT(sizeof(MutexObject) == 40, "MutexObject size");

ZEMA_EXPORT int MutexCreate(MutexObject *pMutex);
ZEMA_EXPORT int MutexLock(MutexObject *pMutex, int iReserved);
ZEMA_EXPORT int MutexUnLock(MutexObject *pMutex);
ZEMA_EXPORT int MutexDestroy(MutexObject *pMutex);
ZEMA_EXPORT int LockedIncrement(int32_t *piCounter, MutexObject *pMutex);

/* ---- Run-time library loading. ---- */

#define ZEMA_LIB_PATH_BYTES 3073

ZEMA_EXPORT int ZEMAGetLibPath(char *pszBuffer, int32_t iBufferBytes, int32_t *piLength);
ZEMA_EXPORT int ZEMALoadLibrary(const char *pszPath, void **ppHandle);
ZEMA_EXPORT int ZEMAGetProcAddress(void *pHandle, const char *pszName, void **ppEntry);
ZEMA_EXPORT int ZEMAUnloadLibrary(void *pHandle);

/* OS layer ids (the catalogue's "ZEMA OS Specific Library" block). */
enum {
  ZEMA_OS_LOAD_LIBRARY_FAILED = 1282,   /* token ZEMA_TOKID_LIB_NAME */
  ZEMA_OS_UNLOAD_LIBRARY_FAILED = 1283,
  ZEMA_OS_HEAP_CREATE_FAILED = 1284,
  ZEMA_OS_HEAP_DISCARD_FAILED = 1285,
  ZEMA_OS_HEAP_ACQUIRE_FAILED = 1286,
  ZEMA_OS_HEAP_REALLOCATE_FAILED = 1287,
  ZEMA_OS_HEAP_TOKEN_INVALID = 1289,
  ZEMA_OS_MUTEX_CREATE_FAILED = 1290,
  ZEMA_OS_MUTEX_LOCK_FAILED = 1291,
  ZEMA_OS_LIB_PATH_FAILED = 1292,
  ZEMA_OS_PROC_NOT_FOUND = 1293,        /* tokens ZEMA_TOKID_PROC_NAME, ZEMA_TOKID_LIB_NAME */
  ZEMA_OS_MUTEX_UNLOCK_FAILED = 1294,
  ZEMA_OS_MUTEX_DESTROY_FAILED = 1295,
  ZEMA_OS_TRACE_RESOLVE_FAILED = 1308,
  ZEMA_OS_TRACE_RECORD_INVALID = 1313
};

#ifdef __cplusplus
#include <mutex>
#include <system_error>

namespace zema {

/* Runs `body` (returning 0 or an id) under `lock`. For the process-lifetime mutexes that serialise a
 * library's starts and stops: a lock that cannot be taken is reported as the OS layer's lock failure
 * instead of an exception crossing the library's boundary. */
template <typename Body>
int RunLocked(std::mutex &lock, Body &&body) {
  try {
    std::lock_guard<std::mutex> guard(lock);
    return body();
  } catch (const std::system_error &) {
    return ZEMA_OS_MUTEX_LOCK_FAILED;
  }
}

}  // namespace zema
#endif

#endif
