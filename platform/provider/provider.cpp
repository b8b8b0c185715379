// The provider framework stand-in. What it settles on its own is described in zema/provider.h.
#include "zema/provider.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zema/boundary.h"
#include "zema/cnv_text.h"
#include "zema/common.h"
#include "zema/convert.h"
#include "zema/msgids.h"
#include "zema/os.h"
#include "zema/plugin.h"
#include "zema/trace.h"
#include "zema_env/thread_value.h"
#ifdef ZEMA_PROVIDER_TEST_HOOKS
#include "zema_testing/provider_hooks.h"
#endif

namespace {

// The framework's function component, whose structure component (+8) numbers the service
// structures in trace records.
constexpr uint32_t kFrameworkComponent = 0x108;
constexpr uint32_t kFnProviderInit = 3;

constexpr int kSlotBits = 10;
constexpr int kMaxInstances = 1 << kSlotBits;
constexpr uint32_t kGenerationLimit = 1u << (31 - kSlotBits);  // keeps every token positive
constexpr size_t kMaxServiceIdBytes = 64;

// One instance: the provider's library and the internal forms handed to it. The nodes live in
// vectors sized once, so the links between them stay valid for the instance's life.
struct Instance {
  Instance() = default;
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  ~Instance() {
    // The copiers fill the nodes from the general heap; an opaque value is the caller's own.
    for (MK_OPR_DEF_I &op : operands) {
      std::free(op.pwszName);
      std::free(op.pwszValue);
      std::free(op.pszValue);
    }
    for (MK_FIELD_DEF_I &field : fields) {
      std::free(field.pwszName);
      std::free(field.pszName);
    }
    TermErrors(ctrl.pErrorAnchor);
    if (library != nullptr) ZEMAUnloadLibrary(library);
  }

  std::mutex calls;   // one call into the provider at a time
  bool live = false;  // Init succeeded and Terminate has not been called
  void *library = nullptr;
  ProviderEntryPoints entry{};
  MK_BLK_DEF_I ctrl{};
  MK_SVC_DEF_I svc{};
  std::vector<MK_OPR_DEF_I> operands;
  std::vector<MK_FIELD_DEF_I> fields;
  std::vector<ConvertBlock> convertBlocks;
};

using InstancePtr = std::shared_ptr<Instance>;

struct Slot {
  uint32_t generation = 1;
  bool reserved = false;
  InstancePtr instance;
};

// Starts of the framework and the instance table. Never destroyed: instances still open at exit
// are not ended behind the caller's back while libraries unload.
struct Framework {
  // Held through a whole start or stop, so that the conversion library's starts and stops stay in
  // step with `starts`: a first start never meets a last stop half-way. Taken before `lock`.
  std::mutex startStop;
  std::mutex lock;  // the table and the count
  int starts = 0;
  uint64_t epoch = 0;  // raised by every last stop
  std::array<Slot, kMaxInstances> slots;
};

Framework &State() {
  static Framework *framework = new Framework;
  return *framework;
}

int32_t TokenOf(int slot, uint32_t generation) {
  return static_cast<int32_t>((generation << kSlotBits) | static_cast<uint32_t>(slot));
}

// A free slot, reserved for an instance whose Init is under way; -1 when none is left. Fails with
// `notStarted` set when the framework is not started; `epoch` tells the start it was reserved in.
int ReserveSlot(bool &notStarted, uint64_t &epoch) {
  Framework &fw = State();
  std::lock_guard<std::mutex> guard(fw.lock);
  notStarted = fw.starts == 0;
  if (notStarted) return -1;
  epoch = fw.epoch;
  for (int i = 0; i < kMaxInstances; ++i) {
    Slot &slot = fw.slots[i];
    if (!slot.reserved && !slot.instance) {
      slot.reserved = true;
      return i;
    }
  }
  return -1;
}

// A reserved slot, given back unless an instance is published in it.
class Reservation {
 public:
  explicit Reservation(int slot) : slot_(slot) {}
  Reservation(const Reservation &) = delete;
  Reservation &operator=(const Reservation &) = delete;
  ~Reservation() {
    if (slot_ < 0) return;
    Framework &fw = State();
    std::lock_guard<std::mutex> guard(fw.lock);
    fw.slots[slot_].reserved = false;
  }

