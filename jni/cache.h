// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The Java bindings' cache of classes and member ids, which init0 fills.
#ifndef ZEMA_JNI_CACHE_H
#define ZEMA_JNI_CACHE_H

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <iterator>

namespace zema::jni {

// ---- Process-wide state (created zero at load; init0 fills the cache) ----

extern jclass jStringClass, jIntegerClass, jArrayListClass, jZEMAExceptionClass, jZEMAClass, jNativeProviderClass,
    jFrameworkDefinitionClass, jServiceDefinitionClass, jInitializationOperandClass, jFieldDefinitionClass,
    jRowSetClass, jRowClass, jFieldClass, jSystemClass;

extern jmethodID jArrayListInitMID, jArrayListAddMID, jArrayListGetMID, jArrayListSizeMID;
extern jmethodID jZEMAExceptionInitMID;
// System.identityHashCode: what tells the first toC calls of one object from those of another.
extern jmethodID jSystemIdentityHashCodeMID;
extern jfieldID jZEMADebugFID;
extern jfieldID jFrameworkDefinitionPointerFID, jFrameworkDefinitionInitializationOperandsFID;
extern jfieldID jServiceDefinitionPointerFID, jServiceDefinitionCopyToDestinationFID,
    jServiceDefinitionInitializationOperandsFID, jServiceDefinitionFieldDefinitionsFID, jServiceDefinitionServiceIdFID;
extern jfieldID jInitializationOperandPointerFID, jInitializationOperandParameterIdFID,
    jInitializationOperandParameterNameFID, jInitializationOperandIValueIdFID, jInitializationOperandSValueIdFID;
extern jmethodID jInitializationOperandConstructorMID;
extern jfieldID jFieldDefinitionPointerFID, jFieldDefinitionIdFID, jFieldDefinitionLengthFID,
    jFieldDefinitionPrecisionFID, jFieldDefinitionScaleFID, jFieldDefinitionColumnNameFID;
extern jmethodID jFieldDefinitionConstructorMID;
extern jfieldID jRowSetPointerFID, jRowSetRowsFID, jRowSetHasInfoFID;
extern jfieldID jRowPointerFID, jRowHasErrorFID, jRowFieldsFID;
extern jfieldID jFieldPointerFID, jFieldIdFID, jFieldSourceSizeFID, jFieldSourceFID, jFieldDestinationSizeFID,
    jFieldDestinationFID, jFieldErrorCodeFID, jFieldErrorMessageFID;

// The value of ZEMA.debug when init0 last ran; only libzema_jnimod reads it.
extern std::atomic<unsigned char> debug;

// What init0 caches: the classes, in the order of their look-up, and the members of each, where it
// keeps them.
struct CachedClass {
  const char *name;
  jclass *slot;
};
struct CachedMember {
  jclass *cls;  // its class, by the variable that caches the class
  bool method;
  const char *name;
  const char *sig;
  void *slot;  // a jmethodID or jfieldID variable, by `method`
  bool isStatic = false;
  void set(void *id) const;
  // Its class's place in kCachedClasses.
  size_t classIndex() const;
};

inline constexpr CachedClass kCachedClasses[] = {
    {"java/lang/String", &jStringClass},
    {"java/lang/Integer", &jIntegerClass},
    {"java/util/ArrayList", &jArrayListClass},
    {"com/kelt/orv/zema/ZEMAException", &jZEMAExceptionClass},
    {"com/kelt/orv/zema/ZEMA", &jZEMAClass},
    {"com/kelt/orv/zema/NativeProvider", &jNativeProviderClass},
    {"com/kelt/orv/zema/internal/FrameworkDefinition", &jFrameworkDefinitionClass},
    {"com/kelt/orv/zema/internal/ServiceDefinition", &jServiceDefinitionClass},
    {"com/kelt/orv/zema/internal/InitializationOperand", &jInitializationOperandClass},
    {"com/kelt/orv/zema/internal/FieldDefinition", &jFieldDefinitionClass},
    {"com/kelt/orv/zema/RowSet", &jRowSetClass},
    {"com/kelt/orv/zema/Row", &jRowClass},
    {"com/kelt/orv/zema/Field", &jFieldClass},
    {"java/lang/System", &jSystemClass},
};
inline constexpr CachedMember kCachedMembers[] = {
    {&jArrayListClass, true, "<init>", "()V", &jArrayListInitMID},
    {&jArrayListClass, true, "add", "(Ljava/lang/Object;)Z", &jArrayListAddMID},
    {&jArrayListClass, true, "get", "(I)Ljava/lang/Object;", &jArrayListGetMID},
    {&jArrayListClass, true, "size", "()I", &jArrayListSizeMID},
    {&jZEMAExceptionClass, true, "<init>", "(Ljava/lang/String;I)V", &jZEMAExceptionInitMID},
    {&jZEMAClass, false, "debug", "Z", &jZEMADebugFID},
    {&jFrameworkDefinitionClass, false, "pointer", "J", &jFrameworkDefinitionPointerFID},
    {&jFrameworkDefinitionClass, false, "initializationOperands", "Ljava/util/ArrayList;",
     &jFrameworkDefinitionInitializationOperandsFID},
    {&jServiceDefinitionClass, false, "pointer", "J", &jServiceDefinitionPointerFID},
    {&jServiceDefinitionClass, false, "copyToDestination", "Z", &jServiceDefinitionCopyToDestinationFID},
    {&jServiceDefinitionClass, false, "initializationOperands", "Ljava/util/ArrayList;",
     &jServiceDefinitionInitializationOperandsFID},
    {&jServiceDefinitionClass, false, "fieldDefinitions", "Ljava/util/ArrayList;",
     &jServiceDefinitionFieldDefinitionsFID},
    {&jServiceDefinitionClass, false, "serviceId", "Ljava/lang/String;", &jServiceDefinitionServiceIdFID},
    {&jInitializationOperandClass, false, "pointer", "J", &jInitializationOperandPointerFID},
    {&jInitializationOperandClass, false, "parameterId", "I", &jInitializationOperandParameterIdFID},
    {&jInitializationOperandClass, false, "parameterName", "Ljava/lang/String;",
     &jInitializationOperandParameterNameFID},
    {&jInitializationOperandClass, false, "iValue", "I", &jInitializationOperandIValueIdFID},
    {&jInitializationOperandClass, false, "sValue", "Ljava/lang/String;", &jInitializationOperandSValueIdFID},
    {&jInitializationOperandClass, true, "<init>", "()V", &jInitializationOperandConstructorMID},
    {&jFieldDefinitionClass, false, "pointer", "J", &jFieldDefinitionPointerFID},
    {&jFieldDefinitionClass, false, "id", "I", &jFieldDefinitionIdFID},
    {&jFieldDefinitionClass, false, "length", "I", &jFieldDefinitionLengthFID},
    {&jFieldDefinitionClass, false, "precision", "I", &jFieldDefinitionPrecisionFID},
    {&jFieldDefinitionClass, false, "scale", "I", &jFieldDefinitionScaleFID},
    {&jFieldDefinitionClass, false, "columnName", "Ljava/lang/String;", &jFieldDefinitionColumnNameFID},
    {&jFieldDefinitionClass, true, "<init>", "()V", &jFieldDefinitionConstructorMID},
    {&jRowSetClass, false, "pointer", "J", &jRowSetPointerFID},
    {&jRowSetClass, false, "rows", "[Lcom/kelt/orv/zema/Row;", &jRowSetRowsFID},
    {&jRowSetClass, false, "rowSetHasInfo", "Z", &jRowSetHasInfoFID},
    {&jRowClass, false, "pointer", "J", &jRowPointerFID},
    {&jRowClass, false, "hasError", "Z", &jRowHasErrorFID},
    {&jRowClass, false, "fields", "[Lcom/kelt/orv/zema/Field;", &jRowFieldsFID},
    {&jFieldClass, false, "pointer", "J", &jFieldPointerFID},
    {&jFieldClass, false, "id", "I", &jFieldIdFID},
    {&jFieldClass, false, "sourceSize", "I", &jFieldSourceSizeFID},
    {&jFieldClass, false, "source", "Ljava/lang/Object;", &jFieldSourceFID},
    {&jFieldClass, false, "destinationSize", "I", &jFieldDestinationSizeFID},
    {&jFieldClass, false, "destination", "Ljava/lang/Object;", &jFieldDestinationFID},
    {&jFieldClass, false, "errorCode", "I", &jFieldErrorCodeFID},
    {&jFieldClass, false, "errorMessage", "Ljava/lang/String;", &jFieldErrorMessageFID},
    {&jSystemClass, true, "identityHashCode", "(Ljava/lang/Object;)I", &jSystemIdentityHashCodeMID, true},
};

// The place of the class cached in `*cls` in kCachedClasses; past its end when it is not there.
constexpr size_t CachedClassIndex(const jclass *cls) {
  size_t i = 0;
  while (i < std::size(kCachedClasses) && kCachedClasses[i].slot != cls) ++i;
  return i;
}

inline size_t CachedMember::classIndex() const { return CachedClassIndex(cls); }

// A member of a class that init0 does not look up would read past the classes it found.
constexpr bool EveryMemberOfACachedClass() {
  for (const CachedMember &m : kCachedMembers) {
    if (CachedClassIndex(m.cls) == std::size(kCachedClasses)) return false;
  }
  return true;
}
// AddressSanitizer's globals cannot be told apart by address at compile time; the normal build checks.
#ifndef __SANITIZE_ADDRESS__
static_assert(EveryMemberOfACachedClass(), "a cached member's class is missing from kCachedClasses");
#endif

// Drops every cached class, field id and method id and the debug setting: the bindings are as
// before init0.
void ResetCache(JNIEnv *env);

}  // namespace zema::jni

#endif
