// The fake JNI environment (see fake_jni.h): classes, objects and references, and the function table.
#include "zema_testing/fake_jni.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "zema_testing/allocation_exemption.h"

namespace zema_testing::fake_jni {

// A field as GetFieldID hands it out (a jfieldID points at one).
struct FieldInfo {
  std::string name;
  std::string signature;
  size_t index;  // of its slot in an instance
  // The class that declares the field; FieldSlot accepts any object whose class is this one or
  // derives from it.
  const Class *owner;
};

// A method as GetMethodID hands it out (a jmethodID points at one).
struct MethodInfo {
  std::string name;
  std::string signature;
  // Run by NewObject and CallObjectMethod; a method whose body is empty aborts there as not
  // modelled.
  Body body;
  const Class *owner;
  // Run instead of body by CallIntMethod and CallBooleanMethod; its jvalue result is read as .i or
  // .z.
  PrimitiveBody primitive;
};

// A declared Java class: its name in slash form (array classes start with '['), its superclass
// chain, its own fields and methods, and the object that stands for it as a jclass.
struct Class {
  std::string name;
  const Class *super = nullptr;
  size_t slots = 0;  // its own fields and its superclasses'
  // A deque, so push_back leaves the addresses of earlier entries in place; jfieldIDs and
  // jmethodIDs point straight at them.
  std::deque<FieldInfo> fields;  // its own
  std::deque<MethodInfo> methods;
  // Mutable so that FindClass and GetObjectClass can hand out a local reference to it from a const
  // Class; its mirrorOf points back at this class.
  mutable Object mirror;  // its java.lang.Class object

