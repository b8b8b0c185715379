// The registry of the structures that the framework's starts read (starts.h).
#include "starts.h"

#include <condition_variable>

namespace zema::jni {

namespace {

// The starts that run now, on their threads' stacks; under the definitions' lock.
StartReads *gRunning = nullptr;

std::condition_variable &StartEnded() {
  static std::condition_variable ended;
  return ended;
}

// Whether a chain that a start reads holds `p`, walked by its count as the framework walks it. Its
// nodes stay while the start runs: whatever would free or relink one waits.
template <typename Node>
bool InChain(const Node *node, int32_t count, const void *p) {
  for (int32_t i = 0; i < count && node != nullptr; ++i, node = node->pNext) {
    if (node == p) return true;
  }
  return false;
}

}  // namespace

StartReads::StartReads(DefinitionsGuard &guard, const void *block, const MK_INIT_OP_DEF *operands,
                       int32_t operandCount, const MK_FIELD_DEF *fields, int32_t fieldCount)
    : guard_(guard),
      block_(block),
      operands_(operands),
      operandCount_(operandCount),
      fields_(fields),
      fieldCount_(fieldCount),
      next_(gRunning) {
  gRunning = this;
}

StartReads::~StartReads() {
  if (!guard_.owns_lock()) guard_.lock();
  for (StartReads **at = &gRunning; *at != nullptr; at = &(*at)->next_) {
    if (*at == this) {
      *at = next_;
      break;
    }
  }
  StartEnded().notify_all();
}

bool StartReads::Reads(const void *p) {
  for (const StartReads *s = gRunning; s != nullptr; s = s->next_) {
    if (p == s->block_ || InChain(s->operands_, s->operandCount_, p) || InChain(s->fields_, s->fieldCount_, p)) {
      return true;
    }
  }
  return false;
}

void StartReads::AwaitEnd(DefinitionsGuard &guard) { StartEnded().wait(guard); }

}  // namespace zema::jni
