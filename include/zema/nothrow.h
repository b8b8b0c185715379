/* Objects made on the C library's heap without a C++ exception (C++ only): what every library uses in
 * place of new (std::nothrow).
 *
 * libstdc++ makes new (std::nothrow) as the throwing new inside a try, so a failed one raises and
 * catches std::bad_alloc. A thread's first exception has glibc allocate libstdc++'s thread data, and
 * where libstdc++ came by dlopen (the Java launcher loads it with the virtual machine) glibc ends the
 * process when that allocation fails too: exactly when the heap is exhausted. malloc only returns null. */
#ifndef ZEMA_NOTHROW_H
#define ZEMA_NOTHROW_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace zema {

/* A new T made from `args`; null when there is no memory. Its constructor may not throw. Released with
 * DeleteNoThrow. */
template <class T, class... Args>
T *NewNoThrow(Args &&...args) noexcept {
  static_assert(std::is_nothrow_constructible_v<T, Args...>, "a constructor that may throw");
  static_assert(alignof(T) <= alignof(std::max_align_t), "malloc does not align it");
  void *p = std::malloc(sizeof(T));
  return p != nullptr ? ::new (p) T(std::forward<Args>(args)...) : nullptr;
}

/* Ends and releases an object of NewNoThrow; null is ignored. */
template <class T>
void DeleteNoThrow(T *p) noexcept {
  static_assert(std::is_nothrow_destructible_v<T>, "a destructor that may throw");
  if (p == nullptr) return;
  p->~T();
  std::free(p);
}

/* `count` zero-filled elements of a trivial type (one for a count of 0, so that null always means no
 * memory); null when there is no memory. Released with DeleteArrayNoThrow. */
template <class T>
T *NewArrayNoThrow(size_t count) noexcept {
  static_assert(std::is_trivial_v<T>, "elements that need a constructor or destructor");
  static_assert(alignof(T) <= alignof(std::max_align_t), "malloc does not align it");
  return static_cast<T *>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
}

template <class T>
void DeleteArrayNoThrow(T *p) noexcept {
  static_assert(std::is_trivial_v<T>, "elements that need a destructor");
  std::free(p);
}

}  // namespace zema
#endif

#endif
