// Allocations of the failing general heap (failing_alloc.h) that are neither counted nor failed: while
// an AllocationExemption stands on a thread, that thread's are exempt. A fake of the world around the
// code under test (a fake JNI environment) keeps books of its own, and only the code's allocations are
// to fail. Header-only, so that such a fake links into programs without the failing heap too; the heap
// reads the count through zema_failing_heap_exempt (failing_heap.h).
#pragma once

namespace zema_testing {

// The calling thread's standing exemptions; a fake that must let one allocation of its own be counted
// (standing for an allocation of the world it fakes) sets it to 0 around that one and back.
inline constinit thread_local int tAllocationExemptions = 0;

class AllocationExemption {
 public:
  AllocationExemption() { ++tAllocationExemptions; }
  ~AllocationExemption() { --tAllocationExemptions; }
  AllocationExemption(const AllocationExemption &) = delete;
  AllocationExemption &operator=(const AllocationExemption &) = delete;
};

}  // namespace zema_testing
