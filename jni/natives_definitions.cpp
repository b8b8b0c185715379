// The natives of the definition objects: FrameworkDefinition, ServiceDefinition,
// InitializationOperand and FieldDefinition, each mirroring its framework structure; and the service
// block's functions that the natives of ZEMA use too (definitions.h).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "cache.h"
#include "claims.h"
#include "definitions.h"
#include "holders.h"
#include "java_text.h"
#include "jni_helpers.h"
#include "lists.h"
#include "reporting.h"
#include "zema/export.h"
#include "zema/msgids.h"

using namespace zema::jni;

// ==== FrameworkDefinition ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC(JNIEnv *env, jobject self) {
  Frame trc(kFrameworkDefinitionToC);
  if (!Open(env, trc, "FrameworkDefinition_toC", jFrameworkDefinitionPointerFID, __LINE__)) return;
  debugf("FrameworkDefinition_toC: Populating 'MK_FRMW_PARAMS_DEF' from 'FrameworkDefinition'...\n");
  debugf("FrameworkDefinition_toC: The pointer is 0x%16.16lX\n",
         Addr(StructOf<MK_FRMW_PARAMS_DEF>(env, self, jFrameworkDefinitionPointerFID)));
  LocalRef<> list(env, env->GetObjectField(self, jFrameworkDefinitionInitializationOperandsFID));
  ListElements elements(env);
  if (!elements.take("FrameworkDefinition_toC", list.get(), jInitializationOperandClass, INT16_MAX)) {
    trc.end(-1, __LINE__);
    return;
  }
  DefinitionsGuard guard(DefinitionsLock());
  std::vector<MK_INIT_OP_DEF *> operands;
  if (!CollectNodes(env, "FrameworkDefinition_toC", elements.array(), true, jInitializationOperandClass,
                    jInitializationOperandPointerFID, INT16_MAX, operands)) {
    trc.end(-1, __LINE__);
    return;
  }
  // Read only now: the list's code may have freed the definition (which then gets a new block).
  auto *block = StructOf<MK_FRMW_PARAMS_DEF>(env, self, jFrameworkDefinitionPointerFID);
  if (block == nullptr) {
    debugf("FrameworkDefinition_toC: Allocating 'FrameworkDefinition'...\n");
    debugf("FrameworkDefinition_toC: Allocating 'MK_FRMW_PARAMS_DEF'...\n");
    block = NewBlock<MK_FRMW_PARAMS_DEF>("FRPA", MK_FRMW_PARAMS_DEF_LEN);
    if (block == nullptr) {
      ThrowMallocFailed(env, "FrameworkDefinition_toC");
      trc.end(-1, __LINE__);
      return;
    }
    SetPointer(env, self, jFrameworkDefinitionPointerFID, block);
    debugf("FrameworkDefinition_toC: Allocation of 'FrameworkDefinition' done. Pointer is 0x%16.16lX\n", Addr(block));
  }
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", block).i32("jInitializationO", static_cast<int32_t>(operands.size())); });
  debugf("FrameworkDefinition_toC: Initialization operands size is %d.\n", static_cast<int>(operands.size()));
  if (!operands.empty()) debugf("FrameworkDefinition_toC: Linking initialization operands...\n");
  block->sOprCount = static_cast<int16_t>(operands.size());
  LinkNodes(operands, block->pOprList);
  debugf("FrameworkDefinition_toC:  Done\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_toJava(JNIEnv *env, jobject) {
  Frame trc(kFrameworkDefinitionToJava);
  if (!Open(env, trc, "FrameworkDefinition_toJava", &trc, __LINE__)) return;
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_free(JNIEnv *env, jobject self) {
  if (jFrameworkDefinitionPointerFID == nullptr) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("FrameworkDefinition_free: Freeing 'FrameworkDefinition'...\n");
  auto *block = StructOf<MK_FRMW_PARAMS_DEF>(env, self, jFrameworkDefinitionPointerFID);
  debugf("FrameworkDefinition_free: The pointer is 0x%16.16lX\n", Addr(block));
  if (block != nullptr) {
    debugf("FrameworkDefinition_free: MK_FRMW_PARAMS_DEF is 0x%16.16lX\n", Addr(block));
    debugf("FrameworkDefinition_free: Freeing 'MK_FRMW_PARAMS_DEF'...\n");
    std::free(block);
    SetPointer(env, self, jFrameworkDefinitionPointerFID, nullptr);
    debugf("FrameworkDefinition_free: Free of 'FrameworkDefinition' done.\n");
  }
  debugf("FrameworkDefinition_free: Done.\n");
}

// ==== ServiceDefinition ====

namespace zema::jni {

namespace {

// A service definition's two lists: first taken from Java, both of them, then read. The second
// list's own code could free an element of the first, so no structure is read before both are taken.
class ServiceLists {
 public:
  explicit ServiceLists(JNIEnv *env) : env_(env), operandElements_(env), fieldElements_(env) {}

  // Every call into Java that the lists need.
  bool take(jobject sd, const char *who) {
    LocalRef<> operandList(env_, env_->GetObjectField(sd, jServiceDefinitionInitializationOperandsFID));
    LocalRef<> fieldList(env_, env_->GetObjectField(sd, jServiceDefinitionFieldDefinitionsFID));
    return operandElements_.take(who, operandList.get(), jInitializationOperandClass, INT16_MAX) &&
           fieldElements_.take(who, fieldList.get(), jFieldDefinitionClass, INT16_MAX);
  }

  // The elements' structures; false, with ZEMAException raised, when one has none or stands twice.
  bool read(const char *who) {
    return CollectNodes(env_, who, operandElements_.array(), true, jInitializationOperandClass,
                        jInitializationOperandPointerFID, INT16_MAX, operands) &&
           CollectNodes(env_, who, fieldElements_.array(), true, jFieldDefinitionClass, jFieldDefinitionPointerFID,
                        INT16_MAX, fields);
  }

  std::vector<MK_INIT_OP_DEF *> operands;
  std::vector<MK_FIELD_DEF *> fields;

 private:
  JNIEnv *env_;
  ListElements operandElements_;
  ListElements fieldElements_;
};

template <typename Node>
bool RecordChain(Node *first, ParsedNodes<Node> &parsed) {
  int32_t count = 0;
  for (Node *node = first; node != nullptr && count < INT16_MAX; node = node->pNext) ++count;
  if (count == 0) return true;
  parsed.nodes = static_cast<Node **>(std::calloc(static_cast<size_t>(count), sizeof(Node *)));
  if (parsed.nodes == nullptr) return false;
  Node *node = first;
  for (int32_t i = 0; i < count; ++i, node = node->pNext) parsed.nodes[i] = node;
  parsed.count = count;
  return true;
}

// Releases the parsed nodes that no Java object took over, and the record of them.
template <typename Node>
void FreeParsedNodes(ParsedNodes<Node> &parsed) {
  for (int32_t i = std::max(parsed.handed, 0); i < parsed.count; ++i) FreeNode(parsed.nodes[i]);
  std::free(parsed.nodes);
  parsed = {};
}

// Links one chain of the definition from its Java list's nodes, unless the list is empty and the
// chain is still wholly the parse's: then the parse's chain and count stand, for a definition
// converted without reading it back. An empty list whose chain Java objects own leaves no chain.
template <typename Node>
void LinkList(const std::vector<Node *> &nodes, bool &owned, int16_t &count, Node *&head) {
  if (nodes.empty() && !owned) return;
  owned = true;
  count = static_cast<int16_t>(nodes.size());
  if (nodes.empty()) head = nullptr;
  LinkNodes(nodes, head);
}

void LinkServiceLists(ServiceBlock *block, const ServiceLists &lists) {
  LinkList(lists.operands, block->operandsOwned, block->def.sOprCount, block->def.pOprList);
  LinkList(lists.fields, block->fieldsOwned, block->def.sFieldCount, block->def.pFieldList);
}

// The ends of the toJava calls on all definitions, counted. A call that links a definition's lists
// reads the count before it takes them: a toJava on that definition that still holds it, or that
// ended at a later count, may have added to them while they were taken.
std::atomic<uint64_t> gHandOutEnds{0};

// Some but not all of a list's parsed nodes handed out: the Java list holds only those.
template <typename Node>
bool PartlyHandedOut(const ParsedNodes<Node> &parsed) {
  return parsed.handed > 0 && parsed.handed < parsed.count;
}

// Whether the lists of `block`, taken from Java since the count `since`, are whole: false, with
// ZEMAException raised, when a toJava on the definition may have filled them meanwhile, or when one
// that raised left part of the parse's operands or column definitions in them. Linked, they would
// pass for the whole definition: a service without its COLNAME, or its method. With the guard held.
bool ListsWhole(JNIEnv *env, const char *who, const ServiceBlock *block, uint64_t since) {
  const char *why = nullptr;
  if (block->handingOut || block->handOutEnd > since) {
    why = "a toJava on the ServiceDefinition was filling its lists while this call read them; call it again "
          "once that toJava has returned";
  } else if (PartlyHandedOut(block->operands) || PartlyHandedOut(block->fields)) {
    why = "its lists hold only part of the operands or column definitions of its parse, as a toJava that raised "
          "left them; call toJava again to complete them";
  }
  if (why == nullptr) return true;
  char text[320];
  std::snprintf(text, sizeof text, "%s: %s", who, why);
  throwZEMAException(env, text, -1);
  return false;
}

}  // namespace

uint64_t NextServiceSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void FreeServiceBlock(ServiceBlock *block) {
  if (block == nullptr) return;
  FreeParsedNodes(block->operands);
  FreeParsedNodes(block->fields);
  std::free(block);
}

bool RecordParsedNodes(ServiceBlock *block) {
  // Walked by their next pointers: the adapter leaves nodes beyond the counts, which still need an
  // owner to free them.
  if (RecordChain(block->def.pOprList, block->operands) && RecordChain(block->def.pFieldList, block->fields)) {
    return true;
  }
  // The nodes stay with the chains, for the adapter to release.
  std::free(block->operands.nodes);
  std::free(block->fields.nodes);
  block->operands = {};
  block->fields = {};
  return false;
}

bool SameServiceBlock(JNIEnv *env, jobject sd, const ServiceBlock *block, uint64_t serial) {
  const auto *now = StructOf<ServiceBlock>(env, sd, jServiceDefinitionPointerFID);
  return now != nullptr && now == block && now->serial == serial;
}

bool RelinkServiceLists(JNIEnv *env, jobject sd, ServiceBlock *block, const char *who, DefinitionsGuard &guard) {
  const uint64_t since = gHandOutEnds.load();
  ServiceLists lists(env);
  if (!lists.take(sd, who)) return false;
  guard = DefinitionsGuard(DefinitionsLock());
  // The lists' code may have freed the definition, or freed it and made a new one.
  if (StructOf<ServiceBlock>(env, sd, jServiceDefinitionPointerFID) != block) {
    char text[192];
    std::snprintf(text, sizeof text, "%s: the ServiceDefinition was freed or replaced while its lists were read",
                  who);
    throwZEMAException(env, text, -1);
    return false;
  }
  if (!ListsWhole(env, who, block, since) || !lists.read(who)) return false;
  LinkServiceLists(block, lists);
  return true;
}

}  // namespace zema::jni

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_toC(JNIEnv *env, jobject self) {
  Frame trc(kServiceDefinitionToC);
  if (!Open(env, trc, "ServiceDefinition_toC", jServiceDefinitionPointerFID, __LINE__)) return;
  debugf("ServiceDefinition_toC: Populating 'MK_SVC_DEF' from 'ServiceDefinition'...\n");
  debugf("ServiceDefinition_toC: The pointer is 0x%16.16lX\n",
         Addr(StructOf<ServiceBlock>(env, self, jServiceDefinitionPointerFID)));
  const uint64_t since = gHandOutEnds.load();
  ServiceLists lists(env);
  if (!lists.take(self, "ServiceDefinition_toC")) {
    trc.end(-1, __LINE__);
    return;
  }
  DefinitionsGuard guard(DefinitionsLock());
  // Read only now: the lists' code may have freed the definition (which then gets a new block).
  auto *service = StructOf<ServiceBlock>(env, self, jServiceDefinitionPointerFID);
  if ((service != nullptr && !ListsWhole(env, "ServiceDefinition_toC", service, since)) ||
      !lists.read("ServiceDefinition_toC")) {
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
      ThrowMallocFailed(env, "ServiceDefinition_toC", ZEMA_MSG_JNI_NO_SVC_DEF);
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
  LinkServiceLists(service, lists);
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
    r.addr("jPointer", block)
        .i32("jInitializationO", static_cast<int32_t>(operands.size()))
        .i32("jFieldDefinition", static_cast<int32_t>(fields.size()));
  });
  debugf("ServiceDefinition_toC:Done.\n");
  trc.end(0, __LINE__);
}

