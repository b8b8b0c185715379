// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// Claims: one native call at a time on a native block, and no block released under a call.
//
// Java objects are not meant to be shared between threads, but a caller's mistake must not corrupt
// the native heap: a Field freed on one thread while another thread's service call masks it, or one
// row set served on two threads at once. Every native that reads or writes a block behind a row
// object claims it first and gives it back when it returns; a block that another call holds is
// refused (ZEMAException -1), and a `free` of a claimed block takes it from its Java object at once
// and releases it once the call that holds it has given it back.
//
// The race to close is between reading a block's address from its Java object and touching the
// block: a `free` in between would release it. So a claim and a `free` take the lock of the block's
// stripe (chosen by its address) and read the Java pointer again under it; a `free` clears the Java
// pointer under that lock before the block can go. A claim costs one locked instruction, its release
// a plain store.
//
// Who touches a block's guard, and under what: its holder, and a claim, write `owner` and `slot`
// only under the stripe lock (or, for a new block, before it is given to its object under that lock);
// a release writes only `state`. So a claim that finds the block held reads an `owner` that nobody
// writes at the same time.
//
// An object without a block gets one from its first toC. Two first calls at once would each make
// one: the first to give its block to the object wins, and the other claims the winner's block (or is
// refused while the winner holds it) and releases its own. The two meet on a lock chosen by the
// object's identity hash, so that first calls on different objects seldom wait for one another.
#ifndef ZEMA_JNI_CLAIMS_H
#define ZEMA_JNI_CLAIMS_H

#include <jni.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zema::jni {

// The state that each claimable block keeps beside its structure.
struct BlockGuard {
  std::atomic<uint32_t> state;  // held by a call, or not
  uint32_t reserved;
  const void *owner;  // the claim set that holds it, while it is held; stale once it is not
  uint64_t slot;      // where that claim set took it (a row and field index), for a repeat's message
};

// How a block of one kind is reached and released.
struct BlockKind {
  BlockGuard &(*guard)(void *block);
  void (*destroy)(void *block);
};

enum class Claimed {
  kDone,    // claimed
  kNone,    // the object has no block (never converted, freed, or a null object)
  kHeld,    // another call holds it
  kRepeat,  // this claim set holds it already, taken at `firstSlot`
};

// Claims the block of `obj` (its `pointer` field `fid`), a block of `kind`, for `owner`, which names
// the call (a repeat is a second claim of one owner). `slot` is kept for the message of a repeat.
Claimed Claim(JNIEnv *env, jobject obj, jfieldID fid, const BlockKind &kind, const void *owner, uint64_t slot,
              void *&block, uint64_t &firstSlot);

// Gives a claimed block back.
void Release(void *block, const BlockKind &kind);

// The blocks that one native call holds, given back when it goes out of scope (or by release()).
class ClaimSet {
 public:
  ClaimSet() = default;
  ~ClaimSet() { release(); }
  ClaimSet(const ClaimSet &) = delete;
  ClaimSet &operator=(const ClaimSet &) = delete;

  // Claims the block of `obj` (its `pointer` field `fid`), a block of `kind`. Throws std::bad_alloc.
  Claimed claim(JNIEnv *env, jobject obj, jfieldID fid, const BlockKind &kind, uint64_t slot, void *&block,
                uint64_t &firstSlot);

  // Gives a block that this call has just made to an object that had none when the call looked, and
  // holds it. When another call gave the object a block first, `fresh` is released and the object's
  // block is claimed instead (kDone, kHeld, as `claim`). `block` is what the object now names. Throws
  // std::bad_alloc, before `fresh` is given to anyone (the caller still owns it), when the set
  // holds a block already and has no room for another, or when the object's identity hash could not
  // be had (an exception is then pending).
  Claimed install(JNIEnv *env, jobject obj, jfieldID fid, const BlockKind &kind, void *fresh, void *&block);

  // Gives back every block held.
  void release();

  // Room for `n` further blocks. Throws std::bad_alloc.
  void reserve(size_t n);

 private:
  struct Held {
    void *block;
    const BlockKind *kind;
  };
  void makeRoom();
  void hold(void *block, const BlockKind &kind);

  // A call on one object holds one block: kept in place, so that it costs no allocation.
  Held first_{};
  bool hasFirst_ = false;
  std::vector<Held> more_;
};

// The `free` of a Java object's block: takes the block from the object, waits for the call that
// holds it (if any) to give it back, and releases it. `narrate`, when given, sees the block once it
// is the free's own, before it goes (the debug lines of what is freed).
void FreeClaimable(JNIEnv *env, jobject obj, jfieldID fid, const BlockKind &kind,
                   void (*narrate)(const void *block) = nullptr);

// The structures of the definition objects (FrameworkDefinition, ServiceDefinition,
// InitializationOperand, FieldDefinition) are not on the per-row path, and their nodes are partly
// made by the adapter, which keeps no room for a claim: one lock guards them all. A native holds it
// while it reads or writes such structures, and never across the framework's starts (starts.h) nor a
// call into Java code that is not its own: a list's get or add may run any code, even a free of the
// definition that is being read.
using DefinitionsGuard = std::unique_lock<std::mutex>;
std::mutex &DefinitionsLock();

// A value that only a holder of DefinitionsLock touches: its one accessor asks for the held guard.
template <typename T>
class UnderDefinitionsLock {
 public:
  T &operator()([[maybe_unused]] const DefinitionsGuard &held) {
    assert(held.owns_lock() && held.mutex() == &DefinitionsLock());
    return value_;
  }

 private:
  T value_{};
};

}  // namespace zema::jni

#endif
