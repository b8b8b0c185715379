// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// How the Java bindings report: the seam between their two libraries.
//
// libzema_jni traces through the OS layer and raises exceptions with catalogue texts; libzema_jnimod
// (ZEMA_JNI_MOD) prints debug lines instead, keeps a message text per failed field, and raises fixed
// texts. Every difference between the two is declared here, chosen when the library is compiled:
// the trace frames and debug lines below, and functions that each library defines in a file of its
// own (libzema_jni in messages.cpp, libzema_jnimod in field_texts.cpp). The natives read the same in
// both. What raises sits here, below the text makers (java_text.h) that raise through it.
#ifndef ZEMA_JNI_REPORTING_H
#define ZEMA_JNI_REPORTING_H

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cache.h"
#include "zema/errors.h"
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

// ---- Trace frames (libzema_jni) and debug lines (libzema_jnimod) ----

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

// The trace frame of a function after which the trace service is gone: opened, with an entry record
// that says so, and never closed.
class UnclosedFrame {
 public:
  explicit UnclosedFrame(uint32_t number) : fid_(ZEMA_FUNCTION_ID(ZEMA_FC_JNI, number)), lfn_(gLfn[number]) {}
  // The prologue's result; the entry record (the environment and `text`) when it succeeded.
  int open(JNIEnv *env, uint32_t line, const char *text) {
    zema::trace::Resolve(fid_, lfn_);
    frame_.uiFunctionId = fid_;
    if (const int pro = KNL_FuncPro(&frame_, &lfn_); pro != 0) return pro;
    if (frame_.pContext != nullptr && (frame_.uiLevels & KNL_TRC_ENTRYEXIT) != 0) {
      Record r(fid_, KNL_EVT_ENTRY, KNL_TRC_ENTRYEXIT, line);
      r.addr("env", env).text("msg", text);
      r.write(frame_);
    }
    return 0;
  }
  // A record of the code `id`, when the function is traced.
  void error(int32_t id, uint32_t line) {
    if (frame_.pContext == nullptr) return;
    Record r(fid_, id, 0, line);
    r.write(frame_);
  }

 private:
  uint32_t fid_;
  TraceFunctionDescriptor &lfn_;
  TraceFrame frame_{};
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

class UnclosedFrame {
 public:
  explicit UnclosedFrame(uint32_t) {}
  int open(JNIEnv *, uint32_t, const char *) { return 0; }
  void error(int32_t, uint32_t) {}
};
#endif

// Operands whose values are secrets: the lookup password and connection string, the hash seeds and
// keys of the e-mail, column, hash and lookup services, and the HMAC seed.
bool IsSecretOperand(uint16_t id);

// ---- Exceptions, and the opening of a native ----

// Raises ZEMAException(message, code); the native returns normally afterwards. False when the
// exception could not be made: the virtual machine's own error (out of memory) is pending instead.
bool throwZEMAException(JNIEnv *env, const char *message, int code);

// Raises the failure of a trace prologue: the native does nothing else, and must not look done.
void ThrowPrologue(JNIEnv *env, const char *native, int code);

// Opens a native: its trace frame with the entry record, then the guard (the class's pointer field
// id, cached by init0). False when the native is to return at once, with ZEMAException raised: a
// failed prologue, or a missing id (init0 has not run, or destroy0 has).
bool Open(JNIEnv *env, Frame &trc, const char *native, const void *guard, uint32_t line);

// Raises the refusal of a native called while the bindings are not set up.
void ThrowNotSetUp(JNIEnv *env, const char *native);

// Raises ZEMAException(code, "<who> malloc failed"): no memory for what `who` needed; -1, but for a
// native's own structure, which has a catalogue id of its own.
void ThrowMallocFailed(JNIEnv *env, const char *who, int code = -1);

// ---- What each library makes of a failure (messages.cpp, field_texts.cpp) ----

// Room for the text of a failure or of a field's code, passed down from the native that raises or
// sets it to where the text is formatted: on the stack, never in thread-local data. The virtual
// machine loads both libraries with dlopen, so a thread's first touch of a thread_local of theirs would
// make glibc allocate the library's block of thread data, and glibc ends the process when that
// allocation fails: a thread's first failure under an exhausted heap would end the virtual machine.
// One room per call, about 12.4 KB, and no copy of it: a native has only the stack that the virtual
// machine leaves a native call (HotSpot keeps 80 KB free). The formatter writes its source, text and
// body straight into the room's three parts, side by side (their sizes are the formatter's own, and
// add up to the 3184 characters and a terminator of a composed message), libzema_jni composes its
// message in place, and the UTF-8 form of an exception's text is made once the formatting is done, in
// a frame below the room (a parse's in its ParseRoom). Nothing of it is read before it is written.
struct MessageRoom {
  static constexpr size_t kSrcChars = ZEMA_ERRMSG_SRC_BYTES / sizeof(ZEMA_WCHAR);
  static constexpr size_t kTextChars = ZEMA_ERRMSG_TEXT_BYTES / sizeof(ZEMA_WCHAR);
  static constexpr size_t kBodyChars = ZEMA_ERRMSG_BODY_BYTES / sizeof(ZEMA_WCHAR);
  static constexpr size_t kChars = kSrcChars + kTextChars + kBodyChars;
  ZEMA_WCHAR wide[kChars];

