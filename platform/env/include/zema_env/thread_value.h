// A value of each thread, kept under a POSIX key whose destructor releases it with the thread.
//
// Not a thread_local: glibc registers a thread_local's destructor on the thread's first use of it and
// ends the process when that registration cannot allocate, while pthread_setspecific reports ENOMEM and
// the call fails like any other that lacks memory. The value itself is kept under the key too, not in a
// thread_local pointer: in a library loaded with dlopen (as the Java binding loads this family) a
// thread's first touch of any thread_local allocates the library's block of thread data, and glibc ends
// the process when that fails as well.
//
// A key destructor that is unloaded while threads live crashes them as they end: a library that uses
// this is linked never to be unloaded (-z nodelete).
#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace zema {

// `End` releases a thread's value when the thread ends. It may run again on the same thread: glibc
// calls the key destructors in further rounds while one of them gives the thread a value again.
template <typename T, void (*End)(T *)>
class ThreadValue {
 public:
  // The calling thread's value; null when it has none. Never makes the key.
  static T *Get() {
    const pthread_key_t *key = MadeKey();
    return key != nullptr ? static_cast<T *>(pthread_getspecific(*key)) : nullptr;
  }

  // The calling thread's value, made by `make` (null when it cannot) on the thread's first need. Null
  // when it cannot be made or kept; then nothing of it is left.
  template <typename Make>
  static T *GetOrMake(Make &&make) {
    if (T *value = Get(); value != nullptr) return value;
    T *value = make();
    if (value != nullptr && !Set(value)) {
      End(value);
      return nullptr;
    }
    return value;
  }

  // Gives the calling thread `value`, released when the thread ends. False when no key can be made
  // (every key of the process is taken) or the thread's room for it cannot be allocated: the value
  // stays the caller's, and a later call tries again.
  static bool Set(T *value) {
    const pthread_key_t *key = Key();
    return key != nullptr && pthread_setspecific(*key, value) == 0;
  }

 private:
  static void Destroy(void *value) { End(static_cast<T *>(value)); }

  static const pthread_key_t *MadeKey() { return made_.load(std::memory_order_acquire) ? &key_ : nullptr; }

  // Made on the first need, by one thread when several need it at once; never deleted.
  static const pthread_key_t *Key() {
    if (const pthread_key_t *key = MadeKey(); key != nullptr) return key;
    std::lock_guard<std::mutex> lock(making_);
    if (!made_.load(std::memory_order_relaxed)) {
      if (pthread_key_create(&key_, Destroy) != 0) return nullptr;
      made_.store(true, std::memory_order_release);
    }
    return &key_;
  }

  // Constant-initialised, with nothing to tear down at exit: threads may still end then.
  static inline constinit std::mutex making_;
  static inline constinit std::atomic<bool> made_{false};
  static inline constinit pthread_key_t key_{};
};

}  // namespace zema
