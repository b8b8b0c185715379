#include "zema_testing/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace zema_testing {
namespace {

constexpr const char *kChildMark = "ZEMA_TEST_CHILD";
constexpr int kPassed = 3;  // an exit status that no ordinary end of a test program gives

}  // namespace

bool InChildProcess() { return std::getenv(kChildMark) != nullptr; }

void EndChild() {
  std::fflush(nullptr);
  std::exit(::testing::Test::HasFailure() ? 1 : kPassed);
}

bool RunTestInChild(const std::string &test, const std::string &workDir, const std::string &libraryPath) {
  // Everything the child needs is built before the fork: it only changes directory and executes.
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.emplace_back(*e);
  }
  env.push_back("LD_LIBRARY_PATH=" + libraryPath);
  env.push_back(std::string(kChildMark) + "=1");
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  char *argv[] = {self.data(), filter.data(), nullptr};

  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(workDir.c_str()) != 0) _exit(126);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == kPassed;
}

}  // namespace zema_testing