namespace {

// A toJava's hold of its definition, from its start to its return, so that the lists are filled by
// one call at a time and in the parse's order: another toJava on the definition meanwhile (on
// another thread, or made by the lists' own code on this one) is refused, and so is a link of its
// lists. Taken with the guard held; given back as the call returns, when the definition is still the
// one held (the lists' code may have freed it), with an exception that the call raised set aside
// meanwhile.
class HandOutHold {
 public:
  HandOutHold(JNIEnv *env, jobject sd, ServiceBlock *block, DefinitionsGuard &guard)
      : env_(env), sd_(sd), block_(block), serial_(block->serial), guard_(guard) {
    block->handingOut = true;
  }
  ~HandOutHold() {
    if (!guard_.owns_lock()) guard_.lock();
    LocalRef<jthrowable> thrown(env_, env_->ExceptionOccurred());
    if (thrown) env_->ExceptionClear();
    if (SameServiceBlock(env_, sd_, block_, serial_)) {
      block_->handingOut = false;
      block_->handOutEnd = gHandOutEnds.fetch_add(1) + 1;
    }
    if (thrown) env_->Throw(thrown.get());
  }
  // Whether the definition held is still the object's: Java code that ran since may have freed it.
  bool same() const { return SameServiceBlock(env_, sd_, block_, serial_); }
  HandOutHold(const HandOutHold &) = delete;
  HandOutHold &operator=(const HandOutHold &) = delete;

