// The failing general heap, for the test programs that link zema_failing_alloc: the program's own
// malloc, calloc, realloc and operator new stand in front of the C library's (or the sanitizer's), for
// every library the program loads, and can fail the n-th allocation of the call under test (or every
// one from the n-th on). Its C core is failing_heap.h; a thread's allocations under an
// AllocationExemption (allocation_exemption.h) are neither counted nor failed.
#pragma once

#include "zema_testing/failing_mode.h"

namespace zema_testing {

// Whose allocations a failure counts and fails: the process's, or the calling thread's alone, counted
// apart, so that threads that run the same call at once each fail the same allocation of their own.
enum class Counting { kProcess, kThread };

// From now on counts the general heap's allocations, counting from 1, and fails the one of the given
// number (or, with Failing::kFromOn, it and every later one); 0 fails none and only counts.
void FailAllocation(int number, Failing how = Failing::kOne, Counting whose = Counting::kProcess);
// Stops counting and failing.
void StopFailingAllocations(Counting whose = Counting::kProcess);
// Allocations counted since the last FailAllocation.
int CountedAllocations(Counting whose = Counting::kProcess);

// Runs `call` while allocation `number` fails (0: none; with Failing::kFromOn, every one from it on)
// and returns how many allocations it made, the failed ones included.
template <typename Call>
int WithFailingAllocation(int number, Call &&call, Failing how = Failing::kOne, Counting whose = Counting::kProcess) {
  struct Disarm {
    Counting whose;
    ~Disarm() { StopFailingAllocations(whose); }
  } disarm{whose};
  FailAllocation(number, how, whose);
  call();
  const int counted = CountedAllocations(whose);
  return counted;
}

}  // namespace zema_testing
