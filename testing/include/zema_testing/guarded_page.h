// Values that end right before a page that cannot be read, so that a routine that reads one byte
// past a value's end faults (SIGSEGV) in every build, not only where a sanitizer watches:
//
//   zema_testing::GuardedPage page;
//   const char *text = static_cast<const char *>(page.AtEnd("abc", 4));  // "abc" and its zero
//   Convert8To32(dest, 16, text, INT_MAX, &n);  // must stop at the zero: nothing beyond is readable
//
// The rest of the readable page is filled with a non-zero byte, the `gap` bytes between the value's
// end and the unreadable page included, so that a routine that wrongly reads on past the value finds
// no zero that stops it before the fault. A sanitizer build does not see reads that stay inside the
// readable page (mapped memory is no heap block): ExactBlock gives a heap block that ends where the
// value ends, for that.
//
// A fault ends the test program; FaultReport names the case at hand when it does (in the child of a
// death test, so that the other cases still run).
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace zema_testing {

class GuardedPage {
 public:
  static constexpr unsigned char kFill = 'x';

  GuardedPage() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void *map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    base_ = static_cast<unsigned char *>(map);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) std::abort();
  }
  ~GuardedPage() { munmap(base_, 2 * page_); }
  GuardedPage(const GuardedPage &) = delete;
  GuardedPage &operator=(const GuardedPage &) = delete;

  // Copies the `bytes` bytes at `value` so that they end `gap` bytes before the unreadable page, and
  // returns where they start. The rest of the readable page is refilled each time.
  void *AtEnd(const void *value, size_t bytes, size_t gap = 0) {
    if (bytes + gap > page_) std::abort();
    std::memset(base_, kFill, page_);
    unsigned char *at = End() - gap - bytes;
    if (bytes > 0) std::memcpy(at, value, bytes);
    return at;
  }

  // The first byte that cannot be read.
  unsigned char *End() const { return base_ + page_; }

 private:
  size_t page_;
  unsigned char *base_ = nullptr;
};

// A heap block of exactly `offset` + `bytes` bytes whose last `bytes` hold a copy of `value`: in the
// sanitizer build a read of any byte past the value is reported, wherever the value starts.
class ExactBlock {
 public:
  ExactBlock(const void *value, size_t bytes, size_t offset = 0)
      : block_(std::make_unique<unsigned char[]>(offset + bytes)), at_(block_.get() + offset) {
    std::memset(block_.get(), GuardedPage::kFill, offset);
    if (bytes > 0) std::memcpy(at_, value, bytes);
  }
  void *get() const { return at_; }

 private:
  std::unique_ptr<unsigned char[]> block_;
  unsigned char *at_;
};

// Catches SIGSEGV and SIGBUS while it lives: the handler writes the last case named to standard error
// and ends the process with status 3.
class FaultReport {
 public:
  FaultReport() {
    struct sigaction action {};
    action.sa_handler = OnFault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &oldSegv_);
    sigaction(SIGBUS, &action, &oldBus_);
  }
  ~FaultReport() {
    sigaction(SIGSEGV, &oldSegv_, nullptr);
    sigaction(SIGBUS, &oldBus_, nullptr);
  }
  FaultReport(const FaultReport &) = delete;
  FaultReport &operator=(const FaultReport &) = delete;

  static void Name(const std::string &what) {
    const size_t n = what.size() < sizeof Case() - 2 ? what.size() : sizeof Case() - 2;
    std::memcpy(Case(), what.data(), n);
    Case()[n] = '\n';
    Case()[n + 1] = 0;
  }

 private:
  static char (&Case())[256] {
    static char text[256] = "no case named\n";
    return text;
  }
  static void OnFault(int) {
    static const char kPrefix[] = "fault in: ";
    (void)!write(2, kPrefix, sizeof kPrefix - 1);
    (void)!write(2, Case(), std::strlen(Case()));
    _exit(3);
  }

  struct sigaction oldSegv_ {};
  struct sigaction oldBus_ {};
};

}  // namespace zema_testing
