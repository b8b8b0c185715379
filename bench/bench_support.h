// What the benchmark programs share: a count of the heap allocations that the calling thread made
// (every allocation of the process, the libraries' and libcrypto's included, passes through the
// program's own allocator entry points), and a main that runs the benchmarks and then prints, for
// each benchmark run on 1 and on several threads, how the rate grew.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// Allocations (malloc, calloc, realloc) made by this thread so far.
long ThreadAllocations();

// Heap allocations per item of a benchmark, averaged over its threads.
inline benchmark::Counter AllocationsPerItem(long allocations, double items) {
  return benchmark::Counter(items > 0 ? static_cast<double>(allocations) / items : 0.0,
                            benchmark::Counter::kAvgThreads);
}

}  // namespace bench
