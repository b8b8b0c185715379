// The JNI helpers of the Java bindings: the process-wide cache of classes and member ids that init0
// fills, Java strings to and from wide and UTF-8 text, ArrayList calls, and name and value holders.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jni_internal.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

namespace zema::jni {

// ---- Process-wide state (created zero at load) ----

jclass jStringClass, jIntegerClass, jArrayListClass, jZEMAExceptionClass, jZEMAClass, jNativeProviderClass,
    jFrameworkDefinitionClass, jServiceDefinitionClass, jInitializationOperandClass, jFieldDefinitionClass,
    jRowSetClass, jRowClass, jFieldClass, jSystemClass;

// Each id here stays null until init0 fills it from kCachedMembers, and ResetCache nulls it again.
// Natives that find their id null behave as they did before init0.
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
// The first number in each entry is an index into kCachedClasses: 2 is ArrayList, 8 is
// InitializationOperand, 13 is System. The boolean chooses a method id (true) or a field id
// (false). init0 reads the entries in this order, so an entry's class must come earlier in
// kCachedClasses, which holds for each index here.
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

// The `method` flag alone decides whether the slot is written as a jmethodID or as a jfieldID. An
// entry whose flag does not match its variable's type would write the wrong kind of id.
void CachedMember::set(void *id) const {
  if (method) {
    *static_cast<jmethodID *>(slot) = static_cast<jmethodID>(id);
  } else {
    *static_cast<jfieldID *>(slot) = static_cast<jfieldID>(id);
  }
}

// ---- Set-up ----

void ResetCache(JNIEnv *env) {
  // Reverse order of creation; the variables are cleared, so a second call deletes nothing twice.
  for (size_t i = std::size(kCachedClasses); i-- > 0;) {
    // The loop takes the slot by reference so it can be nulled in place. A later ResetCache, or a
    // call made after it, then sees null and does not delete the same global reference twice.
    jclass &cls = *kCachedClasses[i].slot;
    if (cls != nullptr) env->DeleteGlobalRef(cls);
    cls = nullptr;
  }
  // The ids are the guards of the natives: cleared, every native behaves as before init0.
  for (const CachedMember &m : kCachedMembers) m.set(nullptr);
  // This clears the copy of ZEMA.debug as well, so state left by an earlier init0 does not survive
  // a reset.
  debug.store(0);
}

// The "?" is written first, so every early return leaves a readable placeholder in `text`. The
// name comes from Class.getName, called through reflection, and snprintf cuts it to fit in `size`.
void ClassNameOf(JNIEnv *env, jobject obj, char *text, size_t size) {
  std::snprintf(text, size, "?");
  if (obj == nullptr) return;
  LocalRef<jclass> cls(env, env->GetObjectClass(obj));
  LocalRef<jclass> classClass(env, env->FindClass("java/lang/Class"));
  // getName is looked up only when java/lang/Class was found. A failed FindClass leaves `getName`
  // null, and that skips the call below.
  const jmethodID getName =
      classClass ? env->GetMethodID(classClass.get(), "getName", "()Ljava/lang/String;") : nullptr;
  LocalRef<jstring> name(env, getName != nullptr && cls
                                  ? static_cast<jstring>(env->CallObjectMethod(cls.get(), getName))
                                  : nullptr);
  // Any pending exception is cleared here, whether the lookup or getName raised it. The callers
  // then raise their own exception with the "?" placeholder kept.
  if (env->ExceptionCheck() || !name) {
    env->ExceptionClear();
    return;
  }
  // A null from GetStringUTFChars, as when memory runs out, keeps the "?" that was written
  // earlier.
  if (const char *chars = env->GetStringUTFChars(name.get(), nullptr); chars != nullptr) {
    std::snprintf(text, size, "%s", chars);
    env->ReleaseStringUTFChars(name.get(), chars);
  }
}

// ---- Text that crosses ----

namespace {

// These are the high (lead) surrogate units, U+D800 to U+DBFF.
bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
// These are the low (trail) surrogate units, U+DC00 to U+DFFF.
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Appends one code point as UTF-16.
void PutUtf16(uint16_t *out, size_t &at, uint32_t c) {
  // A code point below 0x10000 fits in one unit. A larger one becomes a pair. For U+1F600: 0x1F600
  // - 0x10000 = 0xF600, 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
  if (c < 0x10000) {
    out[at++] = static_cast<uint16_t>(c);
  } else {
    c -= 0x10000;
    out[at++] = static_cast<uint16_t>(0xD800 + (c >> 10));
    out[at++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
  }
}

// The Java string of the first `units` units; null with a Java error pending when the virtual
// machine cannot make it.
jstring MakeString(JNIEnv *env, const WorkBuffer<uint16_t> &buf, size_t units) {
  // `units` must not exceed what the buffer holds; the cast to jsize assumes the count fits.
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), static_cast<jsize>(units));
}

// The Java string of UTF-8 text of `bytes` bytes (stopping at a terminator), converted in `room`, of
// as many units: UTF-16 takes no more units than UTF-8 takes bytes.
jstring Utf8String(JNIEnv *env, uint16_t *room, const char *text, int32_t bytes) {
  // The unit count that the converter reports is clamped to [0, bytes]. NewString therefore never
  // reads past `room`, which holds `bytes` units.
  int32_t units = 0;
  if (bytes > 0) Convert8To16(room, bytes, text, bytes, &units);
  return env->NewString(reinterpret_cast<const jchar *>(room), std::clamp<int32_t>(units, 0, bytes));
}

// A text maker's failure to get its work buffer: raised, so that the null it returns is never taken
// for "no text".
jstring ThrowNoRoom(JNIEnv *env, const char *who) {
  // The function always returns null, so a maker can `return ThrowNoRoom(...)` and leave the
  // exception pending.
  char text[160];
  std::snprintf(text, sizeof text, "%s malloc failed", who);
  throwZEMAException(env, text, -1);
  return nullptr;
}

}  // namespace