  // The instance's token; 0, leaving the instance with the caller, when the framework was stopped
  // for good while the instance started: a stopped framework holds no instance.
  int32_t Publish(InstancePtr &instance, uint64_t epoch) {
    Framework &fw = State();
    std::lock_guard<std::mutex> guard(fw.lock);
    if (fw.starts == 0 || fw.epoch != epoch) return 0;
    Slot &slot = fw.slots[slot_];
    slot.reserved = false;
    slot.instance = std::move(instance);
    const int32_t token = TokenOf(slot_, slot.generation);
    slot_ = -1;
    return token;
  }

 private:
  int slot_;
};

// The slot a token names, when the token is one that was handed out and not yet ended.
Slot *SlotOf(Framework &fw, int32_t token) {
  if (token <= 0) return nullptr;
  const auto bits = static_cast<uint32_t>(token);
  Slot &slot = fw.slots[bits & (kMaxInstances - 1)];
  if (!slot.instance || slot.generation != bits >> kSlotBits) return nullptr;
  return &slot;
}

InstancePtr FindInstance(int32_t token) {
  Framework &fw = State();
  std::lock_guard<std::mutex> guard(fw.lock);
  Slot *slot = SlotOf(fw, token);
  return slot != nullptr ? slot->instance : nullptr;
}

void Vacate(Slot &slot) {
  slot.instance.reset();
  slot.generation = slot.generation + 1 < kGenerationLimit ? slot.generation + 1 : 1;
}

// Takes the instance out of the table, so that its token is refused from now on.
InstancePtr RemoveInstance(int32_t token) {
  Framework &fw = State();
  std::lock_guard<std::mutex> guard(fw.lock);
  Slot *slot = SlotOf(fw, token);
  if (slot == nullptr) return nullptr;
  InstancePtr instance = std::move(slot->instance);
  Vacate(*slot);
  return instance;
}

// Runs `call` on the live instance that the token names, under the instance's lock; refuses a token
// that names none, and returns `missing` when `argumentsGiven` is false.
template <typename Call>
int OnInstance(int32_t token, bool argumentsGiven, int missing, Call &&call) {
  const InstancePtr instance = FindInstance(token);
  if (!instance) return ZEMA_MSG_FRMW_BAD_TOKEN;
  if (!argumentsGiven) return missing;
  std::lock_guard<std::mutex> guard(instance->calls);
  if (!instance->live) return ZEMA_MSG_FRMW_BAD_TOKEN;
  return call(*instance);
}

// Calls Terminate once, on the instance's own lock.
int EndInstance(Instance &instance) {
  std::lock_guard<std::mutex> guard(instance.calls);
  if (!instance.live) return 0;
  instance.live = false;
  return instance.entry.pfnTerminate(&instance.ctrl);
}

// Ends every instance in the table, one at a time, each outside the table's lock so that its
// Terminate and the release of its library hold nobody up.
void EndOpenInstances(Framework &fw) {
  for (int i = 0; i < kMaxInstances; ++i) {
    InstancePtr instance;
    {
      std::lock_guard<std::mutex> guard(fw.lock);
      Slot &slot = fw.slots[i];
      if (!slot.instance) continue;
      instance = std::move(slot.instance);
      Vacate(slot);
    }
    EndInstance(*instance);
  }
}

// ---- Records of a failed start ----

// Tokens of started instances are positive: 0 names the calling thread's failed-start records.
constexpr int32_t kFailedStartToken = 0;

// One token of a record: the value (terminated text or an integer), its data type and its token id.
struct Token {
  const void *value;
  int16_t dataType;
  uint32_t id;
};

// The error records of one start while it fails, on a list of the common runtime. A record or token
// that cannot be kept (no memory) is lost: the start's result stands either way.
class FailedStart {
 public:
  FailedStart() = default;
  FailedStart(const FailedStart &) = delete;
  FailedStart &operator=(const FailedStart &) = delete;
  ~FailedStart() { TermErrors(list_); }

