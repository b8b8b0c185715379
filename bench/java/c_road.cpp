// The C road of the Java benchmark, called from its harness so that one process prints one table:
// the harness's addresses in UTF-32 WVARCHAR_SZ buffers of the Java fields' size, masked in place by
// the framework with bench_email's operands, in a timed loop of Provider_Service calls.
// The Java side has loaded libzema_jni and started the framework; this library links the same
// libzema_provider (one instance per process), so both roads run in the same framework.
#include <jni.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "eml_rows.h"
#include "guarded.h"
#include "zema/cnv_text.h"
#include "zema/provider.h"

namespace {

using namespace eml_testing;
using Clock = std::chrono::steady_clock;

// The definitions the harness names, with bench_email's operands: hash_keep as there, hmac_label as its
// sha256_hmac, and hmac_keep the same HMAC with the domain kept, whose two digests per address (the
// user part and its reverse) are what the harness's pure-Java loop computes.
struct Method {
  const char *name;
  void (*operands)(Definition &);
};

void HashKeep(Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kKeepDomain); }
void HmacKeep(Definition &d) { HashKeep(d); d.Int(kOprAlgo, kSha256).Int(kOprSeedHmac, 0); }
void HmacLabel(Definition &d) {
  d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Int(kOprAlgo, kSha256).Int(kOprSeedHmac, 0);
}

const Method kMethods[] = {{"hash_keep", HashKeep}, {"hmac_keep", HmacKeep}, {"hmac_label", HmacLabel}};

// One provider instance and the definition it was started with.
struct Service {
  Definition definition;
  int32_t token = 0;
};

// The rows of one set, and the bytes their source buffers held before the first service call.
struct Rows {
  explicit Rows(const std::vector<std::vector<Value>> &values, int32_t bytes)
      : set({Column{WVARCHAR_SZ, bytes}}, values, false), bufferBytes(bytes) {
    pristine.reserve(set.size() * static_cast<size_t>(bytes));
    for (size_t r = 0; r < set.size(); ++r) {
      const std::span<uint8_t> buffer = set.sourceBuffer(r, 0);
      pristine.insert(pristine.end(), buffer.begin(), buffer.end());
    }
  }

  // Hands the rows in again as the application would, outside the timed call as bench_email hands in
  // its rows: every processed flag cleared and, since the service masks in place (bench_email's rows
  // keep their sources and take the masked values in destination buffers), every source buffer copied
  // back whole, zero-padded to its end as Field.toC leaves it. The copies (256 bytes a row, 25.6 MB for
  // 100,000 rows) cost about 12 ns a row at 1,000 rows and about 65 ns at 100,000, whose buffers no
  // longer stay in the caches: a fifteenth of the built-in hash's service call at 1,000 rows and a
  // quarter to a third of it at 100,000 (measured with this harness, which prints them in every run,
  // on an 8-core Xeon VM).
  void restore() {
    for (size_t r = 0; r < set.size(); ++r) {
      std::memcpy(set.sourceBuffer(r, 0).data(), pristine.data() + r * static_cast<size_t>(bufferBytes),
                  static_cast<size_t>(bufferBytes));
    }
    set.reset();
  }

  RowSet set;
  std::vector<uint8_t> pristine;
  int32_t bufferBytes;
};

// A native's body, whose failures are raised as the C road's.
template <typename Result, typename Body>
Result Guarded(JNIEnv *env, Result failed, Body body) {
  return bench_jni::Guarded(env, "C road", failed, body);
}

std::u32string WideOf(JNIEnv *env, jstring s) {
  const jsize units = env->GetStringLength(s);
  const jchar *chars = env->GetStringChars(s, nullptr);
  if (chars == nullptr) throw std::runtime_error("no characters of a string");
  std::u32string out(static_cast<size_t>(units), U'\0');
  int32_t n = 0;
  const int rc = Convert16To32(reinterpret_cast<const uint16_t *>(chars), units,
                               reinterpret_cast<ZEMA_WCHAR *>(out.data()), units, &n);
  env->ReleaseStringChars(s, chars);
  if (rc != 0) throw std::runtime_error("an address is not valid UTF-16");
  out.resize(static_cast<size_t>(n));
  return out;
}

jstring StringOf(JNIEnv *env, const std::u32string &text) {
  std::vector<uint16_t> units(text.size() * 2 + 1);
  int32_t n = 0;
  if (Convert32To16(reinterpret_cast<const ZEMA_WCHAR *>(text.data()), static_cast<int32_t>(text.size()),
                    units.data(), static_cast<int32_t>(units.size()), &n) != 0) {
    throw std::runtime_error("a masked value is not valid UTF-32");
  }
  return env->NewString(reinterpret_cast<const jchar *>(units.data()), n);
}

template <typename T>
T *Of(jlong handle) {
  return reinterpret_cast<T *>(static_cast<intptr_t>(handle));
}

template <typename T>
jlong HandleOf(std::unique_ptr<T> object) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(object.release()));
}

}  // namespace