  // True for the class itself and each of its superclasses, found by walking super to the root.
  bool IsA(const Class *other) const {
    for (const Class *c = this; c != nullptr; c = c->super) {
      if (c == other) return true;
    }
    return false;
  }
  // Searches the class first, then each superclass, so a field redeclared in a subclass hides the
  // inherited one; an empty signature matches a field of any type, which SlotOf relies on.
  const FieldInfo *Field(std::string_view fieldName, std::string_view signature = {}) const {
    for (const Class *c = this; c != nullptr; c = c->super) {
      for (const FieldInfo &f : c->fields) {
        if (f.name == fieldName && (signature.empty() || f.signature == signature)) return &f;
      }
    }
    return nullptr;
  }
  // Name and signature must both match exactly; inherited methods are found by the walk up the
  // superclass chain.
  const MethodInfo *Method(std::string_view methodName, std::string_view signature) const {
    for (const Class *c = this; c != nullptr; c = c->super) {
      for (const MethodInfo &m : c->methods) {
        if (m.name == methodName && m.signature == signature) return &m;
      }
      if (methodName == "<init>") break;  // constructors are not inherited
    }
    return nullptr;
  }
};

namespace {

// Prints "fake JNI: " and the printf-style message on stderr, then aborts; the attribute lets the
// compiler check each format string against its arguments.
[[noreturn]] void Fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Fatal(const char *format, ...) {
  std::fputs("fake JNI: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

// A reference field or array element holds the object's address as its int64 value, with zero for
// null.
Object *AsObject(int64_t value) { return reinterpret_cast<Object *>(static_cast<intptr_t>(value)); }
int64_t AsValue(const Object *obj) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(obj)); }

// Every store into a long field goes here, so that the values it held can be told afterwards.
void StoreLong(Slot &slot, int64_t value) {
  // A store of zero is never counted. The first nonzero value is kept as its complement in
  // firstNonZero, and each later nonzero store of a different value adds one to otherNonZero.
  // Example: stores 5, 0, 5, 7, 9 leave firstNonZero at ~5 and otherNonZero at 2.
  if (value != 0) {
    int64_t first = 0;
    // On failure compare_exchange_strong loads the held complement into first, so a repeat of the
    // first value is told apart from a new one.
    if (!slot.firstNonZero.compare_exchange_strong(first, ~value, std::memory_order_relaxed) && first != ~value) {
      slot.otherNonZero.fetch_add(1, std::memory_order_relaxed);
    }
  }
  slot.value.store(value, std::memory_order_relaxed);
}

// Writes one code point as UTF-16: below U+10000 as one unit, above as a surrogate pair. Example:
// U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void PutUtf16(std::u16string &out, uint32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// UTF-8, and Java's modified form of it (a U+0000 in two bytes, surrogates one by one), to UTF-16.
// A byte that starts no sequence stands for itself: the test's texts are well formed.
std::u16string DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // stray continuation byte 10xxxxxx is taken as a length of 1.
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // 0x7F >> n keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    // Each continuation byte adds six bits; a sequence cut short by the end of the input uses only
    // the bytes present, and i then steps past the end, which ends the loop.
    for (size_t k = 1; k < n && i + k < bytes.size(); ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
    // Modified UTF-8's C0 80 decodes to 0, and each three-byte surrogate goes out as the single
    // unit it encodes, so a pair written one half at a time becomes a pair again.
    PutUtf16(out, c);
    i += n;
  }
  return out;
}

// UTF-16 to UTF-8; `modified` writes Java's form, which GetStringUTFChars hands out.
std::string EncodeUtf8(std::u16string_view units, bool modified) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    // Standard UTF-8 joins a high surrogate with a following low one into one code point, written
    // below as four bytes; modified UTF-8 keeps each half and writes it as three bytes, as it does
    // a lone surrogate in both forms.
    if (!modified && c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    // U+0000 is left out here: in modified form it takes the two-byte C0 80, so the output holds
    // no zero byte; in standard form it falls to the single zero byte below.
    if (c != 0 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800 && (c != 0 || modified)) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c == 0) {
      out.push_back(0);
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

constexpr char kString[] = "java/lang/String";
constexpr char kThrowable[] = "java/lang/Throwable";

// A class that holds objects of a class, as a Java array's does: any reference of it.
bool IsReference(std::string_view signature) { return !signature.empty() && (signature[0] == 'L' || signature[0] == '['); }

}  // namespace

// ---- Vm ----

Vm::Vm() {
  // java/lang/Object has no superclass and is defined first, since DefineClass requires a named
  // superclass to be declared already.
  DefineClass("java/lang/Object", "", {});
  DefineClass("java/lang/Class", "java/lang/Object", {},
              {{"getName", "()Ljava/lang/String;", [](Env &env, Object *self, std::span<const jvalue>) {
                  // getName answers with the dotted name, so java/lang/String becomes
                  // java.lang.String; the string is owned by the calling Env rather than the Vm's
                  // heap.
                  std::string name = self->mirrorOf->name;
                  for (char &c : name) c = c == '/' ? '.' : c;
                  return env.MadeHere(env.vm().MakeString(DecodeUtf8(name)));
                }}});
  // Declared before java/lang/Class was, java/lang/Object's own mirror gets its class now.
  FindClass("java/lang/Object")->mirror.cls = FindClass("java/lang/Class");
  DefineClass(kString, "java/lang/Object", {});
  // Open and Leave read detailMessage of any pending throwable, so every exception class below
  // inherits this slot, at index 0.
  DefineClass(kThrowable, "java/lang/Object", {{"detailMessage", "Ljava/lang/String;"}});
  // The exception classes that the fake itself raises, with their superclasses, so that
  // IsInstanceOf sees Java's hierarchy for them.
  DefineClass("java/lang/Exception", kThrowable, {});
  DefineClass("java/lang/RuntimeException", "java/lang/Exception", {});
  DefineClass("java/lang/IndexOutOfBoundsException", "java/lang/RuntimeException", {});
  DefineClass("java/lang/ArrayIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException", {});
  DefineClass("java/lang/StringIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException", {});
  DefineClass("java/lang/Error", kThrowable, {});
  DefineClass("java/lang/VirtualMachineError", "java/lang/Error", {});
  DefineClass("java/lang/OutOfMemoryError", "java/lang/VirtualMachineError", {});
  DefineClass("java/lang/LinkageError", "java/lang/Error", {});
  DefineClass("java/lang/NoClassDefFoundError", "java/lang/LinkageError", {});
  DefineClass("java/lang/IncompatibleClassChangeError", "java/lang/LinkageError", {});
  DefineClass("java/lang/NoSuchFieldError", "java/lang/IncompatibleClassChangeError", {});
  DefineClass("java/lang/NoSuchMethodError", "java/lang/IncompatibleClassChangeError", {});
}

Vm::~Vm() = default;

void Vm::DefineClass(const std::string &name, const std::string &super, const std::vector<FieldSpec> &fields,
                     const std::vector<MethodSpec> &methods) {
  // A class name may be declared once; NewArray checks with FindClass before declaring an array
  // class.
  if (classes_.count(name) != 0) Fatal("class %s is declared twice", name.c_str());
  auto cls = std::make_unique<Class>();
  cls->name = name;
  if (!super.empty()) {
    cls->super = FindClass(super);
    if (cls->super == nullptr) Fatal("the superclass %s of %s is not declared", super.c_str(), name.c_str());
    // Inherited fields keep their superclass indices and own fields follow. Example:
    // java/lang/Throwable has 0 inherited slots, so detailMessage gets index 0 and each subclass
    // starts at 1.
    cls->slots = cls->super->slots;
  }
  for (const FieldSpec &f : fields) cls->fields.push_back(FieldInfo{f.name, f.signature, cls->slots++, cls.get()});
  for (const MethodSpec &m : methods) {
    cls->methods.push_back(MethodInfo{m.name, m.signature, m.body, cls.get(), m.primitive});
  }
  // Found by name, so it is null for any class defined before java/lang/Class is in classes_.
  cls->mirror.cls = FindClass("java/lang/Class");
  cls->mirror.mirrorOf = cls.get();
  // classes_ owns the Class through a unique_ptr, so its address, its mirror's and those of its
  // fields and methods stay fixed as more classes are added.
  classes_.emplace(name, std::move(cls));
}

// Null for an undeclared name; each caller decides whether that aborts or raises.
const Class *Vm::FindClass(std::string_view name) const {
  const auto found = classes_.find(name);
  return found != classes_.end() ? found->second.get() : nullptr;
}

// A plain instance gets one slot per field, inherited ones included; the object is not kept
// anywhere yet, so the caller picks its owner: Keep for the Vm's heap, MadeHere for an Env's.
std::unique_ptr<Object> Vm::MakeObject(const Class *cls) const {
  auto obj = std::make_unique<Object>();
  obj->cls = cls;
  obj->count = cls->slots;
  obj->slots = std::make_unique<Slot[]>(cls->slots);
  return obj;
}

// A java/lang/String keeps its UTF-16 units in text and has no field slots.
std::unique_ptr<Object> Vm::MakeString(std::u16string units) const {
  auto obj = MakeObject(FindClass(kString));
  obj->text = std::move(units);
  return obj;
}

// An array's count is its length and each element gets one slot holding an object address; the
// class must be an array class, named with a leading '['.
std::unique_ptr<Object> Vm::MakeArray(const Class *arrayClass, size_t count) const {
  if (arrayClass == nullptr || arrayClass->name[0] != '[') Fatal("an array of a class that is no array class");
  auto array = std::make_unique<Object>();
  array->cls = arrayClass;
  array->count = count;
  array->slots = std::make_unique<Slot[]>(count);
  return array;
}

namespace {
std::atomic<int> gJavaFailingFrom{0};  // 0: the Java heap fails with the general heap
std::atomic<int> gJavaAllocations{0};
}  // namespace

void Vm::SetJavaHeapApart(int failingFrom) {
  // The limit is cleared before the count is reset, so HasRoom does not count against the new
  // limit until both are in place.
  gJavaFailingFrom.store(0);
  gJavaAllocations.store(0);
  gJavaFailingFrom.store(failingFrom);
}

int Vm::JavaAllocations() { return gJavaAllocations.load(); }

// One allocation of the general heap stands for the object, outside the exemption, so that a test
// that fails allocations in turn fails the virtual machine's as well.
bool Vm::HasRoom() {
  // With a limit, the k-th allocation since SetJavaHeapApart succeeds only while k is below it.
  // Example: a limit of 3 lets two allocations through and fails the third and every later one.
  if (const int from = gJavaFailingFrom.load(); from > 0) return gJavaAllocations.fetch_add(1) + 1 < from;
  // Called through a volatile pointer so that the compiler cannot drop the malloc and free pair as
  // having no effect.
  void *(*volatile allocate)(size_t) = std::malloc;
  // The exemption count is set to zero for this one call, so that a failing general heap can
  // refuse it, and put back afterwards.
  const int exemptions = std::exchange(tAllocationExemptions, 0);
  void *room = allocate(1);
  tAllocationExemptions = exemptions;
  std::free(room);
  return room != nullptr;
}

// From here the Vm owns the object; lock_ guards heap_ against concurrent Keeps.
Object *Vm::Keep(std::unique_ptr<Object> obj) {
  std::lock_guard<std::mutex> guard(lock_);
  heap_.push_back(std::move(obj));
  return heap_.back().get();
}

Object *Vm::New(std::string_view cls) {
  const Class *c = FindClass(cls);
  if (c == nullptr) Fatal("class %.*s is not declared", static_cast<int>(cls.size()), cls.data());
  return Keep(MakeObject(c));
}

Object *Vm::NewString(std::u16string_view units) { return Keep(MakeString(std::u16string(units))); }

Object *Vm::NewString(std::string_view utf8) { return Keep(MakeString(DecodeUtf8(utf8))); }

Object *Vm::NewArray(std::string_view elementClass, const std::vector<Object *> &elements) {
  // An array's class is named from its element's: java/lang/String gives [Ljava/lang/String;,
  // declared here on first use with java/lang/Object as superclass.
  const std::string name = "[L" + std::string(elementClass) + ";";
  if (FindClass(name) == nullptr) DefineClass(name, "java/lang/Object", {});
  auto array = MakeArray(FindClass(name), elements.size());
  for (size_t i = 0; i < elements.size(); ++i) array->slots[i].value.store(AsValue(elements[i]));
  return Keep(std::move(array));
}

// java/util/ArrayList must be declared by the test, or New aborts; the elements are kept in the
// object's elements vector rather than in slots.
Object *Vm::NewList(const std::vector<Object *> &elements) {
  Object *list = New("java/util/ArrayList");
  list->elements = elements;
  return list;
}

Slot &Vm::SlotOf(const Object *obj, std::string_view field) const {
  // Looked up by name alone, of any type, searching superclasses too; an unknown field aborts.
  const FieldInfo *f = obj->cls->Field(field);
  if (f == nullptr) {
    Fatal("%s has no field %.*s", obj->cls->name.c_str(), static_cast<int>(field.size()), field.data());
  }
  return obj->slots[f->index];
}

int64_t Vm::Get(const Object *obj, std::string_view field) const {
  return SlotOf(obj, field).value.load(std::memory_order_relaxed);
}

void Vm::Set(Object *obj, std::string_view field, int64_t value) {
  // Goes through StoreLong, so stores made by the test count in OtherNonZeroStores as the natives'
  // primitive stores do.
  StoreLong(SlotOf(obj, field), value);
}

Object *Vm::GetObject(const Object *obj, std::string_view field) const { return AsObject(Get(obj, field)); }

void Vm::SetObject(Object *obj, std::string_view field, Object *value) { Set(obj, field, AsValue(value)); }

// How many nonzero stores into the field differed from its first nonzero value, as StoreLong
// counts them.
int Vm::OtherNonZeroStores(const Object *obj, std::string_view field) const {
  return SlotOf(obj, field).otherNonZero.load(std::memory_order_relaxed);
}

// A null string gives the empty string; otherwise standard UTF-8 with surrogate pairs joined.
std::string Vm::Utf8(const Object *string) { return string == nullptr ? std::string() : EncodeUtf8(string->text, false); }

jobject Vm::NewGlobal(Object *target) {
  std::lock_guard<std::mutex> guard(lock_);
  // A global reference has no owning Env, so Resolve accepts it from any Env, and DeleteGlobalRef
  // only marks it dead, never reusing its Ref.
  globals_.push_back(Ref{target, nullptr, true});
  return reinterpret_cast<jobject>(&globals_.back());
}

// ---- Env ----

namespace {
const JNINativeInterface_ &Table();
}

// handle_ pairs the JNIEnv, whose function table is the shared one, with a pointer back to this
// Env, which Of reads.
Env::Env(Vm &vm) : handle_{{&Table()}, this}, vm_(vm) {}

Env::~Env() = default;

JNIEnv *Env::jni() { return &handle_.jni; }

Env &Env::Of(JNIEnv *env) {
  static_assert(std::is_standard_layout_v<Handle>);
  // Works because the JNIEnv is the first member of a standard-layout Handle, so a pointer to it
  // is also a pointer to its Handle.
  return *reinterpret_cast<Handle *>(env)->env;
}

// A fault is recorded and the call goes on, unlike Fatal, which aborts.
void Env::Fault(std::string what) { faults_.push_back(std::move(what)); }

// Every table function starts here. Functions that JNI allows with an exception pending, such as
// ExceptionCheck or DeleteLocalRef, pass true; any other call with one pending records a fault
// naming the function and the pending class and message.
Env &Env::Open(const char *function, bool allowedWhilePending) {
  if (pending_ != nullptr && !allowedWhilePending) {
    const Object *message = AsObject(vm_.Get(pending_, "detailMessage"));
    Fault(std::string(function) + " called with an exception pending (" + pending_->cls->name + ": " +
          Vm::Utf8(message) + ")");
  }
  return *this;
}

Object *Env::Resolve(jobject ref) const {
  if (ref == nullptr) return nullptr;
  const Ref *r = reinterpret_cast<const Ref *>(ref);
  // A deleted local or global reference aborts here, including a local whose frame was dropped.
  if (!r->live) Fatal("a deleted reference is used");
  // A local reference belongs to the Env that made it; globals have no local owner and pass.
  if (r->local != nullptr && r->local != this) Fatal("a local reference of another thread is used");
  return r->target;
}

jobject Env::Local(Object *target) {
  // A null object gets a null reference, which takes no Ref and no room in the frame.
  if (target == nullptr) return nullptr;
  // Growing refs_ and the frame's list is the fake's own allocation, kept out of a failing heap's
  // count.
  const AllocationExemption bookkeeping;
  Ref *r = nullptr;
  // Ref slots freed by dropped frames are reused first; refs_ grows only when none is free.
  if (free_.empty()) {
    r = &refs_.emplace_back();
  } else {
    r = free_.back();
    free_.pop_back();
  }
  *r = Ref{target, this, true};
  // Needs a frame, so Enter or PushFrame must have run; the newest frame gets the reference.
  Frame &frame = frames_.back();
  frame.refs.push_back(r);
  // The fault is recorded once, when the live count first goes one past the capacity: with Enter's
  // 16, the 17th live reference faults and the 18th does not, unless deletions bring the count
  // back down first.
  if (++frame.live == frame.capacity + 1) {
    Fault("more than " + std::to_string(frame.capacity) + " local references live in a frame made for " +
          std::to_string(frame.capacity));
  }
  return reinterpret_cast<jobject>(r);
}

void Env::DeleteLocal(jobject ref) {
  if (ref == nullptr) return;
  Ref *r = reinterpret_cast<Ref *>(ref);
  // Also aborts for a global reference or another thread's local, whose local owner is not this
  // Env.
  if (r->local != this) Fatal("DeleteLocalRef of a reference that is no local reference of this thread");
  if (!r->live) Fatal("a local reference is deleted twice");
  r->live = false;
  // Its slot is used again only once its frame is gone, so that a use after the deletion is seen.
  for (size_t i = frames_.size(); i-- > 0;) {
    const std::vector<Ref *> &refs = frames_[i].refs;
    if (std::find(refs.rbegin(), refs.rend(), r) != refs.rend()) {
      --frames_[i].live;
      return;
    }
  }
}

void Env::PushFrame(jint capacity) {
  // A negative capacity aborts rather than returning an error; zero is accepted, so the first
  // local in that frame faults.
  if (capacity < 0) Fatal("PushLocalFrame(%d)", static_cast<int>(capacity));
  frames_.push_back(Frame{{}, static_cast<size_t>(capacity), 0});
}

jobject Env::PopFrame(jobject result) {
  // Frames at or below callFrame_ are the native's own call frame and those below it, which
  // PopLocalFrame must not remove.
  if (frames_.size() <= callFrame_ + 1) Fatal("PopLocalFrame without a PushLocalFrame of the same native");
  // The result is resolved before its frame is dropped, then made again as a local in the frame
  // now on top; a null result gives null.
  Object *kept = Resolve(result);
  DropFrame();
  return Local(kept);
}

void Env::DropFrame() {
  // Every reference of the frame, deleted ones included, dies and becomes free for reuse.
  for (Ref *r : frames_.back().refs) {
    r->live = false;
    free_.push_back(r);
  }
  frames_.pop_back();
}

void Env::Raise(const char *cls, std::string_view message) {
  // The throwable and its message are owned by this Env and made without HasRoom, so a raise
  // succeeds even while the Java heap fails; a later raise replaces the pending one.
  Object *throwable = MadeHere(vm_.MakeObject(vm_.FindClass(cls)));
  Object *text = MadeHere(vm_.MakeString(DecodeUtf8(message)));
  vm_.SetObject(throwable, "detailMessage", text);
  pending_ = throwable;
}

// Objects made during natives live in made_, apart from the Vm's heap.
Object *Env::MadeHere(std::unique_ptr<Object> obj) {
  made_.push_back(std::move(obj));
  return made_.back().get();
}

void Env::Enter() {
  const AllocationExemption bookkeeping;
  // A native must start with no exception pending.
  if (pending_ != nullptr) Fatal("a native is called with an exception pending");
  // callFrame_ is the index of the native's own frame; PopFrame and Leave use it to tell the
  // native's frames from those below.
  callFrame_ = frames_.size();
  // A JVM guarantees a native room for 16 local references.
  frames_.push_back(Frame{{}, 16, 0});
}

std::optional<Raised> Env::Leave() {
  const AllocationExemption bookkeeping;
  // Frames above the call frame were pushed by the native and not popped. Example: callFrame_ 0
  // with 3 frames records "2 local frame(s) left pushed by the native".
  if (frames_.size() > callFrame_ + 1) {
    Fault(std::to_string(frames_.size() - callFrame_ - 1) + " local frame(s) left pushed by the native");
  }
  while (frames_.size() > callFrame_) DropFrame();
  if (pending_ == nullptr) return std::nullopt;
  Raised raised;
  raised.cls = pending_->cls->name;
  raised.message = Vm::Utf8(AsObject(vm_.Get(pending_, "detailMessage")));
  // A throwable class with an int field named code also reports it, whether declared there or
  // inherited.
  if (const FieldInfo *code = pending_->cls->Field("code", "I"); code != nullptr) {
    raised.code = static_cast<int>(pending_->slots[code->index].value.load(std::memory_order_relaxed));
  }
  // The exception is handed back as Raised and no longer pending, so the next Enter does not
  // abort.
  pending_ = nullptr;
  return raised;
}
// ---- The function table ----

namespace {

// A function's name as a template argument, for the functions made from one template.
template <size_t N>
struct Name {
  char text[N];
  // N counts the terminating NUL, so text is a C string that Fatal's format and Open can take.
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit by design
};

// A jclass is a reference to a class's mirror object; null, or an object without mirrorOf, aborts.
const Class *ClassOf(Env &env, jclass cls) {
  const Object *mirror = env.Resolve(cls);
  if (mirror == nullptr || mirror->mirrorOf == nullptr) Fatal("a jclass that is no class");
  return mirror->mirrorOf;
}

// A null object here aborts with the function's name.
Object *Instance(Env &env, jobject obj, const char *function) {
  Object *o = env.Resolve(obj);
  if (o == nullptr) Fatal("%s on a null object", function);
  return o;
}

const Object *StringOf(Env &env, jstring s, const char *function) {
  const Object *o = Instance(env, s, function);
  // The class must be exactly java/lang/String, compared by name.
  if (o->cls->name != kString) Fatal("%s on a %s", function, o->cls->name.c_str());
  return o;
}

// The slot of a field of an object, checked as -Xcheck:jni checks it: the field is the object's, and
// of the type that the function reads or writes ('L' for a reference).
Slot &FieldSlot(Env &env, jobject obj, jfieldID fid, char type, const char *function) {
  const Object *o = Instance(env, obj, function);
  const auto *f = reinterpret_cast<const FieldInfo *>(fid);
  if (f == nullptr) Fatal("%s with a null field id", function);
  if (!o->cls->IsA(f->owner)) {
    Fatal("%s of %s.%s on a %s", function, f->owner->name.c_str(), f->name.c_str(), o->cls->name.c_str());
  }
  // 'L' accepts both L...; and array signatures; a primitive function needs the one-letter
  // signature exactly, so GetIntField on a J field aborts.
  if (type == 'L' ? !IsReference(f->signature) : f->signature != std::string(1, type)) {
    Fatal("%s of %s.%s, a field of type %s", function, f->owner->name.c_str(), f->name.c_str(), f->signature.c_str());
  }
  return o->slots[f->index];
}

template <typename T, char Type, Name Function>
T JNICALL GetPrimitiveField(JNIEnv *e, jobject obj, jfieldID fid) {
  Env &env = Env::Of(e).Open(Function.text);
  // The int64 slot is narrowed to T: a boolean field gives its low byte, an int field its low 32
  // bits.
  return static_cast<T>(FieldSlot(env, obj, fid, Type, Function.text).value.load(std::memory_order_relaxed));
}

template <typename T, char Type, Name Function>
void JNICALL SetPrimitiveField(JNIEnv *e, jobject obj, jfieldID fid, T value) {
  Env &env = Env::Of(e).Open(Function.text);
  // Widened to int64 and stored through StoreLong, so distinct nonzero stores are counted.
  StoreLong(FieldSlot(env, obj, fid, Type, Function.text), static_cast<int64_t>(value));
}

jobject JNICALL GetObjectField(JNIEnv *e, jobject obj, jfieldID fid) {
  Env &env = Env::Of(e).Open("GetObjectField");
  // The stored address becomes a new local reference; a zero slot gives a null reference.
  return env.Local(AsObject(FieldSlot(env, obj, fid, 'L', "GetObjectField").value.load(std::memory_order_relaxed)));
}

void JNICALL SetObjectField(JNIEnv *e, jobject obj, jfieldID fid, jobject value) {
  Env &env = Env::Of(e).Open("SetObjectField");
  Slot &slot = FieldSlot(env, obj, fid, 'L', "SetObjectField");
  const Object *v = env.Resolve(value);
  const std::string &signature = reinterpret_cast<const FieldInfo *>(fid)->signature;
  // Only L fields are checked, and only when the class between L and ; is declared. Example:
  // Ljava/lang/String; checks against java/lang/String; array fields and undeclared types are
  // stored unchecked.
  if (v != nullptr && signature[0] == 'L') {
    const Class *type = env.vm().FindClass(std::string_view(signature).substr(1, signature.size() - 2));
    if (type != nullptr && !v->cls->IsA(type)) Fatal("SetObjectField of a %s into a %s field", v->cls->name.c_str(), signature.c_str());
  }
  // Stored directly, not through StoreLong, so these stores do not count in OtherNonZeroStores.
  slot.value.store(AsValue(v), std::memory_order_relaxed);
}

jclass JNICALL FindClass(JNIEnv *e, const char *name) {
  Env &env = Env::Of(e).Open("FindClass");
  // Names are in slash form; an undeclared name raises NoClassDefFoundError with the name as
  // message and returns null.
  const Class *cls = env.vm().FindClass(name);
  if (cls == nullptr) {
    env.Raise("java/lang/NoClassDefFoundError", name);
    return nullptr;
  }
  return static_cast<jclass>(env.Local(&cls->mirror));
}

jclass JNICALL GetObjectClass(JNIEnv *e, jobject obj) {
  Env &env = Env::Of(e).Open("GetObjectClass");
  return static_cast<jclass>(env.Local(&Instance(env, obj, "GetObjectClass")->cls->mirror));
}

jboolean JNICALL IsInstanceOf(JNIEnv *e, jobject obj, jclass cls) {
  Env &env = Env::Of(e).Open("IsInstanceOf");
  const Object *o = env.Resolve(obj);
  // A null object is an instance of any class, as JNI has it; ClassOf then is not called, so the
  // class goes unchecked.
  return o == nullptr || o->cls->IsA(ClassOf(env, cls)) ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL IsSameObject(JNIEnv *e, jobject a, jobject b) {
  Env &env = Env::Of(e).Open("IsSameObject");
  // Two references to one object are the same, and so are two nulls.
  return env.Resolve(a) == env.Resolve(b) ? JNI_TRUE : JNI_FALSE;
}

jfieldID JNICALL GetFieldID(JNIEnv *e, jclass cls, const char *name, const char *signature) {
  Env &env = Env::Of(e).Open("GetFieldID");
  // Name and signature must both match, in the class or a superclass; a miss raises
  // NoSuchFieldError and returns null.
  const FieldInfo *f = ClassOf(env, cls)->Field(name, signature);
  if (f == nullptr) env.Raise("java/lang/NoSuchFieldError", name);
  return reinterpret_cast<jfieldID>(const_cast<FieldInfo *>(f));
}

jmethodID JNICALL GetMethodID(JNIEnv *e, jclass cls, const char *name, const char *signature) {
  Env &env = Env::Of(e).Open("GetMethodID");
  const MethodInfo *m = ClassOf(env, cls)->Method(name, signature);
  if (m == nullptr) env.Raise("java/lang/NoSuchMethodError", name);
  return reinterpret_cast<jmethodID>(const_cast<MethodInfo *>(m));
}

jmethodID JNICALL GetStaticMethodID(JNIEnv *e, jclass cls, const char *name, const char *signature) {
  Env &env = Env::Of(e).Open("GetStaticMethodID");
  // Looked up as GetMethodID does, without telling static methods from instance ones.
  const MethodInfo *m = ClassOf(env, cls)->Method(name, signature);
  if (m == nullptr) env.Raise("java/lang/NoSuchMethodError", name);
  return reinterpret_cast<jmethodID>(const_cast<MethodInfo *>(m));
}

// The variadic form of a call whose arguments follow the method id, for C callers; C++ callers reach
// the V forms through jni.h's wrappers.
template <typename Target, typename R, R(JNICALL *V)(JNIEnv *, Target, jmethodID, va_list)>
R JNICALL Variadic(JNIEnv *e, Target target, jmethodID mid, ...) {
  va_list args;
  va_start(args, mid);
  // va_start and va_end bracket the V form in this frame, since a va_list must end in the function
  // that started it.
  const R result = V(e, target, mid, args);
  va_end(args);
  return result;
}

// The one static method that the bindings call, System.identityHashCode: a hash of the object's
// address, which in the fake never moves.
jint JNICALL CallStaticIntMethodV(JNIEnv *e, jclass cls, jmethodID mid, va_list args) {
  Env &env = Env::Of(e).Open("CallStaticIntMethod");
  const auto *m = reinterpret_cast<const MethodInfo *>(mid);
  // The method id must belong to this very class, which must be java/lang/System with
  // identityHashCode declared by the test; anything else aborts.
  if (m == nullptr || m->owner != ClassOf(env, cls) || m->owner->name != "java/lang/System" ||
      m->name != "identityHashCode") {
    Fatal("CallStaticIntMethod of a method that the fake does not model");
  }
  // The one argument is read as a jobject, without going through the signature.
  const Object *obj = env.Resolve(va_arg(args, jobject));
  const auto address = reinterpret_cast<uintptr_t>(obj);
  // The high 32 bits are XORed into the low ones, then truncated. Example: 0x00007F0012345678
  // gives 0x12345678 ^ 0x7F00 = 0x12342978; null gives 0.
  return static_cast<jint>(static_cast<uint32_t>(address ^ (address >> 32)));
}

// The arguments of a call by its method's signature, as a variadic call passes them.
std::vector<jvalue> Arguments(const MethodInfo &m, va_list args) {
  std::vector<jvalue> out;
  const std::string &s = m.signature;
  // Parses the parameter list from just after the '(' up to ')'; the result type is not read.
  for (size_t i = 1; i < s.size() && s[i] != ')'; ++i) {
    jvalue v{};
    switch (s[i]) {
      // Types narrower than int arrive promoted to int through the variadic call.
      case 'Z': case 'B': case 'C': case 'S': case 'I':
        v.i = va_arg(args, jint);
        break;
      case 'J':
        v.j = va_arg(args, jlong);
        break;
      // A float argument arrives promoted to double, so both are read as jdouble and stored in .d;
      // a body reads .d for F as well.
      case 'F': case 'D':
        v.d = va_arg(args, jdouble);
        break;
      default:  // a reference: L...; or an array
        while (s[i] == '[') ++i;
        // Array dimensions are skipped, then a class name up to its ';', leaving i on the type's
        // last character. Example: (I[Ljava/lang/String;J)V reads a jint, a jobject and a jlong.
        if (s[i] == 'L') i = s.find(';', i);
        v.l = va_arg(args, jobject);
        break;
    }
    out.push_back(v);
  }
  return out;
}

const MethodInfo &MethodOf(jmethodID mid, const char *function) {
  const auto *m = reinterpret_cast<const MethodInfo *>(mid);
  if (m == nullptr) Fatal("%s with a null method id", function);
  // Only object-returning calls and constructors come through here; a method given only a
  // primitive body aborts.
  if (!m->body) Fatal("%s of %s.%s%s, which the fake does not model", function, m->owner->name.c_str(), m->name.c_str(), m->signature.c_str());
  return *m;
}

jobject JNICALL NewObjectV(JNIEnv *e, jclass cls, jmethodID mid, va_list args) {
  Env &env = Env::Of(e).Open("NewObject");
  const Class *c = ClassOf(env, cls);
  const MethodInfo &m = MethodOf(mid, "NewObject");
  // The method id must be a constructor of exactly this class; Class::Method never finds an
  // inherited <init>.
  if (m.name != "<init>" || m.owner != c) {
    Fatal("NewObject of a %s with %s.%s", c->name.c_str(), m.owner->name.c_str(), m.name.c_str());
  }
  // An object takes room of the Java heap; a throwable is made whatever the heap has, so that a test
  // sees the exception that the native raised.
  if (!c->IsA(env.vm().FindClass(kThrowable)) && !Vm::HasRoom()) {
    env.Raise("java/lang/OutOfMemoryError", "Java heap space");
    return nullptr;
  }
  // Arguments are read before the object is made; the constructor body's return value is ignored
  // and the new object becomes the result.
  const std::vector<jvalue> values = Arguments(m, args);
  Object *obj = env.MadeHere(env.vm().MakeObject(c));
  m.body(env, obj, values);
  return env.Local(obj);
}

jobject JNICALL CallObjectMethodV(JNIEnv *e, jobject obj, jmethodID mid, va_list args) {
  Env &env = Env::Of(e).Open("CallObjectMethod");
  Object *self = Instance(env, obj, "CallObjectMethod");
  const MethodInfo &m = MethodOf(mid, "CallObjectMethod");
  if (!self->cls->IsA(m.owner)) {
    Fatal("CallObjectMethod of %s.%s on a %s", m.owner->name.c_str(), m.name.c_str(), self->cls->name.c_str());
  }
  const std::vector<jvalue> values = Arguments(m, args);
  // Whatever object the body answers becomes a local reference, null giving null; no heap room is
  // asked for.
  return env.Local(m.body(env, self, values));
}

// The calls of methods with a primitive result, by their PrimitiveBody.
template <typename R>
R CallPrimitive(JNIEnv *e, jobject obj, jmethodID mid, va_list args, const char *function) {
  Env &env = Env::Of(e).Open(function);
  Object *self = Instance(env, obj, function);
  const auto *m = reinterpret_cast<const MethodInfo *>(mid);
  if (m == nullptr) Fatal("%s with a null method id", function);
  // Needs a primitive body; a method with only an object body aborts here.
  if (!m->primitive) {
    Fatal("%s of %s.%s%s, which the fake does not model", function, m->owner->name.c_str(), m->name.c_str(),
          m->signature.c_str());
  }
  if (!self->cls->IsA(m->owner)) {
    Fatal("%s of %s.%s on a %s", function, m->owner->name.c_str(), m->name.c_str(), self->cls->name.c_str());
  }
  const std::vector<jvalue> values = Arguments(*m, args);
  const jvalue result = m->primitive(env, self, values);
  // The two instantiations below read .z for jboolean and .i for jint.
  if constexpr (std::is_same_v<R, jboolean>) {
    return result.z;
  } else {
    return result.i;
  }
}

jint JNICALL CallIntMethodV(JNIEnv *e, jobject obj, jmethodID mid, va_list args) {
  return CallPrimitive<jint>(e, obj, mid, args, "CallIntMethod");
}

jboolean JNICALL CallBooleanMethodV(JNIEnv *e, jobject obj, jmethodID mid, va_list args) {
  return CallPrimitive<jboolean>(e, obj, mid, args, "CallBooleanMethod");
}

jint JNICALL Throw(JNIEnv *e, jthrowable obj) {
  Env &env = Env::Of(e).Open("Throw");
  Object *t = Instance(env, obj, "Throw");
  if (!t->cls->IsA(env.vm().FindClass(kThrowable))) Fatal("Throw of a %s", t->cls->name.c_str());
  // Replaces any pending exception and reports success with 0.
  env.SetPending(t);
  return 0;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv *e) {
  Env &env = Env::Of(e).Open("ExceptionOccurred", true);
  // Allowed while pending; a null reference when nothing is.
  return static_cast<jthrowable>(env.Local(env.pending()));
}

void JNICALL ExceptionDescribe(JNIEnv *e) {
  Env &env = Env::Of(e).Open("ExceptionDescribe", true);
  if (env.pending() == nullptr) return;
  std::fprintf(stderr, "%s: %s\n", env.pending()->cls->name.c_str(),
               Vm::Utf8(env.vm().GetObject(env.pending(), "detailMessage")).c_str());
  // Clears the exception after printing, as JNI's ExceptionDescribe does.
  env.SetPending(nullptr);
}

void JNICALL ExceptionClear(JNIEnv *e) { Env::Of(e).Open("ExceptionClear", true).SetPending(nullptr); }

jboolean JNICALL ExceptionCheck(JNIEnv *e) {
  return Env::Of(e).Open("ExceptionCheck", true).pending() != nullptr ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL PushLocalFrame(JNIEnv *e, jint capacity) {
  // Always reports success; a negative capacity aborts in PushFrame.
  Env::Of(e).Open("PushLocalFrame", true).PushFrame(capacity);
  return 0;
}

jobject JNICALL PopLocalFrame(JNIEnv *e, jobject result) { return Env::Of(e).Open("PopLocalFrame", true).PopFrame(result); }

void JNICALL DeleteLocalRef(JNIEnv *e, jobject ref) { Env::Of(e).Open("DeleteLocalRef", true).DeleteLocal(ref); }

jobject JNICALL NewGlobalRef(JNIEnv *e, jobject obj) {
  Env &env = Env::Of(e).Open("NewGlobalRef");
  Object *target = env.Resolve(obj);
  // A null object gives a null global; the global is added to the Vm, not to any frame.
  return target == nullptr ? nullptr : env.vm().NewGlobal(target);
}

void JNICALL DeleteGlobalRef(JNIEnv *e, jobject ref) {
  Env::Of(e).Open("DeleteGlobalRef", true);
  if (ref == nullptr) return;
  auto *r = reinterpret_cast<Ref *>(ref);
  // A local reference, of this or another thread, aborts.
  if (r->local != nullptr) Fatal("DeleteGlobalRef of a local reference");
  if (!r->live) Fatal("a global reference is deleted twice");
  // The dead Ref stays in the Vm's list, so a later use of it aborts in Resolve.
  r->live = false;
}

jsize JNICALL GetArrayLength(JNIEnv *e, jarray array) {
  Env &env = Env::Of(e).Open("GetArrayLength");
  const Object *a = Instance(env, array, "GetArrayLength");
  // Any class whose name starts with '[' is an array.
  if (a->cls->name[0] != '[') Fatal("GetArrayLength of a %s", a->cls->name.c_str());
  return static_cast<jsize>(a->count);
}

jobject JNICALL GetObjectArrayElement(JNIEnv *e, jobjectArray array, jsize index) {
  Env &env = Env::Of(e).Open("GetObjectArrayElement");
  const Object *a = Instance(env, array, "GetObjectArrayElement");
  if (a->cls->name[0] != '[') Fatal("GetObjectArrayElement of a %s", a->cls->name.c_str());
  if (index < 0 || static_cast<size_t>(index) >= a->count) {
    // The message is the index as text: -1 gives "-1".
    env.Raise("java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
    return nullptr;
  }
  return env.Local(AsObject(a->slots[index].value.load(std::memory_order_relaxed)));
}

// An array of a class that the test declared (DefineBindingsClasses declares those of the bindings'
// lists): a native declares none, so that threads that run natives never change the classes.
jobjectArray JNICALL NewObjectArray(JNIEnv *e, jsize length, jclass elementClass, jobject initial) {
  Env &env = Env::Of(e).Open("NewObjectArray");
  if (length < 0) Fatal("NewObjectArray of %d elements", static_cast<int>(length));
  const std::string name = "[L" + ClassOf(env, elementClass)->name + ";";
  const Class *arrayClass = env.vm().FindClass(name);
  // Declaring here would change classes_ from a native's thread, so an undeclared array class
  // aborts instead.
  if (arrayClass == nullptr) Fatal("NewObjectArray of an undeclared class %s", name.c_str());
  if (!Vm::HasRoom()) {
    env.Raise("java/lang/OutOfMemoryError", "Java heap space");
    return nullptr;
  }
  Object *array = env.MadeHere(env.vm().MakeArray(arrayClass, static_cast<size_t>(length)));
  // A null initial stores 0, so every element is null.
  for (jsize i = 0; i < length; ++i) array->slots[i].value.store(AsValue(env.Resolve(initial)));
  return static_cast<jobjectArray>(env.Local(array));
}

void JNICALL SetObjectArrayElement(JNIEnv *e, jobjectArray array, jsize index, jobject value) {
  Env &env = Env::Of(e).Open("SetObjectArrayElement");
  Object *a = Instance(env, array, "SetObjectArrayElement");
  if (a->cls->name[0] != '[') Fatal("SetObjectArrayElement of a %s", a->cls->name.c_str());
  if (index < 0 || static_cast<size_t>(index) >= a->count) {
    env.Raise("java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
    return;
  }
  a->slots[index].value.store(AsValue(env.Resolve(value)), std::memory_order_relaxed);
}

jsize JNICALL GetStringLength(JNIEnv *e, jstring s) {
  Env &env = Env::Of(e).Open("GetStringLength");
  return static_cast<jsize>(StringOf(env, s, "GetStringLength")->text.size());
}

void JNICALL GetStringRegion(JNIEnv *e, jstring s, jsize start, jsize length, jchar *out) {
  Env &env = Env::Of(e).Open("GetStringRegion");
  const std::u16string &text = StringOf(env, s, "GetStringRegion")->text;
  // The sum is taken in size_t, so large jsize values cannot overflow. Example: start 3 and length
  // 4 on a five-unit string raise with message 3+4; start 5 and length 0 pass and copy nothing.
  if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) > text.size()) {
    env.Raise("java/lang/StringIndexOutOfBoundsException", std::to_string(start) + "+" + std::to_string(length));
    return;
  }
  std::memcpy(out, text.data() + start, static_cast<size_t>(length) * sizeof(jchar));
}

jstring JNICALL NewString(JNIEnv *e, const jchar *units, jsize length) {
  Env &env = Env::Of(e).Open("NewString");
  if (length < 0) Fatal("NewString of %d units", static_cast<int>(length));
  if (!Vm::HasRoom()) {
    env.Raise("java/lang/OutOfMemoryError", "Java heap space");
    return nullptr;
  }
  // jchar and char16_t are both 16-bit units, so the buffer is read as char16_t.
  std::u16string text(reinterpret_cast<const char16_t *>(units), static_cast<size_t>(length));
  return static_cast<jstring>(env.Local(env.MadeHere(env.vm().MakeString(std::move(text)))));
}

jstring JNICALL NewStringUTF(JNIEnv *e, const char *bytes) {
  Env &env = Env::Of(e).Open("NewStringUTF");
  // A null pointer gives a null string without raising; unlike NewString, no heap room is asked
  // for.
  if (bytes == nullptr) return nullptr;
  return static_cast<jstring>(env.Local(env.MadeHere(env.vm().MakeString(DecodeUtf8(bytes)))));
}

const char *JNICALL GetStringUTFChars(JNIEnv *e, jstring s, jboolean *isCopy) {
  Env &env = Env::Of(e).Open("GetStringUTFChars");
  // Modified UTF-8 writes U+0000 as C0 80, so the only zero byte in the copy is its terminator.
  const std::string text = EncodeUtf8(StringOf(env, s, "GetStringUTFChars")->text, true);
  // A malloc'd copy that ReleaseStringUTFChars frees, which is why isCopy is set to true.
  auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy == nullptr) Fatal("GetStringUTFChars: no memory");
  std::memcpy(copy, text.c_str(), text.size() + 1);
  if (isCopy != nullptr) *isCopy = JNI_TRUE;
  return copy;
}

void JNICALL ReleaseStringUTFChars(JNIEnv *e, jstring, const char *chars) {
  Env::Of(e).Open("ReleaseStringUTFChars", true);
  // The string argument is not needed; only the copy is freed.
  std::free(const_cast<char *>(chars));
}

// Every function of the table, by name: those not modelled abort with theirs.
#define ZEMA_FAKE_JNI_FUNCTIONS(X) \
  X(GetVersion) X(DefineClass) X(FindClass) X(FromReflectedMethod) X(FromReflectedField) X(ToReflectedMethod) \
  X(GetSuperclass) X(IsAssignableFrom) X(ToReflectedField) X(Throw) X(ThrowNew) X(ExceptionOccurred) \
  X(ExceptionDescribe) X(ExceptionClear) X(FatalError) X(PushLocalFrame) X(PopLocalFrame) X(NewGlobalRef) \
  X(DeleteGlobalRef) X(DeleteLocalRef) X(IsSameObject) X(NewLocalRef) X(EnsureLocalCapacity) X(AllocObject) \
  X(NewObject) X(NewObjectV) X(NewObjectA) X(GetObjectClass) X(IsInstanceOf) X(GetMethodID) X(CallObjectMethod) \
  X(CallObjectMethodV) X(CallObjectMethodA) X(CallBooleanMethod) X(CallBooleanMethodV) X(CallBooleanMethodA) \
  X(CallByteMethod) X(CallByteMethodV) X(CallByteMethodA) X(CallCharMethod) X(CallCharMethodV) X(CallCharMethodA) \
  X(CallShortMethod) X(CallShortMethodV) X(CallShortMethodA) X(CallIntMethod) X(CallIntMethodV) X(CallIntMethodA) \
  X(CallLongMethod) X(CallLongMethodV) X(CallLongMethodA) X(CallFloatMethod) X(CallFloatMethodV) \
  X(CallFloatMethodA) X(CallDoubleMethod) X(CallDoubleMethodV) X(CallDoubleMethodA) X(CallVoidMethod) \
  X(CallVoidMethodV) X(CallVoidMethodA) X(CallNonvirtualObjectMethod) X(CallNonvirtualObjectMethodV) \
  X(CallNonvirtualObjectMethodA) X(CallNonvirtualBooleanMethod) X(CallNonvirtualBooleanMethodV) \
  X(CallNonvirtualBooleanMethodA) X(CallNonvirtualByteMethod) X(CallNonvirtualByteMethodV) \
  X(CallNonvirtualByteMethodA) X(CallNonvirtualCharMethod) X(CallNonvirtualCharMethodV) \
  X(CallNonvirtualCharMethodA) X(CallNonvirtualShortMethod) X(CallNonvirtualShortMethodV) \
  X(CallNonvirtualShortMethodA) X(CallNonvirtualIntMethod) X(CallNonvirtualIntMethodV) \
  X(CallNonvirtualIntMethodA) X(CallNonvirtualLongMethod) X(CallNonvirtualLongMethodV) \
  X(CallNonvirtualLongMethodA) X(CallNonvirtualFloatMethod) X(CallNonvirtualFloatMethodV) \
  X(CallNonvirtualFloatMethodA) X(CallNonvirtualDoubleMethod) X(CallNonvirtualDoubleMethodV) \
  X(CallNonvirtualDoubleMethodA) X(CallNonvirtualVoidMethod) X(CallNonvirtualVoidMethodV) \
  X(CallNonvirtualVoidMethodA) X(GetFieldID) X(GetObjectField) X(GetBooleanField) X(GetByteField) X(GetCharField) \
  X(GetShortField) X(GetIntField) X(GetLongField) X(GetFloatField) X(GetDoubleField) X(SetObjectField) \
  X(SetBooleanField) X(SetByteField) X(SetCharField) X(SetShortField) X(SetIntField) X(SetLongField) \
  X(SetFloatField) X(SetDoubleField) X(GetStaticMethodID) X(CallStaticObjectMethod) X(CallStaticObjectMethodV) \
  X(CallStaticObjectMethodA) X(CallStaticBooleanMethod) X(CallStaticBooleanMethodV) X(CallStaticBooleanMethodA) \
  X(CallStaticByteMethod) X(CallStaticByteMethodV) X(CallStaticByteMethodA) X(CallStaticCharMethod) \
  X(CallStaticCharMethodV) X(CallStaticCharMethodA) X(CallStaticShortMethod) X(CallStaticShortMethodV) \
  X(CallStaticShortMethodA) X(CallStaticIntMethod) X(CallStaticIntMethodV) X(CallStaticIntMethodA) \
  X(CallStaticLongMethod) X(CallStaticLongMethodV) X(CallStaticLongMethodA) X(CallStaticFloatMethod) \
  X(CallStaticFloatMethodV) X(CallStaticFloatMethodA) X(CallStaticDoubleMethod) X(CallStaticDoubleMethodV) \
  X(CallStaticDoubleMethodA) X(CallStaticVoidMethod) X(CallStaticVoidMethodV) X(CallStaticVoidMethodA) \
  X(GetStaticFieldID) X(GetStaticObjectField) X(GetStaticBooleanField) X(GetStaticByteField) \
  X(GetStaticCharField) X(GetStaticShortField) X(GetStaticIntField) X(GetStaticLongField) X(GetStaticFloatField) \
  X(GetStaticDoubleField) X(SetStaticObjectField) X(SetStaticBooleanField) X(SetStaticByteField) \
  X(SetStaticCharField) X(SetStaticShortField) X(SetStaticIntField) X(SetStaticLongField) X(SetStaticFloatField) \
  X(SetStaticDoubleField) X(NewString) X(GetStringLength) X(GetStringChars) X(ReleaseStringChars) X(NewStringUTF) \
  X(GetStringUTFLength) X(GetStringUTFChars) X(ReleaseStringUTFChars) X(GetArrayLength) X(NewObjectArray) \
  X(GetObjectArrayElement) X(SetObjectArrayElement) X(NewBooleanArray) X(NewByteArray) X(NewCharArray) \
  X(NewShortArray) X(NewIntArray) X(NewLongArray) X(NewFloatArray) X(NewDoubleArray) X(GetBooleanArrayElements) \
  X(GetByteArrayElements) X(GetCharArrayElements) X(GetShortArrayElements) X(GetIntArrayElements) \
  X(GetLongArrayElements) X(GetFloatArrayElements) X(GetDoubleArrayElements) X(ReleaseBooleanArrayElements) \
  X(ReleaseByteArrayElements) X(ReleaseCharArrayElements) X(ReleaseShortArrayElements) X(ReleaseIntArrayElements) \
  X(ReleaseLongArrayElements) X(ReleaseFloatArrayElements) X(ReleaseDoubleArrayElements) X(GetBooleanArrayRegion) \
  X(GetByteArrayRegion) X(GetCharArrayRegion) X(GetShortArrayRegion) X(GetIntArrayRegion) X(GetLongArrayRegion) \
  X(GetFloatArrayRegion) X(GetDoubleArrayRegion) X(SetBooleanArrayRegion) X(SetByteArrayRegion) \
  X(SetCharArrayRegion) X(SetShortArrayRegion) X(SetIntArrayRegion) X(SetLongArrayRegion) X(SetFloatArrayRegion) \
  X(SetDoubleArrayRegion) X(RegisterNatives) X(UnregisterNatives) X(MonitorEnter) X(MonitorExit) X(GetJavaVM) \
  X(GetStringRegion) X(GetStringUTFRegion) X(GetPrimitiveArrayCritical) X(ReleasePrimitiveArrayCritical) \
  X(GetStringCritical) X(ReleaseStringCritical) X(NewWeakGlobalRef) X(DeleteWeakGlobalRef) X(ExceptionCheck) \
  X(NewDirectByteBuffer) X(GetDirectBufferAddress) X(GetDirectBufferCapacity) X(GetObjectRefType) X(GetModule)
#ifdef JNI_VERSION_19
// IsVirtualThread is listed only when jni.h defines JNI_VERSION_19, for a table that then has that
// slot.
#define ZEMA_FAKE_JNI_FUNCTIONS_SINCE_19(X) X(IsVirtualThread)
#else
#define ZEMA_FAKE_JNI_FUNCTIONS_SINCE_19(X)
#endif

// A table slot's byte offset in JNINativeInterface_, and the function's name for the abort
// message.
struct Function {
  size_t offset;
  const char *name;
};

// Built from the same list as Exempt, so each listed function gets its offsetof and its stringized
// name.
constexpr Function kFunctions[] = {
#define ZEMA_FAKE_JNI_FUNCTION(name) {offsetof(JNINativeInterface_, name), #name},
    ZEMA_FAKE_JNI_FUNCTIONS(ZEMA_FAKE_JNI_FUNCTION) ZEMA_FAKE_JNI_FUNCTIONS_SINCE_19(ZEMA_FAKE_JNI_FUNCTION)
#undef ZEMA_FAKE_JNI_FUNCTION
};
// Four reserved slots lead the table.
static_assert(sizeof(JNINativeInterface_) == (std::size(kFunctions) + 4) * sizeof(void *),
              "this jni.h has functions that the fake's list lacks");

// One instantiation per index, so the abort names the function whose slot it fills; it takes no
// arguments, whatever the slot's type.
template <size_t I>
void Unmodelled() {
  Fatal("%s is not modelled: a native calls a JNI function that the fake does not implement", kFunctions[I].name);
}

// Stored as the slot's bytes: the slots are of as many function types as there are functions.
void Put(JNINativeInterface_ &table, size_t offset, void (*function)()) {
  std::memcpy(reinterpret_cast<char *>(&table) + offset, &function, sizeof function);
}

// A fold over the indices fills every listed slot with its Unmodelled instance.
template <size_t... I>
void FillUnmodelled(JNINativeInterface_ &table, std::index_sequence<I...>) {
  (Put(table, kFunctions[I].offset, &Unmodelled<I>), ...);
}

// The table starts zeroed, so the reserved slots stay null; every listed slot aborts until a
// modelled function overwrites it below.
JNINativeInterface_ MakeTable() {
  JNINativeInterface_ t{};
  FillUnmodelled(t, std::make_index_sequence<std::size(kFunctions)>());
  t.FindClass = FindClass;
  t.Throw = Throw;
  t.ExceptionOccurred = ExceptionOccurred;
  t.ExceptionDescribe = ExceptionDescribe;
  t.ExceptionClear = ExceptionClear;
  t.ExceptionCheck = ExceptionCheck;
  t.PushLocalFrame = PushLocalFrame;
  t.PopLocalFrame = PopLocalFrame;
  t.NewGlobalRef = NewGlobalRef;
  t.DeleteGlobalRef = DeleteGlobalRef;
  t.DeleteLocalRef = DeleteLocalRef;
  t.IsSameObject = IsSameObject;
  // A C caller's variadic form unpacks its arguments into the V form through Variadic.
  t.NewObject = Variadic<jclass, jobject, NewObjectV>;
  t.NewObjectV = NewObjectV;
  t.GetObjectClass = GetObjectClass;
  t.IsInstanceOf = IsInstanceOf;
  t.GetMethodID = GetMethodID;
  t.CallObjectMethod = Variadic<jobject, jobject, CallObjectMethodV>;
  t.CallObjectMethodV = CallObjectMethodV;
  t.CallIntMethod = Variadic<jobject, jint, CallIntMethodV>;
  t.CallIntMethodV = CallIntMethodV;
  t.CallBooleanMethod = Variadic<jobject, jboolean, CallBooleanMethodV>;
  t.CallBooleanMethodV = CallBooleanMethodV;
  t.GetFieldID = GetFieldID;
  t.GetObjectField = GetObjectField;
  t.SetObjectField = SetObjectField;
  // Only boolean, int and long fields are modelled; the other typed field functions keep their
  // Unmodelled entries.
  t.GetBooleanField = GetPrimitiveField<jboolean, 'Z', "GetBooleanField">;
  t.SetBooleanField = SetPrimitiveField<jboolean, 'Z', "SetBooleanField">;
  t.GetIntField = GetPrimitiveField<jint, 'I', "GetIntField">;
  t.SetIntField = SetPrimitiveField<jint, 'I', "SetIntField">;
  t.GetLongField = GetPrimitiveField<jlong, 'J', "GetLongField">;
  t.SetLongField = SetPrimitiveField<jlong, 'J', "SetLongField">;
  t.NewString = NewString;
  t.GetStringLength = GetStringLength;
  t.NewStringUTF = NewStringUTF;
  t.GetStringUTFChars = GetStringUTFChars;
  t.ReleaseStringUTFChars = ReleaseStringUTFChars;
  t.GetArrayLength = GetArrayLength;
  t.GetObjectArrayElement = GetObjectArrayElement;
  t.NewObjectArray = NewObjectArray;
  t.SetObjectArrayElement = SetObjectArrayElement;
  t.GetStringRegion = GetStringRegion;
  t.GetStaticMethodID = GetStaticMethodID;
  t.CallStaticIntMethod = Variadic<jclass, jint, CallStaticIntMethodV>;
  t.CallStaticIntMethodV = CallStaticIntMethodV;
  return t;
}

// Every function of the table runs with the failing heap's exemption: the fake's books are not the
// bindings' allocations.
template <typename Member>
struct SlotType;
// Pulls the slot's function pointer type out of a pointer to the table member.
template <typename T>
struct SlotType<T JNINativeInterface_::*> {
  using type = T;
};

// Chosen by the slot's type; only the two specializations below are defined.
template <auto Member, typename Function = typename SlotType<decltype(Member)>::type>
struct Exempted;

template <auto Member, typename R, typename... A>
struct Exempted<Member, R(JNICALL *)(JNIEnv *, A...)> {
  // The function the slot held, one per member since Member is a template argument; set by Wrap
  // before Call can run.
  static inline R(JNICALL *inner)(JNIEnv *, A...) = nullptr;
  static R JNICALL Call(JNIEnv *e, A... a) {
    // The exemption lasts for the whole forwarded call, so allocations the fake makes inside it
    // are left out.
    const AllocationExemption bookkeeping;
    return inner(e, a...);
  }
  static void Wrap(JNINativeInterface_ &t) {
    // Keeps the function the slot held, then puts Call in its place.
    inner = t.*Member;
    t.*Member = Call;
  }
};

// C's variadic forms cannot be forwarded; C++ callers reach the V forms, which are wrapped.
template <auto Member, typename R, typename... A>
struct Exempted<Member, R(JNICALL *)(JNIEnv *, A..., ...)> {
  // The variadic slot keeps its function, which calls the V function directly rather than through
  // the table.
  static void Wrap(JNINativeInterface_ &) {}
};

// Every listed slot is wrapped once, modelled or not.
JNINativeInterface_ Exempt(JNINativeInterface_ t) {
#define ZEMA_FAKE_JNI_EXEMPT(name) Exempted<&JNINativeInterface_::name>::Wrap(t);
  ZEMA_FAKE_JNI_FUNCTIONS(ZEMA_FAKE_JNI_EXEMPT) ZEMA_FAKE_JNI_FUNCTIONS_SINCE_19(ZEMA_FAKE_JNI_EXEMPT)
#undef ZEMA_FAKE_JNI_EXEMPT
  return t;
}

const JNINativeInterface_ &Table() {
  // A function-local static, built once on first use under C++'s thread-safe initialization; every
  // Env shares it.
  static const JNINativeInterface_ table = Exempt(MakeTable());
  return table;
}

}  // namespace

}  // namespace zema_testing::fake_jni