  // Takes over the list that the provider's Init captured its errors on, before the instance goes.
  // Comes before any record of the framework's own.
  void Adopt(ErrorAnchorBlock *&list) { TermErrors(std::exchange(list_, std::exchange(list, nullptr))); }

  // Records one failure of the framework's own with its tokens; returns the id.
  int Add(int id, std::initializer_list<Token> tokens) {
    if (list_ == nullptr) list_ = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
    if (ErrorCaptureEAB(list_, 0, id, static_cast<int16_t>(tokens.size())) != 0) return id;
    for (const Token &t : tokens) TokenCaptureEAB(list_, t.value, t.dataType, t.id, 0);
    return id;
  }

  bool Holds(int id) const {
    for (const ErrorRecord *r = list_ != nullptr ? list_->pFirst : nullptr; r != nullptr; r = r->pNext) {
      if (r->iMsgId == id) return true;
    }
    return false;
  }

  ErrorAnchorBlock *Release() { return std::exchange(list_, nullptr); }

 private:
  ErrorAnchorBlock *list_ = nullptr;
};

// The records of the calling thread's latest failed start, until they are read or the next failed
// start replaces them. Never shared: a thread reads only its own. Kept as the value of a POSIX key, not
// in thread_locals: in a library loaded with dlopen (as the Java binding loads this one) a thread's first
// touch of a thread_local allocates the library's block of thread data, and glibc ends the process when
// that fails, where a failed start is to fail like any other.
//
// The key's destructor frees them as the thread ends. glibc ends a thread with its thread_local
// destructors, then with its key destructors, in rounds: a further round while a destructor sets a
// value again, up to PTHREAD_DESTRUCTOR_ITERATIONS, and a value set in the last is dropped. A start
// that fails after the clean-up (in a later key destructor) keeps nothing, so that nothing is kept
// past the thread: the clean-up leaves `kThreadEnded` as the thread's value and sets it again in each
// further round, so that the mark stands until the thread is gone. It is no list and is never freed.
// Only records first kept in the last round, by a key destructor that runs after this key's, are
// lost: glibc drops the value set then.
constinit ErrorAnchorBlock gThreadEndedMark{};
ErrorAnchorBlock *const kThreadEnded = &gThreadEndedMark;

void EndThreadRecords(ErrorAnchorBlock *list);

// The key is made by the first failed start that needs it, and tried again by a later one when every
// key of the process was taken. Never deleted: the library is linked never to be unloaded
// (-z nodelete), so that no thread ends into a destructor that is gone, though a library that links
// this one may be unloaded. Only ever set, never made through GetOrMake: the destructor alone is `End`.
using ThreadRecords = zema::ThreadValue<ErrorAnchorBlock, EndThreadRecords>;

void EndThreadRecords(ErrorAnchorBlock *list) {
  if (list != kThreadEnded) TermErrors(list);
  ThreadRecords::Set(kThreadEnded);
}

// The calling thread's records; null when it holds none (or has ended).
ErrorAnchorBlock *HeldRecords() {
  ErrorAnchorBlock *list = ThreadRecords::Get();
  return list != kThreadEnded ? list : nullptr;
}

// Hands the records of a failed start to the calling thread. Every failure with a message id leaves
// a record of it, so that its newest record of that id is the one that explains the result. A start
// that fails while the thread ends, after its clean-up (or when no key or no room for the value can be
// had), keeps no records: its result stands.
void KeepForThread(FailedStart &failed, int rc) {
  ErrorAnchorBlock *const held = ThreadRecords::Get();
  if (held == kThreadEnded) return;  // `failed` frees them
  if (rc > 0 && !failed.Holds(rc)) failed.Add(rc, {});
  ErrorAnchorBlock *const kept = failed.Release();
  // Fails only for a thread that holds nothing: its room for the value is made on the first set.
  if (!ThreadRecords::Set(kept)) {
    TermErrors(kept);
    return;
  }
  TermErrors(held);
}

// The service id as a token: at most 64 bytes of it, read no further than its terminator, with
// anything but printable ASCII shown as '?', so that no outside byte reaches a message as it stands.
std::string ShownServiceId(const char *id) {
  const size_t n = strnlen(id, kMaxServiceIdBytes);
  std::string shown(id, n);
  for (char &c : shown) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  if (n == kMaxServiceIdBytes && id[n] != 0) shown += "...";
  return shown;
}

// Records a failure whose text names the service id.
int RefuseService(FailedStart &failed, int id, const char *serviceId) {
  if (serviceId == nullptr) return failed.Add(id, {{nullptr, VARCHAR_SZ, ZEMA_TOKID_PROVIDER}});
  const std::string shown = ShownServiceId(serviceId);
  return failed.Add(id, {{shown.c_str(), VARCHAR_SZ, ZEMA_TOKID_PROVIDER}});
}

// Records a refused operand by its id alone: its value may be a secret.
int RefuseOperand(FailedStart &failed, uint16_t operandId) {
  return failed.Add(ZEMA_MSG_FRMW_BAD_OPERAND, {{&operandId, USMALLINT, ZEMA_TOKID_PARMKEY}});
}

// Records a source column that is not among the field definitions: the operand by its id, as every
// refused operand, with the column it named (a column's name or index is no secret), in the words that
// the providers use for a field they do not find: "4097 (field MAIL not found)". The one record of the
// returned id names it, since that is the record a caller shows.
int RefuseColumn(FailedStart &failed, const ZEMA_WCHAR *name, int32_t index) {
  const uint16_t operandId = name != nullptr ? ZEMA_OPR_SRC_COLNAME : ZEMA_OPR_SRC_COLINDEX;
  std::u32string shown;
  for (char c : std::to_string(operandId) + (name != nullptr ? " (field " : " (field index ")) shown += c;
  if (name != nullptr) {
    for (const ZEMA_WCHAR *p = name; *p != 0; ++p) shown += static_cast<char32_t>(*p);
  } else {
    for (char c : std::to_string(index)) shown += c;
  }
  shown += U" not found)";
  return failed.Add(ZEMA_MSG_FRMW_BAD_OPERAND, {{shown.c_str(), WVARCHAR_SZ, ZEMA_TOKID_PARMKEY}});
}

// ---- Service ids ----

bool IsIdCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The library file of a service id, or an empty text when the id names none. The id's terminator
// must stand right after its length (strnlen reads no further than the terminator).
std::string LibraryFileOf(const char *id, int32_t length) {
  if (length < 1 || static_cast<size_t>(length) > kMaxServiceIdBytes) return {};
  const size_t bytes = static_cast<size_t>(length);
  if (strnlen(id, bytes + 1) != bytes) return {};
  const std::string_view text(id, bytes);
  for (char c : text) {
    if (!IsIdCharacter(c)) return {};
  }
  if (text == "EML") return "libzema_email.so";
  if (text == "AGE") return "libzema_age.so";
  return "lib" + std::string(text) + ".so";
}

// The directory that holds this library.
std::string FrameworkDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&Provider_Init), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  // realpath's buffer is the C library's: freed however building the text ends.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(info.dli_fname, nullptr), &std::free);
  if (resolved == nullptr) return {};
  std::string path(resolved.get());
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash == 0 ? 1 : slash);
  return path;
}

