/* The failing general heap's C core. Defined in the executable, these functions come first in symbol
 * lookup for every library of the process, the ones loaded later with dlopen included; each forwards to
 * the next definition (the C library's, or the sanitizer runtime's, which then still sees every block
 * and so still finds leaks), unless the test has armed a failure for this allocation. */
#define _GNU_SOURCE
#include "zema_testing/failing_heap.h"

#include <dlfcn.h>
#include <errno.h>
#include <malloc.h>
#include <stdalign.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define ZEMA_INTERPOSE __attribute__((visibility("default")))

typedef void *(*MallocFn)(size_t);
typedef void *(*CallocFn)(size_t, size_t);
typedef void *(*ReallocFn)(void *, size_t);
typedef void (*FreeFn)(void *);

static _Atomic(MallocFn) gMalloc;
static _Atomic(CallocFn) gCalloc;
static _Atomic(ReallocFn) gRealloc;
static _Atomic(FreeFn) gFree;

static atomic_bool gArmed;
static atomic_int gCount;
static atomic_int gFailAt;
static atomic_bool gOnward;

/* dlsym may allocate while the next definitions are looked up: those few blocks come from here, each
 * with its size in front, and are never given back. */
enum { kBootstrapBytes = 64 * 1024, kHeader = alignof(max_align_t) };
static alignas(max_align_t) unsigned char gBootstrap[kBootstrapBytes];
static atomic_size_t gBootstrapUsed;
/* The executable's own thread data, laid out with every thread: touching it never allocates. */
static _Thread_local int tResolving;

static void *BootstrapAllocate(size_t bytes) {
  const size_t rounded = (bytes + 2 * kHeader - 1) / kHeader * kHeader;
  const size_t at = atomic_fetch_add(&gBootstrapUsed, rounded);
  if (at + rounded > kBootstrapBytes) return NULL;
  memcpy(gBootstrap + at, &bytes, sizeof bytes);
  return gBootstrap + at + kHeader;
}

static int FromBootstrap(const void *p) {
  const unsigned char *b = (const unsigned char *)p;
  return b >= gBootstrap && b < gBootstrap + kBootstrapBytes;
}

static size_t BootstrapSize(const void *p) {
  size_t bytes = 0;
  memcpy(&bytes, (const unsigned char *)p - kHeader, sizeof bytes);
  return bytes;
}

static void Resolve(void) {
  if (atomic_load_explicit(&gFree, memory_order_acquire) != NULL) return;
  tResolving = 1;
  atomic_store(&gMalloc, (MallocFn)dlsym(RTLD_NEXT, "malloc"));
  atomic_store(&gCalloc, (CallocFn)dlsym(RTLD_NEXT, "calloc"));
  atomic_store(&gRealloc, (ReallocFn)dlsym(RTLD_NEXT, "realloc"));
  atomic_store_explicit(&gFree, (FreeFn)dlsym(RTLD_NEXT, "free"), memory_order_release);
  tResolving = 0;
}

/* A failure armed on one thread for its own allocations, counted apart from the process's: threads
 * that run the same call at once each fail the same allocation of their own. */
static _Thread_local int tArmed;
static _Thread_local int tCount;
static _Thread_local int tFailAt;
static _Thread_local int tOnward;

/* Whether the allocation of this number is the one to fail. */
static int Fails(int number, int at, int onward) {
  if (at == 0 || (onward ? number < at : number != at)) return 0;
  errno = ENOMEM;
  return 1;
}

/* Whether this allocation is the one to fail: the thread's own failure, else the process's. */
static int FailThis(void) {
  const int thread = tArmed;
  if (!thread && !atomic_load_explicit(&gArmed, memory_order_relaxed)) return 0;
  if (zema_failing_heap_exempt != NULL && zema_failing_heap_exempt()) return 0;
  if (thread) return Fails(++tCount, tFailAt, tOnward);
  return Fails(atomic_fetch_add(&gCount, 1) + 1, atomic_load(&gFailAt), atomic_load(&gOnward));
}

/* The watcher of the blocks that are freed, and the thread that runs it now: a free made by the
 * watcher itself is not watched. */
static _Atomic(zema_free_watch) gWatch;
static _Atomic(void *) gWatchContext;
static _Thread_local int tInWatch;

/* The block whose next free keeps it for the allocation that follows, and the block so kept with its
 * usable size. */
