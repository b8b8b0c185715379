// The general heap as one loaded library sees it, for allocation sweeps of a lookup source that
// reaches its database through outside libraries (a driver manager and its driver) whose own
// allocations are not to fail. The library's import slots of malloc, calloc, realloc, free and the
// operator new and delete family are pointed at counting stand-ins: only the calls that the library's
// own code makes (the common runtime compiled into it included) pass there, while the outside
// libraries keep calling the heap directly, whatever the library asks of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zema_testing/failing_mode.h"

namespace lds_testing {

// Attaches to the loaded library that holds `anySymbol`; false with the reason in *error when the
// library's imports cannot be redirected. Attach while the library holds no block of its own (its
// blocks are counted from then on); attaching twice to the same library does nothing more.
bool AttachLibraryHeap(const void *anySymbol, std::string *error);

// The allocation functions that the library imports without a stand-in here: a sweep over such a
// library would not be exact.
std::vector<std::string> UnredirectedAllocators();

// Blocks that the library has allocated and not given back since it was attached.
long LiveLibraryBlocks();

// Runs `call` while the library's allocation `number` fails (with Failing::kFromOn, it and every later
// one), counting its allocations from 1 (0 fails none and only counts); how many allocations the call
// made. The call must not raise.
int WithFailingLibraryAllocation(int number, const std::function<void()> &call,
                                 zema_testing::Failing how = zema_testing::Failing::kOne);

}  // namespace lds_testing