// ---- Loading ----

int LoadProvider(zema::trace::Scope &trc, FailedStart &failed, const std::string &file, Instance &instance) {
  std::string path = FrameworkDirectory();
  if (!path.empty() && path.back() != '/') path += '/';
  path += file;
  const int rc = path.size() < ZEMA_LIB_PATH_BYTES
                     ? ZEMALoadLibrary(path.c_str(), &instance.library)
                     : ZEMA_OS_LOAD_LIBRARY_FAILED;
  if (rc != 0) {
    zema::trace::Record r = trc.error(rc, __LINE__);
    r.text("pszLibName", path.c_str(), path.size());
    trc.write(r);
    return failed.Add(rc, {{path.c_str(), VARCHAR_SZ, ZEMA_TOKID_LIB_NAME}});
  }
  return zema::plugin::BindEntryPoints(instance.entry, [&](const char *name, void *&address) {
    const int bound = ZEMAGetProcAddress(instance.library, name, &address);
    if (bound != 0) {
      zema::trace::Record r = trc.error(bound, __LINE__);
      r.text("pszProcName", name).text("pszLibName", path.c_str(), path.size());
      trc.write(r);
      failed.Add(bound, {{name, VARCHAR_SZ, ZEMA_TOKID_PROC_NAME}, {path.c_str(), VARCHAR_SZ, ZEMA_TOKID_LIB_NAME}});
    }
    return bound;
  });
}

