// The adapter's general heap for the allocation-failure tests: counts the allocations and fails the
// one it is told to.
#include "failing_heap.h"

#include <atomic>
#include <cstdlib>

#include "adapter_internal.h"

namespace {
std::atomic<int> gAllocations{0};
std::atomic<int> gFailAt{0};
std::atomic<bool> gOnward{false};
}  // namespace

namespace adapter_test {

void FailAllocation(int number, zema_testing::Failing how) {
  gAllocations = 0;
  gFailAt = number;
  gOnward = how == zema_testing::Failing::kFromOn;
}

int Allocations() { return gAllocations; }

}  // namespace adapter_test

namespace zema::adapter {

void *Allocate(std::size_t bytes) {
  const int number = ++gAllocations;
  if (gFailAt != 0 && (gOnward ? number >= gFailAt : number == gFailAt)) return nullptr;
  return std::calloc(1, bytes);
}

}  // namespace zema::adapter
