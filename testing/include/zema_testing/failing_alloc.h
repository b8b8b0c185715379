// Allocation failure on demand for the test programs that link zema_failing_alloc: the program's own
// malloc, calloc, realloc and operator new stand in front of the C library's (or the sanitizer's), for
// every library the program loads, and can fail the n-th allocation of the call under test.
#pragma once

#include <dlfcn.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zema_testing {

// How an armed heap fails: the allocation of the given number alone, or it and every one after it
// (a heap that is used up, not one that hiccups: what a call does once its first failure is handled
// also fails).
enum class Failing { kOne, kFromOn };

// Both, for a sweep that runs in each: a table column or a test parameter.
inline constexpr Failing kFailings[] = {Failing::kOne, Failing::kFromOn};
inline const char *NameOf(Failing how) { return how == Failing::kOne ? "One" : "FromOn"; }
// Names a test instance by its Failing parameter (a testing::TestParamInfo<Failing>).
template <typename ParamInfo>
std::string FailingName(const ParamInfo &info) {
  return NameOf(info.param);
}
// How a sweep's printed name tells the second way from the first.
inline const char *Described(Failing how) {
  return how == Failing::kOne ? "" : ", every allocation from the k-th on failing";
}

// From now on counts the general heap's allocations, counting from 1, and fails the one of the given
// number (or, with Failing::kFromOn, it and every later one); 0 fails none and only counts.
void FailAllocation(int number, Failing how = Failing::kOne);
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

// Sweeps a thread's first call: for k = 1, 2, ... starts a thread that runs `first` while its k-th
// allocation fails (with Failing::kFromOn, every one from the k-th on; the C library's own allocations
// for the thread's first call included), then `after` with nothing failing, and ends; stops after the
// round in which `first` made fewer than k allocations, which ran unfailed. `after(k)` checks what
// `first` did and that the thread goes on working; the round's thread has ended, and so freed what it
// keeps, before the next round starts.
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

// A library loaded with dlopen (RTLD_NOW) by a program that does not link it, as the Java virtual
// machine loads the family. Its thread data is then not laid out as a thread starts: glibc may allocate
// a thread's block of it on the thread's first touch of a thread_local, from the failing heap, and ends
// the process when that fails. Unloaded with the object (a library linked never to be unloaded stays).
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char *path) : handle_(dlopen(path, RTLD_NOW)) {
    if (handle_ == nullptr) error_ = dlerror();
  }
  ~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary &) = delete;
  LoadedLibrary &operator=(const LoadedLibrary &) = delete;

  // Why it did not load; empty when it did.
  const std::string &Error() const { return error_; }

  // The export of that name as a function of type `Fn` (decltype of its declaration); null when the
  // library has none.
  template <typename Fn>
  Fn *Export(const char *name) const {
    return handle_ != nullptr ? reinterpret_cast<Fn *>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void *handle_;
  std::string error_;
};

// Runs `body` in a child process of its own and tells how the child ended: "exit N" with N what `body`
// returned, or "signal NAME" when a signal ended it ("signal Aborted": an abort, as the sanitizer build
// ends on a leak under abort_on_error=1). The dynamic loader that cannot allocate a thread's data ends
// the process with exit 127.
// The child leaves through exit(), so that the sanitizer build checks it for leaks.
template <typename Body>
std::string EndOfChild(Body &&body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "no child";
  if (pid == 0) std::exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "no child";
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Runs `body(i)` for i = 0 .. count - 1, each in a child process of its own, and tells how each child
// ended. All run before the caller looks: each child starts from the caller's state, and so reports
// only what went wrong in it.
template <typename Body>
std::vector<std::string> EndsOfChildren(size_t count, Body &&body) {
  std::vector<std::string> ends;
  for (size_t i = 0; i < count; ++i) ends.push_back(EndOfChild([&] { return body(i); }));
  return ends;
}

}  // namespace zema_testing
