// The drain of captured error records (error_records.h) on its own, its source compiled in, against
// record lists of the test's making that report their records round by round, each round with a size
// of its own: what a provider instance's list reports when a service call on another thread captures
// a larger record while the list is drained. Each record is written whole, as the readers write a
// record's tokens, so that under AddressSanitizer a record read into a buffer smaller than its round's
// size is seen.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "error_records.h"

// The library's printer of debug lines, which the drain's narration names; this program prints none.
namespace zema::jni {
void DebugPrint(const char *, ...) {}
}  // namespace zema::jni

namespace {

using zema::jni::RecordPtr;
using zema::jni::TakeRecords;

constexpr size_t kKB = 1024;
constexpr unsigned char kFill = 0xA5;

// A list that reports one record a round, of the round's size, until its rounds are over.
struct Rounds {
  const std::vector<size_t> *sizes;
  size_t *taken;  // records read so far

  int count(int16_t &n, int32_t &largest) const {
    n = *taken < sizes->size() ? 1 : 0;
    largest = n != 0 ? static_cast<int32_t>((*sizes)[*taken]) : 0;
    return 0;
  }
  // The record's tokens fill the whole size that its round reported.
  int get(ErrorRecord *into) const {
    const size_t bytes = (*sizes)[*taken];
    into->iMsgId = static_cast<int32_t>(++*taken);
    std::memset(reinterpret_cast<unsigned char *>(into) + ERROR_RECORD_HEAD_BYTES, kFill,
                bytes - ERROR_RECORD_HEAD_BYTES);
    return 0;
  }
  void narrate(int16_t) const {}
};

struct DrainCase {
  const char *name;
  std::vector<size_t> sizes;
};

// Records over the drain room's 256 KB have only the heap; under it, the heap still comes first.
const DrainCase kDrainCases[] = {
    {"a later round's larger record", {300 * kKB, 600 * kKB}},
    {"a later round's smaller record", {600 * kKB, 300 * kKB}},
    {"a record that the room would hold, then larger ones", {64 * kKB, 300 * kKB, 600 * kKB}},
};

// Every record of every round is read whole, shown once in its order, and leaves the list.
TEST(Drain, ReadsEveryRoundsRecordWholeIntoABufferOfItsSize) {
  for (const DrainCase &c : kDrainCases) {
    SCOPED_TRACE(c.name);
    size_t taken = 0;
    std::vector<int32_t> seen;
    const bool whole = TakeRecords(Rounds{&c.sizes, &taken}, false, false, [](RecordPtr) {},
                                   [&](const ErrorRecord &record) {
                                     const size_t bytes = c.sizes[seen.size()];
                                     const auto *last = reinterpret_cast<const unsigned char *>(&record) + bytes - 1;
                                     EXPECT_EQ(*last, kFill) << "record " << record.iMsgId;
                                     seen.push_back(record.iMsgId);
                                   });
    EXPECT_TRUE(whole);
    EXPECT_EQ(taken, c.sizes.size());
    std::vector<int32_t> order;
    for (size_t i = 1; i <= c.sizes.size(); ++i) order.push_back(static_cast<int32_t>(i));
    EXPECT_EQ(seen, order);
  }
}

}  // namespace
