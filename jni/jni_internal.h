// What the parts of the Java bindings share: the process-wide cache of classes and member ids, the
// trace frame and debug lines of the two variants, the JNI helpers (local references, Java strings,
// work buffers, ArrayList calls, list linking, name and value holders) and the error texts.
//
// The same sources are built twice. libzema_jni traces through the OS layer and raises exceptions with
// catalogue texts; libzema_jnimod (ZEMA_JNI_MOD) prints debug lines to standard output instead,
// keeps a message text per failed field after a service call that reports field errors (-2), and
// raises its exceptions with fixed texts.
//
// Choices where the Java side can hand over more than the structures expect:
//   - A null Java string is taken as empty, a null list or array as empty, a null object as one
//     without a structure (pointer 0).
//   - A list or array element whose structure does not exist yet (its toC has not run, or it was
//     freed), an element of another class than the list is of, or a list longer than its 16-bit
//     count can hold, raises ZEMAException(-1) and leaves the structure as it was: linking around
//     the gap would leave a chain shorter than its count.
//   - Lists are linked again from the Java arrays and lists right before the framework reads them
//     (serviceProvider0, initializeProvider0): a row, field or operand that was freed since its
//     list's toC, or that stands twice in one row set, is refused there before anything reads it, and
//     an object shared by two row sets belongs to whichever set is serviced.
//   - Objects used on two threads at once: a call on a row object that another call holds is
//     refused (-1), and a free waits for the holder (claims.h); the definition objects share one
//     lock.
//   - Rows that the service left unprocessed (its error limit) come back failed (7230), never with
//     the caller's text under code 0.
//   - A wide value takes the whole characters of its buffer: the bytes after the last one stay out
//     of the service.
//   - The lists are ArrayList fields, so a subclass's size, get or add can run any Java code, even
//     free an element or the definition that holds the list. Every call into Java that a list needs
//     comes first; the native pointers are read only after the last of them, so that an element
//     freed by the list's own code is refused like any other; a definition freed or replaced while
//     its lists were read or filled is refused too. An exception that the list's code raises reaches
//     the caller as it is, and no JNI call but those the JNI allows then follows it.
//   - Two first toC calls at once on an object without a block give it one block (claims.h).
//   - A field that comes back with code 0 has no errorMessage, whatever an earlier call left there.
//   - A ServiceDefinition holds one parse: a successful parse into an object that already holds a
//     definition (a structure, or objects in its lists) is refused (-1), and the object is left as it
//     was. The parsed nodes that toJava has not handed to Java objects stay the definition's, and its
//     free releases them.
//   - Before init0 and after destroy0, the natives that take or give values raise
//     ZEMAException(-1) instead of doing nothing: a service call that masks nothing must not look
//     done. The free methods do nothing then.
//   - Java text that native text cannot carry (an unpaired surrogate, or a U+0000 that would end the
//     native text early) is refused: in a masking definition by the parser, at its position; in an
//     operand or column name by toC (7242); in a field value by a field error (7242) that keeps the
//     value unmasked and out of the service. A field value too long for its buffer is kept out the
//     same way (7240) rather than cut: the service would mask the part as if it were the value.
//   - A Field's id is one of the six text types, and its source a String or null; anything else is
//     refused by toC (7237). Values of all six come back in `source`, CHAR and WCHAR padded with
//     blanks as such columns are.
//   - A failed allocation raises ZEMAException with the catalogue's id for that structure (7223 to
//     7226) or -1.
//   - Masking definitions and the operands that carry a secret (lookup passwords, connection
//     strings, hash seeds and keys) are never traced or printed: only that a value is present and
//     its length.
#ifndef ZEMA_JNI_INTERNAL_H
#define ZEMA_JNI_INTERNAL_H

#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "zema/structs.h"
#include "zema/trace.h"
#include "zema/types.h"

