// The Java bindings' cache of classes and member ids (cache.h): the variables that init0 fills, and their reset.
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
