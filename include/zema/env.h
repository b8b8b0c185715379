/* The environment library (libzema_env): the process environment anchor and one block per thread.
 *
 * The anchor is counted: every library that needs it (the conversion library, the adapter) takes one
 * use with ZEMACreateEnvAncBlk and gives it back with ZEMATermEnvAncBlk, each in its own pairs; the
 * anchor lives from the first use to the last end. Thread blocks are handed out per calling thread and
 * kept in a registry, so a library's last stop can walk them all with ZEMACleanThreadBlock. A block
 * whose members are all null is released when its thread ends; one that still carries something goes
 * to the thread-end callback, when one is set, and is released if that empties it; else it stays in the
 * registry for the next clean-up walk or the anchor's last end. Valid C and C++. */
#ifndef ZEMA_ENV_H
#define ZEMA_ENV_H

#include "zema/export.h"
#include "zema/types.h"

struct ErrorAnchorBlock;

/* The process environment anchor; its inside belongs to this library. */
typedef struct EnvAnchorBlock EnvAnchorBlock;

/* The calling thread's block. Each member belongs to the library that sets it. */
typedef struct ThreadBlock {
  struct ErrorAnchorBlock *pErrorAnchor; /* the adapter's error list of this thread */
} ThreadBlock;

/* Reasons handed to a clean-up callback. */
enum { ZEMA_CLEAN_REASON_TERM = 3 };

/* Called by ZEMACleanThreadBlock once per block, and at a thread's end for its block, with the anchor
 * as the second argument. It must not call back into this library. Its result is not read. */
typedef int (*ZEMACleanCallback)(int16_t sReason, void *pAnchor, ThreadBlock *pBlock);

/* Ids of the catalogue's environment and thread-block blocks. */
enum {
  ZEMA_ENV_ANCHOR_ALLOC_FAILED = 1589, /* the anchor could not be allocated */
  ZEMA_ENV_NO_ANCHOR = 1590,           /* no anchor exists (never created, or ended) */
  ZEMA_ENV_THREAD_BLOCK_FAILED = 1571  /* the thread block could not be allocated */
};

/* Takes one use of the anchor, creating it with the first. 0 or an id. */
ZEMA_EXPORT int ZEMACreateEnvAncBlk(void);
/* Gives one use back; the last one removes the anchor and every thread block. 0, or
 * ZEMA_ENV_NO_ANCHOR when no use is outstanding. */
ZEMA_EXPORT int ZEMATermEnvAncBlk(void);
/* The anchor, while a use is outstanding. 0, ZEMA_ENV_NO_ANCHOR, or -1 on a null argument. */
ZEMA_EXPORT int ZEMAGetAncBlk(EnvAnchorBlock **ppAnchor);
/* The calling thread's block, created zero-filled on its first request. 0, 1571, or -1 on a null
 * argument. */
ZEMA_EXPORT int ZEMAGetThreadBlock(ThreadBlock **ppBlock);
/* Calls the callback with ZEMA_CLEAN_REASON_TERM for every block held, then releases the blocks of
 * ended threads that the callback left empty. 0, or -1 on a null callback. */
ZEMA_EXPORT int ZEMACleanThreadBlock(ZEMACleanCallback pfnCallback);
/* Sets the callback that is called with ZEMA_CLEAN_REASON_TERM for the block of a thread that ends
 * while its block carries something, so that a thread which comes and goes leaves nothing behind; null
 * sets none. The library that owns the blocks' members sets it while it runs and clears it before its
 * code can go away. */
ZEMA_EXPORT void ZEMASetThreadEndCallback(ZEMACleanCallback pfnCallback);

/* ---- Test hooks. ---- */

typedef struct ZemaEnvCounts {
  int32_t iCreates;      /* successful ZEMACreateEnvAncBlk calls */
  int32_t iTerms;        /* successful ZEMATermEnvAncBlk calls */
  int32_t iUses;         /* uses outstanding */
  int32_t iThreadBlocks; /* blocks in the registry */
} ZemaEnvCounts;

ZEMA_EXPORT void ZEMAEnvTest_GetCounts(ZemaEnvCounts *pCounts);
/* The next ZEMACreateEnvAncBlk fails with ZEMA_ENV_ANCHOR_ALLOC_FAILED. */
ZEMA_EXPORT void ZEMAEnvTest_FailNextCreate(void);

#endif