namespace zema::jni {

#ifdef ZEMA_JNI_MOD
inline constexpr bool kModVariant = true;
#else
inline constexpr bool kModVariant = false;
#endif

using zema::trace::Record;

// ---- Process-wide state (created zero at load; init0 fills the cache) ----

extern jclass jStringClass, jIntegerClass, jArrayListClass, jZEMAExceptionClass, jZEMAClass, jNativeProviderClass,
    jFrameworkDefinitionClass, jServiceDefinitionClass, jInitializationOperandClass, jFieldDefinitionClass,
    jRowSetClass, jRowClass, jFieldClass, jSystemClass;

extern jmethodID jArrayListInitMID, jArrayListAddMID, jArrayListGetMID, jArrayListSizeMID;
extern jmethodID jZEMAExceptionInitMID;
// System.identityHashCode: what tells the first toC calls of one object from those of another.
extern jmethodID jSystemIdentityHashCodeMID;
extern jfieldID jZEMADebugFID;
extern jfieldID jFrameworkDefinitionPointerFID, jFrameworkDefinitionInitializationOperandsFID;
extern jfieldID jServiceDefinitionPointerFID, jServiceDefinitionCopyToDestinationFID,
    jServiceDefinitionInitializationOperandsFID, jServiceDefinitionFieldDefinitionsFID, jServiceDefinitionServiceIdFID;
extern jfieldID jInitializationOperandPointerFID, jInitializationOperandParameterIdFID,
    jInitializationOperandParameterNameFID, jInitializationOperandIValueIdFID, jInitializationOperandSValueIdFID;
extern jmethodID jInitializationOperandConstructorMID;
extern jfieldID jFieldDefinitionPointerFID, jFieldDefinitionIdFID, jFieldDefinitionLengthFID,
    jFieldDefinitionPrecisionFID, jFieldDefinitionScaleFID, jFieldDefinitionColumnNameFID;
extern jmethodID jFieldDefinitionConstructorMID;
extern jfieldID jRowSetPointerFID, jRowSetRowsFID, jRowSetHasInfoFID;
extern jfieldID jRowPointerFID, jRowHasErrorFID, jRowFieldsFID;
extern jfieldID jFieldPointerFID, jFieldIdFID, jFieldSourceSizeFID, jFieldSourceFID, jFieldDestinationSizeFID,
    jFieldDestinationFID, jFieldErrorCodeFID, jFieldErrorMessageFID;

// The value of ZEMA.debug when init0 last ran; only libzema_jnimod reads it.
extern std::atomic<unsigned char> debug;

// What init0 caches: the fourteen classes, in the order of their look-up, and the members of each.
struct CachedClass {
  const char *name;
  jclass *slot;
};
struct CachedMember {
  int cls;  // index into kCachedClasses
  bool method;
  const char *name;
  const char *sig;
  void *slot;  // a jmethodID or jfieldID variable, by `method`
  bool isStatic = false;
  void set(void *id) const;
};
extern const CachedClass kCachedClasses[14];
extern const CachedMember kCachedMembers[41];

inline constexpr int kMessageChars = 3185;  // 3184 characters and a terminator

// Function numbers of libzema_jni's trace (function id = 0xC08 * 256 + number).
enum FunctionNumber : uint32_t {
  kInitializeFramework = 1,
  kParse = 2,
  kTerminateFramework = 3,
  kDestroy = 4,
  kInitializeProvider = 5,
  kServiceProvider = 6,
  kTerminateProvider = 7,
  kFrameworkDefinitionToC = 8,
  kFrameworkDefinitionToJava = 9,
  kServiceDefinitionToC = 11,
  kServiceDefinitionToJava = 12,
  kInitializationOperandToC = 14,
  kInitializationOperandToJava = 15,
  kFieldDefinitionToC = 17,
  kFieldDefinitionToJava = 18,
  kRowSetToC = 20,
  kRowSetToJava = 21,
  kRowToC = 23,
  kRowToJava = 24,
  kFieldToC = 26,
  kFieldToJava = 27,
  kGetErrorMsg = 29,
  kGetParserErrorMsg = 30,
  kParseParameters = 32,
  kFunctionCount = 33
};

// ---- Reporting: trace frames (libzema_jni) and debug lines (libzema_jnimod) ----

// A debug line of libzema_jnimod, printed while ZEMA.debug was set at init0. The test comes before
// the call, so that the lines cost libzema_jni nothing on the per-row path, arguments included.
inline bool DebugOn() { return kModVariant && debug.load(std::memory_order_relaxed) != 0; }
[[gnu::format(printf, 1, 2)]] void DebugPrint(const char *format, ...);
#define debugf(...) (::zema::jni::DebugOn() ? ::zema::jni::DebugPrint(__VA_ARGS__) : void())

// An address as the debug lines print it (0x%16.16lX).
inline unsigned long Addr(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

#ifndef ZEMA_JNI_MOD
extern TraceFunctionDescriptor gLfn[kFunctionCount];

// The trace frame of one traced function. The records are filled by callbacks, so that the
// variant without tracing compiles none of them.
class Frame {
 public:
  explicit Frame(uint32_t number) : scope_(ZEMA_FUNCTION_ID(ZEMA_FC_JNI, number), gLfn[number]) {}
  int prologue() const { return scope_.prologue(); }
  template <typename Fill>
  void entry(uint32_t line, Fill &&fill) {
    if (!scope_.on(KNL_TRC_ENTRYEXIT)) return;
    Record r = scope_.entry(line);
    fill(r);
    scope_.write(r);
  }
  template <typename Fill>
  void at(uint32_t level, uint32_t line, Fill &&fill) {
    if (!scope_.on(level)) return;
    Record r = scope_.message(level, line);
    fill(r);
    scope_.write(r);
  }
  // Error records are written whether or not the function is traced.
  template <typename Fill>
  void error(int32_t id, uint32_t line, Fill &&fill) {
    Record r = scope_.error(id, line);
    fill(r);
    scope_.write(r);
  }
  int end(int rc, uint32_t line) { return scope_.end(rc, line); }

 private:
  zema::trace::Scope scope_;
};
#else
class Frame {
 public:
  explicit Frame(uint32_t) {}
  int prologue() const { return 0; }
  template <typename Fill>
  void entry(uint32_t, Fill &&) {}
  template <typename Fill>
  void at(uint32_t, uint32_t, Fill &&) {}
  template <typename Fill>
  void error(int32_t, uint32_t, Fill &&) {}
  int end(int rc, uint32_t) { return rc; }
};
#endif

// Operands whose values are secrets: the lookup password and connection string, the hash seeds and
// keys of the e-mail, column, hash and lookup services, and the HMAC seed.
bool IsSecretOperand(uint16_t id);

// Raises ZEMAException(message, code); the native returns normally afterwards.
void throwZEMAException(JNIEnv *env, const char *message, int code);

// Raises the failure of a trace prologue: the native does nothing else, and must not look done.
void ThrowPrologue(JNIEnv *env, const char *native, int code);

// Opens a native: its trace frame with the entry record, then the guard (the class's pointer field
// id, cached by init0). False when the native is to return at once, with ZEMAException raised: a
// failed prologue, or a missing id (init0 has not run, or destroy0 has).
bool Open(JNIEnv *env, Frame &trc, const char *native, const void *guard, uint32_t line);

// Raises the refusal of a native called while the bindings are not set up.
void ThrowNotSetUp(JNIEnv *env, const char *native);

// Drops every cached class, field id and method id and the debug setting: the bindings are as
// before init0.
void ResetCache(JNIEnv *env);

// The class name of a Java object ("java.lang.Integer") into `text`; "?" when it cannot be had.
void ClassNameOf(JNIEnv *env, jobject obj, char *text, size_t size);

// ---- JNI helpers ----

// A local reference deleted when it goes out of scope.
template <typename T = jobject>
class LocalRef {
 public:
  LocalRef(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef &) = delete;
  LocalRef &operator=(const LocalRef &) = delete;
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  JNIEnv *env_;
  T ref_;
};

// The UTF-16 units of a Java string, copied out: on the stack up to 256 units, else on the heap. The
// virtual machine's own copy (GetStringChars) would cost an allocation for every value. A null
// string is empty; ok() is false when the heap had no room for a long one.
class JavaChars {
 public:
  JavaChars(JNIEnv *env, jstring s) {
    if (s == nullptr) return;
    const jsize n = env->GetStringLength(s);
    if (static_cast<size_t>(n) > std::size(stack_)) {
      heap_ = static_cast<uint16_t *>(std::malloc(static_cast<size_t>(n) * sizeof(uint16_t)));
      if (heap_ == nullptr) {
        failed_ = true;
        return;
      }
    }
    length_ = n;
    if (n > 0) env->GetStringRegion(s, 0, n, reinterpret_cast<jchar *>(heap_ != nullptr ? heap_ : stack_));
  }
  ~JavaChars() { std::free(heap_); }
  JavaChars(const JavaChars &) = delete;
  JavaChars &operator=(const JavaChars &) = delete;
  const uint16_t *units() const { return heap_ != nullptr ? heap_ : stack_; }
  jsize length() const { return length_; }
  bool ok() const { return !failed_; }

 private:
  uint16_t stack_[256];
  uint16_t *heap_ = nullptr;
  jsize length_ = 0;
  bool failed_ = false;
};

// A work buffer, zeroed unless the caller writes every unit it reads: on the stack up to 512 bytes,
// else on the heap.
template <typename Unit>
class WorkBuffer {
 public:
  explicit WorkBuffer(size_t units, bool zeroed = true) : units_(units) {
    if (units * sizeof(Unit) <= sizeof stack_) {
      data_ = stack_;
      if (zeroed) std::memset(stack_, 0, sizeof stack_);
    } else {
      data_ = static_cast<Unit *>(zeroed ? std::calloc(units, sizeof(Unit)) : std::malloc(units * sizeof(Unit)));
    }
  }
  ~WorkBuffer() {
    if (data_ != stack_) std::free(data_);
  }
  WorkBuffer(const WorkBuffer &) = delete;
  WorkBuffer &operator=(const WorkBuffer &) = delete;
  Unit *data() const { return data_; }
  size_t units() const { return units_; }
  bool onHeap() const { return data_ != stack_; }

 private:
  Unit stack_[512 / sizeof(Unit)];
  Unit *data_;
  size_t units_;
};

inline int32_t ClampUnits(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// ---- Text that crosses ----

// The first unit of a Java text that native text cannot carry: an unpaired surrogate, or a U+0000,
// which would end the native text early.
struct TextFault {
  jsize at = -1;
  bool zero = false;
  explicit operator bool() const { return at >= 0; }
};
TextFault FindTextFault(const uint16_t *units, jsize n);

// Raises ZEMAException(7242) for the text `what` of the native `who`, naming the fault's kind and
// index, never the text (it may be a secret).
void ThrowTextFault(JNIEnv *env, const char *who, const char *what, TextFault fault);

// Whether a Java text (null passes) can be carried as native text; raises the fault when not.
bool AcceptText(JNIEnv *env, const char *who, const char *what, jstring text);

// A masking definition as the parser reads it: UTF-8, except that an unpaired surrogate keeps its
// three-byte form and a U+0000 its zero byte, so that the parser refuses the text at that character
// instead of reading a text cut short. `out` has room for 3 bytes a unit; returns the bytes stored.
int32_t EncodeDefinition(const uint16_t *units, jsize n, char *out);

// The text makers below (and HeldText) hand back the Java string, or null with an exception
// pending: ZEMAException(-1, "<who> malloc failed") when the work buffer of a long text could not be
// had, or the virtual machine's own error when it could not make the string. Never null with nothing
// pending: a caller that took that for "no text" would report a text it lost as done. `who` names the
// native, for the exception's text.

// A Java string of text as a field holds it, U+0000 kept: UTF-8 bytes, or wide characters at any
// address. False, with nothing raised, when the text is not well formed; else true, and `out` as a
// text maker's result.
bool StringOfUtf8(JNIEnv *env, const void *text, size_t bytes, jstring &out, const char *who);
bool StringOfWide(JNIEnv *env, const void *text, size_t chars, jstring &out, const char *who);

// A new Java string from wide text of `chars` characters (stopping at a terminator).
jstring NewStringFromWide(JNIEnv *env, const ZEMA_WCHAR *text, int32_t chars, const char *who);

// A new Java string from UTF-8 text of `bytes` bytes (stopping at a terminator).
jstring NewStringFromUtf8(JNIEnv *env, const char *text, int32_t bytes, const char *who);

// The text of an exception that throwZEMAException raises: as NewStringFromUtf8, except that a text
// whose work buffer cannot be had is cut to its first whole characters that fit on the stack, so
// that the exception keeps its code. Null only with the virtual machine's error pending.
jstring NewExceptionText(JNIEnv *env, const char *message);

// Wide text (NUL-terminated, n + 1 characters) of a Java string's n units; null when it cannot be
// allocated. The caller owns it.
ZEMA_WCHAR *NewWideText(const JavaChars &chars);

int32_t WideBytes(jsize units);

size_t WideLength(const ZEMA_WCHAR *text, size_t max);

jlong PointerOf(JNIEnv *env, jobject obj, jfieldID fid);

template <typename T>
T *StructOf(JNIEnv *env, jobject obj, jfieldID fid) {
  return reinterpret_cast<T *>(static_cast<intptr_t>(PointerOf(env, obj, fid)));
}

void SetPointer(JNIEnv *env, jobject obj, jfieldID fid, const void *p);

// Sets a String field to a text maker's result (and deletes the local reference). False, with nothing
// set, when the maker failed: its exception is pending, and no JNI call but the few the JNI allows
// then may follow.
bool SetMadeString(JNIEnv *env, jobject obj, jfieldID fid, jstring made);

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
// The parsed nodes from `handed` on belong to the block until toJava hands them out.
struct ServiceBlock {
  MK_SVC_DEF def;
  ParsedNodes<MK_INIT_OP_DEF> operands;
  ParsedNodes<MK_FIELD_DEF> fields;
  bool operandsOwned;  // the operand chain holds nodes that Java objects own
  bool fieldsOwned;    // the field-definition chain likewise
  uint64_t serial;     // unique to this block: tells it from a later one at the same address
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

// A zero-filled structure with its header; null when it cannot be allocated.
template <typename T>
T *NewStruct(const char (&eye)[5], int16_t length) {
  auto *p = static_cast<T *>(std::calloc(1, sizeof(T)));
  if (p != nullptr) zema::InitHeader(p->hdr, eye, length);
  return p;
}

template <>
inline ServiceBlock *NewStruct<ServiceBlock>(const char (&eye)[5], int16_t length) {
  auto *p = static_cast<ServiceBlock *>(std::calloc(1, sizeof(ServiceBlock)));
  if (p != nullptr) {
    zema::InitHeader(p->def.hdr, eye, length);
    p->serial = NextServiceSerial();
  }
  return p;
}

// ---- ArrayList calls. Each returns false when the call raised a Java exception, which stays
// pending for the caller of the native. ----

bool ListSize(JNIEnv *env, jobject list, jint &size);
bool ListGet(JNIEnv *env, jobject list, jint i, jobject &element);
bool ListAdd(JNIEnv *env, jobject list, jobject element, bool &added);

// ---- List linking (Java lists and arrays of objects that own a list node) ----

// Raise the refusals of a list or array that is longer than its count can hold, and of an element
// of another class than the list's.
void ThrowTooMany(JNIEnv *env, const char *who, jint size);
void ThrowElementClass(JNIEnv *env, const char *who, jint index, jobject element);

// The elements of a Java list, taken by every call into Java that reading the list needs (size,
// get) and checked for their class, then held in a new Java array. Reading their structures from
// the array afterwards runs no Java code: whatever the list's own methods did (freed an element,
// or the object that holds the list) is over before the first pointer is read.
class ListElements {
 public:
  explicit ListElements(JNIEnv *env) : env_(env) {}
  ~ListElements() {
    if (array_ != nullptr) env_->DeleteLocalRef(array_);
  }
  ListElements(const ListElements &) = delete;
  ListElements &operator=(const ListElements &) = delete;

  // False (with ZEMAException raised, or the list's own Java exception pending) when a call into
  // the list fails, it holds more than `max` elements, or an element is not an `elementClass`.
  bool take(const char *who, jobject list, jclass elementClass, size_t max);
  // The elements in the list's order; null for a null or empty list.
  jobjectArray array() const { return array_; }

 private:
  JNIEnv *env_;
  jobjectArray array_ = nullptr;
};

// Appends the structures of a Java array's elements to `nodes`, in order; false (with
// ZEMAException raised) when an element has none, is not an `elementClass`, or there are more than
// `max`. Runs no Java code but on the way to a refusal.
template <typename Node>
bool AppendArrayNodes(JNIEnv *env, const char *who, jobjectArray array, jclass elementClass, jfieldID elementPointer,
                      size_t max, std::vector<Node *> &nodes) {
  if (array == nullptr) return true;
  const jint size = env->GetArrayLength(array);
  char text[256];
  if (size < 0 || static_cast<size_t>(size) > max) {
    ThrowTooMany(env, who, size);
    return false;
  }
  try {
    // No reallocation below. Appended list after list (a row set's fields, row by row), the capacity
    // grows geometrically, and only when the list does not fit: growing on every call would double
    // it per row.
    if (const size_t need = nodes.size() + static_cast<size_t>(size); need > nodes.capacity()) {
      nodes.reserve(std::max(need, 2 * nodes.capacity()));
    }
  } catch (const std::bad_alloc &) {
    std::snprintf(text, sizeof text, "%s malloc failed", who);
    throwZEMAException(env, text, -1);
    return false;
  }
  for (jint i = 0; i < size; ++i) {
    LocalRef<> element(env, env->GetObjectArrayElement(array, i));
    if (element && !env->IsInstanceOf(element.get(), elementClass)) {
      ThrowElementClass(env, who, i, element.get());
      return false;
    }
    Node *node = StructOf<Node>(env, element.get(), elementPointer);
    if (node == nullptr) {
      std::snprintf(text, sizeof text, "%s: element %d has no native structure (its toC has not run, or it was freed)",
                    who, static_cast<int>(i));
      throwZEMAException(env, text, -1);
      return false;
    }
    nodes.push_back(node);
  }
  return true;
}

// Appends the structures of a Java list's or array's elements to `nodes`, in order, as
// AppendArrayNodes does; a list's elements are all taken from it before any structure is read.
template <typename Node>
bool AppendNodes(JNIEnv *env, const char *who, jobject container, bool isArray, jclass elementClass,
                 jfieldID elementPointer, size_t max, std::vector<Node *> &nodes) {
  if (isArray) {
    return AppendArrayNodes(env, who, static_cast<jobjectArray>(container), elementClass, elementPointer, max, nodes);
  }
  ListElements elements(env);
  return elements.take(who, container, elementClass, max) &&
         AppendArrayNodes(env, who, elements.array(), elementClass, elementPointer, max, nodes);
}

// Whether a node stands twice among `nodes`: true with the indexes of the first repetition found,
// `first` < `second`. A node linked twice would end its chain early, and the list walk takes a node
// whose next pointer is null as the first of an array: it would read past the block. Throws
// std::bad_alloc.
template <typename Node>
bool FindRepeat(const std::vector<Node *> &nodes, size_t &first, size_t &second) {
  std::vector<std::pair<uintptr_t, size_t>> order;
  order.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) order.emplace_back(reinterpret_cast<uintptr_t>(nodes[i]), i);
  std::sort(order.begin(), order.end());
  for (size_t k = 1; k < order.size(); ++k) {
    if (order[k].first == order[k - 1].first) {
      first = order[k - 1].second;
      second = order[k].second;
      return true;
    }
  }
  return false;
}

// The structures of a Java list's or array's elements, in order, as AppendNodes takes them; also
// false (with ZEMAException raised) when one stands twice.
template <typename Node>
bool CollectNodes(JNIEnv *env, const char *who, jobject container, bool isArray, jclass elementClass,
                  jfieldID elementPointer, size_t max, std::vector<Node *> &nodes) {
  nodes.clear();
  if (!AppendNodes(env, who, container, isArray, elementClass, elementPointer, max, nodes)) return false;
  char text[256];
  size_t first = 0, second = 0;
  try {
    if (!FindRepeat(nodes, first, second)) return true;
    std::snprintf(text, sizeof text, "%s: element %zu is the same object as element %zu", who, second, first);
  } catch (const std::bad_alloc &) {
    std::snprintf(text, sizeof text, "%s malloc failed", who);
  }
  throwZEMAException(env, text, -1);
  return false;
}

// Chains `count` nodes behind `head`: the first into the head, each further one into the previous
// one's next pointer, the last next pointer null. With no nodes the head keeps what it held.
template <typename Node>
void LinkNodes(Node *const *nodes, size_t count, Node *&head) {
  if (count == 0) return;
  head = nodes[0];
  for (size_t i = 0; i + 1 < count; ++i) nodes[i]->pNext = nodes[i + 1];
  nodes[count - 1]->pNext = nullptr;
}

template <typename Node>
void LinkNodes(const std::vector<Node *> &nodes, Node *&head) {
  LinkNodes(nodes.data(), nodes.size(), head);
}

// Links a service definition's operand and field-definition lists again from the Java lists that
// own their nodes, unless a list is empty and its chain is still wholly the parse's, which no Java
// object owns. `block` is the definition's block as the caller read it. False, with ZEMAException
// raised and nothing changed, when an element has no structure, is of another class or stands
// twice, or when the lists' own code freed or replaced the block. `guard` (over DefinitionsLock) is
// taken once the lists' own code has run, and held on return.
bool RelinkServiceLists(JNIEnv *env, jobject sd, ServiceBlock *block, const char *who,
                        std::unique_lock<std::mutex> &guard);

// ---- Holders of names and values ----

void FreeWideHolder(void *holder);
void FreeMultibyteHolder(void *holder);

// A holder by its form: 'M' multibyte, else wide (all holders keep their text pointer first or at 8).
void FreeHolder(void *holder, bool multibyte);

struct Unnarrated {
  void operator()(const void *) const {}
};

// A new wide holder (one text pointer) over a new text of the Java string; null when either cannot
// be allocated. `narrate` sees the holder before its text is allocated, so that the debug lines tell
// the two allocations in the order they happen.
template <typename Holder, typename Narrate = Unnarrated>
Holder *NewWideHolder(const JavaChars &chars, Narrate narrate = {}) {
  auto *holder = static_cast<Holder *>(std::calloc(1, sizeof(Holder)));
  if (holder == nullptr) return nullptr;
  narrate(holder);
  ZEMA_WCHAR *text = NewWideText(chars);
  if (text == nullptr) {
    std::free(holder);
    return nullptr;
  }
  *reinterpret_cast<ZEMA_WCHAR **>(holder) = text;
  return holder;
}

void FreeOperandValue(MK_INIT_OP_DEF *op);

// Releases an operand with its name and value holders, and a column definition with its name.
void FreeNode(MK_INIT_OP_DEF *op);
void FreeNode(MK_FIELD_DEF *fd);

// A Java string of a held text: wide (`wide`, bytes / 4 characters) or UTF-8 (bytes bytes); a text
// maker.
jstring HeldText(JNIEnv *env, const char *who, bool wide, const void *text, int32_t bytes);

// The text of an operand's name, and of a column name, by the holder's form.
const void *OperandNameText(const MK_INIT_OP_DEF *op);
const void *ColumnNameText(const MK_FIELD_DEF *fd);


// ---- Error texts ----

#ifndef ZEMA_JNI_MOD
// Puts a fixed text into the composed message, for a failure that formats none.
void PresetMessage(const char *text);

// Formats a message id through the framework into the composed message; null when it cannot be
// formatted.
const ZEMA_WCHAR *GetErrorMsg(int32_t errCode);

// Composes the parser's oldest pending error of this thread, or else the framework's text of the
// code; when neither can be had, the composed message keeps what it held.
void GetParserErrorMsg(int32_t errCode);

// Raises the composed message as the exception text.
void ThrowComposed(JNIEnv *env, int code);

// The catalogue text of a failing framework code, or the fixed text when it has none.
void ThrowFrameworkFailure(JNIEnv *env, int code, const char *fixed);
#else
// After a service call that reported field errors: gives each failed field the text of its own
// error (or of its code), held in its destination pointer until Field.toJava takes it, and takes
// every error off the instance.
void checkForError(jint token, MK_ROWSET_DEF *rows);
#endif

// The text of a failed field's code for Field.toJava, `chars` characters; null when there is none.
// libzema_jni formats the code through the catalogue; libzema_jnimod has the text that checkForError
// left in the field's destination pointer, when the service call gave it one.
const ZEMA_WCHAR *FieldMessage(const MK_FIELD_DATA_DEF *field, size_t &chars);

// Once that text is in Java: libzema_jnimod releases it and clears Field.destination.
void FieldMessageTaken(JNIEnv *env, jobject self, MK_FIELD_DATA_DEF *field);

// Raises the failure of a service call (-2 included) and takes every error that the call captured
// off the instance: left there, they would hold memory until terminateProvider0 and count towards
// the error limit of every later call. libzema_jni's text is that of the instance's newest error of
// the code, with its tokens; else as ThrowFrameworkFailure. libzema_jnimod's is fixed.
void ThrowServiceFailure(JNIEnv *env, jint token, int code);

// Raises the failure of a provider's start the same way: the framework keeps the records of the
// calling thread's failed start under the token 0 (no instance has it), and every one is taken off.
void ThrowStartFailure(JNIEnv *env, int code);

// ---- Parsing ----

int ZEMAParseParameters(const char *pParamString, int32_t iParmStrBytes, int32_t iCodePage, char cDBMSType,
                        MK_SVC_DEF *pSvcDef, char *pSvcId, int32_t iSvcIdBytes);

}  // namespace zema::jni

#endif
