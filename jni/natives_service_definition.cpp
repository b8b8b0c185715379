// The natives of ServiceDefinition, mirroring MK_SVC_DEF, and the service block's functions that the
// natives of ZEMA use too (definitions.h). Which nodes toJava hands out, and when the lists may be
// linked, is the parse's record's (hand_out.h).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "cache.h"
#include "claims.h"
#include "definitions.h"
#include "hand_out.h"
#include "holders.h"
#include "jni_helpers.h"
#include "lists.h"
#include "reporting.h"
#include "starts.h"
#include "zema/export.h"
#include "zema/msgids.h"

using namespace zema::jni;

namespace zema::jni {

namespace {

void Refuse(JNIEnv *env, const char *who, const char *why) {
  char text[384];
  std::snprintf(text, sizeof text, "%s: %s", who, why);
  throwZEMAException(env, text, -1);
}

}  // namespace

bool ServiceLists::take(jobject sd, const char *who) {
  LocalRef<> operandList(env_, env_->GetObjectField(sd, jServiceDefinitionInitializationOperandsFID));
  LocalRef<> fieldList(env_, env_->GetObjectField(sd, jServiceDefinitionFieldDefinitionsFID));
  operandList_ = static_cast<bool>(operandList);
  fieldList_ = static_cast<bool>(fieldList);
  return operandElements_.take(who, operandList.get(), jInitializationOperandClass, INT16_MAX) &&
         fieldElements_.take(who, fieldList.get(), jFieldDefinitionClass, INT16_MAX);
}

bool ServiceLists::read(const char *who) {
  // An element without a structure names a remedy that ends: taken out, the lists are linked or
  // refused with a remedy of their own.
  return CollectNodes(env_, who, operandElements_.array(), true, jInitializationOperandClass,
                      jInitializationOperandPointerFID, INT16_MAX, operands,
                      "take it out of initializationOperands (or run its toC), then follow the next refusal") &&
         CollectNodes(env_, who, fieldElements_.array(), true, jFieldDefinitionClass, jFieldDefinitionPointerFID,
                      INT16_MAX, fields,
                      "take it out of fieldDefinitions (or run its toC), then follow the next refusal");
}

bool ReadForLink(JNIEnv *env, jobject sd, const char *who, uint64_t since, const BlockSeen *expected,
                 ServiceLists &lists, DefinitionsGuard &guard, ServiceBlock *&service) {
  for (;;) {
    service = StructOf<ServiceBlock>(env, sd, jServiceDefinitionPointerFID);
    // Known by its serial too: a block made by the lists' code can land at the freed one's address.
    if (expected != nullptr && !SameServiceBlock(env, sd, expected->block, expected->serial) &&
        !(expected->orNone && service == nullptr)) {
      Refuse(env, who, "the ServiceDefinition was freed or replaced while its lists were read");
      return false;
    }
    if (!lists.read(who)) return false;
    if (!AnyRead(guard, service, lists.operands, lists.fields)) break;
    StartReads::AwaitEnd(guard);
  }
  const char *why = nullptr;
  try {
    why = ParseRecord::Refusal(service != nullptr ? service->parse : nullptr, lists.listed(), since, guard);
  } catch (const std::bad_alloc &) {
    ThrowMallocFailed(env, who);
    return false;
  }
  if (why == nullptr) return true;
  Refuse(env, who, why);
  return false;
}

namespace {

// Links one chain of the definition from its Java list's nodes, unless the list is empty and the
// chain is still wholly the parse's: then the parse's nodes and count stand, for a definition
// converted without reading it back, linked from the parse's record. An empty list whose chain Java
// objects own leaves no chain.
template <typename Node>
void LinkList(const std::vector<Node *> &nodes, ParseRecord *parse, bool &owned, int16_t &count, Node *&head,
              const DefinitionsGuard &held) {
  if (nodes.empty() && !owned) {
    if (parse != nullptr) parse->LinkParsed(head, held);
    return;
  }
  owned = true;
  count = static_cast<int16_t>(nodes.size());
  if (nodes.empty()) head = nullptr;
  LinkNodes(nodes, head);
}

}  // namespace

void LinkServiceLists(ServiceBlock *block, const ServiceLists &lists, const DefinitionsGuard &held) {
  LinkList(lists.operands, block->parse, block->operandsOwned, block->def.sOprCount, block->def.pOprList, held);
  LinkList(lists.fields, block->parse, block->fieldsOwned, block->def.sFieldCount, block->def.pFieldList, held);
}

uint64_t NextServiceSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void FreeServiceBlock(ServiceBlock *block, const DefinitionsGuard &held) {
  if (block == nullptr) return;
  ParseRecord::Release(block->parse, held);
  std::free(block);
}

bool RecordParsedNodes(ServiceBlock *block) {
  block->parse = ParseRecord::Make(block->def);
  return block->parse != nullptr;
}

bool SameServiceBlock(JNIEnv *env, jobject sd, const ServiceBlock *block, uint64_t serial) {
  const auto *now = StructOf<ServiceBlock>(env, sd, jServiceDefinitionPointerFID);
  return now != nullptr && now == block && now->serial == serial;
}

}  // namespace zema::jni

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_toC(JNIEnv *env, jobject self) {
  constexpr const char *kWho = "ServiceDefinition_toC";
  Frame trc(kServiceDefinitionToC);
  if (!Open(env, trc, kWho, jServiceDefinitionPointerFID, __LINE__)) return;
  debugf("ServiceDefinition_toC: Populating 'MK_SVC_DEF' from 'ServiceDefinition'...\n");
  debugf("ServiceDefinition_toC: The pointer is 0x%16.16lX\n",
         Addr(StructOf<ServiceBlock>(env, self, jServiceDefinitionPointerFID)));
  const uint64_t since = ParseRecord::Ends();
  // The definition as the lists' code finds it: that code may free it, which leaves the object to
  // get a new block, or replace it (a parse or a toC into the object), which is refused.
  DefinitionsGuard guard(DefinitionsLock());
  const ServiceBlock *was = StructOf<ServiceBlock>(env, self, jServiceDefinitionPointerFID);
  const BlockSeen seen{was, was != nullptr ? was->serial : 0, true};
  guard.unlock();  // let go: the lists' code is the caller's Java code
  ServiceLists lists(env);
  const bool taken = lists.take(self, kWho);
  guard.lock();  // taken back: the lists' structures are read and linked under it
  if (!taken) {
    trc.end(-1, __LINE__);
    return;
  }
  // Read only now: the lists' code may have freed the definition (which then gets a new block).
  ServiceBlock *service = nullptr;
  if (!ReadForLink(env, self, kWho, since, was != nullptr ? &seen : nullptr, lists, guard, service)) {
    trc.end(-1, __LINE__);
    return;
  }
  const std::vector<MK_INIT_OP_DEF *> &operands = lists.operands;
  const std::vector<MK_FIELD_DEF *> &fields = lists.fields;
  if (service == nullptr) {
    debugf("ServiceDefinition_toC: Allocating 'ServiceDefinition'...\n");
    debugf("ServiceDefinition_toC: Allocating 'MK_SVC_DEF'...\n");
    service = NewServiceBlock();
    if (service == nullptr) {
      ThrowMallocFailed(env, kWho, ZEMA_MSG_JNI_NO_SVC_DEF);
      trc.end(ZEMA_MSG_JNI_NO_SVC_DEF, __LINE__);
      return;
    }
    SetPointer(env, self, jServiceDefinitionPointerFID, service);
    debugf("ServiceDefinition_toC: Allocation of 'ServiceDefinition' done. Pointer is 0x%16.16lX\n", Addr(service));
  }
  MK_SVC_DEF *block = &service->def;
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", block).i32("jInitializationO", static_cast<int32_t>(operands.size())); });
  block->bCopyToDest = env->GetBooleanField(self, jServiceDefinitionCopyToDestinationFID) ? 1 : 0;
  debugf("ServiceDefinition_toC: Copy to destination is %s\n", block->bCopyToDest ? "true" : "false");
  debugf("ServiceDefinition_toC: Initialization operands size is %d.\n", static_cast<int>(operands.size()));
  if (!operands.empty()) debugf("ServiceDefinition_toC: Linking initialization operands...\n");
  debugf("ServiceDefinition_toC: Field definitions size is %d.\n", static_cast<int>(fields.size()));
  if (!fields.empty()) debugf("ServiceDefinition_toC: Linking field definitions...\n");
  LinkServiceLists(service, lists, guard);
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
    r.addr("jPointer", block)
        .i32("jInitializationO", static_cast<int32_t>(operands.size()))
        .i32("jFieldDefinition", static_cast<int32_t>(fields.size()));
  });
  debugf("ServiceDefinition_toC:Done.\n");
  trc.end(0, __LINE__);
}

