// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The framework's starts, run without the definitions' lock. A start of the framework or of a
// provider reads its definition's structures until it returns, and may take as long as it likes (a
// provider written by a user is loaded by name, and may connect somewhere): no lock is held across
// it, so that every other definition native runs meanwhile.
//
// What a start reads is what it has just linked: initializeFramework0 and initializeProvider0 link
// the definition's lists again from the objects that own their nodes, and register the block and
// exactly those nodes, copied into the registration. Nothing later finds them by following next
// pointers, which a caller's free may have left pointing at a freed node.
//
// What waits for a start to end, and only that (each asks Reads() under the lock, then AwaitEnd()):
//   - the free of a FrameworkDefinition, ServiceDefinition, InitializationOperand or FieldDefinition
//     whose structure a start reads;
//   - the toC of an InitializationOperand or FieldDefinition whose node a start reads (it rewrites it);
//   - the toC of a ServiceDefinition or FrameworkDefinition whose block, or a node of whose lists, a
//     start reads (it relinks them);
//   - ServiceDefinition.toJava of a definition that a start reads (it hands its nodes out);
//   - the link of initializeProvider0 and of initializeFramework0 on such a definition.
#ifndef ZEMA_JNI_STARTS_H
#define ZEMA_JNI_STARTS_H

#include <jni.h>

#include <vector>

#include "claims.h"
#include "jni_helpers.h"

namespace zema::jni {

// The structures that one start reads: made before the start, registered while it runs.
class StartReads {
 public:
  // The block and the nodes that the start will read, copied. Throws std::bad_alloc.
  template <typename... Lists>
  explicit StartReads(const void *block, const Lists &...lists) : block_(block) {
    nodes_.reserve((lists.size() + ... + 0));
    (nodes_.insert(nodes_.end(), lists.begin(), lists.end()), ...);
    Sort();
  }
  StartReads(const StartReads &) = delete;
  StartReads &operator=(const StartReads &) = delete;

  // The start's registration, from the making of this to the end of its scope: every path out of the
  // scope ends it, the guard held then (taken back first on a path that left it let go), so that no
  // registration is left behind, in any build. Made with the guard held.
  class Running {
   public:
    Running(StartReads &reads, DefinitionsGuard &guard);
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

   private:
    StartReads &reads_;
    DefinitionsGuard &guard_;
  };

  // Whether a start that runs now reads `p`. With the guard held.
  static bool Reads(const void *p, const DefinitionsGuard &held);

  // Waits, the guard let go meanwhile and held again on return, until a start has ended. What the
  // caller read under the guard before may be gone after: it reads it again.
  static void AwaitEnd(DefinitionsGuard &guard);

 private:
  void Begin(const DefinitionsGuard &held);
  void End(const DefinitionsGuard &held);
  void Sort();
  bool Holds(const void *p) const;

  const void *block_;
  std::vector<const void *> nodes_;  // sorted
  StartReads *next_ = nullptr;
};

// The structure of `obj` (its `pointer` field `fid`) once no start reads it; with the guard held.
template <typename T>
T *StructNotRead(JNIEnv *env, jobject obj, jfieldID fid, DefinitionsGuard &guard) {
  for (;;) {
    T *p = StructOf<T>(env, obj, fid);
    if (p == nullptr || !StartReads::Reads(p, guard)) return p;
    StartReads::AwaitEnd(guard);
  }
}

// Whether a start reads `block` (when not null) or any of `nodes`; with the guard held.
template <typename... Lists>
bool AnyRead(const DefinitionsGuard &held, const void *block, const Lists &...lists) {
  if (block != nullptr && StartReads::Reads(block, held)) return true;
  auto listRead = [&](const auto &nodes) {
    for (const void *node : nodes) {
      if (StartReads::Reads(node, held)) return true;
    }
    return false;
  };
  return (listRead(lists) || ...);
}

}  // namespace zema::jni

#endif
