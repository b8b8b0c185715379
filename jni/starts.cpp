// The registry of the structures that the framework's starts read (starts.h).
#include "starts.h"

#include <algorithm>
#include <condition_variable>

namespace zema::jni {

namespace {

// The starts that run now; each registration lives on its start's stack.
UnderDefinitionsLock<StartReads *> gRunning;

// One condition variable shared by every start: any start's end wakes every waiter.
std::condition_variable &StartEnded() {
  static std::condition_variable ended;
  return ended;
}

}  // namespace

StartReads::Running::Running(StartReads &reads, DefinitionsGuard &guard) : reads_(reads), guard_(guard) {
  reads_.Begin(guard_);
}

StartReads::Running::~Running() {
  // A path out that let the guard go takes it back here, so End always edits the list under the
  // lock.
  if (!guard_.owns_lock()) guard_.lock();
  reads_.End(guard_);
}

void StartReads::Sort() { std::sort(nodes_.begin(), nodes_.end()); }

bool StartReads::Holds(const void *p) const {
  // The binary search relies on nodes_ having been sorted once, in the constructor.
  return p == block_ || std::binary_search(nodes_.begin(), nodes_.end(), p);
}

void StartReads::Begin(const DefinitionsGuard &held) {
  StartReads *&running = gRunning(held);
  next_ = running;
  running = this;
}

void StartReads::End(const DefinitionsGuard &held) {
  // Starts may end in any order, so the walk unlinks this wherever it stands: in C→B→A, B's end
  // sets C's next_ to A.
  for (StartReads **at = &gRunning(held); *at != nullptr; at = &(*at)->next_) {
    if (*at == this) {
      *at = next_;
      break;
    }
  }
  // Each woken waiter asks Reads() again, since the start that ended may not be the one it waited
  // on.
  StartEnded().notify_all();
}

bool StartReads::Reads(const void *p, const DefinitionsGuard &held) {
  for (const StartReads *s = gRunning(held); s != nullptr; s = s->next_) {
    if (s->Holds(p)) return true;
  }
  return false;
}

// It may also wake spuriously, so callers loop on Reads() as StructNotRead does.
void StartReads::AwaitEnd(DefinitionsGuard &guard) { StartEnded().wait(guard); }

}  // namespace zema::jni
