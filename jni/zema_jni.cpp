// The Java bindings: the native methods of the package com.kelt.orv.zema.
//
// This one source is built twice. libzema_jni traces through the OS layer and raises exceptions with
// catalogue texts; libzema_jnimod (ZEMA_JNI_MOD) prints debug lines to standard output instead,
// keeps a message text per failed field after a service call that reports field errors (-2), and
// raises its exceptions with fixed texts.
//
// Choices where the Java side can hand over more than the structures expect:
//   - A null Java string is taken as empty, a null list or array as empty, a null object as one
//     without a structure (pointer 0).
//   - A list or array element whose structure does not exist yet (its toC has not run), or a list
//     longer than its 16-bit count can hold, raises ZEMAException(-1) and leaves the structure as it
//     was: linking around the gap would leave a chain shorter than its count.
//   - A failed allocation raises ZEMAException with the catalogue's id for that structure (7223 to
//     7226) or -1.
//   - Masking definitions and the operands that carry a secret (lookup passwords, connection
//     strings, hash seeds and keys) are never traced or printed: only that a value is present and
//     its length.
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "zema/adapter.h"
#include "zema/cnv_text.h"
#include "zema/errors.h"
#include "zema/export.h"
#include "zema/msgids.h"
#include "zema/operands.h"
#include "zema/parser.h"
#include "zema/parser_exchange.h"
#include "zema/provider.h"
#include "zema/structs.h"
#include "zema/trace.h"
#include "zema/types.h"

namespace {

#ifdef ZEMA_JNI_MOD
// Being a constant rather than only a macro, the variant flag can be tested in ordinary code
// (debugf, the `if constexpr` in the toJava natives) as well as by the #ifdef blocks. It is true
// only in the libzema_jnimod build.
constexpr bool kModVariant = true;
#else
constexpr bool kModVariant = false;
#endif

using zema::trace::Record;

// ---- Process-wide state (created zero at load) ----

jclass jStringClass, jIntegerClass, jArrayListClass, jZEMAExceptionClass, jZEMAClass, jNativeProviderClass,
    jFrameworkDefinitionClass, jServiceDefinitionClass, jInitializationOperandClass, jFieldDefinitionClass,
    jRowSetClass, jRowClass, jFieldClass;

// The ArrayList method ids, cached by init0 and used by ListSize, ListGet and ListAdd. They stay
// null until init0 has found every class and member, so a list call before init0 has run would go
// through a null id.
jmethodID jArrayListInitMID, jArrayListAddMID, jArrayListGetMID, jArrayListSizeMID;
// The ZEMAException constructor id. While it or the class reference is null (before init0 or after
// a failed init0), throwZEMAException raises nothing, and the native returns with no exception.
jmethodID jZEMAExceptionInitMID;
// Read once, at the end of init0, to set `debug`. Changing ZEMA.debug later has no effect until
// init0 runs again.
jfieldID jZEMADebugFID;
// Each "pointer" field holds the address of the native structure as a Java long, and 0 means no
// structure yet. These ids also serve as the guard that Open checks: a null id means init0 has not
// run.
jfieldID jFrameworkDefinitionPointerFID, jFrameworkDefinitionInitializationOperandsFID;
// copyToDestination maps to bCopyToDest in both directions. serviceId is written only by
// parseZEMASyntaxString. The two list fields are read by toC and filled by toJava.
jfieldID jServiceDefinitionPointerFID, jServiceDefinitionCopyToDestinationFID,
    jServiceDefinitionInitializationOperandsFID, jServiceDefinitionFieldDefinitionsFID, jServiceDefinitionServiceIdFID;
// The operand fields: parameterId is kept as 16 bits in usOprId, sValue decides between the text
// and the integer form, and iValue is read only when sValue is null.
jfieldID jInitializationOperandPointerFID, jInitializationOperandParameterIdFID, jInitializationOperandParameterNameFID,
    jInitializationOperandIValueIdFID, jInitializationOperandSValueIdFID;
// The no-argument constructors of InitializationOperand and FieldDefinition are used by
// ServiceDefinition_toJava to wrap each native node in a new Java object.
jmethodID jInitializationOperandConstructorMID;
jfieldID jFieldDefinitionPointerFID, jFieldDefinitionIdFID, jFieldDefinitionLengthFID, jFieldDefinitionPrecisionFID,
    jFieldDefinitionScaleFID, jFieldDefinitionColumnNameFID;
jmethodID jFieldDefinitionConstructorMID;
// rows is a Java array (not an ArrayList), so RowSet_toC reads it with the array calls, and its
// row count is 32-bit.
jfieldID jRowSetPointerFID, jRowSetRowsFID, jRowSetHasInfoFID;
// fields is also an array, and hasError is copied to and from the row's bHasError.
jfieldID jRowPointerFID, jRowHasErrorFID, jRowFieldsFID;
// The Field ids. source and destination are typed Object: only a String source is converted, and
// destination is only ever cleared, by the libzema_jnimod Field.toJava.
jfieldID jFieldPointerFID, jFieldIdFID, jFieldSourceSizeFID, jFieldSourceFID, jFieldDestinationSizeFID,
    jFieldDestinationFID, jFieldErrorCodeFID, jFieldErrorMessageFID;

// The value of ZEMA.debug when init0 last ran; only libzema_jnimod reads it.
std::atomic<unsigned char> debug{0};

// Once-flags of the parser and adapter starts. The lock keeps two first parses on different threads
// from starting either twice at the same moment (the adapter's first start must not run concurrently).
std::atomic<bool> parserInitialized{false};
// Set by StartOnce only after ParmGen_Init returned 0, so a failed adapter start is tried again on
// the next parse.
std::atomic<bool> parmGenInitialized{false};
// One lock serves both flags, so the parser start and the adapter start also never run at the same
// moment as each other.
std::mutex startLock;

// Every writer of tempmsg (PresetMessage, Append, compose) stops one short of this size, so the
// last element is left for the terminator.
constexpr int kMessageChars = 3185;  // 3184 characters and a terminator

#ifndef ZEMA_JNI_MOD
// The composed message of the current failure and its UTF-8 form. Per thread, so that failures on
// several threads at once cannot mix their texts.
thread_local ZEMA_WCHAR tempmsg[kMessageChars];
// Filled only by ThrowComposed, from tempmsg. Its 3184 bytes can hold fewer than 3184 characters
// once any of them need more than one UTF-8 byte.
thread_local char charTempmsg[kMessageChars];
#endif

// Function numbers of libzema_jni's trace (function id = 0xC08 * 256 + number).
enum FunctionNumber : uint32_t {
  // Each number indexes gLfn and is combined with ZEMA_FC_JNI into the function id that the trace
  // records carry. Numbers that do not appear here are not used by this file.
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
  // This is the size of gLfn: it must stay one past the largest number, or Frame would index past
  // the array.
  kFunctionCount = 33
};

// ---- Reporting: trace frames (libzema_jni) and debug lines (libzema_jnimod) ----

[[gnu::format(printf, 1, 2)]] void debugf(const char *format, ...) {
  // The variant check comes first, so in libzema_jni no line is ever printed, whatever the debug
  // flag holds.
  if (!kModVariant || debug.load(std::memory_order_relaxed) == 0) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  // Each line is flushed at once, so lines printed before an abrupt end of the process are not
  // lost in the stdio buffer.
  std::fflush(stdout);
}

// An address as the debug lines print it (0x%16.16lX).
unsigned long Addr(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

#ifndef ZEMA_JNI_MOD
// One descriptor per function number. It is shared by every call and thread of that function and
// handed to the trace scope, which resolves it.
TraceFunctionDescriptor gLfn[kFunctionCount];

// The trace frame of one traced function. The records are filled by callbacks, so that the
// variant without tracing compiles none of them.
class Frame {
 public:
  // The scope is built from the composed function id and this number's descriptor. The number must
  // be below kFunctionCount.
  explicit Frame(uint32_t number) : scope_(ZEMA_FUNCTION_ID(ZEMA_FC_JNI, number), gLfn[number]) {}
  // A nonzero result means the trace service refused the frame. Callers then do nothing further:
  // Open raises it as a ZEMAException, and GetErrorMsg returns null.
  int prologue() const { return scope_.prologue(); }
  template <typename Fill>
  void entry(uint32_t line, Fill &&fill) {
    // The fill callback runs only when the function is traced at entry/exit level, so building a
    // record's fields costs nothing for an untraced function.
    if (!scope_.on(KNL_TRC_ENTRYEXIT)) return;
    Record r = scope_.entry(line);
    fill(r);
    scope_.write(r);
  }
  template <typename Fill>
  void at(uint32_t level, uint32_t line, Fill &&fill) {
    // The same test for any level. For example, a record at KNL_TRC_DATAERR is built and written
    // only when that level is on for this function.
    if (!scope_.on(level)) return;
    Record r = scope_.message(level, line);
    fill(r);
    scope_.write(r);
  }
  // Error records are written whether or not the function is traced.
  template <typename Fill>
  void error(int32_t id, uint32_t line, Fill &&fill) {
    // There is no level test here, unlike entry and at: the record is built and written on every
    // call.
    Record r = scope_.error(id, line);
    fill(r);
    scope_.write(r);
  }
  // end returns rc, so a caller can close the frame and return its result in one statement, as
  // ZEMAParseParameters does.
  int end(int rc, uint32_t line) { return scope_.end(rc, line); }

 private:
  zema::trace::Scope scope_;
};
#else
class Frame {
 public:
  // With tracing compiled out, every member is empty, so the fill lambdas are never run, and
  // prologue is always 0, so Open never raises a prologue failure.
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
bool IsSecretOperand(uint16_t id) {
  // A maintainer who adds an operand that carries a secret must add its id here. Otherwise
  // InitializationOperand_toC and toJava print and trace its value.
  switch (id) {
    case ZEMA_OPR_LDS_PASSWORD:
    case ZEMA_OPR_LDS_CONNSTR:
    case ZEMA_OPR_EML_HASHSEED:
    case ZEMA_OPR_SEED_HMAC:
    case 6631:  // column provider: key
    case 6632:  // column provider: seed
    case 6677:  // lookup: seed
    case 6717:  // hash provider: seed
    case 6718:  // hash provider: key
      return true;
    default:
      return false;
  }
}

// ---- JNI helpers ----

// A local reference deleted when it goes out of scope.
template <typename T = jobject>
class LocalRef {
 public:
  // The wrapper owns the local reference from here on. A null reference is allowed and deletes
  // nothing. Deleting at once keeps loops over long lists from piling up local references until
  // the native returns.
  LocalRef(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef &) = delete;
  LocalRef &operator=(const LocalRef &) = delete;
  // get does not give up ownership: the reference is still deleted at scope end, so it can be
  // passed to JNI calls but not returned to Java.
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  JNIEnv *env_;
  T ref_;
};

// The UTF-16 units of a Java string, released when it goes out of scope. A null string is empty.
class JavaChars {
 public:
  // A null string leaves length 0 and no chars, so the callers' `length() > 0` tests skip
  // conversion for it.
  JavaChars(JNIEnv *env, jstring s) : env_(env), s_(s) {
    if (s_ == nullptr) return;
    length_ = env_->GetStringLength(s_);
    chars_ = env_->GetStringChars(s_, nullptr);
    // If the characters cannot be obtained, the length is reset to 0, so callers see an empty text
    // and never read through a null pointer.
    if (chars_ == nullptr) length_ = 0;
  }
  ~JavaChars() {
    if (chars_ != nullptr) env_->ReleaseStringChars(s_, chars_);
  }
  JavaChars(const JavaChars &) = delete;
  JavaChars &operator=(const JavaChars &) = delete;
  // The UTF-16 units are reinterpreted for the converters, which take uint16_t. jchar is an
  // unsigned 16-bit type.
  const uint16_t *units() const { return reinterpret_cast<const uint16_t *>(chars_); }
  jsize length() const { return length_; }
  bool ok() const { return s_ == nullptr || chars_ != nullptr || length_ == 0; }

 private:
  JNIEnv *env_;
  jstring s_;
  const jchar *chars_ = nullptr;
  jsize length_ = 0;
};

// A zeroed work buffer: on the stack up to 512 bytes, else on the heap.
template <typename Unit>
class WorkBuffer {
 public:
  // The stack array is used when the whole request fits in its 512 bytes. For example,
  // WorkBuffer<uint16_t>(256) stays on the stack, while 257 units go to calloc. data() is null
  // when calloc fails, and every caller checks it.
  explicit WorkBuffer(size_t units) : units_(units) {
    if (units * sizeof(Unit) <= sizeof stack_) {
      data_ = stack_;
      // The whole stack array is zeroed, not only the units asked for, so both paths hand out
      // zeroed memory.
      std::memset(stack_, 0, sizeof stack_);
    } else {
      data_ = static_cast<Unit *>(std::calloc(units, sizeof(Unit)));
    }
  }
  ~WorkBuffer() {
    // Only a heap buffer is freed. When calloc failed, data_ is null and free does nothing.
    if (data_ != stack_) std::free(data_);
  }
  WorkBuffer(const WorkBuffer &) = delete;
  WorkBuffer &operator=(const WorkBuffer &) = delete;
  Unit *data() const { return data_; }
  size_t units() const { return units_; }
  bool onHeap() const { return data_ != stack_; }

 private:
  // Sized in bytes: 256 UTF-16 units or 512 chars.
  Unit stack_[512 / sizeof(Unit)];
  Unit *data_;
  size_t units_;
};

// The converters take int32_t counts, so a larger size_t is saturated at INT32_MAX rather than
// wrapping to a negative count.
int32_t ClampUnits(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// A new Java string from wide text of `chars` characters (stopping at a terminator). One character
// can take two UTF-16 units, so the buffer is sized for that.
jstring NewStringFromWide(JNIEnv *env, const ZEMA_WCHAR *text, int32_t chars) {
  // A null text or a negative count becomes an empty Java string rather than a failure.
  if (text == nullptr || chars < 0) chars = 0;
  // Two units per character cover text made entirely of supplementary characters. For example, 3
  // such characters need 6 units, and the extra unit is spare.
  WorkBuffer<uint16_t> buf(static_cast<size_t>(chars) * 2 + 1);
  if (buf.data() == nullptr) return nullptr;
  int32_t units = 0;
  // The converter is offered one unit less than the buffer, so it cannot write into the spare
  // unit.
  if (chars > 0) Convert32To16(text, chars, buf.data(), ClampUnits(buf.units() - 1), &units);
  // The reported count is clamped to the buffer, so NewString reads only within the buffer
  // whatever count the converter reports. NewString copies the units, so the buffer can be freed
  // afterwards.
  units = std::clamp<int32_t>(units, 0, ClampUnits(buf.units() - 1));
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), units);
}

// A new Java string from UTF-8 text of `bytes` bytes (stopping at a terminator).
jstring NewStringFromUtf8(JNIEnv *env, const char *text, int32_t bytes) {
  // UTF-8 never takes more UTF-16 units than bytes. For example, the 2 bytes of "é" give 1 unit,
  // so bytes + 1 units are enough.
  if (text == nullptr || bytes < 0) bytes = 0;
  WorkBuffer<uint16_t> buf(static_cast<size_t>(bytes) + 1);
  if (buf.data() == nullptr) return nullptr;
  int32_t units = 0;
  // Unlike the other converters, Convert8To16 takes the destination first. The destination
  // capacity passed is the byte count.
  if (bytes > 0) Convert8To16(buf.data(), bytes, text, bytes, &units);
  // The count can never exceed the byte count, so NewString stays within the buffer.
  units = std::clamp<int32_t>(units, 0, bytes);
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), units);
}

