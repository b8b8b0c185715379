// The private heaps over a general heap whose n-th allocation fails: every request returns its failure
// id, the heap keeps exactly the blocks it handed out, and nothing leaks (the sanitizer build checks
// the last part).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "heap_requests.h"
#include "zema/os.h"
#include "zema/os_testing.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

namespace {

using zema_testing::Failing;
using zema_testing::WithFailingAllocation;

using heap_requests::Acquire;
using heap_requests::Create;
using heap_requests::Discard;
using heap_requests::Reallocate;

// Creates a heap, takes blocks and grows one, each step's allocations failing in turn; a failed step
// leaves the heap as it was, and the heap's blocks are always the ones handed out.
class OsHeapAlloc : public ::testing::TestWithParam<Failing> {};

TEST_P(OsHeapAlloc, EveryRequestSurvivesEachFailedAllocation) {
  const int liveHeaps = ZEMAOSTest_LiveHeaps();
  const int liveBlocks = ZEMAOSTest_LiveHeapBlocks();
  const Failing how = GetParam();
  auto scenario = [how](int failAt, int &failures) {
    uint32_t heap = 0;
    int rc = 0;
    WithFailingAllocation(failAt, [&] { rc = Create(&heap); }, how);
    if (rc != 0) {
      EXPECT_EQ(rc, ZEMA_OS_HEAP_CREATE_FAILED);
      ++failures;
      return 0;
    }
    int handedOut = 0;
    void *blocks[8] = {};
    int counted = 0;
    for (int i = 0; i < 8; ++i) {
      counted += WithFailingAllocation(failAt, [&] { rc = Acquire(heap, 16 + i, &blocks[i]); }, how);
      if (rc == 0) {
        ++handedOut;
        std::memset(blocks[i], 0xA5, 16 + i);
      } else {
        EXPECT_EQ(rc, ZEMA_OS_HEAP_ACQUIRE_FAILED);
        EXPECT_EQ(blocks[i], nullptr);
        ++failures;
      }
    }
    void *grown = nullptr;
    if (blocks[0] != nullptr) {
      counted += WithFailingAllocation(failAt, [&] { rc = Reallocate(heap, blocks[0], 16, 4096, &grown); }, how);
      if (rc != 0) {
        EXPECT_EQ(rc, ZEMA_OS_HEAP_REALLOCATE_FAILED);
        ++failures;
      } else {
        EXPECT_EQ(static_cast<unsigned char *>(grown)[15], 0xA5);
      }
    }
    EXPECT_EQ(ZEMAOSTest_LiveHeapBlocks(), handedOut);
    EXPECT_EQ(Discard(heap), 0);
    return counted;
  };
  int failures = 0;
  const int allocations = scenario(0, failures);
  ASSERT_EQ(failures, 0);
  ASSERT_GT(allocations, 8);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    scenario(n, failures);
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(ZEMAOSTest_LiveHeaps(), liveHeaps);
  EXPECT_EQ(ZEMAOSTest_LiveHeapBlocks(), liveBlocks);
  std::printf("[ alloc    ] private heaps, failing %s: %d allocation points failed\n", zema_testing::NameOf(how),
              allocations);
}

INSTANTIATE_TEST_SUITE_P(Failing, OsHeapAlloc, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<Failing>>);

}  // namespace
