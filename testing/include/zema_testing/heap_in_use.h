// The bytes of the C heap in use, for tests that check that what ended left nothing behind.
#pragma once

#include <malloc.h>

#include <cstddef>

#include "zema/wide_access.h"

#if ZEMA_ADDRESS_SANITIZER || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count; Debian ships no header of it.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace zema_testing {

// In every arena and in mapped chunks; under a sanitizer, whose allocator keeps the books, its count.
inline std::ptrdiff_t HeapInUse() {
#if ZEMA_ADDRESS_SANITIZER || defined(__SANITIZE_THREAD__)
  return static_cast<std::ptrdiff_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::ptrdiff_t>(info.uordblks + info.hblkhd);
#endif
}

}  // namespace zema_testing
