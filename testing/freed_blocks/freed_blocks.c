/* The free of zema_testing/freed_blocks.h: shows the watch each block, then forwards it to the next
 * definition of free (the C library's, or the sanitizer runtime's, which so still sees every block). */
#define _GNU_SOURCE
#include "zema_testing/freed_blocks.h"

#include <dlfcn.h>
#include <malloc.h>
#include <stdatomic.h>

typedef void (*FreeFn)(void *);

static _Atomic(FreeFn) gFree;
static _Atomic(zema_freed_block_watch) gWatch;
static _Atomic(void *) gContext;
/* Set while this thread looks up the next free or runs the watch: the frees it makes meanwhile are
 * not watched (and during the look-up, not made: those few blocks are kept). */
static _Thread_local int tInside;

void zema_watch_freed_blocks(zema_freed_block_watch watch, void *context) {
  atomic_store(&gWatch, NULL);
  atomic_store(&gContext, context);
  atomic_store(&gWatch, watch);
}

__attribute__((visibility("default"))) void free(void *p) {
  if (p == NULL) return;
  FreeFn next = atomic_load(&gFree);
  if (next == NULL) {
    if (tInside) return;
    tInside = 1;
    next = (FreeFn)dlsym(RTLD_NEXT, "free");
    atomic_store(&gFree, next);
    tInside = 0;
  }
  const zema_freed_block_watch watch = atomic_load(&gWatch);
  if (watch != NULL && !tInside) {
    tInside = 1;
    watch(p, malloc_usable_size(p), atomic_load(&gContext));
    tInside = 0;
  }
  next(p);
}
