// Test-only JNI library: lets the Java tests drive the OS layer's trace capture and failure hooks, and
// look at the parser's and a provider instance's lists of pending errors, the C heap in use and the
// virtual machine's JNI global references, and hold a service call in the framework.
#include <jni.h>
#include <jvmti.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "zema/export.h"
#include "zema/os_testing.h"
#include "zema/parser.h"
#include "zema/provider.h"
#include "zema_testing/provider_hooks.h"

namespace {

bool Holds(const std::vector<unsigned char> &data, const std::string &needle) {
  return !needle.empty() && std::search(data.begin(), data.end(), needle.begin(), needle.end()) != data.end();
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_TraceProbe_start(JNIEnv *, jclass, jboolean traced, jint levels) {
  ZEMAOSTest_SetTrace(traced ? 1 : 0, static_cast<uint32_t>(levels));
  ZEMAOSTest_CaptureTrace(1);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_TraceProbe_stop(JNIEnv *, jclass) {
  ZEMAOSTest_CaptureTrace(0);
  ZEMAOSTest_SetTrace(0, 0);
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_TraceProbe_failPrologue(JNIEnv *, jclass, jint functionId,
                                                                        jint result) {
  ZEMAOSTest_FailFuncPro(static_cast<uint32_t>(functionId), result);
}

// Whether any captured text or buffer holds the ASCII needle, narrow or as UTF-32.
ZEMA_EXPORT jboolean JNICALL Java_com_kelt_orv_zema_TraceProbe_contains(JNIEnv *env, jclass, jstring needle) {
  const char *chars = env->GetStringUTFChars(needle, nullptr);
  const std::string narrow(chars);
  env->ReleaseStringUTFChars(needle, chars);
  std::string wide;
  for (char c : narrow) wide.append({c, 0, 0, 0});
  for (int i = 0; i < ZEMAOSTest_TraceRecordCount(); ++i) {
    for (int slot = 0; slot < ZEMA_TRC_SLOTS; ++slot) {
      std::vector<unsigned char> data(65536);
      const int32_t size = ZEMAOSTest_GetTraceSlotData(i, slot, data.data(), static_cast<int32_t>(data.size()));
      if (size <= 0) continue;
      data.resize(static_cast<size_t>(std::min<int32_t>(size, 65536)));
      if (Holds(data, narrow) || Holds(data, wide)) return JNI_TRUE;
    }
  }
  return JNI_FALSE;
}

// The events of the level-0 records (errors and return codes) of one function.
ZEMA_EXPORT jintArray JNICALL Java_com_kelt_orv_zema_TraceProbe_errorEvents(JNIEnv *env, jclass, jint functionId) {
  std::vector<jint> events;
  DiagnosticRecord r;
  for (int i = 0; ZEMAOSTest_GetTraceRecord(i, &r) == 0; ++i) {
    if (r.uiFunctionId == static_cast<uint32_t>(functionId) && r.uiLevel == 0) events.push_back(r.iEvent);
  }
  jintArray out = env->NewIntArray(static_cast<jsize>(events.size()));
  if (out != nullptr) env->SetIntArrayRegion(out, 0, static_cast<jsize>(events.size()), events.data());
  return out;
}

// How many errors the parser keeps for the calling thread; -1 when it cannot say. Nothing takes
// them off the list but Parser_GetError, so a count that grows is a leak of the caller's.
ZEMA_EXPORT jint JNICALL Java_com_kelt_orv_zema_TraceProbe_parserErrorCount(JNIEnv *, jclass) {
  int16_t count = 0;
  int32_t maxBytes = 0;
  if (Parser_GetErrorCount(&count, &maxBytes) != 0) return -1;
  return count;
}

// How many errors a provider instance keeps; -1 when the framework cannot say (an ended token).
ZEMA_EXPORT jint JNICALL Java_com_kelt_orv_zema_TraceProbe_providerErrorCount(JNIEnv *, jclass, jint token) {
  int16_t count = 0;
  int32_t maxBytes = 0;
  if (Provider_GetErrorCount(token, &count, &maxBytes) != 0) return -1;
  return count;
}

// The bytes of the C heap in use, in every arena and in mapped chunks.
ZEMA_EXPORT jlong JNICALL Java_com_kelt_orv_zema_TraceProbe_heapInUse(JNIEnv *, jclass) {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<jlong>(info.uordblks + info.hblkhd);
}

namespace {

jint JNICALL CountJniGlobal(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo *, jlong, jlong, jlong, jlong *,
                            jlong *, jint, void *count) {
  if (kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL) ++*static_cast<jlong *>(count);
  return 0;  // roots only: nothing further is visited
}

}  // namespace

// How many JNI global references the virtual machine holds; -1 when it cannot say.
ZEMA_EXPORT jlong JNICALL Java_com_kelt_orv_zema_TraceProbe_jniGlobalRefs(JNIEnv *env, jclass) {
  JavaVM *vm = nullptr;
  jvmtiEnv *jvmti = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK || vm->GetEnv(reinterpret_cast<void **>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK) {
    return -1;
  }
  jvmtiCapabilities caps{};
  caps.can_tag_objects = 1;
  jlong count = -1;
  jvmtiHeapCallbacks callbacks{};
  callbacks.heap_reference_callback = CountJniGlobal;
  if (jvmti->AddCapabilities(&caps) == JVMTI_ERROR_NONE) {
    count = 0;
    if (jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, &count) != JVMTI_ERROR_NONE) count = -1;
  }
  jvmti->DisposeEnvironment();
  return count;
}

namespace {

// One service call held in the framework's service hook, so that a test acts while the call holds the
// row set that it was handed, whatever the machine's load: armed, then held by the next service call
// on any thread until released. Released also when the call never came.
enum class Hold { kOff, kArmed, kHeld };
struct HeldService {
  std::mutex lock;
  std::condition_variable changed;
  Hold state = Hold::kOff;
};

HeldService &Held() {
  static HeldService held;
  return held;
}

void HoldService(int32_t, const MK_ROWSET_DEF *) noexcept {
  HeldService &held = Held();
  std::unique_lock<std::mutex> guard(held.lock);
  if (held.state != Hold::kArmed) return;
  held.state = Hold::kHeld;
  held.changed.notify_all();
  held.changed.wait(guard, [&] { return held.state != Hold::kHeld; });
}

}  // namespace

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_TraceProbe_holdNextService(JNIEnv *, jclass) {
  HeldService &held = Held();
  {
    std::lock_guard<std::mutex> guard(held.lock);
    held.state = Hold::kArmed;
  }
  ZEMAProviderTest_SetServiceHook(HoldService);
}

// True once the service call is held; false when the hold was released before any call came.
ZEMA_EXPORT jboolean JNICALL Java_com_kelt_orv_zema_TraceProbe_awaitHeldService(JNIEnv *, jclass) {
  HeldService &held = Held();
  std::unique_lock<std::mutex> guard(held.lock);
  held.changed.wait(guard, [&] { return held.state != Hold::kArmed; });
  return held.state == Hold::kHeld ? JNI_TRUE : JNI_FALSE;
}

ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_TraceProbe_releaseService(JNIEnv *, jclass) {
  ZEMAProviderTest_SetServiceHook(nullptr);
  HeldService &held = Held();
  std::lock_guard<std::mutex> guard(held.lock);
  held.state = Hold::kOff;
  held.changed.notify_all();
}

// Sets an environment variable of the process, or unsets it for a null value: the hash library reads
// the name of its key file from one when a provider starts.
ZEMA_EXPORT void JNICALL Java_com_kelt_orv_zema_TraceProbe_setEnv(JNIEnv *env, jclass, jstring name, jstring value) {
  const char *n = env->GetStringUTFChars(name, nullptr);
  if (n == nullptr) return;
  if (value == nullptr) {
    unsetenv(n);
  } else if (const char *v = env->GetStringUTFChars(value, nullptr)) {
    setenv(n, v, 1);
    env->ReleaseStringUTFChars(value, v);
  }
  env->ReleaseStringUTFChars(name, n);
}