 private:
  JNIEnv *env_;
  jobject sd_;
  ServiceBlock *block_;
  uint64_t serial_;
  DefinitionsGuard &guard_;
};

// Who owns a parsed node. The definition owns every node that parsing made until toJava hands it
// to a Java object: the nodes of its lists from `handed` on (ServiceBlock), which a free of the
// definition releases. toJava counts a node as handed out before the object holds it, so that a
// definition freed by the list's add meanwhile does not free it as well; from then on the object owns
// it and releases it, and the chain that holds it is marked as owned by Java objects. A node that no
// object kept goes back to the definition, as it was before this call took it, while the definition
// is the same and the node is the last that it handed out: the same call hands it out again. Else
// the call that took it releases it.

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

// Hands the next parsed node of `parsed` to a new object appended to the Java list `list`; `owned`
// is the flag of the chain that holds it. A failure raises ZEMAException(-1), or leaves the
// exception that the list's add raised pending.
// It is called with `guard` held, lets it go while the constructor and the add run Java code, and
// returns with it held.
template <typename Node>
bool HandOut(JNIEnv *env, jobject list, const HandOutKind &kind, ParsedNodes<Node> &parsed, bool &owned,
             const HandOutHold &hold, DefinitionsGuard &guard) {
  Node *node = parsed.nodes[parsed.handed++];
  const bool wasOwned = std::exchange(owned, true);
  // With the guard held and no exception pending; false when the definition cannot take it back.
  auto giveBack = [&] {
    if (!hold.same() || parsed.handed <= 0 || parsed.nodes[parsed.handed - 1] != node) return false;
    --parsed.handed;
    owned = wasOwned;
    return true;
  };
  debugf("%s", kind.adding);
  guard.unlock();
  LocalRef<> obj(env, env->NewObject(kind.cls, kind.ctor));
  guard.lock();
  if (!obj) {
    // The virtual machine's error gives way to the exception below.
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (!giveBack()) FreeNode(node);
    debugf("%s", kind.ctorFailedLine);
    throwZEMAException(env, kind.ctorFailed, -1);
    return false;
  }
  SetPointer(env, obj.get(), kind.pointer, node);
  guard.unlock();
  bool added = false;
  const bool called = ListAdd(env, list, obj.get(), added);
  guard.lock();
  if (called && added) return true;
  // The list's own exception goes to the caller as it is. It is set aside while the object is
  // undone, since no JNI call but a few may run while it is pending.
  LocalRef<jthrowable> thrown(env, called ? nullptr : env->ExceptionOccurred());
  if (thrown) env->ExceptionClear();
  // The object may still be reachable from Java: it gives the node up. When the list's code freed
  // the object's structure, the node is gone already.
  if (StructOf<Node>(env, obj.get(), kind.pointer) == node) {
    SetPointer(env, obj.get(), kind.pointer, nullptr);
    if (!giveBack()) FreeNode(node);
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
  auto *service = StructOf<ServiceBlock>(env, self, jServiceDefinitionPointerFID);
  debugf("ServiceDefinition_toJava: The pointer is 0x%16.16lX\n", Addr(service));
  if (service == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  const uint64_t serial = service->serial;
  auto fail = [&](uint32_t line, const char *what) {
    trc.error(-1, line, [&](Record &r) { r.text("InfoMsg", what); });
    trc.end(-1, line);
  };
  if (service->handingOut) {
    throwZEMAException(env,
                       "ServiceDefinition_toJava: the ServiceDefinition is in use by another call (a toJava on "
                       "another thread, or one whose lists' code made this call)",
                       -1);
    return fail(__LINE__, "ServiceDefinition");
  }
  HandOutHold hold(env, self, service, guard);
  guard.unlock();
  // Every call into a list's code may free the definition; it is read again after each.
  auto gone = [&](uint32_t line) {
    if (SameServiceBlock(env, self, service, serial)) return false;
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
  if (!ListSize(env, operandList.get(), operandSize) || !ListSize(env, fieldList.get(), fieldSize)) {
    trc.end(-1, __LINE__);
    return;
  }
  guard.lock();
  if (gone(__LINE__)) return;
  const MK_SVC_DEF *block = &service->def;
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
    r.addr("jPointer", block).i32("jInitializationO", operandSize).i32("jFieldDefinition", fieldSize);
  });
  debugf("ServiceDefinition_toJava: Initialization operands size is %d.\n", static_cast<int>(operandSize));
  // Every operand that the parse made gets one object, uncounted ones included, and never a second
  // (two objects would free it twice). The nodes are taken from the parse's record, not by following
  // the chain: a node that a Java object owns may have been freed.
  while (operandList && service->operands.handed < service->operands.count) {
    if (!HandOut(env, operandList.get(), kOperandHandOut, service->operands, service->operandsOwned, hold, guard)) {
      return fail(__LINE__, "InitializationOperand");
    }
    if (gone(__LINE__)) return;
  }
  debugf("ServiceDefinition_toJava: Field definitions size is %d.\n", static_cast<int>(fieldSize));
  // Into a list that was empty when the definition began to fill it: a call after one that raised
  // part way goes on with the rest.
  while (fieldList && (fieldSize == 0 || service->fields.handed > 0) &&
         service->fields.handed < service->fields.count) {
    if (!HandOut(env, fieldList.get(), kFieldHandOut, service->fields, service->fieldsOwned, hold, guard)) {
      return fail(__LINE__, "FieldDefinition");
    }
    if (gone(__LINE__)) return;
  }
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
  auto *block = StructOf<ServiceBlock>(env, self, jServiceDefinitionPointerFID);
  debugf("ServiceDefinition_free: The pointer is 0x%16.16lX\n", Addr(block));
  if (block != nullptr) {
    debugf("ServiceDefinition_free: Freeing 'MK_SVC_DEF' 0x%16.16lX\n", Addr(block));
    // The parsed nodes that toJava never handed to an object go with it: no one else can free them.
    FreeServiceBlock(block);
    SetPointer(env, self, jServiceDefinitionPointerFID, nullptr);
    debugf("ServiceDefinition_free: Free of 'ServiceDefinition' done.\n");
  }
  debugf("ServiceDefinition_free: Done.\n");
}

// ==== InitializationOperand ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_toC(JNIEnv *env, jobject self) {
  constexpr const char *kWho = "InitializationOperand_toC";
  Frame trc(kInitializationOperandToC);
  if (!Open(env, trc, kWho, jInitializationOperandPointerFID, __LINE__)) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("InitializationOperand_toC: Populating 'MK_INIT_OP_DEF' structure from 'InitializationOperand'...\n");
  auto *op = StructOf<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID);
  debugf("InitializationOperand_toC: The pointer is 0x%16.16lX\n", Addr(op));
  auto allocFailed = [&] {
    ThrowMallocFailed(env, kWho);
    trc.end(-1, __LINE__);
  };
  LocalRef<jstring> name(env, static_cast<jstring>(env->GetObjectField(self, jInitializationOperandParameterNameFID)));
  LocalRef<jstring> value(env, static_cast<jstring>(env->GetObjectField(self, jInitializationOperandSValueIdFID)));
  // Both texts are copied whole before anything changes: a name or value lost or cut short would
  // pass as another operand, or as an empty key. Refused, the operand as it was.
  const std::optional<JavaChars> nameChars = JavaChars::Of(env, name.get(), kWho);
  if (!nameChars) {
    trc.end(-1, __LINE__);
    return;
  }
  const std::optional<JavaChars> valueChars = JavaChars::Of(env, value.get(), kWho);
  if (!valueChars) {
    trc.end(-1, __LINE__);
    return;
  }
  if (!AcceptText(env, kWho, "parameterName", *nameChars) || !AcceptText(env, kWho, "sValue", *valueChars)) {
    trc.end(ZEMA_MSG_JNI_SOURCE_CONVERSION, __LINE__);
    return;
  }
  // The structure of an object that has none, the new name and the new value are made aside and
  // taken together once all of them are there: a failed allocation leaves the structure as it was,
  // and an object without one still without one.
  NodePtr<MK_INIT_OP_DEF> fresh;
  if (op == nullptr) {
    debugf("InitializationOperand_toC: Allocating 'InitializationOperand'...\n");
    fresh.reset(NewBlock<MK_INIT_OP_DEF>("OPRA", MK_INIT_OP_DEF_LEN));
    if (!fresh) return allocFailed();
    debugf("InitializationOperand_toC: Allocation of 'InitializationOperand' done. Pointer is 0x%16.16lX\n",
           Addr(fresh.get()));
  }
  const jint parameterId = env->GetIntField(self, jInitializationOperandParameterIdFID);
  const auto operandId = static_cast<uint16_t>(parameterId & 0xFFFF);
  const bool secret = IsSecretOperand(operandId);
  debugf("InitializationOperand_toC: The parameter id is %d\n", static_cast<int>(operandId));

