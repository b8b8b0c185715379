// Runs one test of the running program again in a child process, from a chosen working directory and
// with a library search path of its own: the way to see what the libraries do when the loader found
// them through a relative path.
#pragma once

#include <string>

namespace zema_testing {

// True in the child that RunTestInChild started; the test it runs does its work only there.
bool InChildProcess();

// Ends the child: its exit status tells the parent whether the test got this far without a failure,
// so that a test name that selects nothing cannot pass for one that ran.
[[noreturn]] void EndChild();

// Runs the test named `test` (Suite.Name) of this program in a child whose working directory is
// `workDir` and whose LD_LIBRARY_PATH is `libraryPath` alone. True when the test ran in the child,
// reached EndChild and failed nothing.
bool RunTestInChild(const std::string &test, const std::string &workDir, const std::string &libraryPath);

}  // namespace zema_testing
