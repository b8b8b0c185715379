// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The blocks behind the definition objects, and what the natives of ZEMA and of the definition objects
// share of them (defined in natives_service_definition.cpp).
#ifndef ZEMA_JNI_DEFINITIONS_H
#define ZEMA_JNI_DEFINITIONS_H

#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "blocks.h"
#include "claims.h"
#include "hand_out.h"
#include "lists.h"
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
void FreeServiceBlock(ServiceBlock *block, const DefinitionsGuard &held);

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

// A block of the parse that has no record yet: nothing but the block to free.
inline void FreeUnrecordedServiceBlock(ServiceBlock *block) { std::free(block); }

// A service block as a caller read it, to tell whether it is still the object's after Java code ran.
struct BlockSeen {
  const ServiceBlock *block;
  uint64_t serial;
  bool orNone;  // an object left without a block will do too (the caller makes it one anew)
};

// A service definition's two lists: first taken from Java, both of them, then read. The second
// list's own code could free an element of the first, so no structure is read before both are taken.
class ServiceLists {
 public:
  explicit ServiceLists(JNIEnv *env) : env_(env), operandElements_(env), fieldElements_(env) {}

  // Every call into Java that the lists need; without the definitions' lock, as they run the lists'
  // own code. False with the lists' exception pending, or ZEMAException raised.
  bool take(jobject sd, const char *who);

  // The elements' structures; false, with ZEMAException raised, when one has none or stands twice.
  bool read(const char *who);

  ListedNodes listed() const { return {operands, fields, operandList_, fieldList_}; }

  std::vector<MK_INIT_OP_DEF *> operands;
  std::vector<MK_FIELD_DEF *> fields;

 private:
  JNIEnv *env_;
  ListElements operandElements_;
  ListElements fieldElements_;
  bool operandList_ = false;
  bool fieldList_ = false;
};

// With the guard held, once `lists` are taken: reads the definition's block and the structures of
// its lists once no start reads any of them (waiting, the guard let go meanwhile), and asks the
// parse's record whether they may be linked. `expected`, when given, is the block as the caller read
// it before the lists' code ran, which must still be the object's (known by its serial too: a
// definition freed and parsed anew by that code can land at the same address). `service` gets the object's block
// (null when it has none). False, with ZEMAException raised and nothing changed, when they may not.
bool ReadForLink(JNIEnv *env, jobject sd, const char *who, uint64_t since, const BlockSeen *expected,
                 ServiceLists &lists, DefinitionsGuard &guard, ServiceBlock *&service);

// Links the definition's operand and field-definition chains again from the lists that ReadForLink
// accepted, unless a list is empty and its chain is still wholly the parse's, which no Java object
// owns. With the guard held.
void LinkServiceLists(ServiceBlock *block, const ServiceLists &lists, const DefinitionsGuard &held);

// A FrameworkDefinition's operand list: taken from Java, then read.
class FrameworkOperands {
 public:
  explicit FrameworkOperands(JNIEnv *env) : env_(env), elements_(env) {}

  // Every call into Java that the list needs; without the definitions' lock, as it runs the list's
  // own code. False with the list's exception pending, or ZEMAException raised.
  bool take(jobject fd, const char *who);

  // With the guard held, once the list is taken: the object's block (null when it has none) and the
  // operands' structures, once no start reads any of them (waiting, the guard let go meanwhile).
  // False, with ZEMAException raised, when an operand has no structure or stands twice, or when a
  // toJava is handing it out (the parse's record refuses it, hand_out.h).
  bool read(jobject fd, const char *who, DefinitionsGuard &guard, MK_FRMW_PARAMS_DEF *&block,
            std::vector<MK_INIT_OP_DEF *> &operands);

 private:
  JNIEnv *env_;
  ListElements elements_;
};

// Links a framework definition's operand chain from the operands that FrameworkOperands read; with
// the guard held.
void LinkFrameworkOperands(MK_FRMW_PARAMS_DEF *block, const std::vector<MK_INIT_OP_DEF *> &operands);

}  // namespace zema::jni

#endif
