/*
 * Checks ZemaQSort against std::sort in both directions, over 0 to 100000 elements with sorted,
 * reversed, all-equal and random keys. The comparator counts its calls through the context
 * pointer. Each element carries a tag, its original index, so comparing sorted tag lists proves
 * the output is a permutation of the input. The call count bounds the work on all-equal keys.
 * Further tests cover the width-zero and single-element cases, shortsort on an inclusive
 * sub-range, and byte swap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zema/common.h"

namespace {

// A 12-byte element: sorted by key; the tag tells equal keys apart afterwards.
struct Item {
  int32_t key;
  int32_t tag;
  // Never read. It only widens the element to 12 bytes.
  int32_t pad;
};

// Returns -1, 0 or 1 from (x > y) - (x < y), which cannot overflow the way x - y could. Direction
// comes from ZemaQSort's flag, so this comparator is always ascending.
int ByKey(const void *a, const void *b, void *context) {
  ++*static_cast<int64_t *>(context);
  const int32_t x = static_cast<const Item *>(a)->key;
  const int32_t y = static_cast<const Item *>(b)->key;
  return (x > y) - (x < y);
}

std::vector<Item> Make(size_t n, const std::string &shape) {
  std::vector<Item> items(n);
  // The fixed seed makes the "random" shape repeat exactly, which lets the tag check rebuild the
  // input with a second Make call.
  std::mt19937 rng(42);
  for (size_t i = 0; i < n; ++i) {
    // Any shape not named below, such as "equal", keeps every key at 7. "reversed" gives keys n
    // down to 1.
    int32_t key = 7;
    if (shape == "sorted") key = static_cast<int32_t>(i);
    if (shape == "reversed") key = static_cast<int32_t>(n - i);
    if (shape == "random") key = static_cast<int32_t>(rng() % 1000);
    items[i] = {key, static_cast<int32_t>(i), 0};
  }
  return items;
}

std::vector<int32_t> Keys(const std::vector<Item> &items) {
  std::vector<int32_t> keys;
  for (const Item &it : items) keys.push_back(it.key);
  return keys;
}

// Sorting the tags removes order from the comparison, so only lost or duplicated elements differ.
std::vector<int32_t> SortedTags(const std::vector<Item> &items) {
  std::vector<int32_t> tags;
  for (const Item &it : items) tags.push_back(it.tag);
  std::sort(tags.begin(), tags.end());
  return tags;
}

struct SortCase {
  size_t n;
  std::string shape;
};

class QSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(QSortTest, MatchesStdSortBothWays) {
  const SortCase &c = GetParam();
  for (uint8_t ascending : {uint8_t{1}, uint8_t{0}}) {
    // Items are rebuilt for each direction, so the descending run starts from the unsorted input
    // again.
    std::vector<Item> items = Make(c.n, c.shape);
    std::vector<int32_t> expected = Keys(items);
    if (ascending) {
      std::sort(expected.begin(), expected.end());
    } else {
      std::sort(expected.begin(), expected.end(), std::greater<>());
    }
    int64_t calls = 0;
    ZemaQSort(items.data(), static_cast<uint32_t>(items.size()), sizeof(Item), ByKey, &calls, ascending);
    EXPECT_EQ(Keys(items), expected) << c.n << " " << c.shape << " ascending " << int{ascending};
    // Nothing lost or duplicated, equal keys included.
    EXPECT_EQ(SortedTags(items), SortedTags(Make(c.n, c.shape)));
    // Equal keys split evenly: far from the n * n / 2 comparisons of a lopsided partition.
    if (c.n >= 100000) {
      // For n = 100000 the limit is 10 million calls, against about 5 × 10^9 for n * n / 2.
      EXPECT_LT(calls, int64_t{100} * static_cast<int64_t>(c.n));
    }
  }
}

std::vector<SortCase> Cases() {
  std::vector<SortCase> cases;
  // Five sizes times four shapes give 20 instantiations, named by the lambda as, for example,
  // "random_100000".
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{9}, size_t{100000}})
    for (const char *shape : {"sorted", "reversed", "equal", "random"}) cases.push_back({n, shape});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, QSortTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SortCase> &info) {
                           return info.param.shape + "_" + std::to_string(info.param.n);
                         });

TEST(QSort, WidthZeroOrOneElementLeavesTheArray) {
  std::vector<Item> items = Make(5, "reversed");
  const std::vector<int32_t> before = Keys(items);
  int64_t calls = 0;
  // A width of 0 over five elements, then a single element: the order must not change and the
  // comparator must never be called.
  ZemaQSort(items.data(), 5, 0, ByKey, &calls, 1);
  ZemaQSort(items.data(), 1, sizeof(Item), ByKey, &calls, 1);
  EXPECT_EQ(Keys(items), before);
  EXPECT_EQ(calls, 0);
}

TEST(ShortSort, SortsTheRangeBetweenFirstAndLast) {
  std::vector<Item> items = Make(6, "reversed");
  int64_t calls = 0;
  // shortsort takes pointers to its first and last element, both included. The keys start as 6 5 4
  // 3 2 1, and indices 1 to 4 become 2 3 4 5 while both ends stay put.
  shortsort(reinterpret_cast<char *>(&items[1]), reinterpret_cast<char *>(&items[4]), sizeof(Item), ByKey, &calls, 1);
  EXPECT_EQ(Keys(items), (std::vector<int32_t>{6, 2, 3, 4, 5, 1}));
}

TEST(Swap, ExchangesBytes) {
  char a[] = "abc", b[] = "xyz";
  // Exchanges exactly 3 bytes, leaving the terminators alone. Swapping a region with itself must
  // leave it unchanged.
  swap(a, b, 3);
  EXPECT_STREQ(a, "xyz");
  EXPECT_STREQ(b, "abc");
  swap(a, a, 3);
  EXPECT_STREQ(a, "xyz");
}

}  // namespace
