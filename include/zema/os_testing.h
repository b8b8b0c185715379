/* Test hooks of the OS layer stand-in: trace capture and decoding in memory, per-test trace levels,
 * failure injection and counters. Used only by the test programs. */
#ifndef ZEMA_OS_TESTING_H
#define ZEMA_OS_TESTING_H

#include "zema/os.h"

/* Whether KNL_FuncPro hands out a trace context, and which levels the frames enable. */
ZEMA_EXPORT void ZEMAOSTest_SetTrace(int bTraced, uint32_t uiLevels);
/* Starts (and clears) or stops the capture of every record handed to KNL_Trace_RecordDiagnostic. */
ZEMA_EXPORT void ZEMAOSTest_CaptureTrace(int bOn);
ZEMA_EXPORT int ZEMAOSTest_TraceRecordCount(void);
/* Copies captured record i; returns 0, or -1 when there is no such record. */
ZEMA_EXPORT int ZEMAOSTest_GetTraceRecord(int i, DiagnosticRecord *pOut);
/* The bytes a text, byte-buffer or structure slot pointed at when the record was written (copied by
 * the slot's size). Returns the captured size, or -1 when the slot carries no such data. Copies at
 * most iCapacity bytes. */
ZEMA_EXPORT int32_t ZEMAOSTest_GetTraceSlotData(int i, int iSlot, void *pBuffer, int32_t iCapacity);

/* KNL_FuncPro returns iResult for every frame of this function id; 0 clears. */
ZEMA_EXPORT void ZEMAOSTest_FailFuncPro(uint32_t uiFunctionId, int iResult);
/* One-shot failures. */
ZEMA_EXPORT void ZEMAOSTest_FailNextHeapAcquire(void);
ZEMA_EXPORT void ZEMAOSTest_FailNextHeapCreate(void);
ZEMA_EXPORT void ZEMAOSTest_FailNextLockedIncrement(void);

/* Live private heaps and the blocks they hold. */
ZEMA_EXPORT int ZEMAOSTest_LiveHeaps(void);
ZEMA_EXPORT int ZEMAOSTest_LiveHeapBlocks(void);

#endif
