// The Java bindings' cache of classes and member ids (cache.h): what init0 looks up, and its reset.
#include "cache.h"

#include <atomic>
#include <iterator>

namespace zema::jni {

// ---- Process-wide state (created zero at load) ----

jclass jStringClass, jIntegerClass, jArrayListClass, jZEMAExceptionClass, jZEMAClass, jNativeProviderClass,
    jFrameworkDefinitionClass, jServiceDefinitionClass, jInitializationOperandClass, jFieldDefinitionClass,
    jRowSetClass, jRowClass, jFieldClass, jSystemClass;

jmethodID jArrayListInitMID, jArrayListAddMID, jArrayListGetMID, jArrayListSizeMID;
jmethodID jZEMAExceptionInitMID;
jmethodID jSystemIdentityHashCodeMID;
jfieldID jZEMADebugFID;
jfieldID jFrameworkDefinitionPointerFID, jFrameworkDefinitionInitializationOperandsFID;
jfieldID jServiceDefinitionPointerFID, jServiceDefinitionCopyToDestinationFID,
    jServiceDefinitionInitializationOperandsFID, jServiceDefinitionFieldDefinitionsFID, jServiceDefinitionServiceIdFID;
jfieldID jInitializationOperandPointerFID, jInitializationOperandParameterIdFID, jInitializationOperandParameterNameFID,
    jInitializationOperandIValueIdFID, jInitializationOperandSValueIdFID;
jmethodID jInitializationOperandConstructorMID;
jfieldID jFieldDefinitionPointerFID, jFieldDefinitionIdFID, jFieldDefinitionLengthFID, jFieldDefinitionPrecisionFID,
    jFieldDefinitionScaleFID, jFieldDefinitionColumnNameFID;
jmethodID jFieldDefinitionConstructorMID;
jfieldID jRowSetPointerFID, jRowSetRowsFID, jRowSetHasInfoFID;
jfieldID jRowPointerFID, jRowHasErrorFID, jRowFieldsFID;
jfieldID jFieldPointerFID, jFieldIdFID, jFieldSourceSizeFID, jFieldSourceFID, jFieldDestinationSizeFID,
    jFieldDestinationFID, jFieldErrorCodeFID, jFieldErrorMessageFID;

// The value of ZEMA.debug when init0 last ran; only libzema_jnimod reads it.
std::atomic<unsigned char> debug{0};

// What init0 looks up, in its order, and where it keeps it.
const CachedClass kCachedClasses[14] = {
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
const CachedMember kCachedMembers[41] = {
    {2, true, "<init>", "()V", &jArrayListInitMID},
    {2, true, "add", "(Ljava/lang/Object;)Z", &jArrayListAddMID},
    {2, true, "get", "(I)Ljava/lang/Object;", &jArrayListGetMID},
    {2, true, "size", "()I", &jArrayListSizeMID},
    {3, true, "<init>", "(Ljava/lang/String;I)V", &jZEMAExceptionInitMID},
    {4, false, "debug", "Z", &jZEMADebugFID},
    {6, false, "pointer", "J", &jFrameworkDefinitionPointerFID},
    {6, false, "initializationOperands", "Ljava/util/ArrayList;", &jFrameworkDefinitionInitializationOperandsFID},
    {7, false, "pointer", "J", &jServiceDefinitionPointerFID},
    {7, false, "copyToDestination", "Z", &jServiceDefinitionCopyToDestinationFID},
    {7, false, "initializationOperands", "Ljava/util/ArrayList;", &jServiceDefinitionInitializationOperandsFID},
    {7, false, "fieldDefinitions", "Ljava/util/ArrayList;", &jServiceDefinitionFieldDefinitionsFID},
    {7, false, "serviceId", "Ljava/lang/String;", &jServiceDefinitionServiceIdFID},
    {8, false, "pointer", "J", &jInitializationOperandPointerFID},
    {8, false, "parameterId", "I", &jInitializationOperandParameterIdFID},
    {8, false, "parameterName", "Ljava/lang/String;", &jInitializationOperandParameterNameFID},
    {8, false, "iValue", "I", &jInitializationOperandIValueIdFID},
    {8, false, "sValue", "Ljava/lang/String;", &jInitializationOperandSValueIdFID},
    {8, true, "<init>", "()V", &jInitializationOperandConstructorMID},
    {9, false, "pointer", "J", &jFieldDefinitionPointerFID},
    {9, false, "id", "I", &jFieldDefinitionIdFID},
    {9, false, "length", "I", &jFieldDefinitionLengthFID},
    {9, false, "precision", "I", &jFieldDefinitionPrecisionFID},
    {9, false, "scale", "I", &jFieldDefinitionScaleFID},
    {9, false, "columnName", "Ljava/lang/String;", &jFieldDefinitionColumnNameFID},
    {9, true, "<init>", "()V", &jFieldDefinitionConstructorMID},
    {10, false, "pointer", "J", &jRowSetPointerFID},
    {10, false, "rows", "[Lcom/kelt/orv/zema/Row;", &jRowSetRowsFID},
    {10, false, "rowSetHasInfo", "Z", &jRowSetHasInfoFID},
    {11, false, "pointer", "J", &jRowPointerFID},
    {11, false, "hasError", "Z", &jRowHasErrorFID},
    {11, false, "fields", "[Lcom/kelt/orv/zema/Field;", &jRowFieldsFID},
    {12, false, "pointer", "J", &jFieldPointerFID},
    {12, false, "id", "I", &jFieldIdFID},
    {12, false, "sourceSize", "I", &jFieldSourceSizeFID},
    {12, false, "source", "Ljava/lang/Object;", &jFieldSourceFID},
    {12, false, "destinationSize", "I", &jFieldDestinationSizeFID},
    {12, false, "destination", "Ljava/lang/Object;", &jFieldDestinationFID},
    {12, false, "errorCode", "I", &jFieldErrorCodeFID},
    {12, false, "errorMessage", "Ljava/lang/String;", &jFieldErrorMessageFID},
    {13, true, "identityHashCode", "(Ljava/lang/Object;)I", &jSystemIdentityHashCodeMID, true},
};

void CachedMember::set(void *id) const {
  if (method) {
    *static_cast<jmethodID *>(slot) = static_cast<jmethodID>(id);
  } else {
    *static_cast<jfieldID *>(slot) = static_cast<jfieldID>(id);
  }
}

// ---- Reset ----

void ResetCache(JNIEnv *env) {
  // Reverse order of creation; the variables are cleared, so a second call deletes nothing twice.
  for (size_t i = std::size(kCachedClasses); i-- > 0;) {
    jclass &cls = *kCachedClasses[i].slot;
    if (cls != nullptr) env->DeleteGlobalRef(cls);
    cls = nullptr;
  }
  // The ids are the guards of the natives: cleared, every native behaves as before init0.
  for (const CachedMember &m : kCachedMembers) m.set(nullptr);
  debug.store(0);
}

}  // namespace zema::jni
