// A JNI environment without a virtual machine, for native tests of the Java bindings that run where
// a JVM cannot: under ThreadSanitizer, and with LeakSanitizer watching every block the natives make.
//
// The natives are called as a JVM calls them, each in a local frame of its own, through a real
// JNIEnv whose function table implements what the bindings use; every other function aborts with its
// name, so that a native that starts calling something new is noticed. Objects are structures of
// slots: a field or array element is a relaxed atomic, as a JVM's fields are atomic but order
// nothing, so that ThreadSanitizer sees the bindings' own synchronization and no other. Each thread
// has an Env of its own, with its own local references and pending exception, and nothing that two
// threads share takes a lock while a native runs.
//
//   Vm vm;
//   DefineBindingsClasses(vm);
//   Env env(vm);
//   Object *field = vm.New("com/kelt/orv/zema/Field");
//   std::optional<Raised> raised = env.Call(Java_com_kelt_orv_zema_Field_toC, field);
//   EXPECT_TRUE(env.faults().empty());
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zema_testing::fake_jni {

class Env;
struct Class;

// A field of an object, or an element of an array. References are kept as the object's address.
struct Slot {
  std::atomic<int64_t> value{0};
  // The first non-zero value a 64-bit field held (bitwise inverted, so that a block it names is not
  // kept reachable for the leak checker) and how many stores of another non-zero value followed.
  std::atomic<int64_t> firstNonZero{0};
  std::atomic<int32_t> otherNonZero{0};
};

struct Object {
  const Class *cls = nullptr;
  size_t count = 0;  // fields of an instance, elements of an array
  std::unique_ptr<Slot[]> slots;
  std::u16string text;             // a java.lang.String's units
  const Class *mirrorOf = nullptr;  // a java.lang.Class's class
  std::vector<Object *> elements;   // a java.util.ArrayList's
  std::function<void()> beforeSize;  // run by a java.util.ArrayList's size(), as a subclass's code
  // A java.util.ArrayList's add, when set: a subclass's code in place of the plain add, given the
  // calling thread's Env (to raise on) and the element; returns add's result.
  std::function<bool(Env &env, Object *element)> add;
};

// A method's behaviour: constructors and the few methods that the bindings call. `args` hold the
// arguments as the caller passed them (references as references of the calling Env).
using Body = std::function<Object *(Env &env, Object *self, std::span<const jvalue> args)>;
// The behaviour of a method whose result is a primitive (CallIntMethod, CallBooleanMethod).
using PrimitiveBody = std::function<jvalue(Env &env, Object *self, std::span<const jvalue> args)>;

struct FieldSpec {
  std::string name;
  std::string signature;
};

struct MethodSpec {
  std::string name;
  std::string signature;
  Body body;                     // empty: calling it for an object (or constructing with it) aborts
  PrimitiveBody primitive = {};  // empty: calling it for a primitive aborts
};

// What a native left raised when it returned.
struct Raised {
  std::string cls;      // "com/kelt/orv/zema/ZEMAException"
  std::string message;  // UTF-8
  int code = 0;         // the exception's int field `code`; 0 when it has none
};

// A reference as a native holds it (a jobject points at one).
struct Ref {
  Object *target = nullptr;
  const Env *local = nullptr;  // the Env of a local reference; null for a global one
  bool live = false;
};

// The classes, the objects that the test makes, and the global references.
class Vm {
 public:
  // With java/lang/Object, String, Class and Throwable, and the errors that the functions raise.
  Vm();
  ~Vm();
  Vm(const Vm &) = delete;
  Vm &operator=(const Vm &) = delete;

  // Declares a class: its superclass (by name, declared before), its instance fields and methods.
  void DefineClass(const std::string &name, const std::string &super, const std::vector<FieldSpec> &fields,
                   const std::vector<MethodSpec> &methods = {});
  const Class *FindClass(std::string_view name) const;

  // New objects, held until the Vm goes. Fields start zero, as Java's do.
  Object *New(std::string_view cls);
  Object *NewString(std::u16string_view units);
  Object *NewString(std::string_view utf8);
  Object *NewArray(std::string_view elementClass, const std::vector<Object *> &elements);
  // A java.util.ArrayList of the elements (DefineBindingsClasses declares the class).
  Object *NewList(const std::vector<Object *> &elements);

  // A field by name, for the test's own reads and writes (relaxed, as a native's).
  int64_t Get(const Object *obj, std::string_view field) const;
  void Set(Object *obj, std::string_view field, int64_t value);
  Object *GetObject(const Object *obj, std::string_view field) const;
  void SetObject(Object *obj, std::string_view field, Object *value);
  // Stores of a non-zero value into a long field other than the first non-zero value it held: a
  // native's block address that replaced another (the first one lost, unless it was freed and the
  // object made anew).
  int OtherNonZeroStores(const Object *obj, std::string_view field) const;

  static std::string Utf8(const Object *string);

  // ---- For Env ----
  std::unique_ptr<Object> MakeObject(const Class *cls) const;
  std::unique_ptr<Object> MakeString(std::u16string units) const;
  // An array of `count` nulls of an array class declared before.
  std::unique_ptr<Object> MakeArray(const Class *arrayClass, size_t count) const;
  // Whether the virtual machine has room for a new object: a native's allocation of the Java heap
  // fails with the general heap's when a test fails allocations in turn, unless the Java heap is set
  // apart.
  static bool HasRoom();
  // A Java heap apart from the general heap, as a virtual machine's is from its process's: from now
  // on the Java heap's allocations are counted from 1 on their own, and the one of the given number
  // and every later one fail (INT_MAX: none), whatever the general heap does; 0 makes it fail with the
  // general heap again. JavaAllocations() tells how many were counted.
  static void SetJavaHeapApart(int failingFrom);
  static int JavaAllocations();
  jobject NewGlobal(Object *target);

 private:
  Object *Keep(std::unique_ptr<Object> obj);
  Slot &SlotOf(const Object *obj, std::string_view field) const;

  std::map<std::string, std::unique_ptr<Class>, std::less<>> classes_;
  // The test's objects and the global references. Taken by no native but init0 and destroy0: a lock
  // taken by the natives would order their calls for ThreadSanitizer, and hide their races.
  std::mutex lock_;
  std::deque<std::unique_ptr<Object>> heap_;
  std::deque<Ref> globals_;
};

// One thread's JNIEnv.
class Env {
 public:
  explicit Env(Vm &vm);
  ~Env();
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

  JNIEnv *jni();
  Vm &vm() { return vm_; }

  // Calls a native as a JVM does: in a local frame of its own, with local references to the objects
  // it is given, and hands back the exception it left raised, if any. Other arguments pass as they
  // are.
  template <typename... Params, typename... Args>
  std::optional<Raised> Call(void(JNICALL *native)(JNIEnv *, jobject, Params...), Object *self, Args... args) {
    Enter();
    native(jni(), Local(self), Pass(args)...);
    return Leave();
  }

  // The misuses seen: a call made while an exception was pending, a local frame left pushed, more
  // local references in a frame than it was given room for.
  const std::vector<std::string> &faults() const { return faults_; }

  // ---- For the function table ----
  static Env &Of(JNIEnv *env);
  // Opens a JNI function: records a fault when an exception is pending, unless the JNI allows the
  // function then.
  Env &Open(const char *function, bool allowedWhilePending = false);
  Object *Resolve(jobject ref) const;
  jobject Local(Object *target);
  void DeleteLocal(jobject ref);
  void PushFrame(jint capacity);
  jobject PopFrame(jobject result);
  // Makes a Throwable of the class, with its message, pending.
  void Raise(const char *cls, std::string_view message);
  Object *pending() const { return pending_; }
  void SetPending(Object *throwable) { pending_ = throwable; }
  // Keeps what a native made (as a JVM without a collector would) and returns it.
  Object *MadeHere(std::unique_ptr<Object> obj);

 private:
  struct Frame {
    std::vector<Ref *> refs;
    size_t capacity = 0;
    size_t live = 0;
  };
  void Enter();
  std::optional<Raised> Leave();
  void DropFrame();
  void Fault(std::string what);
  template <typename A>
  auto Pass(A a) {
    if constexpr (std::is_same_v<A, Object *>) {
      return Local(a);
    } else {
      return a;
    }
  }

  struct Handle {
    JNIEnv_ jni;
    Env *env;
  };
  Handle handle_;
  Vm &vm_;
  std::deque<Ref> refs_;
  std::vector<Ref *> free_;
  std::vector<Frame> frames_;
  size_t callFrame_ = 0;  // the index in frames_ of the current native's own frame
  Object *pending_ = nullptr;
  std::deque<std::unique_ptr<Object>> made_;
  std::vector<std::string> faults_;
};

// The classes of the Java package of the bindings (com.kelt.orv.zema), with the members that the
// natives look up, and the library classes that init0 caches.
void DefineBindingsClasses(Vm &vm);

}  // namespace zema_testing::fake_jni