  WideHolderPtr<MKPRM_NAME_WC_SS> newName;
  if (name) {
    debugf("InitializationOperand_toC: Parameter name specified...\n");
    debugf("InitializationOperand_toC: Parameter name is %d characters...\n", static_cast<int>(nameChars->length()));
    debugf("InitializationOperand_toC: Allocating 'MKPRM_NAME_WC_SS'...\n");
    newName = NewWideHolder<MKPRM_NAME_WC_SS>(*nameChars, [](const MKPRM_NAME_WC_SS *made) {
      debugf("InitializationOperand_toC: Allocated 'MKPRM_NAME_WC_SS'...0x%16.16lX\n", Addr(made));
      debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for parameter name...\n");
    });
    if (!newName) return allocFailed();
    debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for parameter name...0x%16.16lX\n",
           Addr(newName->pwszName));
    debugf("InitializationOperand_toC: Parameter name is '%ls'\n",
           reinterpret_cast<const wchar_t *>(newName->pwszName));
    debugf("InitializationOperand_toC: Parameter name handled...\n");
  }

  WideHolderPtr<MKPRM_VAL_WC_SS> newValue;
  jint integerValue = 0;
  if (!value) {
    debugf("InitializationOperand_toC: The string value is null, so handling iValue...\n");
    integerValue = env->GetIntField(self, jInitializationOperandIValueIdFID);
    if (secret) {
      debugf("InitializationOperand_toC: Integer value is present (not shown, a secret)\n");
    } else {
      debugf("InitializationOperand_toC: Integer value is %d\n", static_cast<int>(integerValue));
    }
  } else {
    debugf("InitializationOperand_toC: The string value is not null, so handling string...\n");
    debugf("InitializationOperand_toC: String value is %d characters...\n", static_cast<int>(valueChars->length()));
    debugf("InitializationOperand_toC: Allocating 'MKPRM_VAL_WC_SS'...\n");
    newValue = NewWideHolder<MKPRM_VAL_WC_SS>(*valueChars, [](const MKPRM_VAL_WC_SS *made) {
      debugf("InitializationOperand_toC: Allocated 'MKPRM_VAL_WC_SS'...0x%16.16lX\n", Addr(made));
      debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for string value...\n");
    });
    if (!newValue) return allocFailed();
    debugf("InitializationOperand_toC: Allocatied 'ZEMA_WCHAR' for string value...0x%16.16lX\n",
           Addr(newValue->pwszValue));
    if (secret) {
      debugf("InitializationOperand_toC: String value is %d characters (not shown, a secret)\n",
             static_cast<int>(valueChars->length()));
    } else {
      debugf("InitializationOperand_toC: String value is '%ls'\n",
             reinterpret_cast<const wchar_t *>(newValue->pwszValue));
    }
    debugf("InitializationOperand_toC: String value handled...\n");
  }

  // Everything is there: taken together, and nothing can fail from here on.
  if (fresh) {
    op = fresh.release();
    SetPointer(env, self, jInitializationOperandPointerFID, op);
  }
  op->usOprId = operandId;
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", op).i32("jParameterId", parameterId); });
  if (newName) {
    FreeHolder(op->pName, op->cNameForm == TEXT_FORM_MULTIBYTE);
    op->pName = newName.release();
    op->cNameForm = TEXT_FORM_WIDE;
    op->iNameBytes = WideBytes(nameChars->length());
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.wtext("pMkInitOpDef->PN", op->pName->pwszName); });
  }
  // A text held from before goes with the subtype that owned it.
  FreeOperandValue(op);
  op->value.ullRaw = 0;
  if (!newValue) {
    op->iValueSubtype = PARM_VALUE_INTEGER;
    op->value.iValue = integerValue;
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
      if (secret) {
        r.secret("jIValue", op, 4);
      } else {
        r.i32("jIValue", op->value.iValue);
      }
    });
  } else {
    op->iValueSubtype = PARM_VALUE_WIDE;
    op->iValueBytes = WideBytes(valueChars->length());
    op->value.pWcValue = newValue.release();
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
      if (secret) {
        r.secret("pMkInitOpDef->PV", op->value.pWcValue->pwszValue, valueChars->length());
      } else {
        r.wtext("pMkInitOpDef->PV", op->value.pWcValue->pwszValue);
      }
    });
  }
  debugf("InitializationOperand_toC: Done\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_toJava(JNIEnv *env, jobject self) {
  Frame trc(kInitializationOperandToJava);
  if (!Open(env, trc, "InitializationOperand_toJava", jInitializationOperandPointerFID, __LINE__)) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("InitializationOperand_toJava: Populating InitializationOperand from 'MK_INIT_OP_DEF' structure...\n");
  auto *op = StructOf<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID);
  debugf("InitializationOperand_toJava: The pointer is 0x%16.16lX\n", Addr(op));
  if (op == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  const bool secret = IsSecretOperand(op->usOprId);
  const void *nameText = OperandNameText(op);
  const bool wideName = op->cNameForm == TEXT_FORM_WIDE;
  const bool hasName = op->iNameBytes > 0 && nameText != nullptr;
  const void *valueText = nullptr;
  if (op->iValueSubtype == PARM_VALUE_WIDE && op->value.pWcValue != nullptr) valueText = op->value.pWcValue->pwszValue;
  if (op->iValueSubtype == PARM_VALUE_MULTIBYTE && op->value.pMcValue != nullptr) {
    valueText = op->value.pMcValue->pszValue;
  }
  const bool wideValue = op->iValueSubtype == PARM_VALUE_WIDE;
  // Both strings are made before any field is set: a call that raises leaves the fields as they were.
  LocalRef<jstring> madeName(
      env, hasName ? HeldText(env, "InitializationOperand_toJava", wideName, nameText, op->iNameBytes) : nullptr);
  if (hasName && !madeName) {
    trc.end(-1, __LINE__);
    return;
  }
  LocalRef<jstring> madeValue(
      env, valueText != nullptr ? HeldText(env, "InitializationOperand_toJava", wideValue, valueText, op->iValueBytes)
                                : nullptr);
  if (valueText != nullptr && !madeValue) {
    trc.end(-1, __LINE__);
    return;
  }
  env->SetIntField(self, jInitializationOperandParameterIdFID, op->usOprId);
  debugf("InitializationOperand_toJava: The parameter id is %d\n", static_cast<int>(op->usOprId));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", op).i32("jParameterId", op->usOprId); });

  if (hasName) {
    debugf("InitializationOperand_toJava: We have a parameter Name\n");
    if (wideName) {
      debugf("InitializationOperand_toJava: We have a WIDE parameter Name, \"%.*ls\"\n",
             static_cast<int>(WideLength(static_cast<const ZEMA_WCHAR *>(nameText), op->iNameBytes / 4)),
             static_cast<const wchar_t *>(nameText));
    } else {
      debugf("InitializationOperand_toJava: We have a NARROW parameter Name, \"%.*s\"\n",
             static_cast<int>(strnlen(static_cast<const char *>(nameText), op->iNameBytes)),
             static_cast<const char *>(nameText));
    }
    debugf("InitializationOperand_toJava: Setting parameter name on String\n");
    env->SetObjectField(self, jInitializationOperandParameterNameFID, madeName.get());
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
      if (wideName) r.wtext("jParameterNameCh", static_cast<const ZEMA_WCHAR *>(nameText));
    });
  }

  switch (op->iValueSubtype) {
    case PARM_VALUE_WIDE:
    case PARM_VALUE_MULTIBYTE: {
      debugf(wideValue ? "InitializationOperand_toJava: We have a wide string...\n"
                       : "InitializationOperand_toJava: We have a narrow string...\n");
      debugf(wideValue ? "InitializationOperand_toJava: Setting WIDE parameter Value on String\n"
                       : "InitializationOperand_toJava: Setting NARROW parameter Value on String\n");
      if (valueText == nullptr) break;
      env->SetObjectField(self, jInitializationOperandSValueIdFID, madeValue.get());
      trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
        if (secret) {
          r.secret("jSValueChars", valueText, op->iValueBytes);
        } else if (wideValue) {
          r.wtext("jSValueChars", static_cast<const ZEMA_WCHAR *>(valueText));
        } else {
          r.text("jSValueChars", static_cast<const char *>(valueText));
        }
      });
      break;
    }
    case PARM_VALUE_INTEGER:
      debugf("InitializationOperand_toJava: We have an iValue...\n");
      if (secret) {
        debugf("InitializationOperand_toJava: Integer value is present (not shown, a secret)\n");
      } else {
        debugf("InitializationOperand_toJava: Integer value is %d\n", static_cast<int>(op->value.iValue));
      }
      env->SetIntField(self, jInitializationOperandIValueIdFID, op->value.iValue);
      trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
        if (secret) {
          r.secret("jIValue", op, 4);
        } else {
          r.i32("jIValue", op->value.iValue);
        }
      });
      break;
    default:
      debugf("InitializationOperand_toJava: We have a no value...\n");
      break;
  }
  debugf("InitializationOperand_toJava: Done\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_free(JNIEnv *env, jobject self) {
  if (jInitializationOperandPointerFID == nullptr) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("InitializationOperand_free: Freeing 'InitializationOperand'...\n");
  auto *op = StructOf<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID);
  debugf("InitializationOperand_free: The pointer is 0x%16.16lX\n", Addr(op));
  if (op != nullptr) {
    if (op->pName != nullptr) {
      debugf("InitializationOperand_free: Freeing 'ZEMA_WCHAR' for parameter name: 0x%16.16lX\n",
             Addr(op->pName->pwszName));
      debugf("InitializationOperand_free: Freeing 'MKPRM_NAME_WC_SS'...0x%16.16lX\n", Addr(op->pName));
    }
    if (op->iValueSubtype <= PARM_VALUE_INTEGER && op->value.ullRaw != 0) {
      debugf(
          "InitializationOperand_free: The value sub type is 1 or less, so cannot free 'MKPRM_VAL_WC_SS' as "
          "it's really the integer value\n");
    } else if (op->iValueSubtype == PARM_VALUE_WIDE || op->iValueSubtype == PARM_VALUE_MULTIBYTE) {
      debugf("InitializationOperand_free: Freeing 'ZEMA_WCHAR' for string value...0x%16.16lX\n",
             Addr(op->value.pWcValue != nullptr ? op->value.pWcValue->pwszValue : nullptr));
      debugf("InitializationOperand_free: Freeing 'MKPRM_VAL_WC_SS'...0x%16.16lX\n", Addr(op->value.pOpaque));
    }
    debugf("InitializationOperand_free: Freeing 'MK_INIT_OP_DEF'...0x%16.16lX\n", Addr(op));
    FreeNode(op);
    SetPointer(env, self, jInitializationOperandPointerFID, nullptr);
    debugf("InitializationOperand_free: Free of 'InitializationOperand' done.\n");
  }
  debugf("InitializationOperand_free: Done.\n");
}

