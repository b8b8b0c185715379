// The C++ side of the failing general heap: operator new and delete over its C core (failing_heap.c),
// and the C++ API of zema_testing/failing_alloc.h.
#include <cstddef>
#include <new>

#include "zema_testing/allocation_exemption.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_heap.h"

namespace {

// A zero-byte request becomes one byte, so operator new still returns a distinct non-null pointer.
// A null from the heap becomes std::bad_alloc. That null comes from an armed failure or from the
// next allocator running out.
void *AllocateOrThrow(size_t bytes) {
  void *p = zema_failing_heap_allocate(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The nothrow forms use the same zero-to-one rule but hand a null straight back to the caller.
void *AllocateOrNull(size_t bytes) { return zema_failing_heap_allocate(bytes == 0 ? 1 : bytes); }

}  // namespace

// The C core checks this before it counts an allocation. While zema_testing::tAllocationExemptions
// is above zero, allocations neither fail nor advance the count.
extern "C" int zema_failing_heap_exempt(void) { return zema_testing::tAllocationExemptions > 0; }

namespace zema_testing {

// Counting::kThread arms the calling thread's own counter; any other value arms the process-wide
// one. Either way the count restarts at zero. With Failing::kFromOn, FailAllocation(3, …) lets
// allocations 1 and 2 through and fails 3 and every later one. Otherwise only allocation 3 fails.
void FailAllocation(int number, Failing how, Counting whose) {
  (whose == Counting::kThread ? zema_fail_thread_allocation : zema_fail_allocation)(number, how == Failing::kFromOn);
}

void StopFailingAllocations(Counting whose) {
  (whose == Counting::kThread ? zema_stop_failing_thread_allocations : zema_stop_failing_allocations)();
}

// The count only grows while a failure is armed on that scope, and FailAllocation resets it.
int CountedAllocations(Counting whose) {
  return (whose == Counting::kThread ? zema_counted_thread_allocations : zema_counted_allocations)();
}

}  // namespace zema_testing

// Default visibility exports these replacements, so loaded libraries resolve to them and not to
// the C++ runtime's operators.
__attribute__((visibility("default"))) void *operator new(size_t bytes) { return AllocateOrThrow(bytes); }
__attribute__((visibility("default"))) void *operator new[](size_t bytes) { return AllocateOrThrow(bytes); }
__attribute__((visibility("default"))) void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
  return AllocateOrNull(bytes);
}
__attribute__((visibility("default"))) void *operator new[](size_t bytes, const std::nothrow_t &) noexcept {
  return AllocateOrNull(bytes);
}
// The caller's return address goes to the free watcher. The release ignores null and blocks taken
// from the bootstrap area.
__attribute__((visibility("default"))) void operator delete(void *p) noexcept {
  zema_failing_heap_release_from(p, __builtin_return_address(0));
}
__attribute__((visibility("default"))) void operator delete[](void *p) noexcept {
  zema_failing_heap_release_from(p, __builtin_return_address(0));
}
__attribute__((visibility("default"))) void operator delete(void *p, size_t) noexcept {
  zema_failing_heap_release_from(p, __builtin_return_address(0));
}
__attribute__((visibility("default"))) void operator delete[](void *p, size_t) noexcept {
  zema_failing_heap_release_from(p, __builtin_return_address(0));
}
__attribute__((visibility("default"))) void operator delete(void *p, const std::nothrow_t &) noexcept {
  zema_failing_heap_release_from(p, __builtin_return_address(0));
}
__attribute__((visibility("default"))) void operator delete[](void *p, const std::nothrow_t &) noexcept {
  zema_failing_heap_release_from(p, __builtin_return_address(0));
}
