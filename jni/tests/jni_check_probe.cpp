// Test-only JNI library: breaks one rule of the JNI on purpose, so that a test can show that the JVM's
// JNI checks (-Xcheck:jni) report each kind of misuse and that the gate of the Java runs catches the
// report. "none" makes the same calls within the rules, so that the program is seen to run clean.
#include <jni.h>

#include <cstring>

#include "zema/export.h"

namespace {

// More local references than the 32 that the JVM plans for a native frame unless it is told more.
constexpr jint kReferences = 64;

void MakeReferences(JNIEnv *env) {
  for (jint i = 0; i < kReferences; ++i) {
    if (env->NewStringUTF("x") == nullptr) return;
  }
}

void ThrowUnknown(JNIEnv *env, const char *kind) {
  const jclass cls = env->FindClass("java/lang/IllegalArgumentException");
  if (cls != nullptr) env->ThrowNew(cls, kind);
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_JniCheckProgram_misuse(JNIEnv *env, jclass self, jstring kind) {
  char name[32] = {};
  const jsize units = env->GetStringLength(kind);
  if (units <= 0 || env->GetStringUTFLength(kind) >= static_cast<jsize>(sizeof name)) {
    return ThrowUnknown(env, "kind");
  }
  env->GetStringUTFRegion(kind, 0, units, name);

  if (std::strcmp(name, "none") == 0) {
    if (env->EnsureLocalCapacity(kReferences) == 0) MakeReferences(env);
  } else if (std::strcmp(name, "local-refs") == 0) {
    MakeReferences(env);
  } else if (std::strcmp(name, "pending-exception") == 0) {
    const jclass cls = env->FindClass("java/lang/IllegalStateException");
    if (cls == nullptr || env->ThrowNew(cls, "pending") != 0) return;
    env->GetStringLength(kind);
    env->ExceptionClear();
  } else if (std::strcmp(name, "unchecked-exception") == 0) {
    const jclass object = env->FindClass("java/lang/Object");
    const jmethodID hashCode = object != nullptr ? env->GetMethodID(object, "hashCode", "()I") : nullptr;
    if (hashCode == nullptr) return;
    env->CallIntMethod(self, hashCode);
    env->GetStringLength(kind);
  } else if (std::strcmp(name, "critical-scope") == 0) {
    const jintArray array = env->NewIntArray(1);
    if (array == nullptr) return;
    void *items = env->GetPrimitiveArrayCritical(array, nullptr);
    if (items == nullptr) return;
    env->GetArrayLength(array);
    env->ReleasePrimitiveArrayCritical(array, items, JNI_ABORT);
  } else {
    ThrowUnknown(env, name);
  }
}
