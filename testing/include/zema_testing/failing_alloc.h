// Allocation failure on demand for the test programs that link zema_failing_alloc: the program's own
// malloc, calloc, realloc and operator new stand in front of the C library's (or the sanitizer's), for
// every library the program loads, and can fail the n-th allocation of the call under test.
#pragma once

#include <pthread.h>

#include <thread>
#include <vector>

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

// Sweeps a thread's first call: for k = 1, 2, ... starts a thread that runs `first` while its k-th
// allocation fails (the C library's own allocations for the thread's first call included), then `after`
// with nothing failing, and ends; stops after the round in which `first` made fewer than k allocations,
// which ran unfailed. `after(k)` checks what `first` did and that the thread goes on working; the round's
// thread has ended, and so freed what it keeps, before the next round starts.
template <typename First, typename After>
void SweepFirstCall(First &&first, After &&after) {
  for (int k = 1;; ++k) {
    int made = 0;
    std::thread thread([&] {
      made = WithFailingAllocation(k, first);
      after(k);
    });
    thread.join();
    if (made < k) return;
  }
}

// The other thing a thread's first call may find used up: while one stands, every POSIX key the process
// had left is taken, so that pthread_key_create fails; Release (or its end) gives them back.
class KeysTaken {
 public:
  KeysTaken() {
    for (pthread_key_t key; pthread_key_create(&key, nullptr) == 0;) keys_.push_back(key);
  }
  ~KeysTaken() { Release(); }
  KeysTaken(const KeysTaken &) = delete;
  KeysTaken &operator=(const KeysTaken &) = delete;

  void Release() {
    for (pthread_key_t key : keys_) pthread_key_delete(key);
    keys_.clear();
  }
  // How many it took.
  size_t Count() const { return keys_.size(); }

 private:
  std::vector<pthread_key_t> keys_;
};

}  // namespace zema_testing
