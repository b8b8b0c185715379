// An allocation sweep of a thread's first call, on fresh threads of the failing general heap
// (failing_alloc.h): what a thread sets up on its first call (its own state, the C library's thread
// data) fails in every place it can, and the thread must go on working after each failure. Each round
// runs on a thread of its own, since a thread sets up only once; the round's thread has ended, and so
// freed what it keeps, before the next round starts.
#pragma once

#include <thread>

#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

namespace zema_testing {

// For k = 1, 2, ... starts a thread that runs `first` while its k-th allocation fails (with
// Failing::kFromOn, every one from the k-th on; the C library's own allocations for the thread's first
// call included), then `after` with nothing failing, and ends; stops after the round in which `first`
// made fewer than k allocations, which ran unfailed. `after(k)` checks what `first` did and that the
// thread goes on working.
template <typename First, typename After>
void SweepFirstCall(First &&first, After &&after, Failing how = Failing::kOne) {
  for (int k = 1;; ++k) {
    int made = 0;
    std::thread thread([&] {
      made = WithFailingAllocation(k, first, how);
      after(k);
    });
    thread.join();
    if (made < k) return;
  }
}

}  // namespace zema_testing
