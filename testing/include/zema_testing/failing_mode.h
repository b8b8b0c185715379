// How an armed heap fails, in the words that every failing heap of the tests shares: the general one
// (failing_alloc.h), a loaded library's (lds/testing/library_heap.h) and the adapter's. Header-only:
// the words name sweeps and test instances in programs that link none of those heaps.
#pragma once

#include <string>

namespace zema_testing {

// The allocation of the given number alone, or it and every one after it (a heap that is used up, not
// one that hiccups: what a call does once its first failure is handled also fails).
enum class Failing { kOne, kFromOn };

// Both, for a sweep that runs in each: a table column or a test parameter.
inline constexpr Failing kFailings[] = {Failing::kOne, Failing::kFromOn};
inline const char *NameOf(Failing how) { return how == Failing::kOne ? "One" : "FromOn"; }
// Names a test instance by its Failing parameter (a testing::TestParamInfo<Failing>).
template <typename ParamInfo>
std::string FailingName(const ParamInfo &info) {
  return NameOf(info.param);
}
// How a sweep's printed name tells the second way from the first.
inline const char *Described(Failing how) {
  return how == Failing::kOne ? "" : ", every allocation from the k-th on failing";
}

}  // namespace zema_testing