// ==== FieldDefinition ====

namespace {

void FreeColumnName(MK_FIELD_DEF *fd) {
  FreeHolder(fd->pName, fd->cNameForm == TEXT_FORM_MULTIBYTE);
  fd->pName = nullptr;
}

auto FieldDefinitionRecord(const MK_FIELD_DEF *fd) {
  const auto *name =
      fd->cNameForm == TEXT_FORM_MULTIBYTE ? nullptr : static_cast<const ZEMA_WCHAR *>(ColumnNameText(fd));
  return [fd, name](Record &r) {
    r.addr("jPointer", fd)
        .i32("pMkFieldDef->sDa", fd->sDataType)
        .i32("pMkFieldDef->iLe", fd->iLength)
        .i32("pMkFieldDef->iPr", fd->iPrecision)
        .i32("pMkFieldDef->sSc", fd->sScale)
        .wtext("jColumnNameChars", name);
  };
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_toC(JNIEnv *env, jobject self) {
  constexpr const char *kWho = "FieldDefinition_toC";
  Frame trc(kFieldDefinitionToC);
  if (!Open(env, trc, kWho, jFieldDefinitionPointerFID, __LINE__)) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("FieldDefinition_toC: Populating 'MK_FIELD_DEF' from 'FieldDefinition'...\n");
  auto *fd = StructOf<MK_FIELD_DEF>(env, self, jFieldDefinitionPointerFID);
  debugf("FieldDefinition_toC: The pointer is 0x%16.16lX\n", Addr(fd));
  auto allocFailed = [&] {
    ThrowMallocFailed(env, kWho);
    trc.end(-1, __LINE__);
  };
  LocalRef<jstring> name(env, static_cast<jstring>(env->GetObjectField(self, jFieldDefinitionColumnNameFID)));
  // The name is copied whole before anything changes: a name lost or cut short would name another
  // column. Refused, the definition as it was.
  const std::optional<JavaChars> chars = JavaChars::Of(env, name.get(), kWho);
  if (!chars) {
    trc.end(-1, __LINE__);
    return;
  }
  if (!AcceptText(env, kWho, "columnName", *chars)) {
    trc.end(ZEMA_MSG_JNI_SOURCE_CONVERSION, __LINE__);
    return;
  }
  // The structure of an object that has none and the new name are made aside and taken together
  // once both are there: a failed allocation leaves the structure as it was, and an object without
  // one still without one.
  NodePtr<MK_FIELD_DEF> fresh;
  if (fd == nullptr) {
    debugf("FieldDefinition_toC: Allocating 'FieldDefinition'...\n");
    debugf("FieldDefinition_toC: Allocating 'MK_FIELD_DEF'...\n");
    fresh.reset(NewBlock<MK_FIELD_DEF>("FLDA", MK_FIELD_DEF_LEN));
    debugf("FieldDefinition_toC: Allocating 'MKFD_WC_SS'...\n");
    auto *holder = static_cast<MKFD_WC_SS *>(std::calloc(1, sizeof(MKFD_WC_SS)));
    if (!fresh || holder == nullptr) {
      std::free(holder);
      return allocFailed();
    }
    fresh->pName = holder;
    debugf("FieldDefinition_toC: Allocated 'MKFD_WC_SS'...0x%16.16lX\n", Addr(holder));
    debugf("FieldDefinition_toC: Allocation of 'FieldDefinition' done. Pointer is 0x%16.16lX\n", Addr(fresh.get()));
  }
  const auto dataType = static_cast<int16_t>(env->GetIntField(self, jFieldDefinitionIdFID));
  const jint length = env->GetIntField(self, jFieldDefinitionLengthFID);
  const jint precision = env->GetIntField(self, jFieldDefinitionPrecisionFID);
  const auto scale = static_cast<int16_t>(env->GetIntField(self, jFieldDefinitionScaleFID));
  debugf("FieldDefinition_toC: Data type is %d.\n", dataType);
  debugf("FieldDefinition_toC: Length is %d.\n", length);
  debugf("FieldDefinition_toC: Precision is %d.\n", precision);
  debugf("FieldDefinition_toC: Scale is %d.\n", scale);
  WideHolderPtr<MKFD_WC_SS> newName;
  if (name) {
    newName = NewWideHolder<MKFD_WC_SS>(*chars);
    if (!newName) return allocFailed();
  }

  // Everything is there: taken together, and nothing can fail from here on.
  if (fresh) {
    fd = fresh.release();
    SetPointer(env, self, jFieldDefinitionPointerFID, fd);
  }
  fd->sDataType = dataType;
  fd->iLength = length;
  fd->iPrecision = precision;
  fd->sScale = scale;
  if (newName) {
    // The lines keep the order of the steps they stand for: the earlier name freed, then the new one.
    if (ColumnNameText(fd) != nullptr) {
      debugf("FieldDefinition_toC: Freeing column name...0x%16.16lX\n", Addr(ColumnNameText(fd)));
    }
    FreeColumnName(fd);
    debugf("FieldDefinition_toC: Allocating column name...\n");
    auto *holder = newName.release();
    fd->pName = holder;
    fd->cNameForm = TEXT_FORM_WIDE;
    fd->iNameBytes = WideBytes(chars->length());
    debugf("FieldDefinition_toC: Allocated column name...0x%16.16lX\n", Addr(holder->pwszName));
    debugf("FieldDefinition_toC: Column name is '%ls'.\n", reinterpret_cast<const wchar_t *>(holder->pwszName));
  }
  trc.at(KNL_TRC_DATAERR, __LINE__, FieldDefinitionRecord(fd));
  debugf("FieldDefinition_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_toJava(JNIEnv *env, jobject self) {
  Frame trc(kFieldDefinitionToJava);
  if (!Open(env, trc, "FieldDefinition_toJava", jFieldDefinitionPointerFID, __LINE__)) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("FieldDefinition_toJava: Populating 'FieldDefinition' from 'MK_FIELD_DEF'...\n");
  auto *fd = StructOf<MK_FIELD_DEF>(env, self, jFieldDefinitionPointerFID);
  debugf("FieldDefinition_toJava: The pointer is 0x%16.16lX\n", Addr(fd));
  if (fd == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  const bool multibyte = fd->cNameForm == TEXT_FORM_MULTIBYTE;
  const void *text = ColumnNameText(fd);
  const bool hasName = fd->iNameBytes > 0 && text != nullptr;
  // The name's string is made before any field is set: a call that raises leaves the fields as they were.
  LocalRef<jstring> madeName(
      env, hasName ? HeldText(env, "FieldDefinition_toJava", !multibyte, text, fd->iNameBytes) : nullptr);
  if (hasName && !madeName) {
    trc.end(-1, __LINE__);
    return;
  }
  env->SetIntField(self, jFieldDefinitionIdFID, fd->sDataType);
  env->SetIntField(self, jFieldDefinitionLengthFID, fd->iLength);
  env->SetIntField(self, jFieldDefinitionPrecisionFID, fd->iPrecision);
  env->SetIntField(self, jFieldDefinitionScaleFID, fd->sScale);
  debugf("FieldDefinition_toJava: Setting datatype ID %d\n", fd->sDataType);
  debugf("FieldDefinition_toJava: Setting Length to %d.\n", fd->iLength);
  debugf("FieldDefinition_toJava: Setting Precision to %d.\n", fd->iPrecision);
  debugf("FieldDefinition_toJava: Setting Scale to %d.\n", fd->sScale);
  debugf("FieldDefinition_toJava: Working on Column Name.\n");
  if (hasName) {
    if (multibyte) {
      debugf("FieldDefinition_toJava: NARROW maxNumChars is %d.\n", fd->iNameBytes);
      debugf("FieldDefinition_toJava: Setting NARROW parameter Value on String\n");
    } else {
      debugf("FieldDefinition_toJava: WIDE maxNumChars is %d.\n", fd->iNameBytes / 4);
      debugf("FieldDefinition_toJava: Setting WIDE parameter Value on String\n");
    }
    env->SetObjectField(self, jFieldDefinitionColumnNameFID, madeName.get());
  }
  trc.at(KNL_TRC_DATAERR, __LINE__, FieldDefinitionRecord(fd));
  debugf("FieldDefinition_toJava: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_free(JNIEnv *env, jobject self) {
  if (jFieldDefinitionPointerFID == nullptr) return;
  DefinitionsGuard guard(DefinitionsLock());
  debugf("FieldDefinition_free: Freeing 'FieldDefinition'...\n");
  auto *fd = StructOf<MK_FIELD_DEF>(env, self, jFieldDefinitionPointerFID);
  debugf("FieldDefinition_free: The pointer is 0x%16.16lX\n", Addr(fd));
  if (fd != nullptr) {
    if (fd->pName != nullptr) {
      const bool multibyte = fd->cNameForm == TEXT_FORM_MULTIBYTE;
      debugf("FieldDefinition_free: Freeing column name ...0x%16.16lX\n", Addr(ColumnNameText(fd)));
      debugf(multibyte ? "FieldDefinition_free: Freeing 'MKFD_MC_SS'...0x%16.16lX\n"
                       : "FieldDefinition_free: Freeing 'MKFD_WC_SS'...0x%16.16lX\n",
             Addr(fd->pName));
    }
    debugf("FieldDefinition_free: Freeing 'MK_FIELD_DEF'...\n");
    FreeNode(fd);
    SetPointer(env, self, jFieldDefinitionPointerFID, nullptr);
    debugf("FieldDefinition_free: Free of 'FieldDefinition' done.\n");
  }
  debugf("FieldDefinition_free: Done.\n");
}

