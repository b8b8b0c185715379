// The kinds of the blocks behind the row objects, and the refusals of their claims (rows.h).
#include "rows.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "claims.h"
#include "lists.h"
#include "reporting.h"

namespace zema::jni {

namespace {

template <typename Block>
BlockGuard &GuardOf(void *block) {
  return static_cast<Block *>(block)->guard;
}

// A field block owns its source and destination buffers (the destination may hold a text left for
// Field.toJava), so both are freed before the block itself.
void DestroyField(void *p) {
  auto *block = static_cast<FieldBlock *>(p);
  std::free(block->data.pSrcBuf);
  std::free(block->data.pDstBuf);
  std::free(block);
}

// Row and row set blocks own no buffers; freeing the block frees all of it.
void DestroyPlain(void *p) { std::free(p); }

}  // namespace

// Each kind pairs the way to a block's guard with the way to free that block.
const BlockKind kFieldKind{GuardOf<FieldBlock>, DestroyField};
const BlockKind kRowKind{GuardOf<RowBlock>, DestroyPlain};
const BlockKind kRowSetKind{GuardOf<RowSetBlock>, DestroyPlain};

void ThrowElementFault(JNIEnv *env, const char *who, const ElementFault &fault) {
  char text[384];
  switch (fault.what) {
    case Claimed::kNone:
      std::snprintf(text, sizeof text, "%s: element %zu has no native structure (its toC has not run, or it was freed)",
                    who, fault.index);
      break;
    // The same object at two indexes: its first index is the slot from its first claim, and
    // ThrowSameObject raises on its own.
    case Claimed::kRepeat:
      ThrowSameObject(env, who, ElementPlace{"element", fault.index, nullptr},
                      ElementPlace{"element", fault.firstSlot, nullptr});
      return;
    // Any other refusal is reported as the element being held by another call.
    default:
      std::snprintf(text, sizeof text, "%s: element %zu is in use by another call on another thread", who, fault.index);
      break;
  }
  throwZEMAException(env, text, -1);
}

void ThrowInUse(JNIEnv *env, const char *who, const char *what) {
  char text[192];
  std::snprintf(text, sizeof text, "%s: the %s is in use by another call on another thread", who, what);
  throwZEMAException(env, text, -1);
}

}  // namespace zema::jni
