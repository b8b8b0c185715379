// The other thing a thread's first call may find used up besides the heap: POSIX keys. While a
// KeysTaken stands, every key the process had left is taken, so that pthread_key_create fails; Release
// (or its end) gives them back. Process-wide: no other thread of the test may need a new key meanwhile.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <vector>

namespace zema_testing {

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
