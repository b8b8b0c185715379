// The Java lists and arrays that the bindings read (lists.h): ArrayList calls, and the refusals of
// list linking.
#include "lists.h"

#include <cstddef>
#include <cstdio>

#include "cache.h"
#include "jni_helpers.h"
#include "reporting.h"

namespace zema::jni {

// ---- ArrayList calls ----

bool ListSize(JNIEnv *env, jobject list, jint &size) {
  // A null list counts as empty without any call into Java; otherwise size() may run any code of a
  // subclass.
  size = list == nullptr ? 0 : env->CallIntMethod(list, jArrayListSizeMID);
  // The exception is checked rather than the result, because a call that raised still returns a
  // value.
  return !env->ExceptionCheck();
}

bool ListGet(JNIEnv *env, jobject list, jint i, jobject &element) {
  element = env->CallObjectMethod(list, jArrayListGetMID, i);
  return !env->ExceptionCheck();
}

bool ListAdd(JNIEnv *env, jobject list, jobject element, bool &added) {
  added = env->CallBooleanMethod(list, jArrayListAddMID, element) == JNI_TRUE;
  return !env->ExceptionCheck();
}

// ---- List linking ----

void ThrowTooMany(JNIEnv *env, const char *who, jint size) {
  char text[128];
  std::snprintf(text, sizeof text, "%s: too many elements (%d)", who, static_cast<int>(size));
  throwZEMAException(env, text, -1);
}

void ThrowElementClass(JNIEnv *env, const char *who, jint index, jobject element) {
  char name[96];
  char text[256];
  // The name is "?" when it cannot be had, so the refusal is still raised.
  ClassNameOf(env, element, name, sizeof name);
  std::snprintf(text, sizeof text, "%s: element %d is a %s, not an object of the list's class", who,
                static_cast<int>(index), name);
  throwZEMAException(env, text, -1);
}

namespace {

void Describe(const ElementPlace &place, char *text, size_t size) {
  if (place.row == nullptr) {
    std::snprintf(text, size, "%s %llu", place.noun, place.index);
  } else {
    std::snprintf(text, size, "%s %llu of row %llu", place.noun, place.index, *place.row);
  }
}

}  // namespace

void ThrowSameObject(JNIEnv *env, const char *who, const ElementPlace &second, const ElementPlace &first) {
  char secondText[64];
  char firstText[64];
  char text[384];
  Describe(second, secondText, sizeof secondText);
  Describe(first, firstText, sizeof firstText);
  std::snprintf(text, sizeof text, "%s: %s is the same object as %s", who, secondText, firstText);
  throwZEMAException(env, text, -1);
}

bool ListElements::take(const char *who, jobject list, jclass elementClass, size_t max) {
  if (list == nullptr) return true;
  jint size = 0;
  if (!ListSize(env_, list, size)) return false;
  // A negative size from a subclass's size() is refused as too many, just like a size above `max`.
  if (size < 0 || static_cast<size_t>(size) > max) {
    ThrowTooMany(env_, who, size);
    return false;
  }
  // An empty list leaves the array null, as a null list does, and AppendArrayNodes then appends
  // nothing.
  if (size == 0) return true;
  array_ = env_->NewObjectArray(size, elementClass, nullptr);
  if (array_ == nullptr) return false;  // the virtual machine's error is pending
  // Every get, which may run Java code, happens before any structure pointer is read from the
  // array.
  for (jint i = 0; i < size; ++i) {
    jobject ref = nullptr;
    if (!ListGet(env_, list, i, ref)) return false;
    // Each element's local reference is released at the end of its iteration, so a long list does
    // not pile them up; the array keeps the element.
    LocalRef<> element(env_, ref);
    // A null element passes here; AppendArrayNodes refuses it later, because PointerOf gives 0 for
    // a null object.
    if (element && !env_->IsInstanceOf(element.get(), elementClass)) {
      ThrowElementClass(env_, who, i, element.get());
      return false;
    }
    env_->SetObjectArrayElement(array_, i, element.get());
  }
  return true;
}

}  // namespace zema::jni
