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

/* Defined by a program that exempts some of its threads' allocations from counting and failing (the
 * C++ side does, for fakes that keep books of their own): non-zero while the calling thread's are. */
int zema_failing_heap_exempt(void) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
