// A library loaded with dlopen (RTLD_NOW) by a program that does not link it, as the Java virtual
// machine loads the family. Its thread data is then not laid out as a thread starts: glibc may allocate
// a thread's block of it on the thread's first touch of a thread_local, from the failing heap, and ends
// the process when that fails. Unloaded with the object (a library linked never to be unloaded stays).
#pragma once

#include <dlfcn.h>

#include <string>

namespace zema_testing {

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

}  // namespace zema_testing
