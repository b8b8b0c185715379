// Claims of native blocks by native calls (see claims.h).
#include "claims.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "cache.h"
#include "reporting.h"

namespace zema::jni {

namespace {

constexpr uint32_t kHeld = 1;

// One step of a wait: a pause for the first hundred, then the time slice given up (the holder may be
// stopped for the garbage collector inside a JNI call).
void Backoff(int spins) {
  if (spins < 100) {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  } else {
    std::this_thread::yield();
  }
}

// A lock held for a few loads and stores: taken with one exchange and given back with a plain
// store, where a mutex costs two calls.
class SpinLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) {
      for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins) Backoff(spins);
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// Stripes of locks by block address, each on its own cache line, so that threads working on their
// own objects seldom meet on one lock.
struct alignas(64) Stripe {
  SpinLock lock;
};
constexpr size_t kStripes = 64;
Stripe gStripes[kStripes];

// A stripe's index by a key whose low bits alone may vary (an address, a hash).
size_t StripeIndex(uint64_t key) {
  key ^= key >> 17;
  key *= 0x9E3779B97F4A7C15ull;
  return (key >> 58) % kStripes;
}

SpinLock &StripeOf(const void *block) { return gStripes[StripeIndex(reinterpret_cast<uintptr_t>(block))].lock; }

void *BlockOf(JNIEnv *env, jobject obj, jfieldID fid) {
  if (obj == nullptr) return nullptr;
  return reinterpret_cast<void *>(static_cast<intptr_t>(env->GetLongField(obj, fid)));
}

// Stripes of the first toC calls, by the object's identity hash: the one thing of an object that the
// virtual machine keeps while the object lives and that a native can read (its address moves). Two
// first calls on one object meet on one stripe, and calls on different objects seldom do: one lock
// for the whole process would make every thread's new objects queue for one another.
Stripe gInstallStripes[kStripes];

// The install stripe of an object. Throws std::bad_alloc, with an exception pending, when its hash
// cannot be had: the virtual machine's error, or the bindings not set up (init0 has not run, or
// destroy0 has). The cache is read once, as every native reads it: destroy0 while another native
// runs is the caller's fault (init0 first, destroy0 last, each alone), and nothing here guards it.
SpinLock &InstallStripeOf(JNIEnv *env, jobject obj) {
  const jclass system = jSystemClass;
  const jmethodID hashOf = jSystemIdentityHashCodeMID;
  if (system == nullptr || hashOf == nullptr) {
    ThrowNotSetUp(env, "toC");
    throw std::bad_alloc();
  }
  const jint hash = env->CallStaticIntMethod(system, hashOf, obj);
  if (env->ExceptionCheck()) throw std::bad_alloc();
  return gInstallStripes[StripeIndex(static_cast<uint32_t>(hash))].lock;
}

}  // namespace

void Release(void *block, const BlockKind &kind) {
  // A plain store, and the only write: nobody else writes the state of a held block, a free waits for
  // this one, and `owner` is left for the next claim to overwrite under the stripe lock.
  kind.guard(block).state.store(0, std::memory_order_release);
}

Claimed Claim(JNIEnv *env, jobject obj, jfieldID fid, const BlockKind &kind, const void *owner, uint64_t slot,
              void *&block, uint64_t &firstSlot) {
  block = BlockOf(env, obj, fid);
  if (block == nullptr) return Claimed::kNone;
  std::lock_guard<SpinLock> guard(StripeOf(block));
  // Read again under the lock: a free that came first has taken the block from the object.
  if (BlockOf(env, obj, fid) != block) {
    block = nullptr;
    return Claimed::kNone;
  }
  BlockGuard &g = kind.guard(block);
  if ((g.state.load(std::memory_order_acquire) & kHeld) != 0) {
    if (g.owner != owner) return Claimed::kHeld;
    firstSlot = g.slot;
    return Claimed::kRepeat;
  }
  // Nobody else writes the state of a block that is not held: its holder's release is the only
  // write outside the lock, and a free's is under it.
  g.owner = owner;
  g.slot = slot;
  g.state.store(kHeld, std::memory_order_relaxed);
  return Claimed::kDone;
}

void ClaimSet::reserve(size_t n) { more_.reserve(more_.size() + n); }

// Room for one more, so that holding a block cannot fail once it is claimed.
void ClaimSet::makeRoom() {
  if (hasFirst_ && more_.size() == more_.capacity()) more_.reserve(more_.empty() ? 8 : 2 * more_.size());
}

void ClaimSet::hold(void *block, const BlockKind &kind) {
  if (!hasFirst_) {
    first_ = Held{block, &kind};
    hasFirst_ = true;
  } else {
    more_.push_back(Held{block, &kind});
  }
}

Claimed ClaimSet::claim(JNIEnv *env, jobject obj, jfieldID fid, const BlockKind &kind, uint64_t slot, void *&block,
                        uint64_t &firstSlot) {
  makeRoom();  // so that holding the block cannot fail once it is claimed
  const Claimed got = Claim(env, obj, fid, kind, this, slot, block, firstSlot);
  if (got == Claimed::kDone) hold(block, kind);
  return got;
}

Claimed ClaimSet::install(JNIEnv *env, jobject obj, jfieldID fid, const BlockKind &kind, void *fresh, void *&block) {
  makeRoom();  // so that holding the block cannot fail once it is the object's
  BlockGuard &g = kind.guard(fresh);
  g.owner = this;
  g.slot = 0;
  g.state.store(kHeld, std::memory_order_relaxed);
  SpinLock &stripe = InstallStripeOf(env, obj);
  for (;;) {
    {
      std::lock_guard<SpinLock> first(stripe);
      if (BlockOf(env, obj, fid) == nullptr) {
        // Given under its stripe's lock, so that a claim that finds it there (under the same lock)
        // sees the block as made and held.
        std::lock_guard<SpinLock> guard(StripeOf(fresh));
        env->SetLongField(obj, fid, static_cast<jlong>(reinterpret_cast<intptr_t>(fresh)));
        hold(fresh, kind);
        block = fresh;
        return Claimed::kDone;
      }
    }
    // Another call's first toC came first. Its block may be gone again by the time it is claimed
    // (a free), and the object may then take this one.
    uint64_t firstSlot = 0;
    const Claimed got = claim(env, obj, fid, kind, 0, block, firstSlot);
    if (got != Claimed::kNone) {
      kind.destroy(fresh);
      return got;
    }
  }
}

void ClaimSet::release() {
  if (hasFirst_) Release(first_.block, *first_.kind);
  hasFirst_ = false;
  for (const Held &h : more_) Release(h.block, *h.kind);
  more_.clear();
}

std::mutex &DefinitionsLock() {
  static std::mutex lock;
  return lock;
}

void FreeClaimable(JNIEnv *env, jobject obj, jfieldID fid, const BlockKind &kind, void (*narrate)(const void *)) {
  void *block = BlockOf(env, obj, fid);
  if (block == nullptr) return;
  {
    std::lock_guard<SpinLock> guard(StripeOf(block));
    if (BlockOf(env, obj, fid) != block) return;  // another free took it first
    env->SetLongField(obj, fid, 0);
  }
  // No claim can begin now that the object no longer names the block; one that holds it ends with
  // its native call, which calls no Java code that could come back here. Until then that call may
  // write anything in the block, so nothing of it is read before the wait is over.
  const BlockGuard &g = kind.guard(block);
  for (int spins = 0; (g.state.load(std::memory_order_acquire) & kHeld) != 0; ++spins) Backoff(spins);
  if (narrate != nullptr) narrate(block);
  kind.destroy(block);
}

}  // namespace zema::jni