// This finds the first unit that Java text may hold but the library cannot: U+0000, or a surrogate
// that is not part of a high-low pair. A well-formed pair is skipped as a whole. {0x41, 0xD83D,
// 0xDE00} has no fault, while {0x41, 0xDE00} faults at 1 with `zero` false.
TextFault FindTextFault(const uint16_t *units, jsize n) {
  for (jsize i = 0; i < n; ++i) {
    const uint16_t u = units[i];
    if (u == 0) return TextFault{i, true};
    // A high unit followed by a low unit is a valid pair, and the extra increment skips the low
    // unit. A high unit at the end, or one followed by a non-low unit, falls through to the fault.
    if (IsHigh(u) && i + 1 < n && IsLow(units[i + 1])) {
      ++i;
    } else if (IsHigh(u) || IsLow(u)) {
      return TextFault{i, false};
    }
  }
  return TextFault{};
}

// The message names the caller, the value and the first bad index. It is raised with the
// source-conversion message id, not -1.
void ThrowTextFault(JNIEnv *env, const char *who, const char *what, TextFault fault) {
  char text[192];
  std::snprintf(text, sizeof text, "%s: %s is not valid text: %s at index %d", who, what,
                fault.zero ? "a U+0000 character" : "an unpaired surrogate", static_cast<int>(fault.at));
  throwZEMAException(env, text, ZEMA_MSG_JNI_SOURCE_CONVERSION);
}

// A null string counts as acceptable text. The return is false only when an exception was raised.
bool AcceptText(JNIEnv *env, const char *who, const char *what, jstring text) {
  if (text == nullptr) return true;
  const JavaChars chars(env, text);
  const TextFault fault = FindTextFault(chars.units(), chars.length());
  if (fault) ThrowTextFault(env, who, what, fault);
  return !fault;
}