// Wide text (NUL-terminated, n + 1 characters) of a Java string's n units; null when it cannot be
// allocated. The caller owns it.
ZEMA_WCHAR *NewWideText(const JavaChars &chars) {
  // n + 1 characters from calloc leave the last one zero as the terminator. A surrogate pair is
  // two units but one character, so n characters of room always suffice.
  const jsize n = chars.length();
  auto *text = static_cast<ZEMA_WCHAR *>(std::calloc(static_cast<size_t>(n) + 1, sizeof(ZEMA_WCHAR)));
  if (text != nullptr && n > 0) Convert16To32(chars.units(), n, text, n, nullptr);
  return text;
}

// 4 bytes per character, counting the terminator. For example, a 10-unit string gives (10 + 1) * 4
// = 44 bytes. The result saturates at INT32_MAX.
int32_t WideBytes(jsize units) {
  const int64_t bytes = (static_cast<int64_t>(units) + 1) * 4;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

// Counts characters up to the first zero, and never reads more than max of them, so the text need
// not be terminated within max.
size_t WideLength(const ZEMA_WCHAR *text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

// Raises ZEMAException(message, code); the native returns normally afterwards. The message is
// UTF-8; it is decoded here rather than by NewStringUTF, which reads Java's modified UTF-8.
void throwZEMAException(JNIEnv *env, const char *message, int code) {
  // Before init0 has cached the class and constructor, there is nothing to raise. The native
  // returns with no exception, and its failure is not visible to Java.
  if (jZEMAExceptionClass == nullptr || jZEMAExceptionInitMID == nullptr) return;
  // A pending exception (for example from an ArrayList call) is cleared first: NewObject may not
  // be called with one pending, and the ZEMAException replaces it.
  if (env->ExceptionCheck()) env->ExceptionClear();
  // The message must be NUL-terminated. Its length in bytes is what the UTF-8 decoder is given.
  LocalRef<jstring> text(env, NewStringFromUtf8(env, message, static_cast<int32_t>(std::strlen(message))));
  LocalRef<jthrowable> exception(env, static_cast<jthrowable>(env->NewObject(jZEMAExceptionClass, jZEMAExceptionInitMID,
                                                                             text.get(), static_cast<jint>(code))));
  // When the exception object cannot be built, nothing is thrown here, and whatever error the VM
  // left pending from NewObject is what Java sees.
  if (exception) env->Throw(exception.get());
}

// Raises the failure of a trace prologue: the native does nothing else, and must not look done.
void ThrowPrologue(JNIEnv *env, const char *native, int code) {
  // 128 bytes are ample for the native names passed here, and snprintf cuts anything longer.
  char text[128];
  std::snprintf(text, sizeof text, "%s: trace prologue failed", native);
  throwZEMAException(env, text, code);
}

// Opens a native: its trace frame with the entry record, then the guard (the class's pointer field
// id, cached by init0). False when the native is to return at once: a failed prologue has raised
// ZEMAException (the native must not look done), a missing id means init0 has not run.
bool Open(JNIEnv *env, Frame &trc, const char *native, const void *guard, uint32_t line) {
  // The prologue comes before anything else, so a refused frame leaves no entry record and the
  // native touches no state.
  if (const int pro = trc.prologue(); pro != 0) {
    ThrowPrologue(env, native, pro);
    return false;
  }
  // Only the JNIEnv address is recorded at entry. The natives trace their own arguments with later
  // records.
  trc.entry(line, [env](Record &r) { r.addr("env", env); });
  // Natives with no cached id to test pass the frame's own address, which is never null, so for
  // them this check always passes.
  if (guard == nullptr) {
    // The frame is closed with 0 so the trace stays balanced. Java sees no exception and no
    // change.
    trc.end(0, line);
    return false;
  }
  return true;
}

// A null object or an uncached id reads as 0, which every caller treats as "no structure yet".
jlong PointerOf(JNIEnv *env, jobject obj, jfieldID fid) {
  return obj == nullptr || fid == nullptr ? 0 : env->GetLongField(obj, fid);
}

template <typename T>
T *StructOf(JNIEnv *env, jobject obj, jfieldID fid) {
  // The long goes through intptr_t, so a pointer stored by SetPointer comes back unchanged.
  return reinterpret_cast<T *>(static_cast<intptr_t>(PointerOf(env, obj, fid)));
}

// The object must not be null: unlike PointerOf, this does not check.
void SetPointer(JNIEnv *env, jobject obj, jfieldID fid, const void *p) {
  env->SetLongField(obj, fid, static_cast<jlong>(reinterpret_cast<intptr_t>(p)));
}

// A zero-filled structure with its header; null when it cannot be allocated.
template <typename T>
T *NewStruct(const char (&eye)[5], int16_t length) {
  // calloc zeroes every pointer and count, so a new structure has empty lists. InitHeader then
  // writes the eye-catcher and length into its header.
  auto *p = static_cast<T *>(std::calloc(1, sizeof(T)));
  if (p != nullptr) zema::InitHeader(p->hdr, eye, length);
  return p;
}

// ---- ArrayList calls. Each returns false when the call raised a Java exception, which stays
// pending for the caller of the native. ----

bool ListSize(JNIEnv *env, jobject list, jint &size) {
  // A null list counts as empty without a Java call, so a null list field never raises anything.
  size = list == nullptr ? 0 : env->CallIntMethod(list, jArrayListSizeMID);
  return !env->ExceptionCheck();
}

bool ListGet(JNIEnv *env, jobject list, jint i, jobject &element) {
  // When the call raised an exception, `element` is not used, because callers return at once on
  // false.
  element = env->CallObjectMethod(list, jArrayListGetMID, i);
  return !env->ExceptionCheck();
}

bool ListAdd(JNIEnv *env, jobject list, jobject element, bool &added) {
  // A false return from add, without an exception, is reported through `added`, and AppendObject
  // treats it as a failure too.
  added = env->CallBooleanMethod(list, jArrayListAddMID, element) == JNI_TRUE;
  return !env->ExceptionCheck();
}

// ---- List linking (Java lists and arrays of objects that own a list node) ----

// The structures of a Java list's or array's elements, in order, or false (with ZEMAException
// raised) when an element has none or there are more than `max`.
template <typename Node>
bool CollectNodes(JNIEnv *env, const char *who, jobject container, bool isArray, jfieldID elementPointer, size_t max,
                  std::vector<Node *> &nodes) {
  // The vector is cleared first, so a call that fails partway hands back only this call's nodes,
  // and callers discard them anyway.
  nodes.clear();
  // A null container yields no nodes and success. The caller then sets a count of 0 and, through
  // LinkNodes, leaves the head pointer alone.
  if (container == nullptr) return true;
  jint size = 0;
  if (isArray) {
    // Arrays are read with the JNI array calls and lists through ArrayList methods. The isArray
    // flag picks which.
    size = env->GetArrayLength(static_cast<jobjectArray>(container));
  } else if (!ListSize(env, container, size)) {
    return false;
  }
  char text[160];
  // max is INT16_MAX for the 16-bit counts and INT32_MAX for rows. For example, a list of 32768
  // operands fails here, before any structure is changed.
  if (size < 0 || static_cast<size_t>(size) > max) {
    std::snprintf(text, sizeof text, "%s: too many elements (%d)", who, static_cast<int>(size));
    throwZEMAException(env, text, -1);
    return false;
  }
  try {
    // Reserving up front means push_back below cannot throw, so no C++ exception can escape into
    // the JVM.
    nodes.reserve(static_cast<size_t>(size));  // no reallocation below
  } catch (const std::bad_alloc &) {
    std::snprintf(text, sizeof text, "%s malloc failed", who);
    throwZEMAException(env, text, -1);
    return false;
  }
  for (jint i = 0; i < size; ++i) {
    jobject ref = nullptr;
    if (isArray) {
      ref = env->GetObjectArrayElement(static_cast<jobjectArray>(container), i);
    } else if (!ListGet(env, container, i, ref)) {
      return false;
    }
    // Each element's local reference is released at the end of its iteration, so a large array
    // does not exhaust the local reference table.
    LocalRef<> element(env, ref);
    Node *node = StructOf<Node>(env, element.get(), elementPointer);
    // Covers both a null element and an element whose pointer field is 0.
    if (node == nullptr) {
      std::snprintf(text, sizeof text, "%s: element %d has no native structure (its toC has not run)", who,
                    static_cast<int>(i));
      throwZEMAException(env, text, -1);
      return false;
    }
    nodes.push_back(node);
  }
  return true;
}

// Chains the nodes behind `head`: the first into the head, each further one into the previous one's
// next pointer, the last next pointer null. With no nodes the head keeps what it held.
template <typename Node>
void LinkNodes(const std::vector<Node *> &nodes, Node *&head) {
  // With no nodes the old head stays. The callers set the count to 0 before calling, so any chain
  // behind the head is kept but no longer counted.
  if (nodes.empty()) return;
  // The nodes' own pNext pointers are overwritten. For example, with nodes A, B and C the head
  // becomes A, A->pNext is B, B->pNext is C and C->pNext is null, whatever they held before.
  head = nodes.front();
  for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->pNext = nodes[i + 1];
  nodes.back()->pNext = nullptr;
}

// ---- Holders of names and values ----

void FreeWideHolder(void *holder) {
  if (holder == nullptr) return;
  // The text is freed before its holder, because after the holder is freed its text pointer can no
  // longer be read.
  std::free(static_cast<MKPRM_VAL_WC_SS *>(holder)->pwszValue);
  std::free(holder);
}

void FreeMultibyteHolder(void *holder) {
  if (holder == nullptr) return;
  std::free(static_cast<MKPRM_VAL_MC_SS *>(holder)->pszValue);
  std::free(holder);
}

// A holder by its form: 'M' multibyte, else wide (all holders keep their text pointer first or at 8).
void FreeHolder(void *holder, bool multibyte) {
  // Callers pass `cNameForm == TEXT_FORM_MULTIBYTE`, so any other form, including a zeroed one, is
  // freed as wide.
  if (multibyte) {
    FreeMultibyteHolder(holder);
  } else {
    FreeWideHolder(holder);
  }
}

// A new wide holder (one text pointer) over a new text of the Java string; null when either cannot
// be allocated.
template <typename Holder>
Holder *NewWideHolder(const JavaChars &chars) {
  // calloc leaves every other field of the holder zero. Only the text pointer is set below.
  auto *holder = static_cast<Holder *>(std::calloc(1, sizeof(Holder)));
  if (holder == nullptr) return nullptr;
  ZEMA_WCHAR *text = NewWideText(chars);
  if (text == nullptr) {
    std::free(holder);
    return nullptr;
  }
  *reinterpret_cast<ZEMA_WCHAR **>(holder) = text;
  return holder;
}

void FreeOperandValue(MK_INIT_OP_DEF *op) {
  // The value union is freed by its subtype. An integer subtype is never treated as a pointer.
  if (op->iValueSubtype == PARM_VALUE_WIDE) FreeWideHolder(op->value.pWcValue);
  if (op->iValueSubtype == PARM_VALUE_MULTIBYTE) FreeMultibyteHolder(op->value.pMcValue);
  // After a text is freed, the raw word is zeroed, so a later call sees no pointer. The subtype is
  // left for the caller to set.
  if (op->iValueSubtype == PARM_VALUE_WIDE || op->iValueSubtype == PARM_VALUE_MULTIBYTE) op->value.ullRaw = 0;
}

// A Java string of a held text: wide (`wide`, bytes / 4 characters) or UTF-8 (bytes bytes).
jstring HeldText(JNIEnv *env, bool wide, const void *text, int32_t bytes) {
  // Byte counts of wide text become characters at 4 bytes each. For example, iNameBytes 44 gives
  // 11 characters, and the conversion stops at the terminator, leaving 10.
  if (wide) return NewStringFromWide(env, static_cast<const ZEMA_WCHAR *>(text), bytes / 4);
  return NewStringFromUtf8(env, static_cast<const char *>(text), bytes);
}

// The text of an operand's name, and of a column name, by the holder's form.
const void *OperandNameText(const MK_INIT_OP_DEF *op) {
  // The operand's name holder is read by its form: wide uses the name holder, and anything else is
  // read as a multibyte holder.
  if (op->pName == nullptr) return nullptr;
  if (op->cNameForm == TEXT_FORM_WIDE) return op->pName->pwszName;
  return reinterpret_cast<const MKPRM_VAL_MC_SS *>(op->pName)->pszValue;
}

const void *ColumnNameText(const MK_FIELD_DEF *fd) {
  if (fd->pName == nullptr) return nullptr;
  // For column names the test is the other way round: only an explicit multibyte form is read as
  // narrow, and every other form, including 0, is read as wide.
  if (fd->cNameForm == TEXT_FORM_MULTIBYTE) return static_cast<const MKFD_MC_SS *>(fd->pName)->pszName;
  return static_cast<const MKFD_WC_SS *>(fd->pName)->pwszName;
}

// A Java string of wide text that keeps zero characters: `count` characters become as many code
// points (the transform itself stops at a zero, so runs are converted between them).
jstring NewStringKeepingZeros(JNIEnv *env, const ZEMA_WCHAR *text, int32_t count) {
  // Two units per character, as in NewStringFromWide, plus one spare unit. The zero characters
  // take one unit each.
  WorkBuffer<uint16_t> buf(static_cast<size_t>(std::max(count, 0)) * 2 + 1);
  if (buf.data() == nullptr) return nullptr;
  // room excludes the spare unit. Every write below is limited by room - at.
  const int32_t room = ClampUnits(buf.units() - 1);
  int32_t at = 0;
  // Traced example: for {'a','b',0,0,'c'} with count 5, "ab" is converted (at 2), a zero is put
  // (at 3), the next zero is put (at 4), then "c" is converted (at 5), giving the 5-unit string
  // "ab\0\0c".
  for (int32_t i = 0; i < count;) {
    int32_t run = 0;
    while (i + run < count && text[i + run] != 0) ++run;
    int32_t out = 0;
    if (run > 0) Convert32To16(text + i, run, buf.data() + at, room - at, &out);
    at += std::clamp<int32_t>(out, 0, room - at);
    i += run;
    // The zero is stored here because the converter would stop at it. The at < room test keeps it
    // inside the buffer.
    if (i < count && at < room) buf.data()[at++] = 0;  // the zero character itself
    // Steps past the zero character so the next run starts after it.
    if (i < count) ++i;
  }
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), at);
}

// ---- Error texts of libzema_jni ----

#ifndef ZEMA_JNI_MOD
void PresetMessage(const char *text) {
  // Each byte becomes one wide character, so only ASCII texts keep their meaning. At most 3184
  // characters are copied before the terminator.
  size_t i = 0;
  for (; text[i] != 0 && i + 1 < kMessageChars; ++i) tempmsg[i] = static_cast<unsigned char>(text[i]);
  tempmsg[i] = 0;
}

// Appends wide text to tempmsg at *at, keeping room for the terminator.
void Append(size_t &at, const ZEMA_WCHAR *text, size_t max) {
  // Stops at max characters, at a zero, or one before the end of tempmsg, whichever comes first.
  // Callers write the terminator themselves.
  for (size_t i = 0; i < max && text[i] != 0 && at + 1 < kMessageChars; ++i) tempmsg[at++] = text[i];
}

// The formatter's request for one message id or record, with its three wide output buffers.
struct MessageRequest {
  // The buffers hold bytes / 4 wide characters. They are zero-initialized, so one the formatter
  // leaves unfilled reads as empty in compose.
  ZEMA_WCHAR src[ZEMA_ERRMSG_SRC_BYTES / 4] = {};
  ZEMA_WCHAR text[ZEMA_ERRMSG_TEXT_BYTES / 4] = {};
  ZEMA_WCHAR body[ZEMA_ERRMSG_BODY_BYTES / 4] = {};
  ErrMsgBuffersW buffers{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES, src, text, body};
  ErrorMessageRequest request{};

  explicit MessageRequest(int32_t msgId, const ErrorRecord *record = nullptr) {
    // The request header is set before any field, with the "EMSG" eye-catcher and its length.
    zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
    request.iMsgId = msgId;
    request.pRecord = record;
    // 'W' asks for wide output, matching the three ZEMA_WCHAR buffers given.
    request.cOutputForm = 'W';
    request.pBuffers = &buffers;
  }

