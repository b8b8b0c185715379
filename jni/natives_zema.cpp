// The natives of ZEMA (set-up, framework start and stop, masking-definition parsing) and of
// NativeProvider (provider start, service and end).
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>

#include "cache.h"
#include "claims.h"
#include "definitions.h"
#include "java_text.h"
#include "jni_helpers.h"
#include "lists.h"
#include "parse.h"
#include "reporting.h"
#include "served_rows.h"
#include "starts.h"
#include "zema/adapter.h"
#include "zema/cnv_text.h"
#include "zema/export.h"
#include "zema/msgids.h"
#include "zema/provider.h"

using namespace zema::jni;

// ==== ZEMA ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_init0(JNIEnv *env, jobject self) {
  // Everything is looked up into locals and kept only when all of it was found: a missing class or
  // member leaves its Java error pending and the library as it was. A class that an earlier init0
  // cached keeps its global reference, which natives on other threads may be using; a new one is
  // made only for a class that is not cached yet (or no longer the same), and the one it replaces
  // is released.
  jclass found[std::size(kCachedClasses)] = {};
  bool made[std::size(kCachedClasses)] = {};
  void *ids[std::size(kCachedMembers)] = {};
  auto dropMade = [&] {
    for (size_t i = 0; i < std::size(found); ++i) {
      if (made[i]) env->DeleteGlobalRef(found[i]);
    }
  };
  for (size_t i = 0; i < std::size(kCachedClasses); ++i) {
    LocalRef<jclass> local(env, env->FindClass(kCachedClasses[i].name));
    if (!local) {
      dropMade();
      return;
    }
    const jclass cached = *kCachedClasses[i].slot;
    if (cached != nullptr && env->IsSameObject(cached, local.get())) {
      found[i] = cached;
      continue;
    }
    found[i] = static_cast<jclass>(env->NewGlobalRef(local.get()));
    if (found[i] == nullptr) {
      dropMade();
      return;
    }
    made[i] = true;
  }
  for (size_t i = 0; i < std::size(kCachedMembers); ++i) {
    const CachedMember &m = kCachedMembers[i];
    if (m.isStatic) {
      ids[i] = env->GetStaticMethodID(found[m.classIndex()], m.name, m.sig);
    } else {
      ids[i] = m.method ? static_cast<void *>(env->GetMethodID(found[m.classIndex()], m.name, m.sig))
                        : static_cast<void *>(env->GetFieldID(found[m.classIndex()], m.name, m.sig));
    }
    if (ids[i] == nullptr) {
      dropMade();
      return;
    }
  }
  for (size_t i = 0; i < std::size(kCachedClasses); ++i) {
    jclass &slot = *kCachedClasses[i].slot;
    if (made[i] && slot != nullptr) env->DeleteGlobalRef(slot);
    slot = found[i];
  }
  for (size_t i = 0; i < std::size(kCachedMembers); ++i) kCachedMembers[i].set(ids[i]);
  debug.store(env->GetBooleanField(self, jZEMADebugFID) ? 1 : 0);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_destroy0(JNIEnv *env, jobject) {
  Frame trc(kDestroy);
  if (!Open(env, trc, "destroy0", &trc, __LINE__)) return;
  ResetCache(env);
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_initializeFramework0(JNIEnv *env, jobject, jobject definition) {
  constexpr const char *kWho = "initializeFramework0";
  debugf("initializeFramework0: Initializing framework...\n");
  MK_FRMW_PARAMS_DEF *block = nullptr;
  if (definition == nullptr) {
    debugf("initializeFramework0: A 'FrameworkDefinition' not not been supplied - using defaults...\n");
  } else {
    debugf("initializeFramework0: A 'FrameworkDefinition' has been supplied...\n");
    // Its operands cannot be read without the cache: starting on the defaults would drop them.
    if (jFrameworkDefinitionPointerFID == nullptr) return ThrowNotSetUp(env, kWho);
  }
  DefinitionsGuard guard(DefinitionsLock());
  if (definition != nullptr) {
    block = StructOf<MK_FRMW_PARAMS_DEF>(env, definition, jFrameworkDefinitionPointerFID);
    debugf("initializeFramework0: The pointer is 0x%16.16lX.\n", Addr(block));
  }
  // The framework walks the operand chain: it is linked again from the objects that own its nodes,
  // so that an operand freed since is refused instead of read.
  std::vector<MK_INIT_OP_DEF *> operands;
  if (block != nullptr) {
    guard.unlock();  // let go: the list's code is the caller's Java code
    FrameworkOperands taken(env);
    const bool ok = taken.take(definition, kWho);
    guard.lock();  // taken back: the operands are read and linked under it
    if (!ok) return;
    const MK_FRMW_PARAMS_DEF *seen = block;
    if (!taken.read(definition, kWho, guard, block, operands)) return;
    if (block != seen) {
      throwZEMAException(env,
                         "initializeFramework0: the FrameworkDefinition was freed or replaced while its list was read",
                         -1);
      return;
    }
  }
  std::optional<StartReads> reads;
  try {
    // Made before the chain is linked: a start without room to register it changes nothing.
    reads.emplace(block, operands);
  } catch (const std::bad_alloc &) {
    return ThrowMallocFailed(env, kWho);
  }
  if (block != nullptr) LinkFrameworkOperands(block, operands);
  int result = 0;
  {
    const StartReads::Running running(*reads, guard);
    guard.unlock();  // let go: the framework reads the definition while it starts, for as long as it takes
    debugf("initializeFramework0: Invoking 'Provider_FrmwInit'...\n");
    result = Provider_FrmwInit(block);
    guard.lock();  // taken back: to end what the start read, as the registration's scope ends
  }
  guard.unlock();
  debugf("initializeFramework0: Result is %d\n", result);
  if (result != 0) {
    debugf("initializeFramework0: Signaling framework initialization failure...\n");
    throwZEMAException(env, "Provider_FrmwInit failed", result);
    return;
  }
  debugf("initializeFramework0: Framework initialized.\n");
  // The framework's trace service exists only from here on.
  Frame trc(kInitializeFramework);
  if (const int pro = trc.prologue(); pro != 0) return;
  trc.entry(__LINE__, [](Record &) {});
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_terminateFramework0(JNIEnv *env, jobject) {
  // The frame is opened but never closed: the trace service ends with the framework.
  UnclosedFrame trc(kTerminateFramework);
  if (const int pro = trc.open(env, __LINE__, "No STD Exit because ZEMA framework will be gone at exit time");
      pro != 0) {
    return ThrowPrologue(env, "terminateFramework0", pro);
  }
  debugf("terminateFramework0: Terminating framework...\n");
  debugf("terminateFramework0: Invoking 'Provider_FrmwTerm'...\n");
  const int result = Provider_FrmwTerm();
  debugf("terminateFramework0: Result is %d\n", result);
  if (result != 0) {
    trc.error(result, __LINE__);
    debugf("terminateFramework0: Signaling framework termination failure...\n");
    throwZEMAException(env, "Provider_FrmwTerm failed", result);
    return;
  }
  debugf("terminateFramework0: Framework terminated.\n");
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString(JNIEnv *env, jobject, jstring definition,
                                                                           jobject sd) {
  Frame trc(kParse);
  if (!Open(env, trc, "parseZEMASyntaxString", jServiceDefinitionPointerFID, __LINE__)) return;
  debugf("parseZEMASyntaxString: Getting SyntaxString...\n");
  const jsize n = definition == nullptr ? 0 : env->GetStringLength(definition);
  debugf("parseZEMASyntaxString: Mask definitions length is %d.\n", static_cast<int>(n));
  auto noRoom = [&] {
    ThrowMallocFailed(env, "parseZEMASyntaxString");
    trc.end(-1, __LINE__);
  };
  // UTF-8 takes at most 3 bytes per UTF-16 unit; 4n + 1 leaves room to spare and the terminator.
  const size_t capacity = static_cast<size_t>(n) * 4;
  if (capacity + 1 > static_cast<size_t>(INT32_MAX)) return noRoom();
  WorkBuffer<char> text(capacity + 1);
  if (text.data() == nullptr) return noRoom();
  // The definition can carry passwords, connection strings and seeds.
  const WipeOnExit wipeText(text.data(), capacity + 1);
  int32_t bytes = 0;
  {
    debugf("parseZEMASyntaxString: allocated buffer, getting string chars\n");
    // A definition that could not be copied whole must not reach the parser as an empty one.
    std::optional<JavaChars> chars = JavaChars::Of(env, definition, "parseZEMASyntaxString");
    if (!chars) {
      trc.end(-1, __LINE__);
      return;
    }
    debugf("parseZEMASyntaxString: got String chars, converting to 8 bit\n");
    // Text the transform would refuse or cut (an unpaired surrogate, a U+0000) reaches the parser as
    // it stands, to be refused at its position like any malformed definition.
    if (chars->length() > 0) bytes = EncodeDefinition(chars->units(), chars->length(), text.data());
    chars->Wipe();
  }
  // The definition can carry passwords, connection strings and seeds: only its length is shown.
  debugf("parseZEMASyntaxString: 8 bit parse string is %d bytes (not shown, it may hold secrets)\n",
         static_cast<int>(bytes));
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.secret("zemaMaskingStrin", text.data(), static_cast<int32_t>(bytes)); });

  debugf("parseZEMASyntaxString: Allocating 'MK_SVC_DEF'...\n");
  auto *service = NewServiceBlock();
  MK_SVC_DEF *svcDef = service != nullptr ? &service->def : nullptr;
  if (svcDef == nullptr) {
    ThrowMallocFailed(env, "parseZEMASyntaxString", ZEMA_MSG_JNI_NO_SVC_DEF);
    trc.end(ZEMA_MSG_JNI_NO_SVC_DEF, __LINE__);
    return;
  }
  char serviceId[10] = {};
  debugf("parseZEMASyntaxString: Calling ZEMAParseParameters.\n");
  ParseRoom failure;
  const int result = ZEMAParseParameters(text.data(), bytes, 65001, 'N', svcDef, serviceId, sizeof serviceId, failure);
  if (result != 0) {
    FreeUnrecordedServiceBlock(service);
    debugf("parseZEMASyntaxString: Call to ZEMAParseParameters failed \n");
    ThrowParseFailure(env, failure, result);
    trc.end(result, __LINE__);
    return;
  }
  // The adapter may fill the whole buffer: the id is read within it.
  const size_t idBytes = strnlen(serviceId, sizeof serviceId);
  debugf("parseZEMASyntaxString: Service id is '%.*s'.\n", static_cast<int>(idBytes), serviceId);
  // Nowhere to hand the definition to: its lists go back with it.
  auto release = [&] {
    ParmGen_Clean(svcDef);
    FreeUnrecordedServiceBlock(service);
  };
  auto refuse = [&](const char *text, int code, uint32_t line) {
    release();
    if (text != nullptr) throwZEMAException(env, text, code);
    trc.end(code, line);
  };
  if (sd == nullptr) return refuse("parseZEMASyntaxString: no ServiceDefinition supplied", -1, __LINE__);
  // The id's string is made before the object takes anything: a definition set without its id would
  // stay on the object after the failure, and refuse the next parse into it.
  LocalRef<jstring> id(env, NewStringFromUtf8(env, serviceId, static_cast<int32_t>(idBytes), "parseZEMASyntaxString"));
  if (!id) return refuse(nullptr, -1, __LINE__);  // the text maker's exception is pending
  // A ServiceDefinition holds one parse. Its earlier nodes stand in its lists or its structure, and
  // would be linked into the new one or run in its place.
  jint operandCount = 0;
  jint fieldCount = 0;
  {
    LocalRef<> operandList(env, env->GetObjectField(sd, jServiceDefinitionInitializationOperandsFID));
    LocalRef<> fieldList(env, env->GetObjectField(sd, jServiceDefinitionFieldDefinitionsFID));
    if (!ListSize(env, operandList.get(), operandCount) || !ListSize(env, fieldList.get(), fieldCount)) {
      return refuse(nullptr, -1, __LINE__);  // the list's own exception is pending
    }
  }
  // A parse on another thread into the same object may not take it between the test and the set.
  DefinitionsGuard guard(DefinitionsLock());
  auto *earlier = StructOf<ServiceBlock>(env, sd, jServiceDefinitionPointerFID);
  debugf("parseZEMASyntaxString: The ServiceDefinition pointer is 0x%16.16lX.\n", Addr(earlier));
  if (earlier != nullptr || operandCount != 0 || fieldCount != 0) {
    return refuse(
        "parseZEMASyntaxString: the ServiceDefinition already holds a definition (a structure, or objects in its "
        "lists); a ServiceDefinition holds one parse: parse into a new ServiceDefinition",
        -1, __LINE__);
  }
  if (!RecordParsedNodes(service)) {
    release();
    ThrowMallocFailed(env, "parseZEMASyntaxString", ZEMA_MSG_JNI_NO_SVC_DEF);
    trc.end(ZEMA_MSG_JNI_NO_SVC_DEF, __LINE__);
    return;
  }
  SetPointer(env, sd, jServiceDefinitionPointerFID, svcDef);
  env->SetObjectField(sd, jServiceDefinitionServiceIdFID, id.get());
  guard.unlock();
  debugf("parseZEMASyntaxString: ServiceDefinition Pointer is 0x%16.16lX and set on ServiceDefinition Object\n",
         Addr(svcDef));
  debugf("parseZEMASyntaxString: Source string length is %d.\n", static_cast<int>(idBytes));
  debugf("Converted 8 to 16. jSvcIdSize = %d, jSvcIdLength = %d\n", static_cast<int>(env->GetStringLength(id.get())),
         static_cast<int>(idBytes));
  trc.end(0, __LINE__);
}

// ==== NativeProvider ====

ZEMA_EXPORT jint JNICALL Java_com_kelt_orv_zema_NativeProvider_initializeProvider0(JNIEnv *env, jobject,
                                                                                   jstring serviceId, jobject sd,
                                                                                   jbyte value) {
  Frame trc(kInitializeProvider);
  if (!Open(env, trc, "initializeProvider0", jServiceDefinitionPointerFID, __LINE__)) return 0;
  debugf("initializeProvider0: Initializing provider...\n");
  // 256 bytes of id and always a terminator: an id that does not fit reaches the framework cut,
  // with its full UTF-16 length, and is refused there.
  char id[257] = {};
  // An id that could not be copied whole must not reach the framework as an empty one.
  const std::optional<JavaChars> chars = JavaChars::Of(env, serviceId, "initializeProvider0");
  if (!chars) {
    trc.end(-1, __LINE__);
    return 0;
  }
  const jsize n = chars->length();
  debugf("initializeProvider0: Service id length is %d.\n", static_cast<int>(n));
  if (n > 0) Convert16To8(id, 256, chars->units(), n, nullptr);
  debugf("initializeProvider0: Service id is '%s'.\n", id);
  DefinitionsGuard guard(DefinitionsLock());
  ServiceBlock *service = StructOf<ServiceBlock>(env, sd, jServiceDefinitionPointerFID);
  const BlockSeen seen{service, service != nullptr ? service->serial : 0, false};
  MK_SVC_DEF *definition = service != nullptr ? &service->def : nullptr;
  debugf("initializeProvider0: The pointer is 0x%16.16lX.\n", Addr(definition));
  // The framework walks the definition's lists: they are linked again from the objects that own
  // them, so that an operand or field definition freed since is refused instead of read.
  ServiceLists lists(env);
  if (service != nullptr) {
    guard.unlock();  // let go: the lists' code is the caller's Java code
    const uint64_t since = ParseRecord::Ends();
    const bool taken = lists.take(sd, "initializeProvider0");
    guard.lock();  // taken back: the lists' structures are read and linked under it
    if (!taken || !ReadForLink(env, sd, "initializeProvider0", since, &seen, lists, guard, service)) {
      trc.end(-1, __LINE__);
      return 0;
    }
  }
  std::optional<StartReads> reads;
  try {
    // Made before the lists are linked: a start without room to register it changes nothing.
    reads.emplace(definition, lists.operands, lists.fields);
  } catch (const std::bad_alloc &) {
    ThrowMallocFailed(env, "initializeProvider0");
    trc.end(-1, __LINE__);
    return 0;
  }
  if (service != nullptr) LinkServiceLists(service, lists, guard);
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.i32("jServiceIdLength", n).text("serviceId", id).addr("jServiceDefiniti", definition); });
  int32_t token = 0;
  int result = 0;
  {
    const StartReads::Running running(*reads, guard);
    guard.unlock();  // let go: the framework reads the definition until its provider has started, which may
                     // take as long as the provider likes
    debugf("initializeProvider0: Invoking 'Provider_Init'...\n");
    result = Provider_Init(&token, id, n, definition, static_cast<int8_t>(value));
    guard.lock();  // taken back: to end what the start read, as the registration's scope ends
  }
  guard.unlock();
  debugf("initializeProvider0: Result is %d\n", result);
  if (result != 0) {
    debugf("initializeProvider0: Signaling provider initialization failure...\n");
    ThrowStartFailure(env, result);
    trc.end(result, __LINE__);
    return 0;
  }
  debugf("initializeProvider0: Provider initialized.\n");
  trc.end(0, __LINE__);
  return token;
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_NativeProvider_serviceProvider0(JNIEnv *env, jobject, jint token,
                                                                                jobject sd, jobject rs) {
  Frame trc(kServiceProvider);
  if (!Open(env, trc, "serviceProvider0", jServiceDefinitionPointerFID, __LINE__)) return;
  debugf("serviceProvider0: Servicing provider...\n");
  auto *definition = StructOf<MK_SVC_DEF>(env, sd, jServiceDefinitionPointerFID);
  // The row set, its rows and fields are claimed for this call and linked again from the objects
  // that own them, so that the service reads only live structures, each once, and exactly this set's
  // own rows; every row is masked again. The claims are given back when the call returns.
  ServedRows served;
  RowSetClaim claimed = RowSetClaim::kRefused;
  try {
    claimed = ClaimRowSet(env, rs, served);
  } catch (const std::bad_alloc &) {
    ThrowMallocFailed(env, "serviceProvider0");
  }
  // A row set or rows missing: nothing to service.
  auto missing = [&](const char *line, const char *what, uint32_t at) {
    debugf("%s", line);
    trc.error(-1, at, [&](Record &r) { r.text("InfoMsg", what); });
    throwZEMAException(env, what, -1);
    trc.end(-1, at);
  };
  if (claimed == RowSetClaim::kNoRowSet) {
    return missing("serviceProvider0: pMkRowsetDef is NULL. Problem.", "pMkRowSetDef is NULL", __LINE__);
  }
  if (claimed == RowSetClaim::kRefused) {
    trc.end(-1, __LINE__);
    return;
  }
  if (claimed == RowSetClaim::kNoRows) {
    return missing("serviceProvider0: pMkRowsetDef->pRowDefine is NULL. There should be at least one row.",
                   "pMkRowDefine is NULL", __LINE__);
  }
  MK_ROWSET_DEF *rows = served.rows;
  debugf("serviceProvider0: Invoking 'Provider_Service'...\n");
  int result = Provider_Service(token, ZEMA_METHOD_DEFAULT, definition, rows);
  result = SettleRows(served, result, kReleaseSettledRows);
  debugf("Result is %d\n", result);
  ReportService(env, token, rs, rows, result);
  trc.end(result, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_NativeProvider_terminateProvider0(JNIEnv *env, jobject, jint token) {
  Frame trc(kTerminateProvider);
  if (!Open(env, trc, "terminateProvider0", &trc, __LINE__)) return;
  debugf("terminateProvider0: Terminating provider...\n");
  debugf("terminateProvider0: Invoking 'Provider_Term'...\n");
  const int result = Provider_Term(token);
  debugf("terminateProvider0: Result is %d\n", result);
  if (result != 0) {
    debugf("terminateProvider0: Signaling provider termination failure...\n");
    throwZEMAException(env, "Provider_Term failed", result);
  } else {
    debugf("terminateProvider0: Provider terminated.\n");
  }
  trc.end(result, __LINE__);
}