// ---- Internal forms ----

template <typename Node>
void LinkNodes(std::vector<Node> &nodes, const char (&eye)[5]) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    zema::InitHeader(nodes[i].hdr, eye, static_cast<int16_t>(sizeof(Node)));
    nodes[i].pNext = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
  }
}

template <typename Node>
Node *FirstOf(std::vector<Node> &nodes) {
  return nodes.empty() ? nullptr : nodes.data();
}

// What the control block takes from the operands.
struct Settings {
  uint16_t options = 0;
  uint16_t method = ZEMA_METHOD_MASK;
  int16_t errorLimit = 0;
  int32_t columnIndex = 0;
  const ZEMA_WCHAR *columnName = nullptr;
};

int16_t HeldToShort(int32_t value) {
  if (value > SHRT_MAX) return SHRT_MAX;
  if (value < SHRT_MIN) return SHRT_MIN;
  return static_cast<int16_t>(value);
}

int ReadSettings(FailedStart &failed, const std::vector<MK_OPR_DEF_I> &operands, Settings &settings) {
  for (const MK_OPR_DEF_I &op : operands) {
    const bool integer = op.iValueSubtype == PARM_VALUE_INTEGER;
    switch (op.usOprId) {
      case ZEMA_OPR_SRC_COLNAME:
        settings.columnName = op.pwszValue;
        if (settings.columnName == nullptr) return RefuseOperand(failed, op.usOprId);
        continue;
      case ZEMA_OPR_FLAGS:
      case ZEMA_OPR_METHOD:
      case ZEMA_OPR_ERROR_LIMIT:
      case ZEMA_OPR_SRC_COLINDEX:
        if (!integer) return RefuseOperand(failed, op.usOprId);
        break;
      default: continue;
    }
    const int32_t value = op.iIntValue;
    if (op.usOprId == ZEMA_OPR_FLAGS) settings.options = static_cast<uint16_t>(value);
    if (op.usOprId == ZEMA_OPR_ERROR_LIMIT) settings.errorLimit = HeldToShort(value);
    if (op.usOprId == ZEMA_OPR_SRC_COLINDEX) settings.columnIndex = value;
    if (op.usOprId == ZEMA_OPR_METHOD) {
      if (value < 0 || value > USHRT_MAX) return RefuseOperand(failed, op.usOprId);
      settings.method = static_cast<uint16_t>(value);
    }
  }
  return 0;
}

bool SameText(const ZEMA_WCHAR *a, const ZEMA_WCHAR *b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The index of the service's source column among the field definitions, or -1.
int32_t SourceColumn(const Settings &settings, const std::vector<MK_FIELD_DEF_I> &fields) {
  if (settings.columnName != nullptr) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].pwszName != nullptr && SameText(fields[i].pwszName, settings.columnName)) {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  const int32_t index = settings.columnIndex;
  return index >= 0 && static_cast<size_t>(index) < fields.size() ? index : -1;
}

