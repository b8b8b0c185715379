// How deep a call goes into its stack: the call runs on a thread of its own whose stack is painted
// with a pattern below the call's entry, and the deepest byte that no longer holds the pattern tells
// how many bytes below that entry the call's frames (and everything it called) wrote to. A Java
// virtual machine leaves a native call a fixed room of stack (HotSpot keeps 80 KB free), so a native
// whose deepest path nears it overflows on a thread that is already deep in Java.
//
//   const size_t used = zema_testing::DeepestStackUse([&] { env.Call(native, obj); });
//   EXPECT_LE(used, 40 * 1024);
//
// What counts: every byte that was written, by the call or by what it calls, below the entry (the
// first kilobyte below it always counts: it is left unpainted for the painter's own frames). Room
// that a frame reserves but never writes, and below which nothing is called, does not show; it can
// reach no guard page either. The call's own bookkeeping above the entry (the thread's start, this
// header's frames) does not count. A sanitizer build moves locals to frames of its own and makes the
// others larger: its figures are not those of the build that ships.
#pragma once

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace zema_testing {

namespace painted_stack_detail {

inline constexpr unsigned char kPaint = 0xA7;
// Left unpainted right below the entry, and counted as used: the frames of the painter itself and of
// memset lie there while the paint goes on.
inline constexpr size_t kUnpainted = 1024;

struct Run {
  std::function<void()> body;
  unsigned char *low = nullptr;  // the lowest usable byte of the thread's stack, above its guard page
  size_t used = 0;
};

[[gnu::noinline]] inline void Paint(unsigned char *low, unsigned char *high) {
  std::memset(low, kPaint, static_cast<size_t>(high - low));
}

[[gnu::noinline]] inline void Measure(Run &run) {
  volatile unsigned char entry = 0;
  const auto top = reinterpret_cast<uintptr_t>(&entry);
  auto *const paintedTop = reinterpret_cast<unsigned char *>(top - kUnpainted);
  Paint(run.low, paintedTop);
  run.body();
  // Whole words: a word that a frame wrote back with the pattern's very bytes is as good as never.
  const auto *word = reinterpret_cast<const uint64_t *>(run.low);
  uint64_t painted = 0;
  std::memset(&painted, kPaint, sizeof painted);
  while (reinterpret_cast<const unsigned char *>(word) < paintedTop && *word == painted) ++word;
  run.used = static_cast<size_t>(top - reinterpret_cast<uintptr_t>(word));
}

inline void *Start(void *arg) {
  Measure(*static_cast<Run *>(arg));
  return nullptr;
}

}  // namespace painted_stack_detail

// Runs `body` on a thread of its own with a stack of `stackBytes` (and a guard page below it), and
// returns how many bytes below its entry the deepest write of the call reached. A call that goes past
// the stack ends the process on the guard page, as it would on a Java thread; 0 when no thread could
// be started.
inline size_t DeepestStackUse(std::function<void()> body, size_t stackBytes = 512 * 1024) {
  namespace d = painted_stack_detail;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  stackBytes = (stackBytes + page - 1) / page * page;
  void *map = mmap(nullptr, stackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) return 0;
  auto *base = static_cast<unsigned char *>(map);
  mprotect(base, page, PROT_NONE);
  d::Run run{std::move(body), base + page};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, base + page, stackBytes);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, d::Start, &run) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  munmap(map, stackBytes + page);
  return started ? run.used : 0;
}

}  // namespace zema_testing