  // tempmsg := the source, ":", a line feed, the text (cut at " Input [UNKNOWN TOKEN]"), a line
  // feed and the body, at most 3184 characters.
  void compose() {
    // The marker and everything after it are cut off the text. For example, "Bad value Input
    // [UNKNOWN TOKEN] x" keeps only "Bad value".
    static constexpr char kUnknown[] = " Input [UNKNOWN TOKEN]";
    constexpr size_t kUnknownLen = sizeof kUnknown - 1;
    const size_t maxText = std::size(text);
    size_t textLen = WideLength(text, maxText);
    for (size_t i = 0; i + kUnknownLen <= textLen; ++i) {
      size_t k = 0;
      while (k < kUnknownLen && text[i + k] == static_cast<unsigned char>(kUnknown[k])) ++k;
      if (k == kUnknownLen) {
        textLen = i;
        break;
      }
    }
    // kColon has three elements, but Append is given 2, so only ':' and the line feed are copied.
    static constexpr ZEMA_WCHAR kColon[] = {':', '\n', 0};
    static constexpr ZEMA_WCHAR kFeed[] = {'\n', 0};
    size_t at = 0;
    Append(at, src, std::size(src));
    Append(at, kColon, 2);
    Append(at, text, textLen);
    Append(at, kFeed, 1);
    Append(at, body, std::size(body));
    // `at` stays below kMessageChars, because Append stops one short, so this terminator is always
    // inside tempmsg.
    tempmsg[at] = 0;
  }
};

// Formats a message id through the framework into tempmsg; null when it cannot be formatted.
const ZEMA_WCHAR *GetErrorMsg(int32_t errCode) {
  Frame trc(kGetErrorMsg);
  // On a refused prologue, null is returned without formatting. Callers then fall back on a fixed
  // text.
  if (trc.prologue() != 0) return nullptr;
  trc.entry(__LINE__, [&](Record &r) { r.i32("errCode", errCode); });
  MessageRequest m(errCode);
  const ZEMA_WCHAR *result = nullptr;
  // Only a 0 result means the buffers were filled. Otherwise tempmsg is left untouched and null is
  // returned.
  if (Provider_GetFormattedErrorMsg(&m.request) == 0) {
    m.compose();
    // The pointer is into this thread's tempmsg, so it stays valid only until the next message is
    // composed on the same thread.
    result = tempmsg;
  }
  trc.at(KNL_TRC_MSGTEXT, __LINE__, [&](Record &r) {
    if (result != nullptr) {
      r.wtext("msg", tempmsg);
    } else {
      r.text("msg", "Could not get error message");
    }
  });
  trc.end(0, __LINE__);
  return result;
}

// Composes the parser's oldest pending error of this thread into tempmsg, or else the framework's
// text of the code; when neither can be had, tempmsg keeps what it held.
void GetParserErrorMsg(int32_t errCode) {
  Frame trc(kGetParserErrorMsg);
  if (trc.prologue() != 0) return;
  trc.entry(__LINE__, [&](Record &r) { r.i32("errCode", errCode); });
  int16_t count = 0;
  int32_t size = 0;
  // Only with a count, no failure and a nonzero record size is the parser's own error read.
  // Otherwise the framework's text of the code is used.
  if (Parser_GetErrorCount(&count, &size) == 0 && count > 0 && size > 0) {
    // The record is at least sizeof(ErrorRecord), so the header written below always fits, even
    // when the parser reports a smaller size.
    const size_t bytes = std::max<size_t>(static_cast<size_t>(size), sizeof(ErrorRecord));
    auto *record = static_cast<ErrorRecord *>(std::calloc(1, bytes));
    if (record != nullptr) {
      zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
      bool composed = false;
      // Parser_GetError takes the oldest pending error off this thread's list, so each composed
      // message uses up one entry.
      if (Parser_GetError(record) == 0) {
        MessageRequest m(record->iMsgId, record);
        if (Parser_GetFormattedErrorMsg(&m.request) == 0) {
          m.compose();
          composed = true;
        }
      }
      // The record is freed at once: compose has already copied its texts into tempmsg.
      std::free(record);
      if (composed) {
        trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.wtext("tempmsg", tempmsg); });
        trc.end(0, __LINE__);
        return;
      }
    }
  }
  // The fallback. When it also fails, tempmsg keeps the text preset by ZEMAParseParameters.
  GetErrorMsg(errCode);
  trc.end(0, __LINE__);
}

// Raises the composed message in tempmsg as the exception text.
void ThrowComposed(JNIEnv *env, int code) {
  // At most 3184 characters, which is all tempmsg can hold before its terminator.
  const size_t chars = WideLength(tempmsg, kMessageChars - 1);
  int32_t bytes = 0;
  // The whole UTF-8 buffer is zeroed, so the text is terminated whatever the converter writes.
  std::memset(charTempmsg, 0, sizeof charTempmsg);
  Convert32To8(charTempmsg, kMessageChars - 1, tempmsg, static_cast<int32_t>(chars), &bytes);
  // On overflow the converter keeps the whole characters that fit and reports the size needed.
  charTempmsg[std::clamp<int32_t>(bytes, 0, kMessageChars - 1)] = 0;
  throwZEMAException(env, charTempmsg, code);
}

// The catalogue text of a failing framework code, or the fixed text when it has none.
void ThrowFrameworkFailure(JNIEnv *env, int code, const char *fixed) {
  // GetErrorMsg composes into tempmsg, which ThrowComposed then converts and raises.
  if (GetErrorMsg(code) != nullptr) {
    ThrowComposed(env, code);
  } else {
    throwZEMAException(env, fixed, code);
  }
}
#endif

// ---- Parsing ----

// Starts the parser or the adapter once per process (and library); a failed start is tried again
// by the next parse.
int StartOnce(std::atomic<bool> &started, int (*start)()) {
  // The acquire load pairs with the release store below: a thread that sees true also sees
  // everything the start did, and skips the lock.
  if (started.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> guard(startLock);
  // Checked again under the lock: a thread that waited while another started the library finds it
  // done and does not start it a second time.
  if (started.load(std::memory_order_relaxed)) return 0;
  const int rc = start();
  // Only success is remembered. A failed start leaves the flag false, so the next parse runs start
  // again.
  if (rc == 0) started.store(true, std::memory_order_release);
  return rc;
}

// The key/value array of the fill pass, with its buffers; released when it goes out of scope.
struct PairArray {
  // The destructor frees every key and value of `entries` pairs. Pairs come from calloc, so
  // buffers never allocated are null, and free ignores them.
  MK_KVPAIR_DEF *pairs = nullptr;
  int32_t entries = 0;
  ~PairArray() {
    for (int32_t i = 0; pairs != nullptr && i < entries; ++i) {
      std::free(pairs[i].pKey);
      std::free(pairs[i].pValue);
    }
    std::free(pairs);
  }
};

// A two-pass parse. The count pass of Parser_Service reports how many pairs there are and the
// largest key and value; the fill pass writes them into buffers sized from that. ParmGen_Service
// then builds pSvcDef and the service id from the pairs. It returns 0 or an error code; in
// libzema_jni tempmsg then holds the text.
int ZEMAParseParameters(const char *pParamString, int32_t iParmStrBytes, int32_t iCodePage, char cDBMSType,
                        MK_SVC_DEF *pSvcDef, char *pSvcId, int32_t iSvcIdBytes) {
  // Starting at -1 makes the early bad-argument return a failure without setting any code.
  int result = -1;
#ifndef ZEMA_JNI_MOD
  // A failure without a formatted message still has a text.
  PresetMessage("parseZEMASyntaxString ZEMAParseParameters failed");
#endif
  Frame trc(kParseParameters);
  // A refused prologue returns its own code, with tempmsg holding only the preset text.
  if (const int pro = trc.prologue(); pro != 0) return pro;
  trc.entry(__LINE__, [&](Record &r) {
    r.addr("pParamString", pParamString)
        .addr("pSvcDef", pSvcDef)
        .addr("pSvcId", pSvcId)
        .i32("iParmStrBytes", iParmStrBytes)
        .i32("iCodePage", iCodePage)
        .i32("iSvcIdBytes", iSvcIdBytes)
        .ch("cDBMSType", cDBMSType);
  });
  debugf("ZEMAParseParameters: Entry\n");

  ParserParams params{};
  MKFD_MC_SS *stringHolder = nullptr;
  PairArray array;
  // Set only when ParmGen_Service fails, because only then may pSvcDef hold lists that the adapter
  // began and that nobody else will release.
  bool clean = false;

  // An immediately called lambda: each failure simply returns with `result` set, and the common
  // cleanup after it runs on every path.
  [&] {
    if (pParamString == nullptr || iParmStrBytes < 1 || pSvcDef == nullptr || pSvcId == nullptr || iSvcIdBytes < 1) {
      debugf("ZEMAParseParameters: Bad arguments\n");
      return;
    }
    zema::InitHeader(params.hdr, "PRMA", PARSER_PARAMS_LEN);
    if (!parserInitialized.load(std::memory_order_acquire)) {
      debugf("ZEMAParseParameters: Calling Parser_Init()\n");
      result = StartOnce(parserInitialized, Parser_Init);
      if (result != 0) {
        debugf("ZEMAParseParameters: Parser_Init() fails with %d\n", result);
        return;
      }
    } else {
      debugf("ZEMAParseParameters: parser already initialized\n");
    }
    debugf("ZEMAParseParameters: Setting up Params structure\n");
    // Only the holder is allocated: its name points at the caller's pParamString, so only the
    // holder is freed after the parse.
    stringHolder = static_cast<MKFD_MC_SS *>(std::calloc(1, sizeof(MKFD_MC_SS)));
    if (stringHolder == nullptr) {
      debugf("ZEMAParseParameters: malloc() fails for Params.PS.pMC\n");
      result = ZEMA_MSG_JNI_NO_PARAM_STRING;
      return;
    }
    stringHolder->cDBMSType = cDBMSType;
    stringHolder->iCodePage = iCodePage;
    stringHolder->pszName = const_cast<char *>(pParamString);
    params.cStringForm = TEXT_FORM_MULTIBYTE;
    params.iStringBytes = iParmStrBytes;
    params.PS.pMC = stringHolder;
    // The count pass fills iPairsFound and the largest key and value sizes, which the allocation
    // below depends on.
    params.cPass = ZEMA_PARSER_PASS_COUNT;

    debugf("ZEMAParseParameters: Calling Parser_Service()\n");
    result = Parser_Service(&params);
    if (result != 0) {
      debugf("ZEMAParseParameters: Parser_Service() fails with %d\n", result);
      return;
    }

    const int32_t entries = params.iPairsFound;
    // A negative pair count is treated as 0 rather than passed to calloc.
    array.pairs =
        static_cast<MK_KVPAIR_DEF *>(std::calloc(static_cast<size_t>(std::max(entries, 0)), sizeof(MK_KVPAIR_DEF)));
    if (array.pairs == nullptr) {
      debugf("ZEMAParseParameters: Params.pKeyValueArr is NULL\n");
      result = ZEMA_MSG_JNI_NO_KEYVALUE_ARRAY;
      return;
    }
    // entries is set right after the array exists, so PairArray frees exactly the pairs it has.
    array.entries = entries;
    debugf("ZEMAParseParameters: Initializing Parms.pKeyValueArr\n");
    for (int32_t i = 0; i < entries; ++i) {
      MK_KVPAIR_DEF &pair = array.pairs[i];
      zema::InitHeader(pair.hdr, "KVPA", MK_KVPAIR_DEF_LEN);
      // Every key buffer gets the largest key size from the count pass, at least 1 byte, so calloc
      // is never asked for 0. A failure here returns with PairArray freeing what was made.
      pair.iKeyBufBytes = params.iLargestKeyBytes;
      pair.pKey = static_cast<ZEMA_WCHAR *>(std::calloc(1, static_cast<size_t>(std::max(params.iLargestKeyBytes, 1))));
      if (pair.pKey == nullptr) {
        result = ZEMA_MSG_JNI_NO_KEY_BUFFER;
        return;
      }
      pair.iValueBufBytes = params.iLargestValueBytes;
      // Values follow the same rule, with the largest value size.
      pair.pValue =
          static_cast<ZEMA_WCHAR *>(std::calloc(1, static_cast<size_t>(std::max(params.iLargestValueBytes, 1))));
      if (pair.pValue == nullptr) {
        result = ZEMA_MSG_JNI_NO_VALUE_BUFFER;
        return;
      }
    }
    params.pKeyValueArr = array.pairs;
    params.iEntries = entries;
    // The fill pass sees the same parameters plus the array and its entry count.
    params.cPass = ZEMA_PARSER_PASS_FILL;
    debugf("ZEMAParseParameters: Invoking Parser_Service() again\n");
    result = Parser_Service(&params);
    if (result != 0 || params.bHasError != 0) {
      // A pair that failed is a failed parse even when the pass itself returns 0.
      if (result == 0) result = -1;
      debugf("ZEMAParseParameters: Parser_Service() invocation #2 fails with %d or Params.bHasError\n", result);
      return;
    }

    // The adapter starts only after a successful parse, so a string that fails to parse never
    // starts it.
    if (!parmGenInitialized.load(std::memory_order_acquire)) {
      debugf("ZEMAParseParameters: Invoking ParmGen_Init()\n");
      result = StartOnce(parmGenInitialized, ParmGen_Init);
      if (result != 0) {
        debugf("ZEMAParseParameters: ParmGen_Init() fails with %d\n", result);
        return;
      }
      debugf("ZEMAParseParameters: ParmGen_Init() succeeded. Initializing ParmGenDef.\n");
    } else {
      debugf("ZEMAParseParameters: ParmGen already initialized\n");
    }
    // The output definition and id buffer are cleared first, so no earlier contents reach the
    // adapter or survive its failure.
    std::memset(pSvcDef, 0, sizeof *pSvcDef);
    std::memset(pSvcId, 0, static_cast<size_t>(iSvcIdBytes));
    int32_t svcIdLength = 0;
    ParmGenDef request{};
    zema::InitHeader(request.hdr, "PGDA", PARM_GEN_DEF_LEN);
    request.pParserParams = &params;
    request.pSvcDef = pSvcDef;
    request.pSvcId = pSvcId;
    request.iSvcIdBytes = iSvcIdBytes;
    // The adapter reports the id's length here. The caller reads the id with strnlen instead.
    request.piSvcIdLength = &svcIdLength;
    debugf("ZEMAParseParameters: Invoking ParmGen_Service()\n");
    result = ParmGen_Service(&request);
    if (result != 0) {
      debugf("ZEMAParseParameters: ParmGen_Service() fails with %d\n", result);
      clean = true;
    }
  }();

#ifndef ZEMA_JNI_MOD
  // The message is composed only on failure, from the parser's pending error or from the code.
  if (result != 0) GetParserErrorMsg(result);
#endif
  // Freed on every path. When the parse failed before the holder was made, it is null and free
  // does nothing.
  std::free(stringHolder);
  if (clean) {
    debugf("ZEMAParseParameters: Invoking ParmGen_Clean\n");
    // A failing clean-up is only traced: result keeps the adapter's code, which is what the caller
    // sees.
    const int rc = ParmGen_Clean(pSvcDef);
    if (rc != 0) {
      debugf("ZEMAParseParameters: ParmGen_Clean() fails with %d\n", rc);
      trc.error(rc, __LINE__, [](Record &r) { r.text("InfoMsg", "ParmGen_Clean failed"); });
    }
  }
  debugf("ZEMAParseParameters: Returning %d\n", result);
  return trc.end(result, __LINE__);
}

// ---- Row-set error texts of libzema_jnimod ----

#ifdef ZEMA_JNI_MOD
// After a service call that reported field errors: gives the first failed field the text of the
// instance's newest error, held in its destination pointer until Field.toJava takes it.
void checkForError(jint token, MK_ROWSET_DEF *rows) {
  // A null row set is skipped, so a service call without rows adds no texts.
  if (rows == nullptr) return;
  debugf("checkForError, pMkRowDef=0x%16.16lX\n", Addr(rows->pRowDefine));
  // Rows and fields are walked by their counts, not to the end of their chains. Returning false
  // from the field callback stops that row, and the row callback then stops the walk.
  zema::WalkList(rows->pRowDefine, rows->iCount, [&](MK_ROW_DEF *row, int) {
    debugf("checkForError, pMkFieldDataDef=0x%16.16lX\n", Addr(row->pFieldData));
    bool stop = false;
    zema::WalkList(row->pFieldData, row->sFieldCount, [&](MK_FIELD_DATA_DEF *field, int) {
      // A field without an error is skipped, and the walk goes on to the next one.
      if (field->iRetCode == 0) return true;
      debugf("checkForError, pMkFieldDataDef=0x%16.16lX has error code %d\n", Addr(field), field->iRetCode);
      int16_t count = 0;
      int32_t size = 0;
      // Without pending errors there is nothing to format, and the walk goes on.
      if (Provider_GetErrorCount(token, &count, &size) != 0 || count <= 0 || size == 0) return true;
      debugf("\nTotal Error Count = %d for token %d\n", count, static_cast<int>(token));
      // As in GetParserErrorMsg, the record is at least sizeof(ErrorRecord), so its header fits.
      const size_t bytes = std::max<size_t>(static_cast<size_t>(size), sizeof(ErrorRecord));
      auto *record = static_cast<ErrorRecord *>(std::calloc(1, bytes));
      if (record == nullptr) {
        // An allocation failure stops both walks. Fields after this one get no text.
        stop = true;
        return false;
      }
      zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
      ZEMA_WCHAR src[ZEMA_ERRMSG_SRC_BYTES / 4] = {}, text[ZEMA_ERRMSG_TEXT_BYTES / 4] = {},
                                             body[ZEMA_ERRMSG_BODY_BYTES / 4] = {};
      ErrMsgBuffersW buffers{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES, src, text, body};
      // Each pending record is read into the same buffer, so after the loop it holds only the last
      // one read, and that one is formatted.
      for (int16_t i = 0; i < count; ++i) {
        Provider_GetError(token, record);
        debugf("\nRow Number: %d\n", record->iRowNum);
        debugf("Error Code: %d\t", record->iMsgId);
        debugf("Token Count: %d\t\n", record->sTokenCount);
      }
      ErrorMessageRequest request{};
      zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
      request.cOutputForm = 'W';
      request.pBuffers = &buffers;
      request.pRecord = record;
      const int rc = Provider_GetFormattedErrorMsg(&request);
      if (rc != 0) {
        debugf("Error Code not found, Err = %#x\n", static_cast<unsigned>(rc));
      } else {
        debugf("Error Message Source:%ls\n", reinterpret_cast<const wchar_t *>(src));
        debugf("Error Message Text: %ls \n", reinterpret_cast<const wchar_t *>(text));
        debugf("Error Message Body: \n%ls\n", reinterpret_cast<const wchar_t *>(body));
        // A text that Field.toJava has not yet taken is not replaced. The new copy is owned by the
        // field until Field.toJava, Field_toC or Field_free frees it.
        if (field->pDstBuf == nullptr) {
          const size_t n = WideLength(text, std::size(text));
          auto *copy = static_cast<ZEMA_WCHAR *>(std::calloc(n + 1, sizeof(ZEMA_WCHAR)));
          // Only the characters up to the terminator are copied. calloc's extra zero character
          // terminates the copy. When calloc fails, pDstBuf stays null and the field gets no text.
          if (copy != nullptr) std::memcpy(copy, text, n * sizeof(ZEMA_WCHAR));
          field->pDstBuf = copy;
        } else {
          debugf(
              "checkForError: the field already holds an error text that Field.toJava has not taken; "
              "the earlier text is kept\n");
        }
      }
      std::free(record);
      return true;
    });
    return !stop;
  });
}
#endif

}  // namespace

