// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The Java bindings' JNI helpers: local references, Java strings' units, work buffers and the native
// pointers of Java objects.
#ifndef ZEMA_JNI_JNI_HELPERS_H
#define ZEMA_JNI_JNI_HELPERS_H

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace zema::jni {

// A local reference deleted when it goes out of scope.
template <typename T = jobject>
class LocalRef {
 public:
  LocalRef(JNIEnv *env, T ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef &) = delete;
  LocalRef &operator=(const LocalRef &) = delete;
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  JNIEnv *env_;
  T ref_;
};

// The UTF-16 units of a Java string, copied out: on the stack up to 256 units, else on the heap. The
// virtual machine's own copy (GetStringChars) would cost an allocation for every value. A copy is
// made only by Of, and holds the whole text or does not exist: a copy cut short by a full heap would
// pass as an empty name, key or value, and be taken for one.
class JavaChars {
  // Only Of can name it, so that no copy is made around it.
  class Made {
    explicit Made() = default;
    friend class JavaChars;
  };

 public:
  // The copy of `s` (a null string is empty); none, with ZEMAException(code, "<who> malloc failed")
  // raised, when the heap had no room for a long one. After none, the native returns.
  [[nodiscard]] static std::optional<JavaChars> Of(JNIEnv *env, jstring s, const char *who, int code = -1);

  JavaChars(Made, JNIEnv *env, jstring s, jsize length, uint16_t *heap) : heap_(heap), length_(length) {
    if (length > 0) env->GetStringRegion(s, 0, length, reinterpret_cast<jchar *>(data()));
  }
  ~JavaChars() { std::free(heap_); }
  JavaChars(const JavaChars &) = delete;
  JavaChars &operator=(const JavaChars &) = delete;
  const uint16_t *units() const { return heap_ != nullptr ? heap_ : stack_; }
  jsize length() const { return length_; }

 private:
  static constexpr size_t kStackUnits = 256;
  uint16_t *data() { return heap_ != nullptr ? heap_ : stack_; }

  uint16_t stack_[kStackUnits];
  uint16_t *heap_;
  jsize length_;
};

// A work buffer, zeroed unless the caller writes every unit it reads: on the stack up to 512 bytes,
// else on the heap.
template <typename Unit>
class WorkBuffer {
 public:
  explicit WorkBuffer(size_t units, bool zeroed = true) : units_(units) {
    if (units * sizeof(Unit) <= sizeof stack_) {
      data_ = stack_;
      if (zeroed) std::memset(stack_, 0, sizeof stack_);
    } else {
      data_ = static_cast<Unit *>(zeroed ? std::calloc(units, sizeof(Unit)) : std::malloc(units * sizeof(Unit)));
    }
  }
  ~WorkBuffer() {
    if (data_ != stack_) std::free(data_);
  }
  WorkBuffer(const WorkBuffer &) = delete;
  WorkBuffer &operator=(const WorkBuffer &) = delete;
  Unit *data() const { return data_; }
  size_t units() const { return units_; }
  bool onHeap() const { return data_ != stack_; }

 private:
  Unit stack_[512 / sizeof(Unit)];
  Unit *data_;
  size_t units_;
};

inline int32_t ClampUnits(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// The native pointer in a Java object's `pointer` field; 0 for a null object or a missing id.
jlong PointerOf(JNIEnv *env, jobject obj, jfieldID fid);

template <typename T>
T *StructOf(JNIEnv *env, jobject obj, jfieldID fid) {
  return reinterpret_cast<T *>(static_cast<intptr_t>(PointerOf(env, obj, fid)));
}

void SetPointer(JNIEnv *env, jobject obj, jfieldID fid, const void *p);

// The class name of a Java object ("java.lang.Integer") into `text`; "?" when it cannot be had.
void ClassNameOf(JNIEnv *env, jobject obj, char *text, size_t size);

}  // namespace zema::jni

#endif
