/*
 * Checks the shared structures: the bytes that zema::InitHeader writes, that the headers compiled
 * as C agree with C++ on a block size, and that zema::WalkList and zema::NodeAt treat arrays and
 * pNext-linked nodes alike.
 */
#include "zema/structs.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" int zema_structs_c_check(void);

TEST(Structs, InitialisedHeaderReadsAsWritten) {
  MK_SVC_DEF svc{};
  zema::InitHeader(svc.hdr, "SVCA", MK_SVC_DEF_LEN);
  // The four tag letters come first, then four bytes that InitHeader writes for this length.
  const unsigned char expected[8] = {'S', 'V', 'C', 'A', 21, 0, 40, 0};
  EXPECT_EQ(0, std::memcmp(&svc, expected, sizeof expected));
}

// The C function returns sizeof(MK_BLK_DEF_I) as compiled in C, so a mismatch means the two
// layouts differ.
TEST(Structs, CLayoutMatchesCxx) { EXPECT_EQ(160, zema_structs_c_check()); }

TEST(Structs, ArrayAndLinkedListsWalkAlike) {
  std::vector<MK_ROW_DEF> array(4);
  for (int i = 0; i < 4; ++i) array[i].sFieldCount = static_cast<int16_t>(i);
  std::vector<MK_ROW_DEF> linked(4);
  for (int i = 0; i < 4; ++i) {
    linked[i].sFieldCount = static_cast<int16_t>(i);
    // The last linked node ends its chain with a null pNext.
    linked[i].pNext = i + 1 < 4 ? &linked[i + 1] : nullptr;
  }
  std::vector<int> fromArray, fromLinked;
  zema::WalkList(array.data(), 4, [&](MK_ROW_DEF *r, int) { fromArray.push_back(r->sFieldCount); return true; });
  zema::WalkList(linked.data(), 4, [&](MK_ROW_DEF *r, int) { fromLinked.push_back(r->sFieldCount); return true; });
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), fromArray);
  EXPECT_EQ(fromArray, fromLinked);
}

TEST(Structs, WalkVisitsExactlyCountNodes) {
  // The third node's next pointer names garbage: a walk of 3 must never follow it.
  std::vector<MK_FIELD_DATA_DEF> nodes(3);
  nodes[2].pNext = reinterpret_cast<MK_FIELD_DATA_DEF *>(0x1);
  int visited = 0;
  zema::WalkList(nodes.data(), 3, [&](MK_FIELD_DATA_DEF *, int) { ++visited; return true; });
  EXPECT_EQ(3, visited);
  EXPECT_EQ(&nodes[2], zema::NodeAt(nodes.data(), 3, 2));
  // An index equal to the count, or a negative one, gives null.
  EXPECT_EQ(nullptr, zema::NodeAt(nodes.data(), 3, 3));
  EXPECT_EQ(nullptr, zema::NodeAt(nodes.data(), 3, -1));
}

TEST(Structs, EmptyOperandListIsValid) {
  MK_SVC_DEF svc{};
  int visited = 0;
  // A zero-initialised definition has a null list and a count of 0, so nothing is visited.
  zema::WalkList(svc.pOprList, svc.sOprCount, [&](MK_INIT_OP_DEF *, int) { ++visited; return true; });
  EXPECT_EQ(0, visited);
}
