// The adapter's general heap. Kept apart so that the allocation-failure tests can link their own.
#include <cstdlib>

#include "adapter_internal.h"

namespace zema::adapter {

void *Allocate(std::size_t bytes) { return std::calloc(1, bytes); }

}  // namespace zema::adapter
