// Allocation failure on demand for the test programs that link zema_failing_alloc: the program's own
// malloc, calloc, realloc and operator new stand in front of the C library's (or the sanitizer's), for
// every library the program loads, and can fail the n-th allocation of the call under test.
#pragma once

namespace zema_testing {

// From now on counts the general heap's allocations, counting from 1, and fails the one of the given
// number; 0 fails none and only counts.
void FailAllocation(int number);
// Stops counting and failing.
void StopFailingAllocations();
// Allocations counted since the last FailAllocation.
int CountedAllocations();

// While one stands on a thread, that thread's allocations are neither counted nor failed: a fake of
// the world around the code under test (a fake JNI environment) keeps books of its own, and only the
// code's allocations are to fail. Header-only, so that such a fake links into programs without the
// failing heap too.
inline constinit thread_local int tAllocationExemptions = 0;
class AllocationExemption {
 public:
  AllocationExemption() { ++tAllocationExemptions; }
  ~AllocationExemption() { --tAllocationExemptions; }
  AllocationExemption(const AllocationExemption &) = delete;
  AllocationExemption &operator=(const AllocationExemption &) = delete;
};

// Runs `call` while allocation `number` fails (0: none) and returns how many allocations it made.
template <typename Call>
int WithFailingAllocation(int number, Call &&call) {
  struct Disarm {
    ~Disarm() { StopFailingAllocations(); }
  } disarm;
  FailAllocation(number);
  call();
  const int counted = CountedAllocations();
  return counted;
}

}  // namespace zema_testing