int BuildInternalForms(FailedStart &failed, const MK_SVC_DEF &def, Instance &instance) {
  instance.operands.resize(static_cast<size_t>(def.sOprCount));
  LinkNodes(instance.operands, "OPRI");
  int rc = 0;
  zema::WalkList(def.pOprList, def.sOprCount, [&](MK_INIT_OP_DEF *op, int i) {
    rc = CopyParamsStruct(op, &instance.operands[static_cast<size_t>(i)], 0, 0);
    return rc == 0;
  });
  if (rc != 0) return rc;

  instance.fields.resize(static_cast<size_t>(def.sFieldCount));
  instance.convertBlocks.resize(instance.fields.size());
  LinkNodes(instance.fields, "FLDI");
  zema::WalkList(def.pFieldList, def.sFieldCount, [&](MK_FIELD_DEF *field, int i) {
    const auto n = static_cast<size_t>(i);
    instance.fields[n].pConvertBlock = &instance.convertBlocks[n];
    rc = CopyFieldStruct(field, &instance.fields[n], 0, 0);
    return rc == 0;
  });
  if (rc != 0) return rc;

  Settings settings;
  if ((rc = ReadSettings(failed, instance.operands, settings)) != 0) return rc;
  const int32_t column = SourceColumn(settings, instance.fields);
  // The operand that chose the column: the name when one is given, else the index (0 by default).
  if (column < 0) return RefuseColumn(failed, settings.columnName, settings.columnIndex);

  // The caller's and the internal service definition share their layout up to the two lists.
  MK_SVC_DEF_I &svc = instance.svc;
  std::memcpy(&svc, &def, offsetof(MK_SVC_DEF, pOprList));
  zema::InitHeader(svc.hdr, "SVCI", static_cast<int16_t>(sizeof svc));
  svc.pOprList = FirstOf(instance.operands);
  svc.pFieldList = FirstOf(instance.fields);

  MK_BLK_DEF_I &ctrl = instance.ctrl;
  zema::InitHeader(ctrl.hdr, "BLKI", static_cast<int16_t>(sizeof ctrl));
  ctrl.bCopyToDest = def.bCopyToDest;
  ctrl.usOptions = settings.options;
  ctrl.usSvcMethod = settings.method;
  ctrl.sErrorLimit = settings.errorLimit;
  ctrl.pFieldDefs = FirstOf(instance.fields);
  ctrl.firstCol.sColIndex = static_cast<int16_t>(column);
  ctrl.firstCol.pSrcFldDef = &instance.fields[static_cast<size_t>(column)];
  ctrl.pErrorAnchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  return ctrl.pErrorAnchor != nullptr ? 0 : ZEMA_MSG_FRMW_NO_MEMORY;
}

// 0, or what is wrong with the definition's counts and lists.
int CheckDefinition(const MK_SVC_DEF &def) {
  if (def.sOprCount < 0) return ZEMA_MSG_FRMW_BAD_OPERAND_COUNT;
  if (def.sFieldCount < 0) return ZEMA_MSG_FRMW_BAD_FIELD_COUNT;
  if (def.sOprCount > 0 && def.pOprList == nullptr) return ZEMA_MSG_FRMW_NULL_OPERANDS;
  if (def.sFieldCount > 0 && def.pFieldList == nullptr) return ZEMA_MSG_FRMW_NULL_FIELDS;
  return 0;
}

// Failures are recorded on `failed` as they happen, with the tokens that their texts name.
int StartInstance(zema::trace::Scope &trc, FailedStart &failed, int32_t *piToken, const char *pszServiceId,
                  int32_t iIdLength, const MK_SVC_DEF *pSvcDef) {
  if (piToken == nullptr) return -1;
  *piToken = 0;
  if (pszServiceId == nullptr) return RefuseService(failed, ZEMA_MSG_FRMW_BAD_PROVIDER, nullptr);
  if (pSvcDef == nullptr) return ZEMA_MSG_FRMW_NULL_SVCDEF;
  const std::string file = LibraryFileOf(pszServiceId, iIdLength);
  if (file.empty()) return RefuseService(failed, ZEMA_MSG_FRMW_BAD_PROVIDER, pszServiceId);
  int rc = CheckDefinition(*pSvcDef);
  if (rc != 0) return rc;
  bool notStarted = false;
  uint64_t epoch = 0;
  const int slot = ReserveSlot(notStarted, epoch);
  if (slot < 0) {
    return notStarted ? RefuseService(failed, ZEMA_MSG_FRMW_NOT_STARTED, pszServiceId) : ZEMA_MSG_FRMW_INIT_FAILED;
  }
  Reservation reservation(slot);

  // Everything the instance holds is released with it when a step fails.
  InstancePtr instance = std::make_shared<Instance>();
  rc = LoadProvider(trc, failed, file, *instance);
  if (rc == 0) rc = BuildInternalForms(failed, *pSvcDef, *instance);
  if (rc != 0) return rc;
  rc = instance->entry.pfnInit(&instance->ctrl, &instance->svc);
  if (rc != 0) {
    zema::trace::Record r = trc.error(rc, __LINE__);
    r.text("pszServiceId", pszServiceId, static_cast<size_t>(iIdLength));
    trc.write(r);
    // What Init captured explains its result: it goes to the caller, not with the instance.
    failed.Adopt(instance->ctrl.pErrorAnchor);
    return rc;
  }
  instance->live = true;
  *piToken = reservation.Publish(instance, epoch);
  if (*piToken != 0) return 0;
  EndInstance(*instance);
  return RefuseService(failed, ZEMA_MSG_FRMW_NOT_STARTED, pszServiceId);
}