namespace {

// What toJava hands out of one of the definition's lists: the class of the objects that take its
// nodes, and the texts of the hand-out.
struct HandOutKind {
  const jclass &cls;
  const jmethodID &ctor;
  const jfieldID &pointer;      // the objects' pointer field
  const char *adding;           // the debug line of each node
  const char *ctorFailed;       // the exception's text when no object can be made
  const char *addFailed;        // and when the list did not add it
  const char *ctorFailedLine;   // their debug lines
  const char *addFailedLine;
};

const HandOutKind kOperandHandOut{
    .cls = jInitializationOperandClass,
    .ctor = jInitializationOperandConstructorMID,
    .pointer = jInitializationOperandPointerFID,
    .adding = "ServiceDefinition_toJava: Adding InitializationOperand to list\n",
    .ctorFailed = "InitializationOperand constructor failed",
    .addFailed = "ServiceDefinition - add to InitializationOperand list failed",
    .ctorFailedLine = "ServiceDefinition_toJava: InitializationOperand constructor failed\n",
    .addFailedLine = "ServiceDefinition_toJava: Adding InitializationOperand to list failed\n",
};

const HandOutKind kFieldHandOut{
    .cls = jFieldDefinitionClass,
    .ctor = jFieldDefinitionConstructorMID,
    .pointer = jFieldDefinitionPointerFID,
    .adding = "ServiceDefinition_toJava: Adding FieldDefinition to list\n",
    .ctorFailed = "FieldDefinition constructor failed",
    .addFailed = "ServiceDefinition - add to FieldDefinition list failed",
    .ctorFailedLine = "ServiceDefinition_toJava: FieldDefinition constructor failed\n",
    .addFailedLine = "ServiceDefinition_toJava: Adding FieldDefinition to list failed\n",
};

// Hands the next parsed node of `Node`'s list to a new object appended to the Java list `list`;
// `owned` is the flag of the chain that holds it, and `seen` the definition as toJava took it. A
// failure raises ZEMAException(-1), or leaves the exception that the list's add raised pending.
// It is called with `guard` held, lets it go while the constructor and the add run Java code, and
// returns with it held.
template <typename Node>
bool HandOutNext(JNIEnv *env, jobject sd, jobject list, const HandOutKind &kind, HandOut &handOut, bool &owned,
                 const BlockSeen &seen, DefinitionsGuard &guard) {
  std::optional<HandedNode<Node>> handed = handOut.Next<Node>(owned);
  if (!handed) {
    ThrowMallocFailed(env, "ServiceDefinition_toJava");
    return false;
  }
  Node *node = handed->get();
  // Whether the definition is still the one held: Java code that ran since may have freed it.
  auto same = [&] { return SameServiceBlock(env, sd, seen.block, seen.serial); };
  debugf("%s", kind.adding);
  guard.unlock();  // let go: the constructor is Java code
  LocalRef<> obj(env, env->NewObject(kind.cls, kind.ctor));
  guard.lock();  // taken back: the node and the record are read again under it
  if (!obj) {
    // The virtual machine's error gives way to the exception below.
    if (env->ExceptionCheck()) env->ExceptionClear();
    handed->Undo(same(), guard);
    debugf("%s", kind.ctorFailedLine);
    throwZEMAException(env, kind.ctorFailed, -1);
    return false;
  }
  SetPointer(env, obj.get(), kind.pointer, node);
  guard.unlock();  // let go: the list's add is the caller's code, which may run anything
  bool added = false;
  const bool called = ListAdd(env, list, obj.get(), added);
  guard.lock();  // taken back: the add may have freed the node, the object or the definition
  if (called && added) return true;
  // The list's own exception goes to the caller as it is. It is set aside while the object is
  // undone, since no JNI call but a few may run while it is pending.
  LocalRef<jthrowable> thrown(env, called ? nullptr : env->ExceptionOccurred());
  if (thrown) env->ExceptionClear();
  // The object may still be reachable from Java: it gives the node up. When the list's code freed
  // the object's structure, the node is gone already, and a structure that the object holds now is
  // its own, even at the node's address.
  if (handed->StillParsed() && StructOf<Node>(env, obj.get(), kind.pointer) == node) {
    SetPointer(env, obj.get(), kind.pointer, nullptr);
    handed->Undo(same(), guard);
  }
  debugf("%s", kind.addFailedLine);
  if (thrown) {
    env->Throw(thrown.get());
  } else {
    throwZEMAException(env, kind.addFailed, -1);
  }
  return false;
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava(JNIEnv *env, jobject self) {
  Frame trc(kServiceDefinitionToJava);
  if (!Open(env, trc, "ServiceDefinition_toJava", jServiceDefinitionPointerFID, __LINE__)) return;
  debugf("ServiceDefinition_toJava: Populating 'ServiceDefinition' from 'MK_SVC_DEF'...\n");
  DefinitionsGuard guard(DefinitionsLock());
  auto *service = StructNotRead<ServiceBlock>(env, self, jServiceDefinitionPointerFID, guard);
  debugf("ServiceDefinition_toJava: The pointer is 0x%16.16lX\n", Addr(service));
  if (service == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  const BlockSeen seen{service, service->serial, false};
  auto fail = [&](uint32_t line, const char *what) {
    trc.error(-1, line, [&](Record &r) { r.text("InfoMsg", what); });
    trc.end(-1, line);
  };
  // Held to the call's end, every return made with the guard held (hand_out.h).
  HandOut handOut(service->parse, guard);
  if (handOut.Busy()) {
    throwZEMAException(env,
                       "ServiceDefinition_toJava: the ServiceDefinition is in use by another call (a toJava on "
                       "another thread, or one whose lists' code made this call)",
                       -1);
    return fail(__LINE__, "ServiceDefinition");
  }
  // Every call into a list's code may free the definition; it is read again after each.
  auto gone = [&](uint32_t line) {
    if (SameServiceBlock(env, self, seen.block, seen.serial)) return false;
    throwZEMAException(env,
                       "ServiceDefinition_toJava: the ServiceDefinition was freed or replaced by the code of its "
                       "lists while they were filled",
                       -1);
    fail(line, "ServiceDefinition");
    return true;
  };
  LocalRef<> operandList(env, env->GetObjectField(self, jServiceDefinitionInitializationOperandsFID));
  LocalRef<> fieldList(env, env->GetObjectField(self, jServiceDefinitionFieldDefinitionsFID));
  jint operandSize = 0;
  jint fieldSize = 0;
  guard.unlock();  // let go: the lists' size is the caller's code
  const bool sized = ListSize(env, operandList.get(), operandSize) && ListSize(env, fieldList.get(), fieldSize);
  guard.lock();  // taken back: the definition is read again under it
  if (!sized) {
    trc.end(-1, __LINE__);
    return;
  }
  if (gone(__LINE__)) return;
  const MK_SVC_DEF *block = &service->def;
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
    r.addr("jPointer", block).i32("jInitializationO", operandSize).i32("jFieldDefinition", fieldSize);
  });
  debugf("ServiceDefinition_toJava: Initialization operands size is %d.\n", static_cast<int>(operandSize));
  // Every operand that the parse made gets one object, uncounted ones included, and never a second
  // (two objects would free it twice). The nodes are taken from the parse's record, not by following
  // the chain: a node that a Java object owns may have been freed.
  while (operandList && handOut.Left<MK_INIT_OP_DEF>()) {
    if (!HandOutNext<MK_INIT_OP_DEF>(env, self, operandList.get(), kOperandHandOut, handOut, service->operandsOwned,
                                     seen, guard)) {
      return fail(__LINE__, "InitializationOperand");
    }
    if (gone(__LINE__)) return;
  }
  debugf("ServiceDefinition_toJava: Field definitions size is %d.\n", static_cast<int>(fieldSize));
  // Into a list that holds what toJava put there and nothing else (hand_out.h): a call after one that
  // raised part way goes on with the rest.
  const bool fillsColumns = fieldList && handOut.FillsColumns(fieldSize);
  while (fillsColumns && handOut.Left<MK_FIELD_DEF>()) {
    if (!HandOutNext<MK_FIELD_DEF>(env, self, fieldList.get(), kFieldHandOut, handOut, service->fieldsOwned, seen,
                                   guard)) {
      return fail(__LINE__, "FieldDefinition");
    }
    if (gone(__LINE__)) return;
  }
  handOut.Complete();
  // Set once every node is handed out: a call that raised leaves the field as it was.
  env->SetBooleanField(self, jServiceDefinitionCopyToDestinationFID, block->bCopyToDest ? JNI_TRUE : JNI_FALSE);
  debugf("ServiceDefinition_toJava: Copy to destination is %s\n", block->bCopyToDest ? "true" : "false");
  debugf("ServiceDefinition_toJava:Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_free(JNIEnv *env, jobject self) {
  if (jServiceDefinitionPointerFID == nullptr) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("ServiceDefinition_free: Freeing 'ServiceDefinition'...\n");
  auto *block = StructNotRead<ServiceBlock>(env, self, jServiceDefinitionPointerFID, guard);
  debugf("ServiceDefinition_free: The pointer is 0x%16.16lX\n", Addr(block));
  if (block != nullptr) {
    debugf("ServiceDefinition_free: Freeing 'MK_SVC_DEF' 0x%16.16lX\n", Addr(block));
    // The parsed nodes that toJava never handed to an object go with it: no one else can free them.
    FreeServiceBlock(block, guard);
    SetPointer(env, self, jServiceDefinitionPointerFID, nullptr);
    debugf("ServiceDefinition_free: Free of 'ServiceDefinition' done.\n");
  }
  debugf("ServiceDefinition_free: Done.\n");
}
