// Wide reads of callers' buffers as the sanitizer build checks them: a read past the caller's buffer
// must be reported wherever the buffer sits, on a 4-byte boundary (where the C library's wide calls
// may do the work) or not.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "zema/wide_access.h"

namespace {

// Where the results go, so that no read is left out as unused.
volatile size_t sink;

TEST(WideAccessChecked, ReadsPastTheBufferAreReported) {
  if (!ZEMA_ADDRESS_SANITIZER) GTEST_SKIP() << "only the sanitizer build sees reads past a buffer";
  for (size_t offset : {0, 1}) {
    SCOPED_TRACE(offset == 0 ? "aligned" : "odd address");
    // Three characters and no terminator, ending where the heap block ends.
    const auto block = std::make_unique<unsigned char[]>(offset + 3 * sizeof(ZEMA_WCHAR));
    void *text = block.get() + offset;
    for (size_t i = 0; i < 3; ++i) ZEMA_StoreWide(text, i, 'a' + static_cast<ZEMA_WCHAR>(i));
    EXPECT_DEATH(sink = ZEMA_FindWide(text, 4, '@'), "heap-buffer-overflow");
    EXPECT_DEATH(sink = ZEMA_WideLength(text), "heap-buffer-overflow");
    EXPECT_EQ(ZEMA_FindWide(text, 3, 'c'), 2u);
  }
}

}  // namespace
