// The environment library: a counted process anchor and a registry of per-thread blocks.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "zema/env.h"
#include "zema/nothrow.h"
#include "zema_env/thread_value.h"

struct EnvAnchorBlock {
  char cEyeCatcher[4];
};

namespace {

// Linked in place, so that registering a thread's block takes no memory beyond the entry itself.
struct Entry {
  ThreadBlock block{};
  bool threadEnded = false;
  Entry *prev = nullptr;
  Entry *next = nullptr;
};

bool IsEmpty(const ThreadBlock &block) {
  static const ThreadBlock kEmpty{};
  return std::memcmp(&block, &kEmpty, sizeof block) == 0;
}

struct Registry {
  std::mutex mutex;
  EnvAnchorBlock *anchor = nullptr;
  int32_t uses = 0;
  int32_t creates = 0;
  int32_t terms = 0;
  bool failNextCreate = false;
  // The owner of the blocks' members releases what an ended thread's block still carries.
  ZEMACleanCallback threadEndCallback = nullptr;
  // Raised when the anchor's last use ends and every block goes with it: a thread still holding a block
  // of an earlier generation gets a fresh one.
  uint64_t generation = 0;
  Entry *first = nullptr;  // in the order the threads came
  Entry *last = nullptr;
  int32_t count = 0;

  void Add(Entry *entry) {
    entry->prev = last;
    (last != nullptr ? last->next : first) = entry;
    last = entry;
    ++count;
  }
  void Remove(Entry *entry) {
    (entry->prev != nullptr ? entry->prev->next : first) = entry->next;
    (entry->next != nullptr ? entry->next->prev : last) = entry->prev;
    --count;
    zema::DeleteNoThrow(entry);
  }
  // Calls `visit` on each entry; it may remove the one it is given.
  template <typename Visit>
  void ForEach(Visit &&visit) {
    for (Entry *entry = first; entry != nullptr;) {
      Entry *next = entry->next;
      visit(entry);
      entry = next;
    }
  }
};

// Never destroyed: thread blocks may be asked for, and threads may end, while the process exits.
// Built in static storage, so that no call can fail on the first use for want of memory.
Registry &TheRegistry() {
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static Registry *registry = new (storage) Registry;
  return *registry;
}

// The calling thread's entry, released with the thread when nothing hangs on it.
struct ThreadSlot {
  Entry *entry = nullptr;
  uint64_t generation = 0;
};

void EndThreadSlot(ThreadSlot *slot) {
  {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (slot->entry != nullptr && slot->generation == r.generation) {  // else released with the anchor
      if (!IsEmpty(slot->entry->block) && r.threadEndCallback != nullptr) {
        r.threadEndCallback(ZEMA_CLEAN_REASON_TERM, r.anchor, &slot->entry->block);
      }
      if (IsEmpty(slot->entry->block)) {
        r.Remove(slot->entry);
      } else {
        slot->entry->threadEnded = true;  // its owner's clean-up still needs to reach it
      }
    }
  }
  zema::DeleteNoThrow(slot);
}

using ThreadSlots = zema::ThreadValue<ThreadSlot, EndThreadSlot>;

}  // namespace

ZEMA_EXPORT int ZEMACreateEnvAncBlk(void) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.failNextCreate) {
    r.failNextCreate = false;
    return ZEMA_ENV_ANCHOR_ALLOC_FAILED;
  }
  if (r.anchor == nullptr) {
    r.anchor = zema::NewNoThrow<EnvAnchorBlock>();
    if (r.anchor == nullptr) return ZEMA_ENV_ANCHOR_ALLOC_FAILED;
    std::memcpy(r.anchor->cEyeCatcher, "ENVA", 4);
  }
  ++r.uses;
  ++r.creates;
  return 0;
}

ZEMA_EXPORT int ZEMATermEnvAncBlk(void) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.uses <= 0) return ZEMA_ENV_NO_ANCHOR;
  ++r.terms;
  if (--r.uses > 0) return 0;
  zema::DeleteNoThrow(r.anchor);
  r.anchor = nullptr;
  r.ForEach([&](Entry *entry) { r.Remove(entry); });
  ++r.generation;
  return 0;
}

ZEMA_EXPORT int ZEMAGetAncBlk(EnvAnchorBlock **ppAnchor) {
  if (ppAnchor == nullptr) return -1;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.anchor == nullptr) return ZEMA_ENV_NO_ANCHOR;
  *ppAnchor = r.anchor;
  return 0;
}

ZEMA_EXPORT int ZEMAGetThreadBlock(ThreadBlock **ppBlock) {
  if (ppBlock == nullptr) return -1;
  // The thread's own, outside the lock: a slot that cannot be kept is ended as at the thread's end.
  ThreadSlot *slot = ThreadSlots::GetOrMake([] { return zema::NewNoThrow<ThreadSlot>(); });
  if (slot == nullptr) return ZEMA_ENV_THREAD_BLOCK_FAILED;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (slot->entry == nullptr || slot->generation != r.generation) {
    auto *entry = zema::NewNoThrow<Entry>();
    if (entry == nullptr) return ZEMA_ENV_THREAD_BLOCK_FAILED;
    r.Add(entry);
    slot->entry = entry;
    slot->generation = r.generation;
  }
  *ppBlock = &slot->entry->block;
  return 0;
}

ZEMA_EXPORT int ZEMACleanThreadBlock(ZEMACleanCallback pfnCallback) {
  if (pfnCallback == nullptr) return -1;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.ForEach([&](Entry *entry) { pfnCallback(ZEMA_CLEAN_REASON_TERM, r.anchor, &entry->block); });
  // Released in place: the clean-up takes no memory of its own, so it cannot fail half way.
  r.ForEach([&](Entry *entry) {
    if (entry->threadEnded && IsEmpty(entry->block)) r.Remove(entry);
  });
  return 0;
}

ZEMA_EXPORT void ZEMASetThreadEndCallback(ZEMACleanCallback pfnCallback) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.threadEndCallback = pfnCallback;
}

ZEMA_EXPORT void ZEMAEnvTest_GetCounts(ZemaEnvCounts *pCounts) {
  if (pCounts == nullptr) return;
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  pCounts->iCreates = r.creates;
  pCounts->iTerms = r.terms;
  pCounts->iUses = r.uses;
  pCounts->iThreadBlocks = r.count;
}

ZEMA_EXPORT void ZEMAEnvTest_FailNextCreate(void) {
  Registry &r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.failNextCreate = true;
}
