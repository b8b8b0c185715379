// Runs a body in a forked child process and tells how the child ended: for what may end the process
// (the dynamic loader that cannot allocate a thread's data, an abort, a leak under the sanitizer), so
// that the test program goes on and reports it. The child starts from the caller's state, and so
// reports only what went wrong in it. (child_process.h instead runs a whole test again in a child that
// is a new program.)
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zema_testing {

// How the child that ran `body` ended: "exit N" with N what `body` returned, or "signal NAME" when a
// signal ended it ("signal Aborted": an abort, as the sanitizer build ends on a leak under
// abort_on_error=1). The dynamic loader that cannot allocate a thread's data ends the process with
// exit 127. The child leaves through exit(), so that the sanitizer build checks it for leaks.
template <typename Body>
std::string EndOfChild(Body &&body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return "no child";
  if (pid == 0) std::exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "no child";
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Runs `body(i)` for i = 0 .. count - 1, each in a child process of its own, and tells how each child
// ended. All run before the caller looks.
template <typename Body>
std::vector<std::string> EndsOfChildren(size_t count, Body &&body) {
  std::vector<std::string> ends;
  for (size_t i = 0; i < count; ++i) ends.push_back(EndOfChild([&] { return body(i); }));
  return ends;
}

}  // namespace zema_testing
