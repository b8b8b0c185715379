/* The failing general heap's C core: malloc, calloc, realloc and free of a test program that links it
 * stand in front of the C library's (or the sanitizer's) for every library of the process, the ones
 * loaded later with dlopen included, and can fail the n-th allocation of the call under test. A C
 * program links it alone, and so keeps libstdc++ out until a library brings it in, as in the Java
 * virtual machine; the C++ programs link it under zema_testing/failing_alloc.h, which adds operator new. */
#ifndef ZEMA_TESTING_FAILING_HEAP_H
#define ZEMA_TESTING_FAILING_HEAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* From now on counts the general heap's allocations, counting from 1, and fails the one of the given
 * number (with `from_on` non-zero, it and every later one); 0 fails none and only counts. */
void zema_fail_allocation(int number, int from_on);
/* Stops counting and failing. */
void zema_stop_failing_allocations(void);
/* Allocations counted since the last zema_fail_allocation. */
int zema_counted_allocations(void);
/* The same three for the calling thread's allocations alone, counted apart from the process's; while
 * a thread's failure is armed, the process's does not count or fail that thread's allocations. */
void zema_fail_thread_allocation(int number, int from_on);
void zema_stop_failing_thread_allocations(void);
int zema_counted_thread_allocations(void);

/* The heap's own entry points, for operator new and delete: null when the allocation fails. */
void *zema_failing_heap_allocate(size_t bytes);
void zema_failing_heap_release(void *p);
/* The same release, for the code at `caller` (operator delete's caller, for the watch below). */
void zema_failing_heap_release_from(void *p, const void *caller);

/* Calls `watch` with each block that free or operator delete releases, just before it goes: the
 * block's usable size as the C library (or the sanitizer) tells it, and an address in the code that
 * called free or operator delete; until called again with null. A block that realloc moves is
 * released inside the C library, unseen; so are the frees that the watcher makes itself. */
typedef void (*zema_free_watch)(const void *block, size_t bytes, const void *caller, void *context);
void zema_watch_frees(zema_free_watch watch, void *context);

/* The next free of `block` keeps it instead of releasing it, and the first allocation after that which
 * it holds with less than 16 bytes to spare gets it back (zeroed by calloc): a freed block used again
 * at once, as the C library may do and the sanitizer never does. Null disarms, and releases a block
 * kept that nothing took. */
void zema_reuse_freed_block(void *block);
/* The block kept and not yet taken, or null. */
void *zema_reused_block(void);

/* Defined by a program that exempts some of its threads' allocations from counting and failing (the
 * C++ side does, for fakes that keep books of their own): non-zero while the calling thread's are. */
int zema_failing_heap_exempt(void) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
