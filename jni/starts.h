// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The framework's starts, run without the definitions' lock. A start of the framework or of a
// provider reads its definition's structures until it returns, and may take as long as it likes (a
// provider written by a user is loaded by name, and may connect somewhere): no lock is held across
// it, so that every other definition native runs meanwhile. What the start reads, the definition's
// block and the nodes linked into it, is registered while it runs, and a native that would change,
// relink or free one of them waits for the start to end. Nothing else waits.
#ifndef ZEMA_JNI_STARTS_H
#define ZEMA_JNI_STARTS_H

#include <jni.h>

#include <cstdint>
#include <vector>

#include "claims.h"
#include "jni_helpers.h"
#include "zema/structs.h"

namespace zema::jni {

// The structures that one start reads, registered from its construction to its end. Made with the
// definitions' guard held; the caller lets the guard go while the framework runs, and the end takes
// it again (it is held after).
class StartReads {
 public:
  StartReads(DefinitionsGuard &guard, const void *block, const MK_INIT_OP_DEF *operands, int32_t operandCount,
             const MK_FIELD_DEF *fields = nullptr, int32_t fieldCount = 0);
  ~StartReads();
  StartReads(const StartReads &) = delete;
  StartReads &operator=(const StartReads &) = delete;

  // Whether a start that runs now reads `p`. With the guard held.
  static bool Reads(const void *p);

  // Waits, the guard let go meanwhile, until a start has ended. What the caller read under the guard
  // before may be gone after: it reads it again.
  static void AwaitEnd(DefinitionsGuard &guard);

 private:
  DefinitionsGuard &guard_;
  const void *block_;
  const MK_INIT_OP_DEF *operands_;
  int32_t operandCount_;
  const MK_FIELD_DEF *fields_;
  int32_t fieldCount_;
  StartReads *next_;
};

// The structure of `obj` (its `pointer` field `fid`) once no start reads it; with the guard held.
template <typename T>
T *StructNotRead(JNIEnv *env, jobject obj, jfieldID fid, DefinitionsGuard &guard) {
  for (;;) {
    T *p = StructOf<T>(env, obj, fid);
    if (p == nullptr || !StartReads::Reads(p)) return p;
    StartReads::AwaitEnd(guard);
  }
}

// Whether a start reads any of `nodes`; with the guard held.
template <typename Node>
bool AnyRead(const std::vector<Node *> &nodes) {
  for (const Node *node : nodes) {
    if (StartReads::Reads(node)) return true;
  }
  return false;
}

}  // namespace zema::jni

#endif