  ZEMA_WCHAR *src() { return wide; }
  ZEMA_WCHAR *text() { return wide + kSrcChars; }
  ZEMA_WCHAR *body() { return wide + kSrcChars + kTextChars; }
};

// The text of a parse's failure, from its start to its raise: in libzema_jni its UTF-8 form only (the
// parser's work runs while it stands on the stack, and the message room is laid below the parse's
// frames once they have returned, when the text is composed); libzema_jnimod, whose parse fails with
// a fixed text, keeps none.
#ifndef ZEMA_JNI_MOD
struct ParseRoom {
  char utf8[MessageRoom::kChars];
};
#else
struct ParseRoom {};
#endif

// Before a parse: libzema_jni presets the text of its failure in `room`, so that a failure without a
// formatted message still has one. The room is the parsing native's, up to ThrowParseFailure.
void ParseBegins(ParseRoom &room);

// After a failed parse, the parser's errors of the calling thread: libzema_jni composes the oldest
// (or else the catalogue text of `code`) into the text of the failure; libzema_jnimod, which shows no
// parser text, takes them all off, since nothing else would and the list would grow with every
// failing parse.
void ParseFailed(ParseRoom &room, int code);

// Raises the failure of a parse: libzema_jni's text is the one that ParseFailed composed, or the
// preset one; libzema_jnimod's is fixed.
void ThrowParseFailure(JNIEnv *env, ParseRoom &room, int code);

// Whether SettleRows gives each row of a served set back as soon as it is settled: libzema_jni's way.
// libzema_jnimod reads the fields again after the service, for their texts (ReportService).
inline constexpr bool kReleaseSettledRows = !kModVariant;

// After a service call, its settled result. A failure (in libzema_jni any, -2 included; in
// libzema_jnimod any but -2) is raised, and every error that the call captured is taken off the
// instance: left there, they would hold memory until terminateProvider0 and count towards the error
// limit of every later call. libzema_jni's text is that of the instance's newest error of the code,
// with its tokens, else the catalogue text of the code, else a fixed one; libzema_jnimod's is fixed.
// After a -2, libzema_jnimod gives each failed field the text of its own error (or of its code), held
// in its destination pointer until Field.toJava takes it, takes every error off the instance, and
// sets RowSet.rowSetHasInfo; a text that could not be kept for lack of memory is left to
// Field.toJava, which gives that field the catalogue's text of its code. Whatever fails, no error of
// the call stays on the instance.
void ReportService(JNIEnv *env, jint token, jobject rs, MK_ROWSET_DEF *rows, int result);

// Raises the failure of a provider's start as ReportService raises a service call's: the framework
// keeps the records of the calling thread's failed start under the token 0 (no instance has it), and
// every one is taken off.
void ThrowStartFailure(JNIEnv *env, int code);

// The text of a failed field's code for Field.toJava, `chars` characters; null when there is none.
// libzema_jni formats the code through the catalogue into `room`; libzema_jnimod has the text that
// ReportService left in the field's destination pointer when the service call gave it one for this
// code, and else formats the code through the catalogue into `room` too: errorMessage is null only for
// a code it lacks.
const ZEMA_WCHAR *FieldMessage(const MK_FIELD_DATA_DEF *field, jint code, MessageRoom &room, size_t &chars);

// Once that text is in Java: libzema_jnimod releases it and clears Field.destination.
void FieldMessageTaken(JNIEnv *env, jobject self, MK_FIELD_DATA_DEF *field);

}  // namespace zema::jni

#endif