// ==== ZEMA ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_init0(JNIEnv *env, jobject self) {
  // Everything is looked up into locals and kept only when all of it was found: a missing class or
  // member leaves its Java error pending and the library as it was.
  struct ClassSpec {
    // Each entry pairs a class name with the global variable that receives it.
    const char *name;
    jclass *slot;
  };
  // The member table below refers to these entries by position, so reordering them means updating
  // every `cls` index there.
  const ClassSpec classes[] = {
      {"java/lang/String", &jStringClass},
      {"java/lang/Integer", &jIntegerClass},
      {"java/util/ArrayList", &jArrayListClass},
      {"com/kelt/orv/zema/ZEMAException", &jZEMAExceptionClass},
      {"com/kelt/orv/zema/ZEMA", &jZEMAClass},
      {"com/kelt/orv/zema/NativeProvider", &jNativeProviderClass},
      {"com/kelt/orv/zema/internal/FrameworkDefinition", &jFrameworkDefinitionClass},
      {"com/kelt/orv/zema/internal/ServiceDefinition", &jServiceDefinitionClass},
      {"com/kelt/orv/zema/internal/InitializationOperand", &jInitializationOperandClass},
      {"com/kelt/orv/zema/internal/FieldDefinition", &jFieldDefinitionClass},
      {"com/kelt/orv/zema/RowSet", &jRowSetClass},
      {"com/kelt/orv/zema/Row", &jRowClass},
      {"com/kelt/orv/zema/Field", &jFieldClass},
  };
  struct MemberSpec {
    // For example, 2 is java/util/ArrayList and 12 is com/kelt/orv/zema/Field.
    int cls;  // index into classes
    bool method;
    const char *name;
    const char *sig;
    void *slot;
  };
  // Methods and fields are told apart by `method`, which picks GetMethodID or GetFieldID and the
  // type of the slot written.
  const MemberSpec members[] = {
      {2, true, "<init>", "()V", &jArrayListInitMID},
      {2, true, "add", "(Ljava/lang/Object;)Z", &jArrayListAddMID},
      {2, true, "get", "(I)Ljava/lang/Object;", &jArrayListGetMID},
      {2, true, "size", "()I", &jArrayListSizeMID},
      {3, true, "<init>", "(Ljava/lang/String;I)V", &jZEMAExceptionInitMID},
      {4, false, "debug", "Z", &jZEMADebugFID},
      {6, false, "pointer", "J", &jFrameworkDefinitionPointerFID},
      {6, false, "initializationOperands", "Ljava/util/ArrayList;", &jFrameworkDefinitionInitializationOperandsFID},
      {7, false, "pointer", "J", &jServiceDefinitionPointerFID},
      {7, false, "copyToDestination", "Z", &jServiceDefinitionCopyToDestinationFID},
      {7, false, "initializationOperands", "Ljava/util/ArrayList;", &jServiceDefinitionInitializationOperandsFID},
      {7, false, "fieldDefinitions", "Ljava/util/ArrayList;", &jServiceDefinitionFieldDefinitionsFID},
      {7, false, "serviceId", "Ljava/lang/String;", &jServiceDefinitionServiceIdFID},
      {8, false, "pointer", "J", &jInitializationOperandPointerFID},
      {8, false, "parameterId", "I", &jInitializationOperandParameterIdFID},
      {8, false, "parameterName", "Ljava/lang/String;", &jInitializationOperandParameterNameFID},
      {8, false, "iValue", "I", &jInitializationOperandIValueIdFID},
      {8, false, "sValue", "Ljava/lang/String;", &jInitializationOperandSValueIdFID},
      {8, true, "<init>", "()V", &jInitializationOperandConstructorMID},
      {9, false, "pointer", "J", &jFieldDefinitionPointerFID},
      {9, false, "id", "I", &jFieldDefinitionIdFID},
      {9, false, "length", "I", &jFieldDefinitionLengthFID},
      {9, false, "precision", "I", &jFieldDefinitionPrecisionFID},
      {9, false, "scale", "I", &jFieldDefinitionScaleFID},
      {9, false, "columnName", "Ljava/lang/String;", &jFieldDefinitionColumnNameFID},
      {9, true, "<init>", "()V", &jFieldDefinitionConstructorMID},
      {10, false, "pointer", "J", &jRowSetPointerFID},
      {10, false, "rows", "[Lcom/kelt/orv/zema/Row;", &jRowSetRowsFID},
      {10, false, "rowSetHasInfo", "Z", &jRowSetHasInfoFID},
      {11, false, "pointer", "J", &jRowPointerFID},
      {11, false, "hasError", "Z", &jRowHasErrorFID},
      {11, false, "fields", "[Lcom/kelt/orv/zema/Field;", &jRowFieldsFID},
      {12, false, "pointer", "J", &jFieldPointerFID},
      {12, false, "id", "I", &jFieldIdFID},
      {12, false, "sourceSize", "I", &jFieldSourceSizeFID},
      {12, false, "source", "Ljava/lang/Object;", &jFieldSourceFID},
      {12, false, "destinationSize", "I", &jFieldDestinationSizeFID},
      {12, false, "destination", "Ljava/lang/Object;", &jFieldDestinationFID},
      {12, false, "errorCode", "I", &jFieldErrorCodeFID},
      {12, false, "errorMessage", "Ljava/lang/String;", &jFieldErrorMessageFID},
  };
  constexpr size_t kClasses = std::size(classes);
  jclass found[kClasses] = {};
  void *ids[std::size(members)] = {};
  // Deletes the global references made so far. The published variables are not touched, so an
  // earlier successful init0 stays in effect.
  auto dropFound = [&] {
    for (jclass c : found) {
      if (c != nullptr) env->DeleteGlobalRef(c);
    }
  };
  for (size_t i = 0; i < kClasses; ++i) {
    // FindClass gives a local reference. Only the global one made next outlives this call.
    LocalRef<jclass> local(env, env->FindClass(classes[i].name));
    if (!local) {
      dropFound();
      return;
    }
    // A global reference keeps the class from being unloaded while its cached ids are in use.
    found[i] = static_cast<jclass>(env->NewGlobalRef(local.get()));
    if (found[i] == nullptr) {
      dropFound();
      return;
    }
  }
  for (size_t i = 0; i < std::size(members); ++i) {
    const MemberSpec &m = members[i];
    ids[i] = m.method ? static_cast<void *>(env->GetMethodID(found[m.cls], m.name, m.sig))
                      : static_cast<void *>(env->GetFieldID(found[m.cls], m.name, m.sig));
    if (ids[i] == nullptr) {
      dropFound();
      return;
    }
  }
  // Publication happens only here, after every lookup succeeded, so a failure above never leaves
  // some ids set and others not.
  for (size_t i = 0; i < kClasses; ++i) *classes[i].slot = found[i];
  for (size_t i = 0; i < std::size(members); ++i) {
    if (members[i].method) {
      *static_cast<jmethodID *>(members[i].slot) = static_cast<jmethodID>(ids[i]);
    } else {
      *static_cast<jfieldID *>(members[i].slot) = static_cast<jfieldID>(ids[i]);
    }
  }
  // Taken once, so later changes to ZEMA.debug have no effect until init0 runs again.
  debug.store(env->GetBooleanField(self, jZEMADebugFID) ? 1 : 0);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_destroy0(JNIEnv *env, jobject) {
  Frame trc(kDestroy);
  // The frame's own address is passed as the guard, which is never null, so this runs even when
  // init0 never did.
  if (!Open(env, trc, "destroy0", &trc, __LINE__)) return;
  // Reverse order of creation. The variables are cleared, so a second call deletes nothing twice;
  // the field and method ids stay cached.
  jclass *refs[] = {&jFieldClass,
                    &jRowClass,
                    &jRowSetClass,
                    &jFieldDefinitionClass,
                    &jInitializationOperandClass,
                    &jServiceDefinitionClass,
                    &jFrameworkDefinitionClass,
                    &jNativeProviderClass,
                    &jZEMAClass,
                    &jZEMAExceptionClass,
                    &jArrayListClass,
                    &jIntegerClass,
                    &jStringClass};
  for (jclass *ref : refs) {
    // Each variable is set to null after deletion, which lets a second call pass over it.
    if (*ref != nullptr) env->DeleteGlobalRef(*ref);
    *ref = nullptr;
  }
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_initializeFramework0(JNIEnv *env, jobject, jobject definition) {
  // These lines come before any trace frame, because the trace service is not up until
  // Provider_FrmwInit succeeds.
  debugf("initializeFramework0: Initializing framework...\n");
  MK_FRMW_PARAMS_DEF *block = nullptr;
  // With no definition, Provider_FrmwInit is given null.
  if (definition == nullptr) {
    debugf("initializeFramework0: A 'FrameworkDefinition' not not been supplied - using defaults...\n");
  } else {
    debugf("initializeFramework0: A 'FrameworkDefinition' has been supplied...\n");
    // A definition whose toC has not run has pointer 0, so it too passes null.
    block = StructOf<MK_FRMW_PARAMS_DEF>(env, definition, jFrameworkDefinitionPointerFID);
    debugf("initializeFramework0: The pointer is 0x%16.16lX.\n", Addr(block));
  }
  debugf("initializeFramework0: Invoking 'Provider_FrmwInit'...\n");
  const int result = Provider_FrmwInit(block);
  debugf("initializeFramework0: Result is %d\n", result);
  if (result != 0) {
    debugf("initializeFramework0: Signaling framework initialization failure...\n");
    // Raised with a fixed text in both builds: GetErrorMsg asks the framework for the text, and
    // the framework failed to start.
    throwZEMAException(env, "Provider_FrmwInit failed", result);
    return;
  }
  debugf("initializeFramework0: Framework initialized.\n");
  // The framework's trace service exists only from here on.
  Frame trc(kInitializeFramework);
  // A refused prologue after a successful start raises nothing: the framework is up and the call
  // has done its work.
  if (const int pro = trc.prologue(); pro != 0) return;
  trc.entry(__LINE__, [](Record &) {});
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_terminateFramework0(JNIEnv *env, jobject) {
#ifndef ZEMA_JNI_MOD
  // The frame is opened but never closed: the trace service ends with the framework.
  static TraceFunctionDescriptor &lfn = gLfn[kTerminateFramework];
  // A hand-built frame: terminateFramework0 writes an entry record but never calls end, so it does
  // not use Frame.
  TraceFrame frame{};
  const uint32_t fid = ZEMA_FUNCTION_ID(ZEMA_FC_JNI, kTerminateFramework);
  // Resolve fills the function's descriptor, which KNL_FuncPro needs before opening the frame.
  zema::trace::Resolve(fid, lfn);
  frame.uiFunctionId = fid;
  // A refused prologue raises and returns before Provider_FrmwTerm is called, so the framework
  // stays up.
  if (const int pro = KNL_FuncPro(&frame, &lfn); pro != 0) return ThrowPrologue(env, "terminateFramework0", pro);
  // The entry record is written only when the frame got a context and entry/exit tracing is on.
  if (frame.pContext != nullptr && (frame.uiLevels & KNL_TRC_ENTRYEXIT) != 0) {
    Record r(fid, KNL_EVT_ENTRY, KNL_TRC_ENTRYEXIT, __LINE__);
    r.addr("env", env).text("msg", "No STD Exit because ZEMA framework will be gone at exit time");
    r.write(frame);
  }
#endif
  debugf("terminateFramework0: Terminating framework...\n");
  debugf("terminateFramework0: Invoking 'Provider_FrmwTerm'...\n");
  const int result = Provider_FrmwTerm();
  debugf("terminateFramework0: Result is %d\n", result);
  if (result != 0) {
#ifndef ZEMA_JNI_MOD
    // After a failed termination the framework is still there, so the failure code can still be
    // written as a record.
    if (frame.pContext != nullptr) {
      Record r(fid, result, 0, __LINE__);
      r.write(frame);
    }
#endif
    debugf("terminateFramework0: Signaling framework termination failure...\n");
    throwZEMAException(env, "Provider_FrmwTerm failed", result);
    return;
  }
  debugf("terminateFramework0: Framework terminated.\n");
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString(JNIEnv *env, jobject, jstring definition,
                                                                           jobject sd) {
  // parseZEMASyntaxString writes its result into the ServiceDefinition, so its pointer id serves
  // as the guard.
  Frame trc(kParse);
  if (!Open(env, trc, "parseZEMASyntaxString", jServiceDefinitionPointerFID, __LINE__)) return;
  debugf("parseZEMASyntaxString: Getting SyntaxString...\n");
  // A null definition has length 0 and parses as an empty string, which ZEMAParseParameters
  // refuses as a bad argument.
  const jsize n = definition == nullptr ? 0 : env->GetStringLength(definition);
  debugf("parseZEMASyntaxString: Mask definitions length is %d.\n", static_cast<int>(n));
  // UTF-8 takes at most 3 bytes per UTF-16 unit; 4n + 1 leaves room to spare and the terminator.
  const size_t capacity = static_cast<size_t>(n) * 4;
  // For example, n = 536870911 gives a capacity of 2147483644, and capacity + 1 still fits in
  // int32_t. One more unit would not, so it is refused as an allocation failure.
  if (capacity + 1 > static_cast<size_t>(INT32_MAX)) {
    throwZEMAException(env, "parseZEMASyntaxString malloc failed", -1);
    trc.end(-1, __LINE__);
    return;
  }
  // Up to 127 units the buffer stays on the stack (4 * 127 + 1 = 509 bytes). Beyond that it comes
  // from calloc.
  WorkBuffer<char> text(capacity + 1);
  if (text.data() == nullptr) {
    throwZEMAException(env, "parseZEMASyntaxString malloc failed", -1);
    trc.end(-1, __LINE__);
    return;
  }
  int32_t bytes = 0;
  {
    debugf("parseZEMASyntaxString: allocated buffer, getting string chars\n");
    JavaChars chars(env, definition);
    debugf("parseZEMASyntaxString: got String chars, converting to 8 bit\n");
    if (chars.length() > 0) {
      Convert16To8(text.data(), static_cast<int32_t>(capacity), chars.units(), chars.length(), &bytes);
    }
    // The byte count is clamped to the capacity, so the parser is never told of more bytes than
    // the buffer holds.
    bytes = std::clamp<int32_t>(bytes, 0, static_cast<int32_t>(capacity));
  }
  // The definition can carry passwords, connection strings and seeds: only its length is shown.
  debugf("parseZEMASyntaxString: 8 bit parse string is %d bytes (not shown, it may hold secrets)\n",
         static_cast<int>(bytes));
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.secret("zemaMaskingStrin", text.data(), static_cast<int32_t>(bytes)); });

  debugf("parseZEMASyntaxString: Allocating 'MK_SVC_DEF'...\n");
  // The definition is allocated before parsing because ZEMAParseParameters fills a caller-owned
  // MK_SVC_DEF.
  auto *svcDef = NewStruct<MK_SVC_DEF>("SVCA", MK_SVC_DEF_LEN);
  if (svcDef == nullptr) {
    throwZEMAException(env, "parseZEMASyntaxString malloc failed", ZEMA_MSG_JNI_NO_SVC_DEF);
    trc.end(ZEMA_MSG_JNI_NO_SVC_DEF, __LINE__);
    return;
  }
  char serviceId[10] = {};
  debugf("parseZEMASyntaxString: Calling ZEMAParseParameters.\n");
  // The buffer's byte count is passed, not a terminated string, so the parse needs no terminator.
  const int result = ZEMAParseParameters(text.data(), bytes, 65001, 'N', svcDef, serviceId, sizeof serviceId);
  // A failed parse frees only the block. ZEMAParseParameters has already released whatever the
  // adapter built.
  if (result != 0) {
    std::free(svcDef);
    debugf("parseZEMASyntaxString: Call to ZEMAParseParameters failed \n");
#ifndef ZEMA_JNI_MOD
    // The text was composed into tempmsg by ZEMAParseParameters (or preset there), so it is raised
    // as is.
    ThrowComposed(env, result);
#else
    throwZEMAException(env, "parseZEMASyntaxString ZEMAParseParameters failed", result);
#endif
    trc.end(result, __LINE__);
    return;
  }
  // The adapter may fill the whole buffer: the id is read within it.
  const size_t idBytes = strnlen(serviceId, sizeof serviceId);
  debugf("parseZEMASyntaxString: Service id is '%.*s'.\n", static_cast<int>(idBytes), serviceId);
  // Read before the null check: StructOf gives 0 for a null object, so this is harmless when sd is
  // null.
  auto *earlier = StructOf<MK_SVC_DEF>(env, sd, jServiceDefinitionPointerFID);
  debugf("parseZEMASyntaxString: The ServiceDefinition pointer is 0x%16.16lX.\n", Addr(earlier));
  if (sd == nullptr) {
    // Nowhere to hand the definition to: its lists go back with it.
    ParmGen_Clean(svcDef);
    std::free(svcDef);
    throwZEMAException(env, "parseZEMASyntaxString: no ServiceDefinition supplied", -1);
    trc.end(-1, __LINE__);
    return;
  }
  // The earlier definition is replaced. Only its block is freed here, and std::free does nothing
  // when there was none.
  std::free(earlier);
  SetPointer(env, sd, jServiceDefinitionPointerFID, svcDef);
  debugf("parseZEMASyntaxString: ServiceDefinition Pointer is 0x%16.16lX and set on ServiceDefinition Object\n",
         Addr(svcDef));
  debugf("parseZEMASyntaxString: Source string length is %d.\n", static_cast<int>(idBytes));
  // The id is converted from at most 10 bytes, so an id that fills the buffer is still read within
  // it.
  LocalRef<jstring> id(env, NewStringFromUtf8(env, serviceId, static_cast<int32_t>(idBytes)));
  debugf("Converted 8 to 16. jSvcIdSize = %d, jSvcIdLength = %d\n",
         id ? static_cast<int>(env->GetStringLength(id.get())) : 0, static_cast<int>(idBytes));
  // A failed string conversion stores null as the service id.
  env->SetObjectField(sd, jServiceDefinitionServiceIdFID, id.get());
  trc.end(0, __LINE__);
}

// ==== NativeProvider ====

ZEMA_EXPORT jint JNICALL Java_com_kelt_orv_zema_NativeProvider_initializeProvider0(JNIEnv *env, jobject,
                                                                                   jstring serviceId, jobject sd,
                                                                                   jbyte value) {
  Frame trc(kInitializeProvider);
  // Without init0 this returns token 0 and raises nothing.
  if (!Open(env, trc, "initializeProvider0", jServiceDefinitionPointerFID, __LINE__)) return 0;
  debugf("initializeProvider0: Initializing provider...\n");
  // 256 bytes of id and always a terminator: an id that does not fit reaches the framework cut,
  // with its full UTF-16 length, and is refused there.
  char id[257] = {};
  JavaChars chars(env, serviceId);
  const jsize n = chars.length();
  debugf("initializeProvider0: Service id length is %d.\n", static_cast<int>(n));
  // Only the first 256 bytes are written. id stays zeroed after them, so the 257th byte always
  // terminates it.
  if (n > 0) Convert16To8(id, 256, chars.units(), n, nullptr);
  debugf("initializeProvider0: Service id is '%s'.\n", id);
  auto *definition = StructOf<MK_SVC_DEF>(env, sd, jServiceDefinitionPointerFID);
  debugf("initializeProvider0: The pointer is 0x%16.16lX.\n", Addr(definition));
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.i32("jServiceIdLength", n).text("serviceId", id).addr("jServiceDefiniti", definition); });
  int32_t token = 0;
  debugf("initializeProvider0: Invoking 'Provider_Init'...\n");
  // n is the UTF-16 length, not the converted byte length. value is narrowed to int8_t for the
  // framework.
  const int result = Provider_Init(&token, id, n, definition, static_cast<int8_t>(value));
  debugf("initializeProvider0: Result is %d\n", result);
  if (result != 0) {
    debugf("initializeProvider0: Signaling provider initialization failure...\n");
#ifndef ZEMA_JNI_MOD
    ThrowFrameworkFailure(env, result, "Provider_Init failed");
#else
    throwZEMAException(env, "Provider_Init failed", result);
#endif
    trc.end(result, __LINE__);
    // A failure returns token 0 along with the exception.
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
  // A definition whose toC has not run reaches the framework as null. Only the row set is required
  // here.
  auto *definition = StructOf<MK_SVC_DEF>(env, sd, jServiceDefinitionPointerFID);
  auto *rows = StructOf<MK_ROWSET_DEF>(env, rs, jRowSetPointerFID);
  if (rows == nullptr) {
    debugf("serviceProvider0: pMkRowsetDef is NULL. Problem.");
    trc.error(-1, __LINE__, [](Record &r) { r.text("InfoMsg", "pMkRowSetDef is NULL"); });
    throwZEMAException(env, "pMkRowSetDef is NULL", -1);
    trc.end(-1, __LINE__);
    return;
  }
  // A row set must have at least one linked row. An empty rows array leaves pRowDefine at whatever
  // an earlier toC linked, or null for a new set.
  if (rows->pRowDefine == nullptr) {
    debugf("serviceProvider0: pMkRowsetDef->pRowDefine is NULL. There should be at least one row.");
    trc.error(-1, __LINE__, [](Record &r) { r.text("InfoMsg", "pMkRowDefine is NULL"); });
    throwZEMAException(env, "pMkRowDefine is NULL", -1);
    trc.end(-1, __LINE__);
    return;
  }
  // Every row is masked again. The walk keeps to the row count: a row set whose rows array became
  // empty still points at rows that may be gone.
  zema::WalkList(rows->pRowDefine, rows->iCount, [](MK_ROW_DEF *row, int) {
    row->bProcessed = 0;
    return true;
  });
  debugf("serviceProvider0: Invoking 'Provider_Service'...\n");
  // The rows are handed over as linked by the toC calls. The framework works on the same
  // structures that the Java objects point at.
  const int result = Provider_Service(token, ZEMA_METHOD_DEFAULT, definition, rows);
  debugf("Result is %d\n", result);
#ifndef ZEMA_JNI_MOD
  if (result != 0) ThrowFrameworkFailure(env, result, "Provider_Service failed");
#else
  // -2 means field errors. checkForError attaches a text to the first failed field, and
  // rowSetHasInfo tells the Java side to look.
  if (result == -2) {
    checkForError(token, rows);
    env->SetBooleanField(rs, jRowSetHasInfoFID, JNI_TRUE);
  }
  // -2 is not raised: the call did its work, and the field errors are read per field.
  if (result == 0 || result == -2) {
    debugf("serviceProvider0: Provider serviced.\n");
  } else {
    debugf("serviceProvider0: Signaling provider service failure...\n");
    throwZEMAException(env, "Provider_Service failed", result);
  }
#endif
  trc.end(result, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_NativeProvider_terminateProvider0(JNIEnv *env, jobject, jint token) {
  Frame trc(kTerminateProvider);
  // As with destroy0, the frame address serves as the guard, so the call goes ahead even without
  // init0.
  if (!Open(env, trc, "terminateProvider0", &trc, __LINE__)) return;
  debugf("terminateProvider0: Terminating provider...\n");
  debugf("terminateProvider0: Invoking 'Provider_Term'...\n");
  // The token is passed as Java holds it. The framework decides whether it is still live.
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

// ==== FrameworkDefinition ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_toC(JNIEnv *env, jobject self) {
  Frame trc(kFrameworkDefinitionToC);
  if (!Open(env, trc, "FrameworkDefinition_toC", jFrameworkDefinitionPointerFID, __LINE__)) return;
  debugf("FrameworkDefinition_toC: Populating 'MK_FRMW_PARAMS_DEF' from 'FrameworkDefinition'...\n");
  auto *block = StructOf<MK_FRMW_PARAMS_DEF>(env, self, jFrameworkDefinitionPointerFID);
  debugf("FrameworkDefinition_toC: The pointer is 0x%16.16lX\n", Addr(block));
  LocalRef<> list(env, env->GetObjectField(self, jFrameworkDefinitionInitializationOperandsFID));
  std::vector<MK_INIT_OP_DEF *> operands;
  // The operands are collected before any allocation, so a bad element leaves the block (or its
  // absence) as it was.
  if (!CollectNodes(env, "FrameworkDefinition_toC", list.get(), false, jInitializationOperandPointerFID, INT16_MAX,
                    operands)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (block == nullptr) {
    debugf("FrameworkDefinition_toC: Allocating 'FrameworkDefinition'...\n");
    debugf("FrameworkDefinition_toC: Allocating 'MK_FRMW_PARAMS_DEF'...\n");
    block = NewStruct<MK_FRMW_PARAMS_DEF>("FRPA", MK_FRMW_PARAMS_DEF_LEN);
    if (block == nullptr) {
      throwZEMAException(env, "FrameworkDefinition_toC malloc failed", -1);
      trc.end(-1, __LINE__);
      return;
    }
    // The new block is published to Java at once, so a later failure still leaves it owned by the
    // object and freed by free.
    SetPointer(env, self, jFrameworkDefinitionPointerFID, block);
    debugf("FrameworkDefinition_toC: Allocation of 'FrameworkDefinition' done. Pointer is 0x%16.16lX\n", Addr(block));
  }
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", block).i32("jInitializationO", static_cast<int32_t>(operands.size())); });
  debugf("FrameworkDefinition_toC: Initialization operands size is %d.\n", static_cast<int>(operands.size()));
  if (!operands.empty()) debugf("FrameworkDefinition_toC: Linking initialization operands...\n");
  // The count fits, because CollectNodes refused more than INT16_MAX elements.
  block->sOprCount = static_cast<int16_t>(operands.size());
  LinkNodes(operands, block->pOprList);
  debugf("FrameworkDefinition_toC:  Done\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_toJava(JNIEnv *env, jobject) {
  // In libzema_jnimod the native is empty, without even a trace frame. In libzema_jni it records
  // only entry and exit.
  if constexpr (kModVariant) return;
  Frame trc(kFrameworkDefinitionToJava);
  if (!Open(env, trc, "FrameworkDefinition_toJava", &trc, __LINE__)) return;
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FrameworkDefinition_free(JNIEnv *env, jobject self) {
  // Without init0 no pointer can be read, so nothing is freed.
  if (jFrameworkDefinitionPointerFID == nullptr) return;
  debugf("FrameworkDefinition_free: Freeing 'FrameworkDefinition'...\n");
  auto *block = StructOf<MK_FRMW_PARAMS_DEF>(env, self, jFrameworkDefinitionPointerFID);
  debugf("FrameworkDefinition_free: The pointer is 0x%16.16lX\n", Addr(block));
  if (block != nullptr) {
    debugf("FrameworkDefinition_free: MK_FRMW_PARAMS_DEF is 0x%16.16lX\n", Addr(block));
    debugf("FrameworkDefinition_free: Freeing 'MK_FRMW_PARAMS_DEF'...\n");
    // Only the block is freed. The operand nodes it links to are freed by their own
    // InitializationOperand objects.
    std::free(block);
    // The pointer is cleared, so a second free, or a later toC, sees no structure.
    SetPointer(env, self, jFrameworkDefinitionPointerFID, nullptr);
    debugf("FrameworkDefinition_free: Free of 'FrameworkDefinition' done.\n");
  }
  debugf("FrameworkDefinition_free: Done.\n");
}

// ==== ServiceDefinition ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_toC(JNIEnv *env, jobject self) {
  Frame trc(kServiceDefinitionToC);
  if (!Open(env, trc, "ServiceDefinition_toC", jServiceDefinitionPointerFID, __LINE__)) return;
  debugf("ServiceDefinition_toC: Populating 'MK_SVC_DEF' from 'ServiceDefinition'...\n");
  auto *block = StructOf<MK_SVC_DEF>(env, self, jServiceDefinitionPointerFID);
  debugf("ServiceDefinition_toC: The pointer is 0x%16.16lX\n", Addr(block));
  LocalRef<> operandList(env, env->GetObjectField(self, jServiceDefinitionInitializationOperandsFID));
  LocalRef<> fieldList(env, env->GetObjectField(self, jServiceDefinitionFieldDefinitionsFID));
  std::vector<MK_INIT_OP_DEF *> operands;
  std::vector<MK_FIELD_DEF *> fields;
  // Both lists are collected before anything changes, so a bad element in either leaves the
  // definition as it was.
  if (!CollectNodes(env, "ServiceDefinition_toC", operandList.get(), false, jInitializationOperandPointerFID, INT16_MAX,
                    operands) ||
      !CollectNodes(env, "ServiceDefinition_toC", fieldList.get(), false, jFieldDefinitionPointerFID, INT16_MAX,
                    fields)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (block == nullptr) {
    debugf("ServiceDefinition_toC: Allocating 'ServiceDefinition'...\n");
    debugf("ServiceDefinition_toC: Allocating 'MK_SVC_DEF'...\n");
    block = NewStruct<MK_SVC_DEF>("SVCA", MK_SVC_DEF_LEN);
    if (block == nullptr) {
      throwZEMAException(env, "ServiceDefinition_toC malloc failed", ZEMA_MSG_JNI_NO_SVC_DEF);
      trc.end(ZEMA_MSG_JNI_NO_SVC_DEF, __LINE__);
      return;
    }
    SetPointer(env, self, jServiceDefinitionPointerFID, block);
    debugf("ServiceDefinition_toC: Allocation of 'ServiceDefinition' done. Pointer is 0x%16.16lX\n", Addr(block));
  }
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", block).i32("jInitializationO", static_cast<int32_t>(operands.size())); });
  // The copy flag is written on every call, even when both lists are empty.
  block->bCopyToDest = env->GetBooleanField(self, jServiceDefinitionCopyToDestinationFID) ? 1 : 0;
  debugf("ServiceDefinition_toC: Copy to destination is %s\n", block->bCopyToDest ? "true" : "false");
  debugf("ServiceDefinition_toC: Initialization operands size is %d.\n", static_cast<int>(operands.size()));
  if (!operands.empty()) debugf("ServiceDefinition_toC: Linking initialization operands...\n");
  // Both counts are 16-bit, which is why CollectNodes was given INT16_MAX for both lists.
  block->sOprCount = static_cast<int16_t>(operands.size());
  LinkNodes(operands, block->pOprList);
  debugf("ServiceDefinition_toC: Field definitions size is %d.\n", static_cast<int>(fields.size()));
  if (!fields.empty()) debugf("ServiceDefinition_toC: Linking field definitions...\n");
  block->sFieldCount = static_cast<int16_t>(fields.size());
  LinkNodes(fields, block->pFieldList);
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
    r.addr("jPointer", block)
        .i32("jInitializationO", static_cast<int32_t>(operands.size()))
        .i32("jFieldDefinition", static_cast<int32_t>(fields.size()));
  });
  debugf("ServiceDefinition_toC:Done.\n");
  trc.end(0, __LINE__);
}

namespace {

// Appends a new object that holds `node` to a Java list; a failure raises ZEMAException(-1).
bool AppendObject(JNIEnv *env, jobject list, jclass cls, jmethodID ctor, jfieldID pointer, const void *node,
                  const char *ctorFailed, const char *addFailed, const char *debugCtor, const char *debugAdd) {
  // The object is made with its no-argument constructor, then given the node's address.
  LocalRef<> obj(env, env->NewObject(cls, ctor));
  if (!obj) {
    debugf("%s", debugCtor);
    throwZEMAException(env, ctorFailed, -1);
    return false;
  }
  // The pointer is set before the add, so an object that fails to be added still refers to the
  // node, and is simply dropped.
  SetPointer(env, obj.get(), pointer, node);
  bool added = false;
  // Both an exception and a false result from add raise ZEMAException(-1). The exception replaces
  // any pending Java error.
  if (!ListAdd(env, list, obj.get(), added) || !added) {
    debugf("%s", debugAdd);
    throwZEMAException(env, addFailed, -1);
    return false;
  }
  return true;
}

// Whether an element of the Java list already holds `node` (a failed look-up counts as held).
bool ListHolds(JNIEnv *env, jobject list, jint size, jfieldID pointer, const void *node) {
  // A linear scan of the first `size` elements. For example, with three elements and the node held
  // by element 1, it returns true after two look-ups.
  for (jint i = 0; i < size; ++i) {
    jobject ref = nullptr;
    // Counting a failed look-up as held means nothing more is added after an exception, and the
    // loop in the caller keeps going without adding.
    if (!ListGet(env, list, i, ref)) return true;
    LocalRef<> element(env, ref);
    if (StructOf<void>(env, element.get(), pointer) == node) return true;
  }
  return false;
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_toJava(JNIEnv *env, jobject self) {
  Frame trc(kServiceDefinitionToJava);
  if (!Open(env, trc, "ServiceDefinition_toJava", jServiceDefinitionPointerFID, __LINE__)) return;
  debugf("ServiceDefinition_toJava: Populating 'ServiceDefinition' from 'MK_SVC_DEF'...\n");
  auto *block = StructOf<MK_SVC_DEF>(env, self, jServiceDefinitionPointerFID);
  debugf("ServiceDefinition_toJava: The pointer is 0x%16.16lX\n", Addr(block));
  // With no native definition there is nothing to copy, and the Java lists stay as they are.
  if (block == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  env->SetBooleanField(self, jServiceDefinitionCopyToDestinationFID, block->bCopyToDest ? JNI_TRUE : JNI_FALSE);
  debugf("ServiceDefinition_toJava: Copy to destination is %s\n", block->bCopyToDest ? "true" : "false");
  LocalRef<> operandList(env, env->GetObjectField(self, jServiceDefinitionInitializationOperandsFID));
  LocalRef<> fieldList(env, env->GetObjectField(self, jServiceDefinitionFieldDefinitionsFID));
  jint operandSize = 0;
  jint fieldSize = 0;
  // A failed size call leaves its Java exception pending and changes nothing more.
  if (!ListSize(env, operandList.get(), operandSize) || !ListSize(env, fieldList.get(), fieldSize)) {
    trc.end(-1, __LINE__);
    return;
  }
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
    r.addr("jPointer", block).i32("jInitializationO", operandSize).i32("jFieldDefinition", fieldSize);
  });
  // Every failure below has already raised ZEMAException through AppendObject. This only traces it
  // and closes the frame.
  auto fail = [&](uint32_t line, const char *what) {
    trc.error(-1, line, [&](Record &r) { r.text("InfoMsg", what); });
    trc.end(-1, line);
  };
  debugf("ServiceDefinition_toJava: Initialization operands size is %d.\n", static_cast<int>(operandSize));
  // Every operand of the chain gets an object, uncounted ones included; one that an element already
  // holds gets no second owner (two objects would free it twice).
  for (MK_INIT_OP_DEF *op = block->pOprList; operandList && op != nullptr; op = op->pNext) {
    // Only the first operandSize elements are searched. Objects added in this loop are not,
    // because each node appears once in the chain.
    if (ListHolds(env, operandList.get(), operandSize, jInitializationOperandPointerFID, op)) continue;
    debugf("ServiceDefinition_toJava: Adding InitializationOperand to list\n");
    if (!AppendObject(env, operandList.get(), jInitializationOperandClass, jInitializationOperandConstructorMID,
                      jInitializationOperandPointerFID, op, "InitializationOperand constructor failed",
                      "ServiceDefinition - add to InitializationOperand list failed",
                      "ServiceDefinition_toJava: InitializationOperand constructor failed\n",
                      "ServiceDefinition_toJava: Adding InitializationOperand to list failed\n")) {
      return fail(__LINE__, "InitializationOperand");
    }
  }
  debugf("ServiceDefinition_toJava: Field definitions size is %d.\n", static_cast<int>(fieldSize));
  // Unlike the operands, field definitions are added only when the Java list is empty. A non-empty
  // list is left exactly as it is.
  if (fieldList && fieldSize == 0) {
    for (MK_FIELD_DEF *fd = block->pFieldList; fd != nullptr; fd = fd->pNext) {
      debugf("ServiceDefinition_toJava: Adding FieldDefinition to list\n");
      if (!AppendObject(env, fieldList.get(), jFieldDefinitionClass, jFieldDefinitionConstructorMID,
                        jFieldDefinitionPointerFID, fd, "FieldDefinition constructor failed",
                        "ServiceDefinition - add to FieldDefinition list failed",
                        "ServiceDefinition_toJava: FieldDefinition constructor failed\n",
                        "ServiceDefinition_toJava: Adding FieldDefinition to list failed\n")) {
        return fail(__LINE__, "FieldDefinition");
      }
    }
  }
  debugf("ServiceDefinition_toJava:Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_ServiceDefinition_free(JNIEnv *env, jobject self) {
  // Without init0 nothing is freed.
  if (jServiceDefinitionPointerFID == nullptr) return;
  debugf("ServiceDefinition_free: Freeing 'ServiceDefinition'...\n");
  auto *block = StructOf<MK_SVC_DEF>(env, self, jServiceDefinitionPointerFID);
  debugf("ServiceDefinition_free: The pointer is 0x%16.16lX\n", Addr(block));
  if (block != nullptr) {
    debugf("ServiceDefinition_free: Freeing 'MK_SVC_DEF' 0x%16.16lX\n", Addr(block));
    // Only the block is freed. Its operand and field nodes are freed by their own Java objects.
    std::free(block);
    SetPointer(env, self, jServiceDefinitionPointerFID, nullptr);
    debugf("ServiceDefinition_free: Free of 'ServiceDefinition' done.\n");
  }
  debugf("ServiceDefinition_free: Done.\n");
}

// ==== InitializationOperand ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_toC(JNIEnv *env, jobject self) {
  Frame trc(kInitializationOperandToC);
  if (!Open(env, trc, "InitializationOperand_toC", jInitializationOperandPointerFID, __LINE__)) return;
  debugf("InitializationOperand_toC: Populating 'MK_INIT_OP_DEF' structure from 'InitializationOperand'...\n");
  auto *op = StructOf<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID);
  debugf("InitializationOperand_toC: The pointer is 0x%16.16lX\n", Addr(op));
  // Every allocation failure below raises and closes the frame the same way. The operand keeps
  // whatever it held before.
  auto allocFailed = [&] {
    throwZEMAException(env, "InitializationOperand_toC malloc failed", -1);
    trc.end(-1, __LINE__);
  };
  if (op == nullptr) {
    debugf("InitializationOperand_toC: Allocating 'InitializationOperand'...\n");
    // A new operand is published at once, so it is owned and freed by this object even if a later
    // step fails.
    op = NewStruct<MK_INIT_OP_DEF>("OPRA", MK_INIT_OP_DEF_LEN);
    if (op == nullptr) return allocFailed();
    SetPointer(env, self, jInitializationOperandPointerFID, op);
    debugf("InitializationOperand_toC: Allocation of 'InitializationOperand' done. Pointer is 0x%16.16lX\n", Addr(op));
  }
  const jint parameterId = env->GetIntField(self, jInitializationOperandParameterIdFID);
  // Only the low 16 bits are kept. For example, parameterId 70000 becomes operand 4464.
  op->usOprId = static_cast<uint16_t>(parameterId & 0xFFFF);
  // The secrecy of the value follows from the truncated id, the same one the framework sees.
  const bool secret = IsSecretOperand(op->usOprId);
  debugf("InitializationOperand_toC: The parameter id is %d\n", static_cast<int>(op->usOprId));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", op).i32("jParameterId", parameterId); });

  // A null name leaves any earlier name in place.
  LocalRef<jstring> name(env, static_cast<jstring>(env->GetObjectField(self, jInitializationOperandParameterNameFID)));
  if (name) {
    JavaChars chars(env, name.get());
    debugf("InitializationOperand_toC: Parameter name specified...\n");
    debugf("InitializationOperand_toC: Parameter name is %d characters...\n", static_cast<int>(chars.length()));
    debugf("InitializationOperand_toC: Allocating 'MKPRM_NAME_WC_SS'...\n");
    debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for parameter name...\n");
    // The new holder is made before the old one is freed, so a failed allocation leaves the
    // previous name intact.
    auto *holder = NewWideHolder<MKPRM_NAME_WC_SS>(chars);
    if (holder == nullptr) return allocFailed();
    // The old holder is freed by the form it was stored with. It may be multibyte, having come
    // from the framework.
    FreeHolder(op->pName, op->cNameForm == TEXT_FORM_MULTIBYTE);
    op->pName = holder;
    op->cNameForm = TEXT_FORM_WIDE;
    // For example, a 6-character name gives (6 + 1) * 4 = 28 bytes.
    op->iNameBytes = WideBytes(chars.length());
    debugf("InitializationOperand_toC: Allocated 'MKPRM_NAME_WC_SS'...0x%16.16lX\n", Addr(holder));
    debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for parameter name...0x%16.16lX\n",
           Addr(holder->pwszName));
    debugf("InitializationOperand_toC: Parameter name is '%ls'\n", reinterpret_cast<const wchar_t *>(holder->pwszName));
    debugf("InitializationOperand_toC: Parameter name handled...\n");
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.wtext("pMkInitOpDef->PN", holder->pwszName); });
  }

  LocalRef<jstring> value(env, static_cast<jstring>(env->GetObjectField(self, jInitializationOperandSValueIdFID)));
  // A null sValue selects the integer form: the string and the integer are never both set.
  if (!value) {
    debugf("InitializationOperand_toC: The string value is null, so handling iValue...\n");
    // A text held from before goes with the subtype that owned it.
    FreeOperandValue(op);
    op->iValueSubtype = PARM_VALUE_INTEGER;
    // The whole union is zeroed before the 32-bit value is stored, so its other bytes are 0.
    // InitializationOperand_free tests the raw word.
    op->value.ullRaw = 0;
    op->value.iValue = env->GetIntField(self, jInitializationOperandIValueIdFID);
    if (secret) {
      debugf("InitializationOperand_toC: Integer value is present (not shown, a secret)\n");
    } else {
      debugf("InitializationOperand_toC: Integer value is %d\n", static_cast<int>(op->value.iValue));
    }
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
      if (secret) {
        r.secret("jIValue", op, 4);
      } else {
        r.i32("jIValue", op->value.iValue);
      }
    });
  } else {
    JavaChars chars(env, value.get());
    debugf("InitializationOperand_toC: The string value is not null, so handling string...\n");
    debugf("InitializationOperand_toC: String value is %d characters...\n", static_cast<int>(chars.length()));
    debugf("InitializationOperand_toC: Allocating 'MKPRM_VAL_WC_SS'...\n");
    debugf("InitializationOperand_toC: Allocating 'ZEMA_WCHAR' for string value...\n");
    // As with the name, the new value holder is made before the old value is freed.
    auto *holder = NewWideHolder<MKPRM_VAL_WC_SS>(chars);
    if (holder == nullptr) return allocFailed();
    FreeOperandValue(op);
    op->iValueSubtype = PARM_VALUE_WIDE;
    // The byte count is from the Java length plus a terminator. NewStringFromWide later stops at
    // the terminator anyway.
    op->iValueBytes = WideBytes(chars.length());
    op->value.ullRaw = 0;
    op->value.pWcValue = holder;
    debugf("InitializationOperand_toC: Allocated 'MKPRM_VAL_WC_SS'...0x%16.16lX\n", Addr(holder));
    debugf("InitializationOperand_toC: Allocatied 'ZEMA_WCHAR' for string value...0x%16.16lX\n",
           Addr(holder->pwszValue));
    if (secret) {
      debugf("InitializationOperand_toC: String value is %d characters (not shown, a secret)\n",
             static_cast<int>(chars.length()));
    } else {
      debugf("InitializationOperand_toC: String value is '%ls'\n",
             reinterpret_cast<const wchar_t *>(holder->pwszValue));
    }
    debugf("InitializationOperand_toC: String value handled...\n");
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
      if (secret) {
        // Only the length of a secret value is recorded, never its text.
        r.secret("pMkInitOpDef->PV", holder->pwszValue, chars.length());
      } else {
        r.wtext("pMkInitOpDef->PV", holder->pwszValue);
      }
    });
  }
  debugf("InitializationOperand_toC: Done\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_toJava(JNIEnv *env, jobject self) {
  Frame trc(kInitializationOperandToJava);
  if (!Open(env, trc, "InitializationOperand_toJava", jInitializationOperandPointerFID, __LINE__)) return;
  debugf("InitializationOperand_toJava: Populating InitializationOperand from 'MK_INIT_OP_DEF' structure...\n");
  auto *op = StructOf<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID);
  debugf("InitializationOperand_toJava: The pointer is 0x%16.16lX\n", Addr(op));
  // An object without a structure is left as it is.
  if (op == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  const bool secret = IsSecretOperand(op->usOprId);
  // usOprId is unsigned, so the Java side sees 0 to 65535.
  env->SetIntField(self, jInitializationOperandParameterIdFID, op->usOprId);
  debugf("InitializationOperand_toJava: The parameter id is %d\n", static_cast<int>(op->usOprId));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", op).i32("jParameterId", op->usOprId); });

  const void *nameText = OperandNameText(op);
  const bool wideName = op->cNameForm == TEXT_FORM_WIDE;
  // A name is copied only when it has bytes and a text. Otherwise the Java name keeps its value.
  if (op->iNameBytes > 0 && nameText != nullptr) {
    debugf("InitializationOperand_toJava: We have a parameter Name\n");
    if (wideName) {
      // The wide name is printed up to its terminator, reading at most iNameBytes / 4 characters.
      debugf("InitializationOperand_toJava: We have a WIDE parameter Name, \"%.*ls\"\n",
             static_cast<int>(WideLength(static_cast<const ZEMA_WCHAR *>(nameText), op->iNameBytes / 4)),
             static_cast<const wchar_t *>(nameText));
    } else {
      debugf("InitializationOperand_toJava: We have a NARROW parameter Name, \"%.*s\"\n",
             static_cast<int>(strnlen(static_cast<const char *>(nameText), op->iNameBytes)),
             static_cast<const char *>(nameText));
    }
    debugf("InitializationOperand_toJava: Setting parameter name on String\n");
    LocalRef<jstring> name(env, HeldText(env, wideName, nameText, op->iNameBytes));
    env->SetObjectField(self, jInitializationOperandParameterNameFID, name.get());
    trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
      // Only a wide name is traced. A narrow name gets no record.
      if (wideName) r.wtext("jParameterNameCh", static_cast<const ZEMA_WCHAR *>(nameText));
    });
  }

  // The text is found by subtype before the switch, so a null holder leaves valueText null.
  const void *valueText = nullptr;
  if (op->iValueSubtype == PARM_VALUE_WIDE && op->value.pWcValue != nullptr) valueText = op->value.pWcValue->pwszValue;
  if (op->iValueSubtype == PARM_VALUE_MULTIBYTE && op->value.pMcValue != nullptr) {
    valueText = op->value.pMcValue->pszValue;
  }
  switch (op->iValueSubtype) {
    case PARM_VALUE_WIDE:
    case PARM_VALUE_MULTIBYTE: {
      const bool wide = op->iValueSubtype == PARM_VALUE_WIDE;
      debugf(wide ? "InitializationOperand_toJava: We have a wide string...\n"
                  : "InitializationOperand_toJava: We have a narrow string...\n");
      debugf(wide ? "InitializationOperand_toJava: Setting WIDE parameter Value on String\n"
                  : "InitializationOperand_toJava: Setting NARROW parameter Value on String\n");
      // A missing holder leaves the Java sValue as it was.
      if (valueText == nullptr) break;
      // The string is converted by its own byte count, iValueBytes, whether wide or narrow.
      LocalRef<jstring> value(env, HeldText(env, wide, valueText, op->iValueBytes));
      env->SetObjectField(self, jInitializationOperandSValueIdFID, value.get());
      trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
        if (secret) {
          r.secret("jSValueChars", valueText, op->iValueBytes);
        } else if (wide) {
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
      // The integer is copied whether or not it is secret. Only the debug line and trace hide it.
      env->SetIntField(self, jInitializationOperandIValueIdFID, op->value.iValue);
      trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) {
        if (secret) {
          r.secret("jIValue", op, 4);
        } else {
          r.i32("jIValue", op->value.iValue);
        }
      });
      break;
    // An unknown or unset subtype copies no value.
    default:
      debugf("InitializationOperand_toJava: We have a no value...\n");
      break;
  }
  debugf("InitializationOperand_toJava: Done\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_InitializationOperand_free(JNIEnv *env, jobject self) {
  // Without init0 nothing is freed.
  if (jInitializationOperandPointerFID == nullptr) return;
  debugf("InitializationOperand_free: Freeing 'InitializationOperand'...\n");
  auto *op = StructOf<MK_INIT_OP_DEF>(env, self, jInitializationOperandPointerFID);
  debugf("InitializationOperand_free: The pointer is 0x%16.16lX\n", Addr(op));
  if (op != nullptr) {
    if (op->pName != nullptr) {
      debugf("InitializationOperand_free: Freeing 'ZEMA_WCHAR' for parameter name: 0x%16.16lX\n",
             Addr(op->pName->pwszName));
      debugf("InitializationOperand_free: Freeing 'MKPRM_NAME_WC_SS'...0x%16.16lX\n", Addr(op->pName));
      FreeHolder(op->pName, op->cNameForm == TEXT_FORM_MULTIBYTE);
    }
    // An integer subtype with a nonzero raw word holds a number, not a holder, so nothing is freed
    // for it.
    if (op->iValueSubtype <= PARM_VALUE_INTEGER && op->value.ullRaw != 0) {
      debugf(
          "InitializationOperand_free: The value sub type is 1 or less, so cannot free 'MKPRM_VAL_WC_SS' as "
          "it's really the integer value\n");
    } else if (op->iValueSubtype == PARM_VALUE_WIDE || op->iValueSubtype == PARM_VALUE_MULTIBYTE) {
      debugf("InitializationOperand_free: Freeing 'ZEMA_WCHAR' for string value...0x%16.16lX\n",
             Addr(op->value.pWcValue != nullptr ? op->value.pWcValue->pwszValue : nullptr));
      debugf("InitializationOperand_free: Freeing 'MKPRM_VAL_WC_SS'...0x%16.16lX\n", Addr(op->value.pOpaque));
      FreeOperandValue(op);
    }
    debugf("InitializationOperand_free: Freeing 'MK_INIT_OP_DEF'...0x%16.16lX\n", Addr(op));
    // The operand is freed here because it belongs to this object. The lists that link it hold
    // only pointers.
    std::free(op);
    SetPointer(env, self, jInitializationOperandPointerFID, nullptr);
    debugf("InitializationOperand_free: Free of 'InitializationOperand' done.\n");
  }
  debugf("InitializationOperand_free: Done.\n");
}

