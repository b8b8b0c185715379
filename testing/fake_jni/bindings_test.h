// What the native tests of the bindings share: the natives that take a string or return a token, in
// the shape that the fake JNI environment calls (objects in, nothing out), and the bindings set up in
// a fake environment (init0, the framework started on its defaults), ended after the test. For the
// programs that link a library of the bindings.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <optional>
#include <string_view>

#include "bindings_natives.h"
#include "zema_testing/fake_jni.h"

namespace zema_testing::fake_jni {

inline constexpr char kZEMAException[] = "com/kelt/orv/zema/ZEMAException";
inline constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

// The classes of the objects that the tests hand to the natives.
inline constexpr char kField[] = "com/kelt/orv/zema/Field";
inline constexpr char kRow[] = "com/kelt/orv/zema/Row";
inline constexpr char kRowSet[] = "com/kelt/orv/zema/RowSet";
inline constexpr char kOperand[] = "com/kelt/orv/zema/internal/InitializationOperand";
inline constexpr char kFieldDefinition[] = "com/kelt/orv/zema/internal/FieldDefinition";
inline constexpr char kServiceDefinition[] = "com/kelt/orv/zema/internal/ServiceDefinition";
inline constexpr char kFrameworkDefinition[] = "com/kelt/orv/zema/internal/FrameworkDefinition";

// The parse takes the definition as a jstring, which the fake passes as a jobject.
inline void JNICALL Parse(JNIEnv *env, jobject zema, jobject definition, jobject sd) {
  Java_com_kelt_orv_zema_ZEMA_parseZEMASyntaxString(env, zema, static_cast<jstring>(definition), sd);
}

// A started provider's token comes back here.
inline jint gToken = 0;
inline void JNICALL StartProvider(JNIEnv *env, jobject provider, jobject serviceId, jobject sd) {
  gToken =
      Java_com_kelt_orv_zema_NativeProvider_initializeProvider0(env, provider, static_cast<jstring>(serviceId), sd, 0);
}

inline void JNICALL Serve(JNIEnv *env, jobject provider, jint token, jobject sd, jobject rs) {
  Java_com_kelt_orv_zema_NativeProvider_serviceProvider0(env, provider, token, sd, rs);
}

inline void JNICALL StopProvider(JNIEnv *env, jobject provider, jint token) {
  Java_com_kelt_orv_zema_NativeProvider_terminateProvider0(env, provider, token);
}

// The bindings set up in a fake JNI environment for each test, and ended after it.
class BindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineBindingsClasses(vm_);
    zema_ = vm_.New("com/kelt/orv/zema/ZEMA");
    std::optional<Raised> raised = env_.Call(Java_com_kelt_orv_zema_ZEMA_init0, zema_);
    ASSERT_FALSE(raised) << raised->cls << ": " << raised->message;
    raised = env_.Call(Java_com_kelt_orv_zema_ZEMA_initializeFramework0, zema_, static_cast<Object *>(nullptr));
    ASSERT_FALSE(raised) << raised->cls << ": " << raised->message;
  }
  void TearDown() override {
    env_.Call(Java_com_kelt_orv_zema_ZEMA_terminateFramework0, zema_);
    env_.Call(Java_com_kelt_orv_zema_ZEMA_destroy0, zema_);
  }

  Object *Text(std::string_view utf8) { return vm_.NewString(utf8); }

  Vm vm_;
  Env env_{vm_};
  Object *zema_ = nullptr;
};

}  // namespace zema_testing::fake_jni
