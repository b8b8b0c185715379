// The Java classes of the bindings as the fake JNI environment holds them: the fields and methods of
// jni/java/com/kelt/orv/zema, and of the library classes that init0 caches.
#include <string>

#include "zema_testing/fake_jni.h"

namespace zema_testing::fake_jni {

namespace {

// A constructor that sets nothing: the object's fields start zero.
Object *NoFields(Env &, Object *, std::span<const jvalue>) { return nullptr; }

}  // namespace

void DefineBindingsClasses(Vm &vm) {
  vm.DefineClass("java/lang/Integer", "java/lang/Object", {{"value", "I"}});
  // What the bindings call on the definitions' lists: size, get and add (which, growing the list,
  // takes room of the Java heap). The test makes lists with Vm::NewList and reads their elements.
  vm.DefineClass("java/util/ArrayList", "java/lang/Object", {},
                 {{"<init>", "()V", NoFields},
                  {"add",
                   "(Ljava/lang/Object;)Z",
                   {},
                   [](Env &env, Object *self, std::span<const jvalue> args) {
                     jvalue added{};
                     if (self->add) {
                       added.z = self->add(env, env.Resolve(args[0].l)) ? JNI_TRUE : JNI_FALSE;
                       return added;
                     }
                     if (!Vm::HasRoom()) {
                       env.Raise("java/lang/OutOfMemoryError", "Java heap space");
                       return added;
                     }
                     self->elements.push_back(env.Resolve(args[0].l));
                     added.z = JNI_TRUE;
                     return added;
                   }},
                  {"get", "(I)Ljava/lang/Object;",
                   [](Env &env, Object *self, std::span<const jvalue> args) -> Object * {
                     if (args[0].i < 0 || static_cast<size_t>(args[0].i) >= self->elements.size()) {
                       env.Raise("java/lang/IndexOutOfBoundsException", std::to_string(args[0].i));
                       return nullptr;
                     }
                     return self->elements[static_cast<size_t>(args[0].i)];
                   }},
                  {"size", "()I", {}, [](Env &, Object *self, std::span<const jvalue>) {
                     // A subclass's size may run any code first.
                     if (self->beforeSize) self->beforeSize();
                     jvalue size{};
                     size.i = static_cast<jint>(self->elements.size());
                     return size;
                   }}});
  vm.DefineClass("com/kelt/orv/zema/ZEMAException", "java/lang/Exception", {{"code", "I"}},
                 {{"<init>", "(Ljava/lang/String;I)V", [](Env &env, Object *self, std::span<const jvalue> args) {
                     env.vm().SetObject(self, "detailMessage", env.Resolve(args[0].l));
                     env.vm().Set(self, "code", args[1].i);
                     return nullptr;
                   }}});
  vm.DefineClass("com/kelt/orv/zema/ZEMA", "java/lang/Object", {{"debug", "Z"}});
  vm.DefineClass("com/kelt/orv/zema/NativeProvider", "java/lang/Object", {});
  vm.DefineClass("com/kelt/orv/zema/internal/InitializationOperand", "java/lang/Object",
                 {{"pointer", "J"},
                  {"parameterId", "I"},
                  {"parameterName", "Ljava/lang/String;"},
                  {"iValue", "I"},
                  {"sValue", "Ljava/lang/String;"}},
                 {{"<init>", "()V", NoFields}});
  vm.DefineClass("com/kelt/orv/zema/internal/FieldDefinition", "java/lang/Object",
                 {{"pointer", "J"},
                  {"id", "I"},
                  {"length", "I"},
                  {"precision", "I"},
                  {"scale", "I"},
                  {"columnName", "Ljava/lang/String;"}},
                 {{"<init>", "()V", NoFields}});
  // The arrays that the bindings hold a list's elements in while they read them.
  vm.DefineClass("[Lcom/kelt/orv/zema/internal/InitializationOperand;", "java/lang/Object", {});
  vm.DefineClass("[Lcom/kelt/orv/zema/internal/FieldDefinition;", "java/lang/Object", {});
  vm.DefineClass("com/kelt/orv/zema/internal/FrameworkDefinition", "java/lang/Object",
                 {{"pointer", "J"}, {"initializationOperands", "Ljava/util/ArrayList;"}});
  vm.DefineClass("com/kelt/orv/zema/internal/ServiceDefinition", "java/lang/Object",
                 {{"pointer", "J"},
                  {"copyToDestination", "Z"},
                  {"initializationOperands", "Ljava/util/ArrayList;"},
                  {"fieldDefinitions", "Ljava/util/ArrayList;"},
                  {"serviceId", "Ljava/lang/String;"}});
  vm.DefineClass("com/kelt/orv/zema/Field", "java/lang/Object",
                 {{"pointer", "J"},
                  {"id", "I"},
                  {"sourceSize", "I"},
                  {"source", "Ljava/lang/Object;"},
                  {"destinationSize", "I"},
                  {"destination", "Ljava/lang/Object;"},
                  {"errorCode", "I"},
                  {"errorMessage", "Ljava/lang/String;"}});
  vm.DefineClass("com/kelt/orv/zema/Row", "java/lang/Object",
                 {{"pointer", "J"}, {"hasError", "Z"}, {"fields", "[Lcom/kelt/orv/zema/Field;"}});
  vm.DefineClass("com/kelt/orv/zema/RowSet", "java/lang/Object",
                 {{"pointer", "J"}, {"rows", "[Lcom/kelt/orv/zema/Row;"}, {"rowSetHasInfo", "Z"}});
  // Its one method that the bindings call is modelled by the fake's CallStaticIntMethod.
  vm.DefineClass("java/lang/System", "java/lang/Object", {}, {{"identityHashCode", "(Ljava/lang/Object;)I", {}}});
}

}  // namespace zema_testing::fake_jni
