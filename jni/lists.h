// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The Java lists and arrays that the bindings read: ArrayList calls, and the linking of list nodes
// from the objects that own them.
#ifndef ZEMA_JNI_LISTS_H
#define ZEMA_JNI_LISTS_H

#include <jni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "jni_helpers.h"
#include "reporting.h"

namespace zema::jni {

// ---- ArrayList calls. Each returns false when the call raised a Java exception, which stays
// pending for the caller of the native. ----

bool ListSize(JNIEnv *env, jobject list, jint &size);
bool ListGet(JNIEnv *env, jobject list, jint i, jobject &element);
bool ListAdd(JNIEnv *env, jobject list, jobject element, bool &added);

// ---- List linking (Java lists and arrays of objects that own a list node) ----

// Raise the refusals of a list or array that is longer than its count can hold, and of an element
// of another class than the list's.
void ThrowTooMany(JNIEnv *env, const char *who, jint size);
void ThrowElementClass(JNIEnv *env, const char *who, jint index, jobject element);

// Where an element stands: "element 3", or, within a row, "field 3 of row 1".
struct ElementPlace {
  const char *noun;  // "element", "field"
  unsigned long long index;
  const unsigned long long *row;  // its row's index, or null outside a row
};

// Raises the refusal of an element that stands twice: "<who>: <second> is the same object as <first>".
void ThrowSameObject(JNIEnv *env, const char *who, const ElementPlace &second, const ElementPlace &first);

// The elements of a Java list, taken by every call into Java that reading the list needs (size,
// get) and checked for their class, then held in a new Java array. Reading their structures from
// the array afterwards runs no Java code: whatever the list's own methods did (freed an element,
// or the object that holds the list) is over before the first pointer is read.
class ListElements {
 public:
  explicit ListElements(JNIEnv *env) : env_(env) {}
  ~ListElements() {
    if (array_ != nullptr) env_->DeleteLocalRef(array_);
  }
  ListElements(const ListElements &) = delete;
  ListElements &operator=(const ListElements &) = delete;

  // False (with ZEMAException raised, or the list's own Java exception pending) when a call into
  // the list fails, it holds more than `max` elements, or an element is not an `elementClass`.
  bool take(const char *who, jobject list, jclass elementClass, size_t max);
  // The elements in the list's order; null for a null or empty list.
  jobjectArray array() const { return array_; }

 private:
  JNIEnv *env_;
  jobjectArray array_ = nullptr;
};

// Appends the structures of a Java array's elements to `nodes`, in order; false (with
// ZEMAException raised) when an element has none, is not an `elementClass`, or there are more than
// `max`. Runs no Java code but on the way to a refusal. `remedy`, when given, ends the refusal of an
// element without a structure.
template <typename Node>
bool AppendArrayNodes(JNIEnv *env, const char *who, jobjectArray array, jclass elementClass, jfieldID elementPointer,
                      size_t max, std::vector<Node *> &nodes, const char *remedy = nullptr) {
  if (array == nullptr) return true;
  const jint size = env->GetArrayLength(array);
  char text[384];
  if (size < 0 || static_cast<size_t>(size) > max) {
    ThrowTooMany(env, who, size);
    return false;
  }
  try {
    // No reallocation below. Appended list after list (a row set's fields, row by row), the capacity
    // grows geometrically, and only when the list does not fit: growing on every call would double
    // it per row.
    if (const size_t need = nodes.size() + static_cast<size_t>(size); need > nodes.capacity()) {
      nodes.reserve(std::max(need, 2 * nodes.capacity()));
    }
  } catch (const std::bad_alloc &) {
    ThrowMallocFailed(env, who);
    return false;
  }
  for (jint i = 0; i < size; ++i) {
    LocalRef<> element(env, env->GetObjectArrayElement(array, i));
    if (element && !env->IsInstanceOf(element.get(), elementClass)) {
      ThrowElementClass(env, who, i, element.get());
      return false;
    }
    Node *node = StructOf<Node>(env, element.get(), elementPointer);
    if (node == nullptr) {
      std::snprintf(text, sizeof text,
                    "%s: element %d has no native structure (its toC has not run, or it was freed)%s%s", who,
                    static_cast<int>(i), remedy != nullptr ? "; " : "", remedy != nullptr ? remedy : "");
      throwZEMAException(env, text, -1);
      return false;
    }
    nodes.push_back(node);
  }
  return true;
}

// Appends the structures of a Java list's or array's elements to `nodes`, in order, as
// AppendArrayNodes does; a list's elements are all taken from it before any structure is read.
template <typename Node>
bool AppendNodes(JNIEnv *env, const char *who, jobject container, bool isArray, jclass elementClass,
                 jfieldID elementPointer, size_t max, std::vector<Node *> &nodes, const char *remedy = nullptr) {
  if (isArray) {
    return AppendArrayNodes(env, who, static_cast<jobjectArray>(container), elementClass, elementPointer, max, nodes,
                            remedy);
  }
  ListElements elements(env);
  return elements.take(who, container, elementClass, max) &&
         AppendArrayNodes(env, who, elements.array(), elementClass, elementPointer, max, nodes, remedy);
}

// Whether a node stands twice among `nodes`: true with the indexes of the first repetition found,
// `first` < `second`. A node linked twice would end its chain early, and the list walk takes a node
// whose next pointer is null as the first of an array: it would read past the block. Throws
// std::bad_alloc.
template <typename Node>
bool FindRepeat(const std::vector<Node *> &nodes, size_t &first, size_t &second) {
  std::vector<std::pair<uintptr_t, size_t>> order;
  order.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) order.emplace_back(reinterpret_cast<uintptr_t>(nodes[i]), i);
  std::sort(order.begin(), order.end());
  for (size_t k = 1; k < order.size(); ++k) {
    if (order[k].first == order[k - 1].first) {
      first = order[k - 1].second;
      second = order[k].second;
      return true;
    }
  }
  return false;
}

// The structures of a Java list's or array's elements, in order, as AppendNodes takes them; also
// false (with ZEMAException raised) when one stands twice.
template <typename Node>
bool CollectNodes(JNIEnv *env, const char *who, jobject container, bool isArray, jclass elementClass,
                  jfieldID elementPointer, size_t max, std::vector<Node *> &nodes, const char *remedy = nullptr) {
  nodes.clear();
  if (!AppendNodes(env, who, container, isArray, elementClass, elementPointer, max, nodes, remedy)) return false;
  size_t first = 0, second = 0;
  try {
    if (!FindRepeat(nodes, first, second)) return true;
  } catch (const std::bad_alloc &) {
    ThrowMallocFailed(env, who);
    return false;
  }
  ThrowSameObject(env, who, ElementPlace{"element", second, nullptr}, ElementPlace{"element", first, nullptr});
  return false;
}

// Chains `count` nodes behind `head`: the first into the head, each further one into the previous
// one's next pointer, the last next pointer null. With no nodes the head keeps what it held.
template <typename Node>
void LinkNodes(Node *const *nodes, size_t count, Node *&head) {
  if (count == 0) return;
  head = nodes[0];
  for (size_t i = 0; i + 1 < count; ++i) nodes[i]->pNext = nodes[i + 1];
  nodes[count - 1]->pNext = nullptr;
}

template <typename Node>
void LinkNodes(const std::vector<Node *> &nodes, Node *&head) {
  LinkNodes(nodes.data(), nodes.size(), head);
}

}  // namespace zema::jni

#endif
