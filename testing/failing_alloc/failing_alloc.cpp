// The failing general heap. Defined in the executable, these functions come first in symbol lookup for
// every library of the process, the ones loaded later with dlopen included; each forwards to the next
// definition (the C library's, or the sanitizer runtime's, which then still sees every block and so
// still finds leaks), unless the test has armed a failure for this allocation.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "zema_testing/failing_alloc.h"

#define ZEMA_INTERPOSE extern "C" __attribute__((visibility("default")))

namespace {

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);

std::atomic<MallocFn> gMalloc{nullptr};
std::atomic<CallocFn> gCalloc{nullptr};
std::atomic<ReallocFn> gRealloc{nullptr};
std::atomic<FreeFn> gFree{nullptr};

std::atomic<bool> gArmed{false};
std::atomic<int> gCount{0};
std::atomic<int> gFailAt{0};
std::atomic<bool> gOnward{false};

// dlsym may allocate while the next definitions are looked up: those few blocks come from here, each
// with its size in front, and are never given back.
constexpr size_t kBootstrapBytes = 64 * 1024;
constexpr size_t kHeader = alignof(std::max_align_t);
alignas(std::max_align_t) unsigned char gBootstrap[kBootstrapBytes];
std::atomic<size_t> gBootstrapUsed{0};
thread_local bool tResolving = false;

void *BootstrapAllocate(size_t bytes) {
  const size_t rounded = (bytes + 2 * kHeader - 1) / kHeader * kHeader;
  const size_t at = gBootstrapUsed.fetch_add(rounded);
  if (at + rounded > kBootstrapBytes) return nullptr;
  std::memcpy(gBootstrap + at, &bytes, sizeof bytes);
  return gBootstrap + at + kHeader;
}

bool FromBootstrap(const void *p) {
  const auto *b = static_cast<const unsigned char *>(p);
  return b >= gBootstrap && b < gBootstrap + kBootstrapBytes;
}

size_t BootstrapSize(const void *p) {
  size_t bytes = 0;
  std::memcpy(&bytes, static_cast<const unsigned char *>(p) - kHeader, sizeof bytes);
  return bytes;
}

void Resolve() {
  if (gFree.load(std::memory_order_acquire) != nullptr) return;
  tResolving = true;
  gMalloc.store(reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc")));
  gCalloc.store(reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc")));
  gRealloc.store(reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc")));
  gFree.store(reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free")), std::memory_order_release);
  tResolving = false;
}

// Whether this allocation is the one to fail.
bool FailThis() {
  if (!gArmed.load(std::memory_order_relaxed) || zema_testing::tAllocationExemptions > 0) return false;
  const int number = gCount.fetch_add(1) + 1;
  const int at = gFailAt.load();
  if (at == 0 || (gOnward.load() ? number < at : number != at)) return false;
  errno = ENOMEM;
  return true;
}

void *Allocate(size_t bytes) {
  if (tResolving) return BootstrapAllocate(bytes);
  Resolve();
  return FailThis() ? nullptr : gMalloc.load()(bytes);
}

void Release(void *p) {
  if (p == nullptr || FromBootstrap(p)) return;
  Resolve();
  gFree.load()(p);
}

void *AllocateOrThrow(size_t bytes) {
  void *p = Allocate(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace zema_testing {

void FailAllocation(int number, Failing how) {
  gArmed.store(false);
  gCount.store(0);
  gFailAt.store(number);
  gOnward.store(how == Failing::kFromOn);
  gArmed.store(true);
}

void StopFailingAllocations() { gArmed.store(false); }

int CountedAllocations() { return gCount.load(); }

}  // namespace zema_testing

ZEMA_INTERPOSE void *malloc(size_t bytes) { return Allocate(bytes); }

ZEMA_INTERPOSE void *calloc(size_t count, size_t size) {
  if (tResolving) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return BootstrapAllocate(count * size);  // static memory: already zero
  }
  Resolve();
  return FailThis() ? nullptr : gCalloc.load()(count, size);
}

ZEMA_INTERPOSE void *realloc(void *p, size_t bytes) {
  if (p != nullptr && FromBootstrap(p)) {
    void *moved = Allocate(bytes);
    if (moved != nullptr) {
      const size_t old = BootstrapSize(p);
      std::memcpy(moved, p, old < bytes ? old : bytes);
    }
    return moved;
  }
  if (tResolving) return BootstrapAllocate(bytes);
  Resolve();
  return FailThis() ? nullptr : gRealloc.load()(p, bytes);
}

ZEMA_INTERPOSE void free(void *p) { Release(p); }

__attribute__((visibility("default"))) void *operator new(size_t bytes) { return AllocateOrThrow(bytes); }
__attribute__((visibility("default"))) void *operator new[](size_t bytes) { return AllocateOrThrow(bytes); }
__attribute__((visibility("default"))) void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
  return Allocate(bytes == 0 ? 1 : bytes);
}
__attribute__((visibility("default"))) void *operator new[](size_t bytes, const std::nothrow_t &) noexcept {
  return Allocate(bytes == 0 ? 1 : bytes);
}
__attribute__((visibility("default"))) void operator delete(void *p) noexcept { Release(p); }
__attribute__((visibility("default"))) void operator delete[](void *p) noexcept { Release(p); }
__attribute__((visibility("default"))) void operator delete(void *p, size_t) noexcept { Release(p); }
__attribute__((visibility("default"))) void operator delete[](void *p, size_t) noexcept { Release(p); }
__attribute__((visibility("default"))) void operator delete(void *p, const std::nothrow_t &) noexcept {
  Release(p);
}
__attribute__((visibility("default"))) void operator delete[](void *p, const std::nothrow_t &) noexcept {
  Release(p);
}
