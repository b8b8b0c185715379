// The floor of the Java API, for the Java benchmark: natives that make only the JNI calls that the
// API's shape forces on any implementation of it, on the Java road's own Field, Row and RowSet objects.
// With one Field.toC and one Field.toJava call per field and the row set read from its Java arrays by
// serviceProvider0, an implementation has at least to
//   - in toC: read the field's pointer (to find its native block), id, sourceSize and source, and copy
//     the string's units into a native buffer that the service can read;
//   - in serviceProvider0: read the row set's pointer and its rows array, and for each row the row's
//     pointer and fields array, and each field's pointer (the rows and fields are taken from the Java
//     arrays at each call);
//   - in toJava: read the field's pointer, make a new String of the masked value from a native buffer,
//     set it as source, and set errorCode.
// Nothing is masked, claimed or converted here; the masked values are handed in once, so that the new
// Strings are the Java road's own (their length and compact form cost what the real ones cost).
//
// The natives are static methods of a bench class that take the objects as arguments: the real
// natives' names (Field.toC and so on) belong to libzema_jni, which the same process has loaded. A
// static native taking the object costs the same transition as an instance native on it.
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "guarded.h"

namespace {

struct Ids {
  jfieldID fieldPointer, fieldId, fieldSourceSize, fieldSource, fieldErrorCode;
  jfieldID rowPointer, rowFields;
  jfieldID rowSetPointer, rowSetRows;
};
Ids ids{};
bool bound = false;

// What the natives read, per field, kept where the service would read it.
struct Slot {
  jlong pointer;
  jint id;
  jint sourceSize;
  jsize units;
};

// One row set's fields: a source buffer of the fields' size each, the masked values that toJava
// makes Strings of, and what the walk of the rows found.
struct Store {
  Store(size_t fields, size_t sourceBytes)
      : slots(fields), sourceUnits(std::max<size_t>(sourceBytes / sizeof(jchar), 1)),
        sources(fields * sourceUnits), maskedStart(fields + 1, 0), rowPointers(fields), fieldPointers(fields) {}

