// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// The Java bindings' cache of classes and member ids, which init0 fills.
#ifndef ZEMA_JNI_CACHE_H
#define ZEMA_JNI_CACHE_H

#include <jni.h>

#include <atomic>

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

// What init0 caches: the fourteen classes, in the order of their look-up, and the members of each.
struct CachedClass {
  const char *name;
  jclass *slot;
};
struct CachedMember {
  int cls;  // index into kCachedClasses
  bool method;
  const char *name;
  const char *sig;
  void *slot;  // a jmethodID or jfieldID variable, by `method`
  bool isStatic = false;
  void set(void *id) const;
};
extern const CachedClass kCachedClasses[14];
extern const CachedMember kCachedMembers[41];

// Drops every cached class, field id and method id and the debug setting: the bindings are as
// before init0.
void ResetCache(JNIEnv *env);

}  // namespace zema::jni

#endif
