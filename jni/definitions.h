// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The blocks behind the definition objects, and what the natives of ZEMA and of the definition objects
// share of them (defined in natives_definitions.cpp).
#ifndef ZEMA_JNI_DEFINITIONS_H
#define ZEMA_JNI_DEFINITIONS_H

#include <jni.h>

#include <cstdint>
#include <mutex>

#include "blocks.h"
#include "zema/structs.h"

namespace zema::jni {

// The nodes of a list that parsing made, in chain order, and how many of them toJava has handed to
// Java objects so far (the first `handed`).
template <typename Node>
struct ParsedNodes {
  Node **nodes;
  int32_t count;
  int32_t handed;
};

// The block behind a ServiceDefinition object: the structure that the framework reads, then what
// only the bindings keep. Once a Java object owns a node it may free it, so no walk of the bindings
// follows a chain through nodes: toJava hands out the parsed nodes from their list here, and the
// framework gets a chain linked from the Java lists whenever Java objects own any of its nodes.
// Who owns a parsed node, the block or a Java object, is written once, at toJava's HandOut
// (natives_definitions.cpp).
// A list that toJava is filling, or that a toJava which raised left with part of its parsed nodes,
// is never linked as the whole: toJava holds the block for its whole call (`handingOut`), and the
// calls that link the lists refuse while it does, when one ran while they read the lists, and while
// a list's hand-out is incomplete (the same toJava called again completes it).
struct ServiceBlock {
  MK_SVC_DEF def;
  ParsedNodes<MK_INIT_OP_DEF> operands;
  ParsedNodes<MK_FIELD_DEF> fields;
  bool operandsOwned;   // the operand chain holds nodes that Java objects own
  bool fieldsOwned;     // the field-definition chain likewise
  bool handingOut;      // a toJava holds the block
  uint64_t handOutEnd;  // when the last toJava on it ended, by a count of the ends of all of them
  uint64_t serial;      // unique to this block: tells it from a later one at the same address
};

// The serial of a new service block.
uint64_t NextServiceSerial();

// Releases a service block, the parsed nodes that no Java object took over, and its lists of them.
void FreeServiceBlock(ServiceBlock *block);

// Records the chains that parsing has just made in a new block (walking them is safe only now).
// False, with nothing recorded, when there is no memory for the lists.
bool RecordParsedNodes(ServiceBlock *block);

// Whether `block`, with its serial, is still the ServiceDefinition's block: Java code that ran since
// it was read may have freed or replaced it. Reads nothing from a block that is gone.
bool SameServiceBlock(JNIEnv *env, jobject sd, const ServiceBlock *block, uint64_t serial);

// A new service block, with its serial; null when it cannot be allocated.
inline ServiceBlock *NewServiceBlock() {
  auto *p = NewBlock<ServiceBlock>("SVCA", MK_SVC_DEF_LEN);
  if (p != nullptr) p->serial = NextServiceSerial();
  return p;
}

// Links a service definition's operand and field-definition lists again from the Java lists that
// own their nodes, unless a list is empty and its chain is still wholly the parse's, which no Java
// object owns. `block` is the definition's block as the caller read it. False, with ZEMAException
// raised and nothing changed, when an element has no structure, is of another class or stands
// twice, when the lists' own code freed or replaced the block, or while a toJava's hand-out into
// the lists is under way or incomplete (ServiceBlock). `guard` (over DefinitionsLock) is taken once
// the lists' own code has run, and held on return.
bool RelinkServiceLists(JNIEnv *env, jobject sd, ServiceBlock *block, const char *who,
                        std::unique_lock<std::mutex> &guard);

}  // namespace zema::jni

#endif