// ==== FieldDefinition ====

namespace {

void FreeColumnName(MK_FIELD_DEF *fd) {
  // The holder is freed by its form, and the pointer cleared, so a later free or replacement sees
  // no name.
  FreeHolder(fd->pName, fd->cNameForm == TEXT_FORM_MULTIBYTE);
  fd->pName = nullptr;
}

// Builds the fill callback for both toC and toJava, so the two trace records carry the same
// fields.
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
  Frame trc(kFieldDefinitionToC);
  if (!Open(env, trc, "FieldDefinition_toC", jFieldDefinitionPointerFID, __LINE__)) return;
  debugf("FieldDefinition_toC: Populating 'MK_FIELD_DEF' from 'FieldDefinition'...\n");
  auto *fd = StructOf<MK_FIELD_DEF>(env, self, jFieldDefinitionPointerFID);
  debugf("FieldDefinition_toC: The pointer is 0x%16.16lX\n", Addr(fd));
  auto allocFailed = [&] {
    throwZEMAException(env, "FieldDefinition_toC malloc failed", -1);
    trc.end(-1, __LINE__);
  };
  if (fd == nullptr) {
    debugf("FieldDefinition_toC: Allocating 'FieldDefinition'...\n");
    debugf("FieldDefinition_toC: Allocating 'MK_FIELD_DEF'...\n");
    // The structure and an empty wide name holder are allocated together. If either fails, both
    // are released before raising.
    fd = NewStruct<MK_FIELD_DEF>("FLDA", MK_FIELD_DEF_LEN);
    debugf("FieldDefinition_toC: Allocating 'MKFD_WC_SS'...\n");
    auto *holder = static_cast<MKFD_WC_SS *>(std::calloc(1, sizeof(MKFD_WC_SS)));
    if (fd == nullptr || holder == nullptr) {
      std::free(fd);
      std::free(holder);
      return allocFailed();
    }
    // The empty holder has a null text. ColumnNameText then returns null for it.
    fd->pName = holder;
    debugf("FieldDefinition_toC: Allocated 'MKFD_WC_SS'...0x%16.16lX\n", Addr(holder));
    SetPointer(env, self, jFieldDefinitionPointerFID, fd);
    debugf("FieldDefinition_toC: Allocation of 'FieldDefinition' done. Pointer is 0x%16.16lX\n", Addr(fd));
  }
  // The type and scale are narrowed to 16 bits. For example, 40000 becomes -25536.
  fd->sDataType = static_cast<int16_t>(env->GetIntField(self, jFieldDefinitionIdFID));
  fd->iLength = env->GetIntField(self, jFieldDefinitionLengthFID);
  fd->iPrecision = env->GetIntField(self, jFieldDefinitionPrecisionFID);
  fd->sScale = static_cast<int16_t>(env->GetIntField(self, jFieldDefinitionScaleFID));
  debugf("FieldDefinition_toC: Data type is %d.\n", fd->sDataType);
  debugf("FieldDefinition_toC: Length is %d.\n", fd->iLength);
  debugf("FieldDefinition_toC: Precision is %d.\n", fd->iPrecision);
  debugf("FieldDefinition_toC: Scale is %d.\n", fd->sScale);
  // A null column name keeps the previous name, or the empty holder of a new definition.
  LocalRef<jstring> name(env, static_cast<jstring>(env->GetObjectField(self, jFieldDefinitionColumnNameFID)));
  if (name) {
    JavaChars chars(env, name.get());
    debugf("FieldDefinition_toC: Allocating column name...\n");
    // The new holder is made first, so a failed allocation leaves the old name in place.
    auto *holder = NewWideHolder<MKFD_WC_SS>(chars);
    if (holder == nullptr) return allocFailed();
    if (ColumnNameText(fd) != nullptr) {
      debugf("FieldDefinition_toC: Freeing column name...0x%16.16lX\n", Addr(ColumnNameText(fd)));
    }
    // The previous holder, including the empty one made with the structure, is freed by its form.
    FreeColumnName(fd);
    fd->pName = holder;
    fd->cNameForm = TEXT_FORM_WIDE;
    // For example, "ID" gives (2 + 1) * 4 = 12 bytes.
    fd->iNameBytes = WideBytes(chars.length());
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
  debugf("FieldDefinition_toJava: Populating 'FieldDefinition' from 'MK_FIELD_DEF'...\n");
  auto *fd = StructOf<MK_FIELD_DEF>(env, self, jFieldDefinitionPointerFID);
  debugf("FieldDefinition_toJava: The pointer is 0x%16.16lX\n", Addr(fd));
  // An object without a structure is left as it is.
  if (fd == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  // The 16-bit type and scale are widened back into the Java ints.
  env->SetIntField(self, jFieldDefinitionIdFID, fd->sDataType);
  env->SetIntField(self, jFieldDefinitionLengthFID, fd->iLength);
  env->SetIntField(self, jFieldDefinitionPrecisionFID, fd->iPrecision);
  env->SetIntField(self, jFieldDefinitionScaleFID, fd->sScale);
  debugf("FieldDefinition_toJava: Setting datatype ID %d\n", fd->sDataType);
  debugf("FieldDefinition_toJava: Setting Length to %d.\n", fd->iLength);
  debugf("FieldDefinition_toJava: Setting Precision to %d.\n", fd->iPrecision);
  debugf("FieldDefinition_toJava: Setting Scale to %d.\n", fd->sScale);
  debugf("FieldDefinition_toJava: Working on Column Name.\n");
  const bool multibyte = fd->cNameForm == TEXT_FORM_MULTIBYTE;
  const void *text = ColumnNameText(fd);
  // A name is copied only when it has bytes and text. An empty holder leaves the Java column name
  // as it was.
  if (fd->iNameBytes > 0 && text != nullptr) {
    if (multibyte) {
      debugf("FieldDefinition_toJava: NARROW maxNumChars is %d.\n", fd->iNameBytes);
      debugf("FieldDefinition_toJava: Setting NARROW parameter Value on String\n");
    } else {
      debugf("FieldDefinition_toJava: WIDE maxNumChars is %d.\n", fd->iNameBytes / 4);
      debugf("FieldDefinition_toJava: Setting WIDE parameter Value on String\n");
    }
    // The stored byte count decides the length: for a wide name, iNameBytes / 4 characters, cut at
    // the terminator.
    LocalRef<jstring> name(env, HeldText(env, !multibyte, text, fd->iNameBytes));
    env->SetObjectField(self, jFieldDefinitionColumnNameFID, name.get());
  }
  trc.at(KNL_TRC_DATAERR, __LINE__, FieldDefinitionRecord(fd));
  debugf("FieldDefinition_toJava: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_internal_FieldDefinition_free(JNIEnv *env, jobject self) {
  // Without init0 nothing is freed.
  if (jFieldDefinitionPointerFID == nullptr) return;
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
    // FreeColumnName also handles a null holder, so no check is needed before it.
    FreeColumnName(fd);
    debugf("FieldDefinition_free: Freeing 'MK_FIELD_DEF'...\n");
    // Freed last, after its name. Lists that linked it hold only its address.
    std::free(fd);
    SetPointer(env, self, jFieldDefinitionPointerFID, nullptr);
    debugf("FieldDefinition_free: Free of 'FieldDefinition' done.\n");
  }
  debugf("FieldDefinition_free: Done.\n");
}

// ==== RowSet, Row, Field ====

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_toC(JNIEnv *env, jobject self) {
  Frame trc(kRowSetToC);
  if (!Open(env, trc, "RowSet_toC", jRowSetPointerFID, __LINE__)) return;
  debugf("RowSet_toC: Populating 'MK_ROWSET_DEF' from 'Rowset'...\n");
  auto *rows = StructOf<MK_ROWSET_DEF>(env, self, jRowSetPointerFID);
  debugf("RowSet_toC: The pointer is 0x%16.16lX\n", Addr(rows));
  LocalRef<> array(env, env->GetObjectField(self, jRowSetRowsFID));
  std::vector<MK_ROW_DEF *> nodes;
  // Rows are counted in 32 bits, so the limit here is INT32_MAX.
  if (!CollectNodes(env, "RowSet_toC", array.get(), true, jRowPointerFID, INT32_MAX, nodes)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (rows == nullptr) {
    debugf("RowSet_toC: Allocating 'Rowset'...\n");
    debugf("RowSet_toC: Allocating 'MK_ROWSET_DEF'...\n");
    rows = NewStruct<MK_ROWSET_DEF>("RWST", MK_ROWSET_DEF_LEN);
    if (rows == nullptr) {
      throwZEMAException(env, "RowSet_toC malloc failed", ZEMA_MSG_JNI_NO_ROWSET);
      trc.end(ZEMA_MSG_JNI_NO_ROWSET, __LINE__);
      return;
    }
    debugf("RowSet_toC: Allocated 'MK_ROWSET_DEF'...0x%16.16lX\n", Addr(rows));
    SetPointer(env, self, jRowSetPointerFID, rows);
    debugf("RowSet_toC: Allocation of 'Rowset' done. Pointer is 0x%16.16lX\n", Addr(rows));
  }
  // The count is set from the array even when it is empty. An empty array then leaves an old chain
  // behind a count of 0.
  rows->iCount = static_cast<int32_t>(nodes.size());
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", rows).i32("jRowCount", rows->iCount); });
  debugf("RowSet_toC: There are %d rows.\n", rows->iCount);
  if (!nodes.empty()) debugf("RowSet_toC: Linking rows...\n");
  LinkNodes(nodes, rows->pRowDefine);
  debugf("RowSet_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_toJava(JNIEnv *env, jobject) {
  // Empty in libzema_jnimod. In libzema_jni it records only entry and exit.
  if constexpr (kModVariant) return;
  Frame trc(kRowSetToJava);
  if (!Open(env, trc, "RowSet_toJava", &trc, __LINE__)) return;
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_RowSet_free(JNIEnv *env, jobject self) {
  // Without init0 nothing is freed.
  if (jRowSetPointerFID == nullptr) return;
  debugf("RowSet_free : Freeing 'Rowset'...\n");
  auto *rows = StructOf<MK_ROWSET_DEF>(env, self, jRowSetPointerFID);
  debugf("RowSet_free: Freeing 'MK_ROWSET_DEF'.0x%16.16lX\n", Addr(rows));
  if (rows != nullptr) {
    // Only the row-set block is freed. Each row is freed by its own Row object.
    std::free(rows);
    SetPointer(env, self, jRowSetPointerFID, nullptr);
    debugf("RowSet_free: Free of 'Rowset' done.\n");
  }
  debugf("RowSet_free: Done.\n");
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_toC(JNIEnv *env, jobject self) {
  Frame trc(kRowToC);
  if (!Open(env, trc, "Row_toC", jRowPointerFID, __LINE__)) return;
  debugf("Row_toC: Populating 'MK_ROW_DEF' from 'Row'...\n");
  auto *row = StructOf<MK_ROW_DEF>(env, self, jRowPointerFID);
  debugf("Row_toC: The pointer is 0x%16.16lX\n", Addr(row));
  LocalRef<> array(env, env->GetObjectField(self, jRowFieldsFID));
  std::vector<MK_FIELD_DATA_DEF *> nodes;
  // Fields are counted in 16 bits, so the limit here is INT16_MAX.
  if (!CollectNodes(env, "Row_toC", array.get(), true, jFieldPointerFID, INT16_MAX, nodes)) {
    trc.end(-1, __LINE__);
    return;
  }
  if (row == nullptr) {
    debugf("Row_toC: Allocating 'Row'...\n");
    debugf("Row_toC: Allocating 'MK_ROW_DEF'...\n");
    row = NewStruct<MK_ROW_DEF>("ROWD", MK_ROW_DEF_LEN);
    if (row == nullptr) {
      throwZEMAException(env, "Row_toC malloc failed", ZEMA_MSG_JNI_NO_ROW);
      trc.end(ZEMA_MSG_JNI_NO_ROW, __LINE__);
      return;
    }
    SetPointer(env, self, jRowPointerFID, row);
    debugf("Row_toC: Allocation of 'Row' done. Pointer is 0x%16.16lX\n", Addr(row));
  }
  // Java's hasError is copied into the row before each service call.
  row->bHasError = env->GetBooleanField(self, jRowHasErrorFID) ? 1 : 0;
  row->sFieldCount = static_cast<int16_t>(nodes.size());
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", row).i32("jFieldCount", row->sFieldCount); });
  debugf("Row_toC: There are %d fields.\n", row->sFieldCount);
  if (!nodes.empty()) debugf("Row_toC: Linking fields...\n");
  LinkNodes(nodes, row->pFieldData);
  debugf("Row_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_toJava(JNIEnv *env, jobject self) {
  Frame trc(kRowToJava);
  if (!Open(env, trc, "Row_toJava", jRowPointerFID, __LINE__)) return;
  debugf("Row_toJava: Populating 'Row' from 'MK_ROW_DEF'...\n");
  auto *row = StructOf<MK_ROW_DEF>(env, self, jRowPointerFID);
  debugf("Row_toJava: The pointer is 0x%16.16lX\n", Addr(row));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", row); });
  // An object without a structure keeps its hasError flag.
  if (row != nullptr) env->SetBooleanField(self, jRowHasErrorFID, row->bHasError ? JNI_TRUE : JNI_FALSE);
  debugf("Row_toJava: Done\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Row_free(JNIEnv *env, jobject self) {
  // Without init0 nothing is freed.
  if (jRowPointerFID == nullptr) return;
  debugf("Row_free: Freeing 'Row'...\n");
  auto *row = StructOf<MK_ROW_DEF>(env, self, jRowPointerFID);
  debugf("Row_free: The pointer is 0x%16.16lX\n", Addr(row));
  if (row != nullptr) {
    debugf("Row_free: Freeing 'MK_ROW_DEF'...0x%16.16lX\n", Addr(row));
    // Only the row block is freed. Its fields are freed by their own Field objects.
    std::free(row);
    SetPointer(env, self, jRowPointerFID, nullptr);
    debugf("Row_free: Free of 'Row' done.\n");
  }
  debugf("Row_free: Done.\n");
}

namespace {

// The narrow text types, converted to 8-bit in toC.
bool IsNarrowText(jint type) { return type == CHAR || type == VARCHAR || type == VARCHAR_SZ; }
// The wide text types, converted to 4-byte characters in toC and read back in toJava.
bool IsWideText(jint type) { return type == WCHAR || type == WVARCHAR || type == WVARCHAR_SZ; }

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_toC(JNIEnv *env, jobject self) {
  Frame trc(kFieldToC);
  if (!Open(env, trc, "Field_toC", jFieldPointerFID, __LINE__)) return;
  debugf("Field_toC: Populating 'MK_FIELD_DATA_DEF' from 'Field'...\n");
  auto *field = StructOf<MK_FIELD_DATA_DEF>(env, self, jFieldPointerFID);
  debugf("Field_toC: The pointer is 0x%16.16lX\n", Addr(field));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", field); });
  if (field == nullptr) {
    debugf("Field_toC: Allocating 'Field'...\n");
    debugf("Field_toC: Allocating 'MK_FIELD_DATA_DEF'...\n");
    field = NewStruct<MK_FIELD_DATA_DEF>("DATA", MK_FIELD_DATA_DEF_LEN);
    if (field == nullptr) {
      throwZEMAException(env, "Field_toC malloc failed", ZEMA_MSG_JNI_NO_FIELD_DATA);
      trc.end(ZEMA_MSG_JNI_NO_FIELD_DATA, __LINE__);
      return;
    }
    SetPointer(env, self, jFieldPointerFID, field);
    debugf("Field_toC: Allocation of 'Field' done. Pointer is 0x%16.16lX\n", Addr(field));
  }
  // The type is read from the Java field on every call, so changing it changes how the next source
  // is converted.
  const jint type = env->GetIntField(self, jFieldIdFID);
  const jint size = env->GetIntField(self, jFieldSourceSizeFID);
  debugf("Field_toC: The data type id is %d.\n", static_cast<int>(type));
  debugf("Field_toC: The source size is %d bytes.\n", static_cast<int>(size));
  trc.at(KNL_TRC_DATAERR, __LINE__,
         [&](Record &r) { r.addr("jPointer", field).i32("jId", type).i32("jSourceSize", size); });
  // The buffer grows for a larger size and never shrinks; the service sees its whole size.
  if (field->pSrcBuf == nullptr || field->iSrcLen < size) {
    if (field->pSrcBuf != nullptr) {
      debugf("Field_toC: Freeing pSrcBuf for reallocation. Pointer is 0x%16.16lX\n", Addr(field->pSrcBuf));
    }
    std::free(field->pSrcBuf);
    field->pSrcBuf = nullptr;
    // A size of 0 or less leaves no buffer, and iSrcLen records that size.
    field->iSrcLen = size;
    if (size >= 1) {
      field->pSrcBuf = std::calloc(1, static_cast<size_t>(size));
      if (field->pSrcBuf == nullptr) {
        // After a failed allocation, the length is reset so no later call believes a buffer
        // exists.
        field->iSrcLen = 0;
        throwZEMAException(env, "Field_toC malloc failed", ZEMA_MSG_JNI_NO_FIELD_DATA);
        trc.end(ZEMA_MSG_JNI_NO_FIELD_DATA, __LINE__);
        return;
      }
      debugf("Field_toC: Allocation of pSrcBuf done %d bytes. Pointer is 0x%16.16lX\n", static_cast<int>(size),
             Addr(field->pSrcBuf));
    }
  }
  // The whole buffer is zeroed each time, so a shorter text leaves none of the earlier bytes
  // behind.
  if (field->pSrcBuf != nullptr) std::memset(field->pSrcBuf, 0, static_cast<size_t>(field->iSrcLen));
  LocalRef<> value(env, env->GetObjectField(self, jFieldSourceFID));
  if (!value) {
    debugf("Field_toC: Source is NULL.\n");
    // A null source only sets the flag. The zeroed buffer is kept for the next call.
    field->bSrcNull = 1;
  } else {
    field->bSrcNull = 0;
    // A non-string source is marked not null, but nothing is written into the buffer.
    if (env->IsInstanceOf(value.get(), jStringClass)) {
      debugf("Field_toC: The source is a string...\n");
      JavaChars chars(env, static_cast<jstring>(value.get()));
      if (field->pSrcBuf != nullptr && chars.length() > 0) {
        if (IsNarrowText(type)) {
          // The narrow conversion may use the whole buffer, so no byte is kept free for a
          // terminator.
          Convert16To8(static_cast<char *>(field->pSrcBuf), field->iSrcLen, chars.units(), chars.length(), nullptr);
        } else if (IsWideText(type)) {
          // One character stays free for the terminator.
          Convert16To32(chars.units(), chars.length(), static_cast<ZEMA_WCHAR *>(field->pSrcBuf),
                        field->iSrcLen / 4 - 1, nullptr);
        }
      }
    }
  }
  // A text that an earlier service call left for Field.toJava goes with the destination pointer.
  std::free(field->pDstBuf);
  // Clearing it here means the next Field.toJava finds only a text left by this service call.
  field->pDstBuf = nullptr;
  // Java's errorCode is handed to the service as the field's starting return code.
  field->iRetCode = env->GetIntField(self, jFieldErrorCodeFID);
  debugf("Field_toC: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_toJava(JNIEnv *env, jobject self) {
  Frame trc(kFieldToJava);
  if (!Open(env, trc, "Field_toJava", jFieldPointerFID, __LINE__)) return;
  debugf("Field_toJava: Populating 'Field' from 'MK_FIELD_DATA_DEF'...\n");
  auto *field = StructOf<MK_FIELD_DATA_DEF>(env, self, jFieldPointerFID);
  debugf("Field_toJava: The pointer is 0x%16.16lX\n", Addr(field));
  trc.at(KNL_TRC_DATAERR, __LINE__, [&](Record &r) { r.addr("jPointer", field); });
  // An object without a structure is left as it is.
  if (field == nullptr) {
    trc.end(0, __LINE__);
    return;
  }
  // The type comes from Java, not from the structure, so it must still match the type used by the
  // last toC.
  const jint type = env->GetIntField(self, jFieldIdFID);
  debugf("Field_toJava: The data type id is %d.\n", static_cast<int>(type));
  // The return code is copied back before any text, so errorCode is set even when no message can
  // be had.
  env->SetIntField(self, jFieldErrorCodeFID, field->iRetCode);
  if (field->bSrcNull) {
    debugf("Field_toJava: Source is null.\n");
    env->SetObjectField(self, jFieldSourceFID, nullptr);
  } else if (field->pSrcBuf != nullptr && IsNarrowText(type)) {
    debugf("Field_toJava: The source data type is a 'CHAR' variation.\n");
  } else if (field->pSrcBuf != nullptr && IsWideText(type)) {
    debugf("Field_toJava: The source data type is a 'WCHAR' variation.\n");
    auto *text = static_cast<ZEMA_WCHAR *>(field->pSrcBuf);
    // The characters the buffer holds. For example, iSrcLen 40 gives 10.
    const int32_t capacity = field->iSrcLen / 4;
    int32_t count = capacity;
    // Only WVARCHAR_SZ is cut at its first zero. For example, with capacity 10 its last character
    // is forced to 0 and "abc" gives count 3.
    if (type == WVARCHAR_SZ) {
      if (capacity > 0) text[capacity - 1] = 0;
      count = static_cast<int32_t>(WideLength(text, static_cast<size_t>(std::max(capacity, 0))));
    }
    debugf("Field_toJava: Source string length is %d chars. SrcBufLen is %d bytes\n", static_cast<int>(count),
           static_cast<int>(field->iSrcLen));
    // Types 4 and 5 keep the buffer's trailing zero characters.
    LocalRef<jstring> source(env, NewStringKeepingZeros(env, text, count));
    env->SetObjectField(self, jFieldSourceFID, source.get());
  }
  // A message is looked up only for a failed field. A field whose code is back to 0 keeps the
  // message it had.
  if (field->iRetCode != 0) {
#ifndef ZEMA_JNI_MOD
    // libzema_jni formats the code through the framework each time. The text is cut at its
    // terminator, within tempmsg.
    if (const ZEMA_WCHAR *message = GetErrorMsg(field->iRetCode); message != nullptr) {
      LocalRef<jstring> text(env,
                             NewStringFromWide(env, message, static_cast<int32_t>(WideLength(message, kMessageChars))));
      env->SetObjectField(self, jFieldErrorMessageFID, text.get());
    }
#else
    // libzema_jnimod takes the text that checkForError left in the destination pointer, and frees
    // it, so each text is handed over once.
    if (field->pDstBuf != nullptr) {
      auto *message = static_cast<const ZEMA_WCHAR *>(field->pDstBuf);
      // The copy made by checkForError is always terminated, so its length can be counted without
      // a bound.
      LocalRef<jstring> text(env, NewStringFromWide(env, message, static_cast<int32_t>(WideLength(message, SIZE_MAX))));
      env->SetObjectField(self, jFieldErrorMessageFID, text.get());
      std::free(field->pDstBuf);
      field->pDstBuf = nullptr;
      // The Java destination is cleared along with the native text.
      env->SetObjectField(self, jFieldDestinationFID, nullptr);
    }
#endif
  }
  debugf("Field_toJava: Done.\n");
  trc.end(0, __LINE__);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_Field_free(JNIEnv *env, jobject self) {
  // Without init0 nothing is freed.
  if (jFieldPointerFID == nullptr) return;
  debugf("Field_free: Freeing 'Field'...\n");
  auto *field = StructOf<MK_FIELD_DATA_DEF>(env, self, jFieldPointerFID);
  debugf("Field_free: The pointer is 0x%16.16lX\n", Addr(field));
  if (field != nullptr) {
    if (field->pSrcBuf != nullptr) debugf("Field_free: Freeing source buffer...0x%16.16lX\n", Addr(field->pSrcBuf));
    // The source buffer is owned by the field. Free ignores a null one.
    std::free(field->pSrcBuf);
    if (field->pDstBuf != nullptr) {
      debugf("Field_free: Freeing destination buffer...0x%16.16lX\n", Addr(field->pDstBuf));
    }
    // The destination may still hold an error text that Field.toJava has not taken.
    std::free(field->pDstBuf);
    debugf("Field_free: Freeing 'MK_FIELD_DATA_DEF'...\n");
    std::free(field);
    // The pointer is cleared, so a second free, or a later toC, sees no structure.
    SetPointer(env, self, jFieldPointerFID, nullptr);
    debugf("Field_free: Free of 'Field' done.\n");
  }
  debugf("Field_free: Done.\n");
}
