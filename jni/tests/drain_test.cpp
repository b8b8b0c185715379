// The drain of captured error records (error_records.h) on its own, its source compiled in, against
// record lists of the test's making that report their records round by round, each round with a size
// of its own: what a provider instance's list reports when a service call on another thread captures
// a larger record while the list is drained. Each record is written whole, as the readers write a
// record's tokens, so that under AddressSanitizer a record read into a buffer smaller than its round's
// size is seen. The failing heap, failing or only counting the calling thread's allocations, shows
// where a drain reads into: a buffer from the heap, or the process's one drain room.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "error_records.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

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

// What one drain of a single record did, with the calling thread's heap failing or only counting.
struct OneDrain {
  bool whole = false;
  size_t taken = 0;                 // records read off the list
  const ErrorRecord *at = nullptr;  // where the record was shown, or null
  bool readWhole = false;           // its last byte as the list wrote it
  int asked = 0;                    // the thread's heap allocations during the drain
};

// Drains one record of `bytes` on the calling thread. Nothing in the drain's callbacks allocates: with
// the heap failing they would fail too, and the drain would be charged with their allocations.
OneDrain DrainOne(size_t bytes, bool heapFails) {
  using zema_testing::Counting;
  using zema_testing::Failing;
  const std::vector<size_t> sizes{bytes};
  OneDrain d;
  d.asked = zema_testing::WithFailingAllocation(
      heapFails ? 1 : 0,
      [&] {
        d.whole = TakeRecords(Rounds{&sizes, &d.taken}, false, false, [](RecordPtr) {},
                              [&](const ErrorRecord &record) {
                                d.at = &record;
                                d.readWhole = reinterpret_cast<const unsigned char *>(&record)[bytes - 1] == kFill;
                              });
      },
      Failing::kFromOn, Counting::kThread);
  return d;
}

constexpr size_t kRoomBytes = 256 * kKB;

// Where a drain's record must have been read: into a heap buffer of its own, into the room, or nowhere
// (left on its list, the drain not whole).
enum class Into { kHeap, kRoom, kNowhere };

struct RoomCase {
  const char *name;
  size_t bytes;
  bool heapFails;
  Into into;
};

const RoomCase kRoomCases[] = {
    {"a small record, the heap giving", kKB, false, Into::kHeap},
    {"a small record, the heap failing", kKB, true, Into::kRoom},
    {"a record of the room's size, the heap giving", kRoomBytes, false, Into::kHeap},
    {"a record of the room's size, the heap failing", kRoomBytes, true, Into::kRoom},
    {"a record a byte over the room, the heap failing", kRoomBytes + 1, true, Into::kNowhere},
    {"a record over the room, the heap giving", 300 * kKB, false, Into::kHeap},
};

// The room is shared by every thread's drains and held while a record in it is looked at: a drain
// whose heap gives it a buffer reads there and never into the room. The room is known as the place
// that a drain without a heap reads into.
TEST(Drain, ReadsIntoTheRoomOnlyWhenTheHeapFails) {
  const OneDrain first = DrainOne(kKB, true);
  ASSERT_TRUE(first.whole && first.at != nullptr) << "a drain without a heap read no record into the room";
  const ErrorRecord *const room = first.at;
  for (const RoomCase &c : kRoomCases) {
    SCOPED_TRACE(c.name);
    const OneDrain d = DrainOne(c.bytes, c.heapFails);
    switch (c.into) {
      case Into::kHeap:
        EXPECT_TRUE(d.whole);
        EXPECT_NE(d.at, room) << "read into the room while the heap gave a buffer";
        EXPECT_GT(d.asked, 0) << "the heap was not asked for a buffer";
        break;
      case Into::kRoom:
        EXPECT_TRUE(d.whole);
        EXPECT_EQ(d.at, room);
        break;
      case Into::kNowhere:
        EXPECT_FALSE(d.whole);
        EXPECT_EQ(d.taken, 0U) << "a record taken off without a buffer to hold it";
        EXPECT_EQ(d.at, nullptr);
        break;
    }
    if (d.at != nullptr) {
      EXPECT_TRUE(d.readWhole);
    }
  }
}

// Two drains at once: one without a heap holds the room while it looks at its record, and waits until
// the other has ended; the other, whose heap gives its buffer, ends meanwhile. A drain that took the
// room (or its lock) whenever it drops records would wait here for ever, as every thread's refused
// parse would wait for the others'.
TEST(Drain, ADrainThatTheHeapServesEndsWhileAnotherHoldsTheRoom) {
  // The room's place, and that a served drain reads elsewhere, first: a drain that read into the room
  // would otherwise hang below instead of failing.
  const ErrorRecord *const room = DrainOne(kKB, true).at;
  ASSERT_NE(room, nullptr);
  ASSERT_NE(DrainOne(kKB, false).at, room);

  std::latch roomHeld(1);
  std::latch servedEnded(1);
  OneDrain holder;
  std::thread other([&] {
    using zema_testing::Counting;
    using zema_testing::Failing;
    const std::vector<size_t> sizes{kKB};
    zema_testing::WithFailingAllocation(
        1,
        [&] {
          holder.whole = TakeRecords(Rounds{&sizes, &holder.taken}, false, false, [](RecordPtr) {},
                                     [&](const ErrorRecord &record) {
                                       holder.at = &record;
                                       roomHeld.count_down();
                                       servedEnded.wait();
                                     });
        },
        Failing::kFromOn, Counting::kThread);
  });
  roomHeld.wait();
  const OneDrain served[] = {DrainOne(kKB, false), DrainOne(kRoomBytes, false)};
  servedEnded.count_down();
  other.join();

  EXPECT_TRUE(holder.whole);
  EXPECT_EQ(holder.at, room);
  for (const OneDrain &d : served) {
    EXPECT_TRUE(d.whole && d.readWhole);
    EXPECT_NE(d.at, room);
  }
}

}  // namespace
