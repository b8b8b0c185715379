// The Java bindings' JNI helpers (jni_helpers.h) that are not inline.
#include "jni_helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zema/cnv_text.h"

namespace zema::jni {

// Writes "?" first, so every early return leaves that text; the name comes from
// java.lang.Class.getName, called on the object's class, and is cut to `size` by snprintf.
void ClassNameOf(JNIEnv *env, jobject obj, char *text, size_t size) {
  std::snprintf(text, size, "?");
  if (obj == nullptr) return;
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  LocalRef<jclass> classClass(env, env->FindClass("java/lang/Class"));
  const jmethodID getName =
      classClass ? env->GetMethodID(classClass.get(), "getName", "()Ljava/lang/String;") : nullptr;
  LocalRef<jstring> name(
      env, getName != nullptr && cls ? static_cast<jstring>(env->CallObjectMethod(cls.get(), getName)) : nullptr);
  // Any exception raised by the lookups or the getName call is cleared here, so the caller can
  // still raise its own refusal afterwards (as ThrowElementClass does).
  if (env->ExceptionCheck() || !name) {
    env->ExceptionClear();
    return;
  }
  if (const char *chars = env->GetStringUTFChars(name.get(), nullptr); chars != nullptr) {
    std::snprintf(text, size, "%s", chars);
    env->ReleaseStringUTFChars(name.get(), chars);
  }
}

jstring Utf8String(JNIEnv *env, uint16_t *room, const char *text, int32_t bytes) {
  int32_t units = 0;
  // With `bytes` of 0 or less nothing is converted and `units` stays 0, which gives an empty Java
  // string.
  if (bytes > 0) Convert8To16(room, bytes, text, bytes, &units);
  // The clamp keeps the length inside `room`, which holds `bytes` units; for example, "aé" is 3
  // bytes and gives 2 units.
  return env->NewString(reinterpret_cast<const jchar *>(room), std::clamp<int32_t>(units, 0, bytes));
}

jlong PointerOf(JNIEnv *env, jobject obj, jfieldID fid) {
  return obj == nullptr || fid == nullptr ? 0 : env->GetLongField(obj, fid);
}

void SetPointer(JNIEnv *env, jobject obj, jfieldID fid, const void *p) {
  // The address goes through intptr_t into the long field; StructOf reverses the same path.
  env->SetLongField(obj, fid, static_cast<jlong>(reinterpret_cast<intptr_t>(p)));
}

}  // namespace zema::jni
