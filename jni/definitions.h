// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The blocks behind the definition objects, and what the natives of ZEMA and of the definition objects
// share of them (defined in natives_service_definition.cpp).
#ifndef ZEMA_JNI_DEFINITIONS_H
#define ZEMA_JNI_DEFINITIONS_H

#include <jni.h>

#include <cstdint>
#include <mutex>

#include "blocks.h"
#include "hand_out.h"
#include "zema/structs.h"

namespace zema::jni {

// The block behind a ServiceDefinition object: the structure that the framework reads, then what
// only the bindings keep. Once a Java object owns a node it may free it, so no walk of the bindings
// follows a chain through nodes: toJava hands out the parsed nodes from the parse's record, and the
// framework gets a chain linked from the Java lists whenever Java objects own any of its nodes. Who
// owns a parsed node, and when the lists may be linked, is the record's (hand_out.h).
struct ServiceBlock {
  MK_SVC_DEF def;
  ParseRecord *parse;  // the nodes that parsing made; null for a definition that toC made
  bool operandsOwned;  // the operand chain holds nodes that Java objects own
  bool fieldsOwned;    // the field-definition chain likewise
  uint64_t serial;     // unique to this block: tells it from a later one at the same address
};

// The serial of a new service block.
uint64_t NextServiceSerial();

// Releases a service block and the parsed nodes that no Java object took over.
void FreeServiceBlock(ServiceBlock *block);

// Records the chains that parsing has just made in a new block (walking them is safe only now).
// False, with nothing recorded, when there is no memory for the record.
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
// twice, when the lists' own code freed or replaced the block, or when the parse's record refuses
// the lists (hand_out.h). Waits while a start reads what it would relink (starts.h). `guard` (over
// DefinitionsLock) is taken once the lists' own code has run, and held on return.
bool RelinkServiceLists(JNIEnv *env, jobject sd, ServiceBlock *block, const char *who,
                        std::unique_lock<std::mutex> &guard);

}  // namespace zema::jni

#endif