static _Atomic(void *) gToKeep;
static _Atomic(void *) gKept;
static atomic_size_t gKeptBytes;

/* The kept block, when an allocation of `bytes` bytes is to take it: one that the block holds with
 * less than 16 bytes to spare, as the C library's own bins would place it. */
static void *TakeKept(size_t bytes) {
  void *kept = atomic_load(&gKept);
  if (kept == NULL) return NULL;
  const size_t room = atomic_load(&gKeptBytes);
  if (bytes > room || room - bytes >= 16) return NULL;
  return atomic_compare_exchange_strong(&gKept, &kept, NULL) ? kept : NULL;
}

void *zema_failing_heap_allocate(size_t bytes) {
  if (tResolving) return BootstrapAllocate(bytes);
  Resolve();
  if (FailThis()) return NULL;
  void *kept = TakeKept(bytes);
  return kept != NULL ? kept : atomic_load(&gMalloc)(bytes);
}

void zema_failing_heap_release_from(void *p, const void *caller) {
  if (p == NULL || FromBootstrap(p)) return;
  Resolve();
  const zema_free_watch watch = atomic_load(&gWatch);
  if (watch != NULL && !tInWatch) {
    tInWatch = 1;
    watch(p, malloc_usable_size(p), caller, atomic_load(&gWatchContext));
    tInWatch = 0;
  }
  void *toKeep = p;
  if (atomic_compare_exchange_strong(&gToKeep, &toKeep, NULL)) {
    atomic_store(&gKeptBytes, malloc_usable_size(p));
    atomic_store(&gKept, p);
    return;
  }
  atomic_load(&gFree)(p);
}

void zema_failing_heap_release(void *p) { zema_failing_heap_release_from(p, __builtin_return_address(0)); }

void zema_watch_frees(zema_free_watch watch, void *context) {
  atomic_store(&gWatch, NULL);
  atomic_store(&gWatchContext, context);
  atomic_store(&gWatch, watch);
}

void zema_reuse_freed_block(void *block) {
  atomic_store(&gToKeep, block);
  void *kept = atomic_exchange(&gKept, NULL);
  if (kept != NULL) {
    Resolve();
    atomic_load(&gFree)(kept);
  }
}

void *zema_reused_block(void) { return atomic_load(&gKept); }

void zema_fail_allocation(int number, int from_on) {
  atomic_store(&gArmed, 0);
  atomic_store(&gCount, 0);
  atomic_store(&gFailAt, number);
  atomic_store(&gOnward, from_on != 0);
  atomic_store(&gArmed, 1);
}

void zema_stop_failing_allocations(void) { atomic_store(&gArmed, 0); }

int zema_counted_allocations(void) { return atomic_load(&gCount); }

void zema_fail_thread_allocation(int number, int from_on) {
  tArmed = 0;
  tCount = 0;
  tFailAt = number;
  tOnward = from_on != 0;
  tArmed = 1;
}

void zema_stop_failing_thread_allocations(void) { tArmed = 0; }

int zema_counted_thread_allocations(void) { return tCount; }

ZEMA_INTERPOSE void *malloc(size_t bytes) { return zema_failing_heap_allocate(bytes); }

ZEMA_INTERPOSE void *calloc(size_t count, size_t size) {
  if (tResolving) {
    if (size != 0 && count > SIZE_MAX / size) return NULL;
    return BootstrapAllocate(count * size); /* static memory: already zero */
  }
  Resolve();
  if (FailThis()) return NULL;
  if (size == 0 || count <= SIZE_MAX / size) {
    void *kept = TakeKept(count * size);
    if (kept != NULL) return memset(kept, 0, count * size);
  }
  return atomic_load(&gCalloc)(count, size);
}

ZEMA_INTERPOSE void *realloc(void *p, size_t bytes) {
  if (p != NULL && FromBootstrap(p)) {
    void *moved = zema_failing_heap_allocate(bytes);
    if (moved != NULL) {
      const size_t old = BootstrapSize(p);
      memcpy(moved, p, old < bytes ? old : bytes);
    }
    return moved;
  }
  if (tResolving) return BootstrapAllocate(bytes);
  Resolve();
  return FailThis() ? NULL : atomic_load(&gRealloc)(p, bytes);
}

ZEMA_INTERPOSE void free(void *p) { zema_failing_heap_release_from(p, __builtin_return_address(0)); }
