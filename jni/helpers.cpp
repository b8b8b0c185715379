// The JNI helpers of the Java bindings: the process-wide cache of classes and member ids that init0
// fills, Java strings to and from wide and UTF-8 text, ArrayList calls, and name and value holders.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "jni_internal.h"
#include "zema/cnv_text.h"

namespace zema::jni {

// ---- Process-wide state (created zero at load) ----

jclass jStringClass, jIntegerClass, jArrayListClass, jZEMAExceptionClass, jZEMAClass, jNativeProviderClass,
    jFrameworkDefinitionClass, jServiceDefinitionClass, jInitializationOperandClass, jFieldDefinitionClass,
    jRowSetClass, jRowClass, jFieldClass;

jmethodID jArrayListInitMID, jArrayListAddMID, jArrayListGetMID, jArrayListSizeMID;
jmethodID jZEMAExceptionInitMID;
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

// ---- JNI helpers ----

// One character can take two UTF-16 units, so the buffer is sized for that.
jstring NewStringFromWide(JNIEnv *env, const ZEMA_WCHAR *text, int32_t chars) {
  if (text == nullptr || chars < 0) chars = 0;
  WorkBuffer<uint16_t> buf(static_cast<size_t>(chars) * 2 + 1);
  if (buf.data() == nullptr) return nullptr;
  int32_t units = 0;
  if (chars > 0) Convert32To16(text, chars, buf.data(), ClampUnits(buf.units() - 1), &units);
  units = std::clamp<int32_t>(units, 0, ClampUnits(buf.units() - 1));
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), units);
}

jstring NewStringFromUtf8(JNIEnv *env, const char *text, int32_t bytes) {
  if (text == nullptr || bytes < 0) bytes = 0;
  WorkBuffer<uint16_t> buf(static_cast<size_t>(bytes) + 1);
  if (buf.data() == nullptr) return nullptr;
  int32_t units = 0;
  if (bytes > 0) Convert8To16(buf.data(), bytes, text, bytes, &units);
  units = std::clamp<int32_t>(units, 0, bytes);
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), units);
}

ZEMA_WCHAR *NewWideText(const JavaChars &chars) {
  const jsize n = chars.length();
  auto *text = static_cast<ZEMA_WCHAR *>(std::calloc(static_cast<size_t>(n) + 1, sizeof(ZEMA_WCHAR)));
  if (text != nullptr && n > 0) Convert16To32(chars.units(), n, text, n, nullptr);
  return text;
}

int32_t WideBytes(jsize units) {
  const int64_t bytes = (static_cast<int64_t>(units) + 1) * 4;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

size_t WideLength(const ZEMA_WCHAR *text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

jlong PointerOf(JNIEnv *env, jobject obj, jfieldID fid) {
  return obj == nullptr || fid == nullptr ? 0 : env->GetLongField(obj, fid);
}

void SetPointer(JNIEnv *env, jobject obj, jfieldID fid, const void *p) {
  env->SetLongField(obj, fid, static_cast<jlong>(reinterpret_cast<intptr_t>(p)));
}

// ---- ArrayList calls ----

bool ListSize(JNIEnv *env, jobject list, jint &size) {
  size = list == nullptr ? 0 : env->CallIntMethod(list, jArrayListSizeMID);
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

// ---- Holders of names and values ----

void FreeWideHolder(void *holder) {
  if (holder == nullptr) return;
  std::free(static_cast<MKPRM_VAL_WC_SS *>(holder)->pwszValue);
  std::free(holder);
}

void FreeMultibyteHolder(void *holder) {
  if (holder == nullptr) return;
  std::free(static_cast<MKPRM_VAL_MC_SS *>(holder)->pszValue);
  std::free(holder);
}

void FreeHolder(void *holder, bool multibyte) {
  if (multibyte) {
    FreeMultibyteHolder(holder);
  } else {
    FreeWideHolder(holder);
  }
}

void FreeOperandValue(MK_INIT_OP_DEF *op) {
  if (op->iValueSubtype == PARM_VALUE_WIDE) FreeWideHolder(op->value.pWcValue);
  if (op->iValueSubtype == PARM_VALUE_MULTIBYTE) FreeMultibyteHolder(op->value.pMcValue);
  if (op->iValueSubtype == PARM_VALUE_WIDE || op->iValueSubtype == PARM_VALUE_MULTIBYTE) op->value.ullRaw = 0;
}

jstring HeldText(JNIEnv *env, bool wide, const void *text, int32_t bytes) {
  if (wide) return NewStringFromWide(env, static_cast<const ZEMA_WCHAR *>(text), bytes / 4);
  return NewStringFromUtf8(env, static_cast<const char *>(text), bytes);
}

const void *OperandNameText(const MK_INIT_OP_DEF *op) {
  if (op->pName == nullptr) return nullptr;
  if (op->cNameForm == TEXT_FORM_WIDE) return op->pName->pwszName;
  return reinterpret_cast<const MKPRM_VAL_MC_SS *>(op->pName)->pszValue;
}

const void *ColumnNameText(const MK_FIELD_DEF *fd) {
  if (fd->pName == nullptr) return nullptr;
  if (fd->cNameForm == TEXT_FORM_MULTIBYTE) return static_cast<const MKFD_MC_SS *>(fd->pName)->pszName;
  return static_cast<const MKFD_WC_SS *>(fd->pName)->pwszName;
}

jstring NewStringKeepingZeros(JNIEnv *env, const ZEMA_WCHAR *text, int32_t count) {
  WorkBuffer<uint16_t> buf(static_cast<size_t>(std::max(count, 0)) * 2 + 1);
  if (buf.data() == nullptr) return nullptr;
  const int32_t room = ClampUnits(buf.units() - 1);
  int32_t at = 0;
  for (int32_t i = 0; i < count;) {
    int32_t run = 0;
    while (i + run < count && text[i + run] != 0) ++run;
    int32_t out = 0;
    if (run > 0) Convert32To16(text + i, run, buf.data() + at, room - at, &out);
    at += std::clamp<int32_t>(out, 0, room - at);
    i += run;
    if (i < count && at < room) buf.data()[at++] = 0;  // the zero character itself
    if (i < count) ++i;
  }
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), at);
}

}  // namespace zema::jni
