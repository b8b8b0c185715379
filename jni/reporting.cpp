// How the Java bindings report (reporting.h): what both libraries share, the debug lines, the
// exception that both raise and the opening of a native. Each library's side of the seam is in a file
// of its own: libzema_jni's in messages.cpp, libzema_jnimod's in field_texts.cpp.
#include "reporting.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cache.h"
#include "jni_helpers.h"
#include "zema/operands.h"

namespace zema::jni {

[[gnu::format(printf, 1, 2)]] void DebugPrint(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

#ifndef ZEMA_JNI_MOD
TraceFunctionDescriptor gLfn[kFunctionCount];
#endif

bool IsSecretOperand(uint16_t id) { return ZEMA_IsSecretOperand(id) != 0; }

namespace {

// The text of an exception that throwZEMAException raises: as NewStringFromUtf8 (java_text.h), except
// that a text whose work buffer cannot be had is cut to its first whole characters that fit on the
// stack, so that the exception keeps its code. Null only with the virtual machine's error pending.
[[gnu::noinline]] jstring NewExceptionText(JNIEnv *env, const char *message) {
  const int32_t bytes = ClampUnits(std::strlen(message));
  if (WorkBuffer<uint16_t> buf(static_cast<size_t>(bytes) + 1); buf.data() != nullptr) {
    return Utf8String(env, buf.data(), message, bytes);
  }
  // Raising "no room" instead would lose the failure's own code, and would need a text of its own.
  uint16_t room[256] = {};
  int32_t cut = std::min<int32_t>(bytes, static_cast<int32_t>(std::size(room)));
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;  // a whole character
  return Utf8String(env, room, message, cut);
}

}  // namespace

// Raises ZEMAException(message, code); the native returns normally afterwards. The message is
// UTF-8; it is decoded here rather than by NewStringUTF, which reads Java's modified UTF-8.
// Before init0 and after destroy0 the class is looked up here, so that a failure is never silent.
bool throwZEMAException(JNIEnv *env, const char *message, int code) {
  if (env->ExceptionCheck()) env->ExceptionClear();
  LocalRef<jclass> found(env, jZEMAExceptionClass == nullptr ? env->FindClass("com/kelt/orv/zema/ZEMAException")
                                                              : nullptr);
  const jclass cls = jZEMAExceptionClass != nullptr ? jZEMAExceptionClass : found.get();
  if (cls == nullptr) return false;  // NoClassDefFoundError is pending instead
  const jmethodID init = jZEMAExceptionClass != nullptr && jZEMAExceptionInitMID != nullptr
                             ? jZEMAExceptionInitMID
                             : env->GetMethodID(cls, "<init>", "(Ljava/lang/String;I)V");
  if (init == nullptr) return false;
  LocalRef<jstring> text(env, NewExceptionText(env, message));
  if (!text) return false;  // the virtual machine's error is pending instead
  LocalRef<jthrowable> exception(
      env, static_cast<jthrowable>(env->NewObject(cls, init, text.get(), static_cast<jint>(code))));
  if (!exception) return false;
  env->Throw(exception.get());
  return true;
}

void ThrowNotSetUp(JNIEnv *env, const char *native) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: the bindings are not set up (init0 has not run, or destroy0 has)", native);
  throwZEMAException(env, text, -1);
}

void ThrowMallocFailed(JNIEnv *env, const char *who, int code) {
  char text[160];
  std::snprintf(text, sizeof text, "%s malloc failed", who);
  throwZEMAException(env, text, code);
}

void ThrowPrologue(JNIEnv *env, const char *native, int code) {
  char text[128];
  std::snprintf(text, sizeof text, "%s: trace prologue failed", native);
  throwZEMAException(env, text, code);
}

bool Open(JNIEnv *env, Frame &trc, const char *native, const void *guard, uint32_t line) {
  if (const int pro = trc.prologue(); pro != 0) {
    ThrowPrologue(env, native, pro);
    return false;
  }
  trc.entry(line, [env](Record &r) { r.addr("env", env); });
  if (guard == nullptr) {
    ThrowNotSetUp(env, native);
    trc.end(-1, line);
    return false;
  }
  return true;
}
}  // namespace zema::jni
