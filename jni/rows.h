// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The blocks behind the row objects (Field, Row, RowSet), their kinds, and the claims of an array's
// elements, which the row natives and the row set as served share.
#ifndef ZEMA_JNI_ROWS_H
#define ZEMA_JNI_ROWS_H

#include <jni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "claims.h"
#include "jni_helpers.h"
#include "reporting.h"
#include "zema/structs.h"

namespace zema::jni {

// The block behind a Field object: the structure that the framework reads (its header says 56
// bytes), then what only the bindings keep.
struct FieldBlock {
  MK_FIELD_DATA_DEF data;
  int32_t iType;      // the data type that toC wrote the value as, and that toJava reads it back as
  int32_t iRefusal;   // 7242 (not valid text) or 7240 (too long for its buffer): the value was kept
                      // out of the service, and this is its code whatever the service did
  int32_t iCapacity;  // bytes allocated for the source buffer; the value's size is iSrcLen
  int32_t iMessage;   // the Java object's errorMessage may hold a text: this block gave it one, or the
                      // block is new (an earlier block's text may be there)
  BlockGuard guard;
};

struct RowBlock {
  MK_ROW_DEF data;
  BlockGuard guard;
};

struct RowSetBlock {
  MK_ROWSET_DEF data;
  BlockGuard guard;
};

extern const BlockKind kFieldKind;
extern const BlockKind kRowKind;
extern const BlockKind kRowSetKind;

// ---- Claims of a row object's own block and of its array's elements ----

// Why an element of an array could not be claimed, and where.
struct ElementFault {
  Claimed what = Claimed::kDone;
  size_t index = 0;
  uint64_t firstSlot = 0;
  explicit operator bool() const { return what != Claimed::kDone; }
};

// The local references of a long array's elements go a frame at a time: deleting each costs more
// than the rest of its claim. A short array's are deleted one by one, since a frame of its own
// would cost more than the deletions.
inline constexpr jsize kFrameElements = 256;
inline constexpr jsize kShortArray = 16;

// Claims the blocks of elements `from` to `to` of an array, in order, into `nodes`, through
// `claim(element, slot, block, firstSlot)`; each claim's slot is `slotBase` plus its index. An array
// holds only its own class (the virtual machine sees to that), so no element needs a class check.
// Stops at the first element that cannot be claimed. Throws std::bad_alloc.
template <typename Node, typename ClaimOne>
ElementFault ClaimRange(JNIEnv *env, jobjectArray array, jsize from, jsize to, bool deleteEach, uint64_t slotBase,
                        ClaimOne &&claim, std::vector<Node *> &nodes) {
  for (jsize i = from; i < to; ++i) {
    jobject element = env->GetObjectArrayElement(array, i);
    void *block = nullptr;
    uint64_t first = 0;
    Claimed got = Claimed::kNone;
    try {
      // So that a claimed block always gets its place.
      if (nodes.size() == nodes.capacity()) nodes.reserve(2 * nodes.capacity() + 8);
      got = claim(element, slotBase + static_cast<uint64_t>(i), block, first);
    } catch (...) {
      if (deleteEach && element != nullptr) env->DeleteLocalRef(element);
      throw;
    }
    if (deleteEach && element != nullptr) env->DeleteLocalRef(element);
    if (got != Claimed::kDone) return ElementFault{got, static_cast<size_t>(i), first - slotBase};
    nodes.push_back(static_cast<Node *>(block));
  }
  return ElementFault{};
}

// `inFrame`: the caller's local frame has room for the references of a short array's elements.
template <typename Node, typename ClaimOne>
ElementFault ClaimElements(JNIEnv *env, jobjectArray array, jsize size, uint64_t slotBase, ClaimOne &&claim,
                           std::vector<Node *> &nodes, bool inFrame = false) {
  if (size <= kShortArray) return ClaimRange(env, array, 0, size, !inFrame, slotBase, claim, nodes);
  for (jsize from = 0; from < size; from += kFrameElements) {
    if (env->PushLocalFrame(kFrameElements) != 0) throw std::bad_alloc();
    ElementFault fault;
    try {
      fault = ClaimRange(env, array, from, std::min(size, from + kFrameElements), false, slotBase, claim, nodes);
    } catch (...) {
      env->PopLocalFrame(nullptr);
      throw;
    }
    env->PopLocalFrame(nullptr);
    if (fault) return fault;
  }
  return ElementFault{};
}

// Raises the refusal of an element that could not be claimed, as "<who>: element <i> ...".
void ThrowElementFault(JNIEnv *env, const char *who, const ElementFault &fault);

// Raises the refusal of a row object (`what`) that another call holds.
void ThrowInUse(JNIEnv *env, const char *who, const char *what);

}  // namespace zema::jni

#endif
