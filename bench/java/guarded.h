// The C boundary of the Java benchmark's own JNI libraries: a native's body runs inside Guarded, so
// that no C++ exception reaches the virtual machine; a failure is raised as IllegalStateException.
#pragma once

#include <jni.h>

#include <cstdio>
#include <exception>

namespace bench_jni {

inline void Throw(JNIEnv *env, const char *what) {
  if (env->ExceptionCheck()) return;  // the virtual machine's own error stands
  jclass type = env->FindClass("java/lang/IllegalStateException");
  if (type != nullptr) env->ThrowNew(type, what);
}

// `who` names the library in the exception's text, which is composed without allocating: the
// failure may be a failed allocation.
template <typename Result, typename Body>
Result Guarded(JNIEnv *env, const char *who, Result failed, Body body) {
  char text[512];
  try {
    return body();
  } catch (const std::exception &e) {
    std::snprintf(text, sizeof text, "%s: %s", who, e.what());
  } catch (...) {
    std::snprintf(text, sizeof text, "%s: unknown failure", who);
  }
  Throw(env, text);
  return failed;
}

}  // namespace bench_jni