// Whether any row of the call has a destination buffer for the service's field.
bool HasDestinationBuffer(const MK_BLK_DEF_I &ctrl, MK_ROWSET_DEF &rows) {
  bool found = false;
  zema::WalkList(rows.pRowDefine, rows.iCount, [&](MK_ROW_DEF *row, int) {
    const MK_FIELD_DATA_DEF *field =
        zema::NodeAt(row->pFieldData, static_cast<int>(row->sFieldCount),
                     static_cast<int>(ctrl.firstCol.sColIndex));
    found = field != nullptr && field->pDstBuf != nullptr;
    return !found;
  });
  return found;
}

}  // namespace

// The test hooks (zema_testing/provider_hooks.h) exist only in the test build of this library, which
// the build keeps out of the folder that users load from; the shipped build calls nothing.
#ifdef ZEMA_PROVIDER_TEST_HOOKS
namespace {
std::atomic<ZemaProviderStartHook> gStartHook{nullptr};
std::atomic<ZemaFrameworkStartHook> gFrameworkStartHook{nullptr};
std::atomic<ZemaProviderServiceHook> gServiceHook{nullptr};

template <typename Hook, typename... Args>
void CallHook(const std::atomic<Hook> &hook, Args... args) {
  if (const Hook call = hook.load()) call(args...);
}
}  // namespace

ZEMA_EXPORT void ZEMAProviderTest_SetStartHook(ZemaProviderStartHook pfnHook) { gStartHook.store(pfnHook); }
ZEMA_EXPORT void ZEMAProviderTest_SetServiceHook(ZemaProviderServiceHook pfnHook) { gServiceHook.store(pfnHook); }

ZEMA_EXPORT void ZEMAProviderTest_SetFrameworkStartHook(ZemaFrameworkStartHook pfnHook) {
  gFrameworkStartHook.store(pfnHook);
}
#define ZEMA_PROVIDER_HOOK(hook, ...) CallHook(hook, __VA_ARGS__)
#else
namespace {
template <typename... Args>
void NoHook(const Args &...) {}
}  // namespace
#define ZEMA_PROVIDER_HOOK(hook, ...) NoHook(__VA_ARGS__)
#endif

ZEMA_EXPORT int Provider_FrmwInit(MK_FRMW_PARAMS_DEF *pParams) {
  ZEMA_PROVIDER_HOOK(gFrameworkStartHook, pParams);
  Framework &fw = State();
  return zema::RunLocked(fw.startStop, [&]() -> int {
    const int rc = ZEMAInitDataConversion();
    if (rc != 0) return rc;
    std::lock_guard<std::mutex> guard(fw.lock);
    ++fw.starts;
    return 0;
  });
}

ZEMA_EXPORT int Provider_FrmwTerm(void) {
  return zema::Boundary(static_cast<int>(ZEMA_MSG_FRMW_NO_MEMORY), []() -> int {
    Framework &fw = State();
    return zema::RunLocked(fw.startStop, [&]() -> int {
      bool last = false;
      {
        std::lock_guard<std::mutex> guard(fw.lock);
        if (fw.starts == 0) return ZEMA_MSG_FRMW_NOT_STARTED;
        last = --fw.starts == 0;
        if (last) ++fw.epoch;
      }
      // The last stop ends what is still open before the conversions stop. No start comes between:
      // starts wait for this stop, and an instance whose Init is under way is not published.
      if (last) EndOpenInstances(fw);
      return ZEMATermDataConversion();
    });
  });
}

