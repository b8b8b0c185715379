// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The Java bindings' JNI helpers: local references, work buffers, Java strings of UTF-8 text and the
// native pointers of Java objects. They raise nothing: what raises is above them.
#ifndef ZEMA_JNI_JNI_HELPERS_H
#define ZEMA_JNI_JNI_HELPERS_H

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Clears a buffer that held a secret before it is released, in a way that the compiler keeps.
inline void Wipe(void *p, size_t bytes) {
  if (p != nullptr) explicit_bzero(p, bytes);
}

// Wipes a buffer that holds a secret when the scope that uses it ends, on every path.
class WipeOnExit {
 public:
  WipeOnExit(void *p, size_t bytes) : p_(p), bytes_(bytes) {}
  ~WipeOnExit() { Wipe(p_, bytes_); }
  WipeOnExit(const WipeOnExit &) = delete;
  WipeOnExit &operator=(const WipeOnExit &) = delete;

 private:
  void *p_;
  size_t bytes_;
};

inline int32_t ClampUnits(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

// The Java string of UTF-8 text of `bytes` bytes (stopping at a terminator), converted in `room`, of
// as many units: UTF-16 takes no more units than UTF-8 takes bytes.
jstring Utf8String(JNIEnv *env, uint16_t *room, const char *text, int32_t bytes);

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
