// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The holders of the names and values of the definition objects' nodes, and the release of those
// nodes.
#ifndef ZEMA_JNI_HOLDERS_H
#define ZEMA_JNI_HOLDERS_H

#include <cstdlib>
#include <memory>

#include "java_text.h"
#include "jni_helpers.h"
#include "zema/structs.h"
#include "zema/types.h"

namespace zema::jni {

void FreeWideHolder(void *holder);
void FreeMultibyteHolder(void *holder);

// A holder by its form: 'M' multibyte, else wide. Each is freed through its own member: a wide
// holder is its text pointer alone (NewWideHolder writes it at 0), a multibyte one keeps it after
// its DBMS type and code page.
void FreeHolder(void *holder, bool multibyte);

struct Unnarrated {
  void operator()(const void *) const {}
};

// A wide holder made aside, released unless it is taken (release()).
struct WideHolderRelease {
  void operator()(void *holder) const { FreeWideHolder(holder); }
};
template <typename Holder>
using WideHolderPtr = std::unique_ptr<Holder, WideHolderRelease>;

// A new wide holder (one text pointer) over a new text of the Java string; null when either cannot
// be allocated. `narrate` sees the holder before its text is allocated, so that the debug lines tell
// the two allocations in the order they happen.
template <typename Holder, typename Narrate = Unnarrated>
WideHolderPtr<Holder> NewWideHolder(const JavaChars &chars, Narrate narrate = {}) {
  WideHolderPtr<Holder> holder(static_cast<Holder *>(std::calloc(1, sizeof(Holder))));
  if (!holder) return nullptr;
  narrate(holder.get());
  ZEMA_WCHAR *text = NewWideText(chars);
  if (text == nullptr) return nullptr;
  *reinterpret_cast<ZEMA_WCHAR **>(holder.get()) = text;
  return holder;
}

void FreeOperandValue(MK_INIT_OP_DEF *op);

// Releases an operand with its name and value holders, and a column definition with its name.
void FreeNode(MK_INIT_OP_DEF *op);
void FreeNode(MK_FIELD_DEF *fd);

// A node made aside for an object that has none yet, released with what hangs on it unless it is
// taken (release()).
struct NodeRelease {
  template <typename Node>
  void operator()(Node *node) const {
    FreeNode(node);
  }
};
template <typename Node>
using NodePtr = std::unique_ptr<Node, NodeRelease>;

// The text of an operand's name, and of a column name, by the holder's form.
const void *OperandNameText(const MK_INIT_OP_DEF *op);
const void *ColumnNameText(const MK_FIELD_DEF *fd);

}  // namespace zema::jni

#endif