// This writes UTF-8 with no terminator and returns the number of bytes written. `out` needs room
// for three bytes per unit, the worst case: a pair takes four bytes for two units. For example,
// U+00E9 becomes 0xC3 0xA9, since 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
int32_t EncodeDefinition(const uint16_t *units, jsize n, char *out) {
  auto *p = reinterpret_cast<unsigned char *>(out);
  for (jsize i = 0; i < n; ++i) {
    uint32_t c = units[i];
    if (IsHigh(c) && i + 1 < n && IsLow(units[i + 1])) {
      // The pair is combined and the low unit consumed. 0xD83D and 0xDE00 give 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600, which is written as 0xF0 0x9F 0x98 0x80.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      *p++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *p++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x80) {
      *p++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {  // a lone surrogate too: its three-byte form, which no UTF-8 reader takes
      *p++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *p++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  // The byte count is the distance the write pointer moved.
  return static_cast<int32_t>(reinterpret_cast<char *>(p) - out);
}

// This decodes strictly. Malformed input returns false with `out` null and no exception raised, so
// the caller picks the error. When the buffer cannot be allocated, the return is true with `out`
// null and an exception pending. Every byte yields at most one unit (a four-byte sequence yields
// two), so bytes + 1 units are enough.
bool StringOfUtf8(JNIEnv *env, const void *text, size_t bytes, jstring &out, const char *who) {
  out = nullptr;
  WorkBuffer<uint16_t> buf(bytes + 1, false);
  if (buf.data() == nullptr) {
    ThrowNoRoom(env, who);
    return true;
  }
  const auto *p = static_cast<const unsigned char *>(text);
  size_t at = 0;
  for (size_t i = 0; i < bytes;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      buf.data()[at++] = b;
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t c = 0, low = 0;
    if (b < 0x80) {
      n = 1, c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2, c = b & 0x1F, low = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3, c = b & 0x0F, low = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4, c = b & 0x07, low = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is refused rather than read past `bytes`.
    if (bytes - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // This refuses the overlong forms that the lead byte checks let through, values above U+10FFFF
    // and surrogates. For example, E0 80 80 decodes to 0, which is below the 0x800 minimum.
    if (n > 1 && (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) return false;
    PutUtf16(buf.data(), at, c);
    i += n;
  }
  out = MakeString(env, buf, at);
  return true;
}

// The same return contract as StringOfUtf8 applies. Each wide character yields one or two units,
// hence chars * 2 + 1.
bool StringOfWide(JNIEnv *env, const void *text, size_t chars, jstring &out, const char *who) {
  out = nullptr;
  WorkBuffer<uint16_t> buf(chars * 2 + 1, false);
  if (buf.data() == nullptr) {
    ThrowNoRoom(env, who);
    return true;
  }
  uint16_t *units = buf.data();
  size_t at = 0;
  for (size_t i = 0; i < chars; ++i) {
    const uint32_t c = ZEMA_LoadWide(text, i);
    if (c < 0xD800) {
      units[at++] = static_cast<uint16_t>(c);
      continue;
    }
    // Here c is at least 0xD800, so `c <= 0xDFFF` means a surrogate. Surrogates and values past
    // U+10FFFF make the whole text rejected.
    if (c > 0x10FFFF || c <= 0xDFFF) return false;
    PutUtf16(units, at, c);
  }
  out = MakeString(env, buf, at);
  return true;
}

// ---- JNI helpers ----

// One character can take two UTF-16 units, so the buffer is sized for that.
jstring NewStringFromWide(JNIEnv *env, const ZEMA_WCHAR *text, int32_t chars, const char *who) {
  // A null text or a negative count gives an empty Java string, not an error.
  if (text == nullptr || chars < 0) chars = 0;
  WorkBuffer<uint16_t> buf(static_cast<size_t>(chars) * 2 + 1);
  if (buf.data() == nullptr) return ThrowNoRoom(env, who);
  int32_t units = 0;
  // The converter is given one unit less than the buffer holds. Its reported count is clamped
  // again, so NewString stays inside the buffer.
  if (chars > 0) Convert32To16(text, chars, buf.data(), ClampUnits(buf.units() - 1), &units);
  units = std::clamp<int32_t>(units, 0, ClampUnits(buf.units() - 1));
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), units);
}

jstring NewStringFromUtf8(JNIEnv *env, const char *text, int32_t bytes, const char *who) {
  if (text == nullptr || bytes < 0) bytes = 0;
  WorkBuffer<uint16_t> buf(static_cast<size_t>(bytes) + 1);
  if (buf.data() == nullptr) return ThrowNoRoom(env, who);
  return Utf8String(env, buf.data(), text, bytes);
}

// When the full-size buffer cannot be allocated, the message is still delivered, cut to at most
// 256 bytes on the stack.
jstring NewExceptionText(JNIEnv *env, const char *message) {
  const int32_t bytes = ClampUnits(std::strlen(message));
  if (WorkBuffer<uint16_t> buf(static_cast<size_t>(bytes) + 1); buf.data() != nullptr) {
    return Utf8String(env, buf.data(), message, bytes);
  }
  // Raising "no room" instead would lose the failure's own code, and would need a text of its own.
  uint16_t room[256] = {};
  int32_t cut = std::min<int32_t>(bytes, static_cast<int32_t>(std::size(room)));
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;  // a whole character
  return Utf8String(env, room, message, cut);
}

// calloc of n + 1 zeroed characters leaves the text terminated, even when pairs give fewer
// characters than units. The result is null when memory runs out, and the caller frees it.
ZEMA_WCHAR *NewWideText(const JavaChars &chars) {
  const jsize n = chars.length();
  auto *text = static_cast<ZEMA_WCHAR *>(std::calloc(static_cast<size_t>(n) + 1, sizeof(ZEMA_WCHAR)));
  if (text != nullptr && n > 0) Convert16To32(chars.units(), n, text, n, nullptr);
  return text;
}

// This counts four bytes per unit plus a terminator, capped at INT32_MAX. For example, 10 units
// give 44 bytes.
int32_t WideBytes(jsize units) {
  const int64_t bytes = (static_cast<int64_t>(units) + 1) * 4;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

// This counts characters up to the first zero, but never more than `max`.
size_t WideLength(const ZEMA_WCHAR *text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

// This returns 0 for a null object, and before init0 has set the field id, without calling into
// Java.
jlong PointerOf(JNIEnv *env, jobject obj, jfieldID fid) {
  return obj == nullptr || fid == nullptr ? 0 : env->GetLongField(obj, fid);
}

// The pointer is stored as its integer value in the Java long field.
void SetPointer(JNIEnv *env, jobject obj, jfieldID fid, const void *p) {
  env->SetLongField(obj, fid, static_cast<jlong>(reinterpret_cast<intptr_t>(p)));
}

// A null string, as the makers return when they fail, sets nothing. Otherwise the local reference
// is deleted once the field holds the string.
bool SetMadeString(JNIEnv *env, jobject obj, jfieldID fid, jstring made) {
  if (made == nullptr) return false;
  env->SetObjectField(obj, fid, made);
  env->DeleteLocalRef(made);
  return true;
}

// ---- ArrayList calls ----

bool ListSize(JNIEnv *env, jobject list, jint &size) {
  // A null list counts as empty without a call. The check that follows reports any pending
  // exception, including one raised before this call.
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

// ---- List linking ----

void ThrowTooMany(JNIEnv *env, const char *who, jint size) {
  // The list's size is reported with code -1.
  char text[128];
  std::snprintf(text, sizeof text, "%s: too many elements (%d)", who, static_cast<int>(size));
  throwZEMAException(env, text, -1);
}

void ThrowElementClass(JNIEnv *env, const char *who, jint index, jobject element) {
  char name[96];
  char text[256];
  // The class name is fetched first, and only into 95 characters. If the lookup fails, the message
  // shows "?".
  ClassNameOf(env, element, name, sizeof name);
  std::snprintf(text, sizeof text, "%s: element %d is a %s, not an object of the list's class", who,
                static_cast<int>(index), name);
  throwZEMAException(env, text, -1);
}

// This copies the list into a new Java array of `elementClass` (the array is not made for a null
// or empty list). Null elements are kept, and any other element must be an instance of the class.
// A false return always has an exception pending. Each element's local reference is released on
// every pass, so long lists do not fill the local reference table.
bool ListElements::take(const char *who, jobject list, jclass elementClass, size_t max) {
  if (list == nullptr) return true;
  jint size = 0;
  if (!ListSize(env_, list, size)) return false;
  if (size < 0 || static_cast<size_t>(size) > max) {
    ThrowTooMany(env_, who, size);
    return false;
  }
  if (size == 0) return true;
  array_ = env_->NewObjectArray(size, elementClass, nullptr);
  if (array_ == nullptr) return false;  // the virtual machine's error is pending
  for (jint i = 0; i < size; ++i) {
    jobject ref = nullptr;
    if (!ListGet(env_, list, i, ref)) return false;
    LocalRef<> element(env_, ref);
    if (element && !env_->IsInstanceOf(element.get(), elementClass)) {
      ThrowElementClass(env_, who, i, element.get());
      return false;
    }
    env_->SetObjectArrayElement(array_, i, element.get());
  }
  return true;
}

// Serials start at 1, so 0 is not handed out until the counter wraps. Relaxed ordering is enough
// because only uniqueness is needed.
uint64_t NextServiceSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// ---- Holders of names and values ----

void FreeWideHolder(void *holder) {
  // A null holder is ignored. Otherwise the value text is freed before the holder that points to
  // it.
  if (holder == nullptr) return;
  std::free(static_cast<MKPRM_VAL_WC_SS *>(holder)->pwszValue);
  std::free(holder);
}

void FreeMultibyteHolder(void *holder) {
  if (holder == nullptr) return;
  std::free(static_cast<MKPRM_VAL_MC_SS *>(holder)->pszValue);
  std::free(holder);
}

// `multibyte` picks which holder layout the block is read as, so it must match how the holder was
// built.
void FreeHolder(void *holder, bool multibyte) {
  if (multibyte) {
    FreeMultibyteHolder(holder);
  } else {
    FreeWideHolder(holder);
  }
}

// Only the wide and multibyte subtypes own a holder. The value word is zeroed for those two only,
// and other subtypes are left as they are.
void FreeOperandValue(MK_INIT_OP_DEF *op) {
  if (op->iValueSubtype == PARM_VALUE_WIDE) FreeWideHolder(op->value.pWcValue);
  if (op->iValueSubtype == PARM_VALUE_MULTIBYTE) FreeMultibyteHolder(op->value.pMcValue);
  if (op->iValueSubtype == PARM_VALUE_WIDE || op->iValueSubtype == PARM_VALUE_MULTIBYTE) op->value.ullRaw = 0;
}

void FreeNode(MK_INIT_OP_DEF *op) {
  if (op == nullptr) return;
  // The name holder is freed in the layout that cNameForm records.
  FreeHolder(op->pName, op->cNameForm == TEXT_FORM_MULTIBYTE);
  FreeOperandValue(op);
  std::free(op);
}

void FreeNode(MK_FIELD_DEF *fd) {
  if (fd == nullptr) return;
  FreeHolder(fd->pName, fd->cNameForm == TEXT_FORM_MULTIBYTE);
  std::free(fd);
}

jstring HeldText(JNIEnv *env, const char *who, bool wide, const void *text, int32_t bytes) {
  // Wide text is held as four-byte characters, so the byte count becomes a character count. For
  // example, 12 bytes give 3 characters.
  if (wide) return NewStringFromWide(env, static_cast<const ZEMA_WCHAR *>(text), bytes / 4, who);
  return NewStringFromUtf8(env, static_cast<const char *>(text), bytes, who);
}

// Any form other than wide is read as a multibyte value holder.
const void *OperandNameText(const MK_INIT_OP_DEF *op) {
  if (op->pName == nullptr) return nullptr;
  if (op->cNameForm == TEXT_FORM_WIDE) return op->pName->pwszName;
  return reinterpret_cast<const MKPRM_VAL_MC_SS *>(op->pName)->pszValue;
}

const void *ColumnNameText(const MK_FIELD_DEF *fd) {
  if (fd->pName == nullptr) return nullptr;
  // The test here is the reverse of OperandNameText's: any form other than multibyte is read as
  // the wide layout.
  if (fd->cNameForm == TEXT_FORM_MULTIBYTE) return static_cast<const MKFD_MC_SS *>(fd->pName)->pszName;
  return static_cast<const MKFD_WC_SS *>(fd->pName)->pwszName;
}

}  // namespace zema::jni