ZEMA_EXPORT int Provider_Init(int32_t *piToken, const char *pszServiceId, int32_t iIdLength,
                              MK_SVC_DEF *pSvcDef, int8_t) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(ZEMA_FUNCTION_ID(kFrameworkComponent, kFnProviderInit), Lfn);
  FailedStart failed;
  if (const int pro = trc.prologue(); pro != 0) {
    KeepForThread(failed, pro);
    return pro;
  }
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.addr("piToken", piToken).i32("iIdLength", iIdLength);
    if (pszServiceId != nullptr && iIdLength > 0) {
      r.text("pszServiceId", pszServiceId,
             std::min<size_t>(static_cast<size_t>(iIdLength), kMaxServiceIdBytes));
    }
    r.structure("pSvcDef", ZEMA_TRC_S_SVC_DEF, pSvcDef, MK_SVC_DEF_LEN);
    trc.write(r);
  }
  ZEMA_PROVIDER_HOOK(gStartHook, pSvcDef);
  const int rc = zema::Boundary(static_cast<int>(ZEMA_MSG_FRMW_NO_MEMORY), [&] {
    return StartInstance(trc, failed, piToken, pszServiceId, iIdLength, pSvcDef);
  });
  if (rc != 0) KeepForThread(failed, rc);
  return trc.end(rc, __LINE__);
}

ZEMA_EXPORT int Provider_Service(int32_t iToken, int16_t sMethod, MK_SVC_DEF *,
                                 MK_ROWSET_DEF *pRowSet) {
  // Outside the instance's lock, so that a held call holds no other call on its instance.
  ZEMA_PROVIDER_HOOK(gServiceHook, iToken, pRowSet);
  return OnInstance(iToken, pRowSet != nullptr, ZEMA_MSG_FRMW_NULL_ROWSET, [&](Instance &instance) {
    MK_BLK_DEF_I &ctrl = instance.ctrl;
    const uint8_t copyToDest = ctrl.bCopyToDest;
    if (copyToDest != 0 && !HasDestinationBuffer(ctrl, *pRowSet)) ctrl.bCopyToDest = 0;
    const int rc = instance.entry.pfnService(sMethod, &ctrl, pRowSet);
    ctrl.bCopyToDest = copyToDest;
    return rc;
  });
}

ZEMA_EXPORT int Provider_Term(int32_t iToken) {
  const InstancePtr instance = RemoveInstance(iToken);
  if (!instance) return ZEMA_MSG_FRMW_BAD_TOKEN;
  return EndInstance(*instance);
}

ZEMA_EXPORT int Provider_GetErrorCount(int32_t iToken, int16_t *psCount, int32_t *piMaxBytes) {
  if (iToken == kFailedStartToken) {
    if (psCount == nullptr || piMaxBytes == nullptr) return -1;
    *psCount = 0;
    *piMaxBytes = 0;
    ErrorAnchorBlock *list = HeldRecords();
    return list != nullptr ? GetErrorCount(list, psCount, piMaxBytes) : 0;
  }
  return OnInstance(iToken, psCount != nullptr && piMaxBytes != nullptr, -1,
                    [&](Instance &instance) {
                      return GetErrorCount(instance.ctrl.pErrorAnchor, psCount, piMaxBytes);
                    });
}

ZEMA_EXPORT int Provider_GetError(int32_t iToken, ErrorRecord *pRecord) {
  if (iToken == kFailedStartToken) {
    ErrorAnchorBlock *list = HeldRecords();
    if (pRecord == nullptr || list == nullptr) return -1;
    const int rc = GetError(list, pRecord);
    // A thread that has read its records holds nothing (clearing a value always succeeds).
    if (list->iCount == 0) {
      ThreadRecords::Set(nullptr);
      TermErrors(list);
    }
    return rc;
  }
  return OnInstance(iToken, pRecord != nullptr, -1, [&](Instance &instance) {
    return GetError(instance.ctrl.pErrorAnchor, pRecord);
  });
}

ZEMA_EXPORT int Provider_GetFormattedErrorMsg(ErrorMessageRequest *pRequest) {
  if (pRequest == nullptr) return -1;
  return GetFormattedErrorMsg(pRequest);
}
