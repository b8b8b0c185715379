// The Java bindings' JNI helpers (jni_helpers.h) that are not inline.
#include "jni_helpers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "reporting.h"

namespace zema::jni {

void ClassNameOf(JNIEnv *env, jobject obj, char *text, size_t size) {
  std::snprintf(text, size, "?");
  if (obj == nullptr) return;
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  LocalRef<jclass> classClass(env, env->FindClass("java/lang/Class"));
  const jmethodID getName =
      classClass ? env->GetMethodID(classClass.get(), "getName", "()Ljava/lang/String;") : nullptr;
  LocalRef<jstring> name(
      env, getName != nullptr && cls ? static_cast<jstring>(env->CallObjectMethod(cls.get(), getName)) : nullptr);
  if (env->ExceptionCheck() || !name) {
    env->ExceptionClear();
    return;
  }
  if (const char *chars = env->GetStringUTFChars(name.get(), nullptr); chars != nullptr) {
    std::snprintf(text, size, "%s", chars);
    env->ReleaseStringUTFChars(name.get(), chars);
  }
}

std::optional<JavaChars> JavaChars::Of(JNIEnv *env, jstring s, const char *who, int code) {
  const jsize n = s == nullptr ? 0 : env->GetStringLength(s);
  uint16_t *heap = nullptr;
  if (static_cast<size_t>(n) > kStackUnits) {
    heap = static_cast<uint16_t *>(std::malloc(static_cast<size_t>(n) * sizeof(uint16_t)));
    if (heap == nullptr) {
      ThrowMallocFailed(env, who, code);
      return std::nullopt;
    }
  }
  return std::optional<JavaChars>(std::in_place, Made{}, env, s, n, heap);
}

jlong PointerOf(JNIEnv *env, jobject obj, jfieldID fid) {
  return obj == nullptr || fid == nullptr ? 0 : env->GetLongField(obj, fid);
}

void SetPointer(JNIEnv *env, jobject obj, jfieldID fid, const void *p) {
  env->SetLongField(obj, fid, static_cast<jlong>(reinterpret_cast<intptr_t>(p)));
}

}  // namespace zema::jni
