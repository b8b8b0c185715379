// The failing general heap, for the test programs that link zema_failing_alloc: the program's own
// malloc, calloc, realloc and operator new stand in front of the C library's (or the sanitizer's), for
// every library the program loads, and can fail the n-th allocation of the call under test (or every
// one from the n-th on). Its C core is failing_heap.h; a thread's allocations under an
// AllocationExemption (allocation_exemption.h) are neither counted nor failed.
#pragma once

#include "zema_testing/failing_mode.h"

namespace zema_testing {

// From now on counts the general heap's allocations, counting from 1, and fails the one of the given
// number (or, with Failing::kFromOn, it and every later one); 0 fails none and only counts.
void FailAllocation(int number, Failing how = Failing::kOne);
// Stops counting and failing.
void StopFailingAllocations();
// Allocations counted since the last FailAllocation.
int CountedAllocations();

// Runs `call` while allocation `number` fails (0: none; with Failing::kFromOn, every one from it on)
// and returns how many allocations it made, the failed ones included.
template <typename Call>
int WithFailingAllocation(int number, Call &&call, Failing how = Failing::kOne) {
  struct Disarm {
    ~Disarm() { StopFailingAllocations(); }
  } disarm;
  FailAllocation(number, how);
  call();
  const int counted = CountedAllocations();
  return counted;
}

}  // namespace zema_testing