  std::vector<Slot> slots;
  size_t sourceUnits;
  std::vector<jchar> sources;
  std::vector<jchar> masked;
  std::vector<size_t> maskedStart;
  jlong setPointer = 0;
  std::vector<jlong> rowPointers;
  std::vector<jlong> fieldPointers;
};

Store *Of(jlong handle) { return reinterpret_cast<Store *>(static_cast<intptr_t>(handle)); }

// The store, when it holds a field of that index; else null with the refusal raised. A store is made
// only after bind, so the ids are there.
Store *StoreAt(JNIEnv *env, jlong handle, jint index) {
  Store *store = Of(handle);
  if (store != nullptr && index >= 0 && static_cast<size_t>(index) < store->slots.size()) return store;
  bench_jni::Throw(env, "API floor: no such field in the store");
  return nullptr;
}

// A walk keeps the references of a frame's rows, their field arrays and the fields of short rows, as
// serviceProvider0 does: deleting each would cost more; a long row's go one by one.
constexpr jint kFrameReferences = 512;
constexpr jsize kShortRow = 16;

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_ApiFloor_bind(JNIEnv *env, jclass) {
  bench_jni::Guarded(env, "API floor", 0, [&] {
    jclass field = env->FindClass("com/kelt/orv/zema/Field");
    if (field == nullptr) return 0;
    jclass row = env->FindClass("com/kelt/orv/zema/Row");
    if (row == nullptr) return 0;
    jclass rowSet = env->FindClass("com/kelt/orv/zema/RowSet");
    if (rowSet == nullptr) return 0;
    // The classes are the application loader's, which lives as long as the process: the ids stay valid.
    // Each lookup waits for the one before: a missing field leaves NoSuchFieldError pending.
    auto id = [env](jclass type, const char *name, const char *signature) -> jfieldID {
      return env->ExceptionCheck() ? nullptr : env->GetFieldID(type, name, signature);
    };
    const Ids found{id(field, "pointer", "J"),
                    id(field, "id", "I"),
                    id(field, "sourceSize", "I"),
                    id(field, "source", "Ljava/lang/Object;"),
                    id(field, "errorCode", "I"),
                    id(row, "pointer", "J"),
                    id(row, "fields", "[Lcom/kelt/orv/zema/Field;"),
                    id(rowSet, "pointer", "J"),
                    id(rowSet, "rows", "[Lcom/kelt/orv/zema/Row;")};
    if (env->ExceptionCheck()) return 0;
    ids = found;
    bound = true;
    return 0;
  });
}

// The store of a set whose fields' masked values are `masked`, in source buffers of `sourceBytes`.
JNIEXPORT jlong JNICALL Java_com_kelt_orv_zema_bench_ApiFloor_open(JNIEnv *env, jclass, jobjectArray masked,
                                                                   jint sourceBytes) {
  return bench_jni::Guarded(env, "API floor", jlong{0}, [&]() -> jlong {
    if (!bound) throw std::logic_error("bind has not run");
    const jsize n = env->GetArrayLength(masked);
    auto store = std::make_unique<Store>(static_cast<size_t>(n), static_cast<size_t>(std::max(sourceBytes, 0)));
    for (jsize i = 0; i < n; ++i) {
      const auto s = static_cast<jstring>(env->GetObjectArrayElement(masked, i));
      if (s == nullptr) throw std::invalid_argument("a null masked value");
      const jsize units = env->GetStringLength(s);
      const size_t at = store->masked.size();
      store->masked.resize(at + static_cast<size_t>(units));
      env->GetStringRegion(s, 0, units, store->masked.data() + at);
      env->DeleteLocalRef(s);
      store->maskedStart[static_cast<size_t>(i) + 1] = store->masked.size();
    }
    return static_cast<jlong>(reinterpret_cast<intptr_t>(store.release()));
  });
}

JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_ApiFloor_close(JNIEnv *, jclass, jlong handle) {
  delete Of(handle);
}

// A source longer than its buffer is cut to it (the benchmark's addresses all fit).
JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_ApiFloor_toC(JNIEnv *env, jclass, jlong handle, jint index,
                                                                 jobject field) {
  Store *store = StoreAt(env, handle, index);
  if (store == nullptr) return;
  Slot &slot = store->slots[static_cast<size_t>(index)];
  slot.pointer = env->GetLongField(field, ids.fieldPointer);
  slot.id = env->GetIntField(field, ids.fieldId);
  slot.sourceSize = env->GetIntField(field, ids.fieldSourceSize);
  // Left to the virtual machine, as Field.toC leaves it: it goes when the native returns.
  const auto source = static_cast<jstring>(env->GetObjectField(field, ids.fieldSource));
  slot.units = 0;
  if (source == nullptr) return;
  const jsize length = env->GetStringLength(source);
  slot.units = std::min(length, static_cast<jsize>(store->sourceUnits));
  env->GetStringRegion(source, 0, slot.units, store->sources.data() + static_cast<size_t>(index) * store->sourceUnits);
}

JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_ApiFloor_toJava(JNIEnv *env, jclass, jlong handle, jint index,
                                                                    jobject field) {
  Store *store = StoreAt(env, handle, index);
  if (store == nullptr) return;
  const auto i = static_cast<size_t>(index);
  store->slots[i].pointer = env->GetLongField(field, ids.fieldPointer);
  const size_t from = store->maskedStart[i];
  const jstring value =
      env->NewString(store->masked.data() + from, static_cast<jsize>(store->maskedStart[i + 1] - from));
  if (value == nullptr) return;  // OutOfMemoryError is pending
  env->SetObjectField(field, ids.fieldSource, value);
  env->SetIntField(field, ids.fieldErrorCode, 0);
}

// The walk of serviceProvider0: every row and field pointer of the set, in order.
JNIEXPORT void JNICALL Java_com_kelt_orv_zema_bench_ApiFloor_walk(JNIEnv *env, jclass, jlong handle, jobject rowSet) {
  Store *store = StoreAt(env, handle, 0);
  if (store == nullptr) return;
  store->setPointer = env->GetLongField(rowSet, ids.rowSetPointer);
  const auto rows = static_cast<jobjectArray>(env->GetObjectField(rowSet, ids.rowSetRows));
  const jsize count = rows != nullptr ? env->GetArrayLength(rows) : 0;
  size_t fieldsSeen = 0;
  // An element of an array, or null with the frame popped and the refusal raised.
  auto element = [env](jobjectArray array, jsize i, const char *refusal) {
    const jobject e = env->GetObjectArrayElement(array, i);
    if (e == nullptr) {
      env->PopLocalFrame(nullptr);
      bench_jni::Throw(env, refusal);
    }
    return e;
  };
  for (jsize next = 0; next < count;) {
    if (env->PushLocalFrame(kFrameReferences) != 0) return;  // OutOfMemoryError is pending
    for (jint room = kFrameReferences; next < count && room >= 2 + kShortRow; ++next) {
      const jobject row = element(rows, next, "API floor: a null row");
      if (row == nullptr) return;
      const jlong rowPointer = env->GetLongField(row, ids.rowPointer);
      if (const auto r = static_cast<size_t>(next); r < store->rowPointers.size()) store->rowPointers[r] = rowPointer;
      const auto fields = static_cast<jobjectArray>(env->GetObjectField(row, ids.rowFields));
      const jsize fieldCount = fields != nullptr ? env->GetArrayLength(fields) : 0;
      const bool deleteEach = fieldCount > kShortRow;
      for (jsize k = 0; k < fieldCount; ++k, ++fieldsSeen) {
        const jobject field = element(fields, k, "API floor: a null field");
        if (field == nullptr) return;
        const jlong pointer = env->GetLongField(field, ids.fieldPointer);
        if (fieldsSeen < store->fieldPointers.size()) store->fieldPointers[fieldsSeen] = pointer;
        if (deleteEach) env->DeleteLocalRef(field);
      }
      room -= 2 + (deleteEach ? 0 : fieldCount);
    }
    env->PopLocalFrame(nullptr);
  }
}

}  // extern "C"
