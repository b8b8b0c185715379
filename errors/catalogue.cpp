// Lookup in the message catalogue and the order check over it.
#include <algorithm>

#include "catalogue.h"
#include "zema/errors.h"

namespace zema::errors {

const CatalogueEntry *FindMessage(int32_t iMsgId) {
  const CatalogueEntry *end = kCatalogue + kCatalogueSize;
  // Binary search, which needs kCatalogue sorted by strictly increasing iMsgId, the order
  // ValidateErrorArrayOrder checks.
  const CatalogueEntry *it = std::lower_bound(
      kCatalogue, end, iMsgId, [](const CatalogueEntry &entry, int32_t id) { return entry.iMsgId < id; });
  // lower_bound may stop at a larger id or at the end, so a missing id gives null.
  return it != end && it->iMsgId == iMsgId ? it : nullptr;
}

}  // namespace zema::errors

ZEMA_EXPORT int ValidateErrorArrayOrder(void) {
  using zema::errors::kCatalogue;
  for (std::size_t i = 1; i < zema::errors::kCatalogueSize; ++i) {
    // Reports the first id not above its predecessor, so a duplicate or misplaced entry is named
    // by its own id.
    if (kCatalogue[i].iMsgId <= kCatalogue[i - 1].iMsgId) return kCatalogue[i].iMsgId;
  }
  return 0;
}
