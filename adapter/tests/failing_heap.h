// Control of the failing general heap that the allocation-failure tests link in place of the adapter's.
#ifndef ZEMA_ADAPTER_FAILING_HEAP_H
#define ZEMA_ADAPTER_FAILING_HEAP_H

#include "zema_testing/failing_mode.h"

namespace adapter_test {

// From now on, counting from 1, the allocation of the given number fails (0: none fails), or with
// Failing::kFromOn it and every later one.
void FailAllocation(int number, zema_testing::Failing how = zema_testing::Failing::kOne);
// Allocations since the last FailAllocation.
int Allocations();

}  // namespace adapter_test

#endif