extern "C" {

// The file of the exit key that HMAC hashing reads; set before the first HMAC instance starts.
JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_CRoad_useExitKeyFile(JNIEnv *env, jclass, jstring path) {
  Guarded(env, 0, [&] {
    const char *chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) return 0;
    setenv("ZEMA_HASH_KEY_FILE", chars, 1);
    env->ReleaseStringUTFChars(path, chars);
    return 0;
  });
}

JNIEXPORT jlong JNICALL Java_com_kelt_orv_zema_bench_CRoad_openService(JNIEnv *env, jclass, jstring name) {
  return Guarded(env, jlong{0}, [&]() -> jlong {
    const char *chars = env->GetStringUTFChars(name, nullptr);
    if (chars == nullptr) return 0;
    const std::string wanted(chars);
    env->ReleaseStringUTFChars(name, chars);
    for (const Method &m : kMethods) {
      if (wanted != m.name) continue;
      auto service = std::make_unique<Service>();
      service->definition.Field(U"EMAIL", WVARCHAR_SZ);
      m.operands(service->definition);
      // Copy-to-destination off, as the Java road's definition has it: the service masks in place.
      const int rc = Provider_Init(&service->token, "EML", 3, service->definition.get(0), 0);
      if (rc != 0) throw std::runtime_error("Provider_Init of " + wanted + " returned " + std::to_string(rc));
      return HandleOf(std::move(service));
    }
    throw std::runtime_error("no definition named " + wanted);
  });
}

JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_CRoad_closeService(JNIEnv *, jclass, jlong handle) {
  const std::unique_ptr<Service> service(Of<Service>(handle));
  if (service != nullptr) Provider_Term(service->token);
}

JNIEXPORT jlong JNICALL Java_com_kelt_orv_zema_bench_CRoad_openRows(JNIEnv *env, jclass, jobjectArray addresses,
                                                                     jint bytes) {
  return Guarded(env, jlong{0}, [&]() -> jlong {
    const jsize n = env->GetArrayLength(addresses);
    std::vector<std::vector<Value>> values;
    values.reserve(static_cast<size_t>(n));
    for (jsize i = 0; i < n; ++i) {
      const auto s = static_cast<jstring>(env->GetObjectArrayElement(addresses, i));
      if (s == nullptr) throw std::runtime_error("a null address");
      values.push_back({WideOf(env, s)});
      env->DeleteLocalRef(s);
    }
    return HandleOf(std::make_unique<Rows>(values, bytes));
  });
}

JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_CRoad_closeRows(JNIEnv *, jclass, jlong handle) {
  delete Of<Rows>(handle);
}

// Masks the rows `sets` times, each time after handing them in again; nanos[0] receives the time spent
// in Provider_Service, nanos[1] the time spent handing the rows in.
JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_CRoad_serve(JNIEnv *env, jclass, jlong serviceHandle,
                                                                jlong rowsHandle, jint sets, jlongArray nanos) {
  Guarded(env, 0, [&] {
    Service *service = Of<Service>(serviceHandle);
    Rows *rows = Of<Rows>(rowsHandle);
    Clock::duration served{};
    Clock::duration restored{};
    for (jint s = 0; s < sets; ++s) {
      const Clock::time_point start = Clock::now();
      rows->restore();
      const Clock::time_point handed = Clock::now();
      const int rc = Provider_Service(service->token, ZEMA_METHOD_DEFAULT, nullptr, rows->set.get());
      const Clock::time_point done = Clock::now();
      if (rc != 0) throw std::runtime_error("Provider_Service returned " + std::to_string(rc));
      restored += handed - start;
      served += done - handed;
    }
    const jlong out[2] = {std::chrono::duration_cast<std::chrono::nanoseconds>(served).count(),
                          std::chrono::duration_cast<std::chrono::nanoseconds>(restored).count()};
    env->SetLongArrayRegion(nanos, 0, 2, out);
    return 0;
  });
}

// The values the last service call left in the rows; null for a row whose field failed.
JNIEXPORT jobjectArray JNICALL Java_com_kelt_orv_zema_bench_CRoad_maskedValues(JNIEnv *env, jclass,
                                                                             jlong rowsHandle) {
  return Guarded(env, static_cast<jobjectArray>(nullptr), [&]() -> jobjectArray {
    Rows *rows = Of<Rows>(rowsHandle);
    const auto n = static_cast<jsize>(rows->set.size());
    jobjectArray out = env->NewObjectArray(n, env->FindClass("java/lang/String"), nullptr);
    if (out == nullptr) return nullptr;
    for (jsize i = 0; i < n; ++i) {
      if (rows->set.field(static_cast<size_t>(i), 0).iRetCode != 0) continue;
      const jstring value = StringOf(env, rows->set.source(static_cast<size_t>(i), 0));
      if (value == nullptr) return nullptr;
      env->SetObjectArrayElement(out, i, value);
      env->DeleteLocalRef(value);
    }
    return out;
  });
}

}  // extern "C"
