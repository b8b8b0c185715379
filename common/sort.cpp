// A non-recursive quicksort with a context argument: parts of more than 8 elements are partitioned
// around their middle element, smaller ones are finished by a selection sort.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "zema/common.h"

namespace {

constexpr size_t kShortPart = 8;
// Deferring the larger part means a part k levels down the stack holds at most count / 2^k
// elements; with more than 8 needed to push, 32-bit counts stay below 29 levels.
constexpr int kStackDepth = 30;

// The comparison in the order asked: with the flag 0 its arguments are exchanged.
struct Ordered {
  ZEMACompareFn compare;
  void *context;
  bool ascending;
  int operator()(const char *a, const char *b) const {
    return ascending ? compare(a, b, context) : compare(b, a, context);
  }
};

void SelectionSort(char *first, char *last, size_t width, const Ordered &cmp) {
  while (last > first) {
    char *greatest = first;
    for (char *p = first + width; p <= last; p += width)
      if (cmp(p, greatest) > 0) greatest = p;
    ::swap(greatest, last, width);
    last -= width;
  }
}

// Partitions [lo, hi] around its middle element and returns where the pivot ends. Both scans stop
// at elements equal to the pivot and at the ends of the part: runs of equal keys then split evenly
// instead of degenerating, and no scan can leave the part.
char *Partition(char *lo, char *hi, size_t width, const Ordered &cmp) {
  const size_t count = static_cast<size_t>(hi - lo) / width + 1;
  ::swap(lo, lo + (count / 2) * width, width);
  char *up = lo;
  char *down = hi + width;
  for (;;) {
    do up += width;
    while (up <= hi && cmp(up, lo) < 0);
    do down -= width;
    while (down > lo && cmp(down, lo) > 0);
    if (down < up) break;
    ::swap(up, down, width);
  }
  ::swap(lo, down, width);
  return down;
}

}  // namespace

ZEMA_EXPORT void swap(char *pFirst, char *pSecond, size_t width) {
  if (pFirst == pSecond || pFirst == nullptr || pSecond == nullptr) return;
  for (size_t i = 0; i < width; ++i) std::swap(pFirst[i], pSecond[i]);
}

ZEMA_EXPORT void shortsort(char *pFirst, char *pLast, size_t width, ZEMACompareFn pfnCompare,
                           void *pContext, uint8_t bAscending) {
  if (pFirst == nullptr || pLast == nullptr || width == 0 || pfnCompare == nullptr) return;
  SelectionSort(pFirst, pLast, width, Ordered{pfnCompare, pContext, bAscending != 0});
}

ZEMA_EXPORT void ZemaQSort(void *pBase, uint32_t uiCount, size_t width, ZEMACompareFn pfnCompare,
                           void *pContext, uint8_t bAscending) {
  if (pBase == nullptr || uiCount < 2 || width == 0 || pfnCompare == nullptr) return;
  const Ordered cmp{pfnCompare, pContext, bAscending != 0};
  struct Part {
    char *first;
    size_t count;
  };
  const auto last = [width](const Part &p) { return p.first + (p.count - 1) * width; };
  Part pending[kStackDepth];
  int depth = 0;
  Part part{static_cast<char *>(pBase), uiCount};
  for (;;) {
    if (part.count <= kShortPart) {
      SelectionSort(part.first, last(part), width, cmp);
    } else {
      char *pivot = Partition(part.first, last(part), width, cmp);
      const size_t leftCount = static_cast<size_t>(pivot - part.first) / width;
      Part larger{part.first, leftCount};
      Part smaller{pivot + width, part.count - leftCount - 1};
      if (larger.count < smaller.count) std::swap(larger, smaller);
      if (larger.count >= 2) pending[depth++] = larger;
      if (smaller.count >= 2) {
        part = smaller;
        continue;
      }
    }
    if (depth == 0) return;
    part = pending[--depth];
  }
}
