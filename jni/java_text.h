// A reader of the Java bindings starts at jni_internal.h: their choices, and these headers by concern.
//
// Text that crosses between Java and the native structures: copied out of Java strings, checked,
// converted, and made into Java strings. It raises through reporting.h, which is below it.
#ifndef ZEMA_JNI_JAVA_TEXT_H
#define ZEMA_JNI_JAVA_TEXT_H

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "jni_helpers.h"
#include "reporting.h"
#include "zema/types.h"

namespace zema::jni {

// The UTF-16 units of a Java string, copied out: on the stack up to 256 units, else on the heap. The
// virtual machine's own copy (GetStringChars) would cost an allocation for every value. A copy is
// made only by Of, and holds the whole text or does not exist: a copy cut short by a full heap would
// pass as an empty name, key or value, and be taken for one.
class JavaChars {
  // Only Of can name it, so that no copy is made around it.
  class Made {
    explicit Made() = default;
    friend class JavaChars;
  };

 public:
  // The copy of `s` (a null string is empty); none, with ZEMAException(code, "<who> malloc failed")
  // raised, when the heap had no room for a long one. After none, the native returns.
  [[nodiscard]] static std::optional<JavaChars> Of(JNIEnv *env, jstring s, const char *who, int code = -1);

  JavaChars(Made, JNIEnv *env, jstring s, jsize length, uint16_t *heap) : heap_(heap), length_(length) {
    if (length > 0) env->GetStringRegion(s, 0, length, reinterpret_cast<jchar *>(data()));
  }
  ~JavaChars() { std::free(heap_); }
  JavaChars(const JavaChars &) = delete;
  JavaChars &operator=(const JavaChars &) = delete;
  const uint16_t *units() const { return heap_ != nullptr ? heap_ : stack_; }
  jsize length() const { return length_; }
  // Clears the copy of a text that may hold a secret.
  void Wipe() { zema::jni::Wipe(data(), static_cast<size_t>(length_) * sizeof(uint16_t)); }

 private:
  static constexpr size_t kStackUnits = 256;
  uint16_t *data() { return heap_ != nullptr ? heap_ : stack_; }

  uint16_t stack_[kStackUnits];
  uint16_t *heap_;
  jsize length_;
};

// The first unit of a Java text that native text cannot carry: an unpaired surrogate, or a U+0000,
// which would end the native text early.
struct TextFault {
  jsize at = -1;
  bool zero = false;
  explicit operator bool() const { return at >= 0; }
};
TextFault FindTextFault(const uint16_t *units, jsize n);

// Raises ZEMAException(7242) for the text `what` of the native `who`, naming the fault's kind and
// index, never the text (it may be a secret).
void ThrowTextFault(JNIEnv *env, const char *who, const char *what, TextFault fault);

// Whether a Java text, as copied, can be carried as native text; raises the fault when not.
bool AcceptText(JNIEnv *env, const char *who, const char *what, const JavaChars &chars);

// A masking definition as the parser reads it: UTF-8, except that an unpaired surrogate keeps its
// three-byte form and a U+0000 its zero byte, so that the parser refuses the text at that character
// instead of reading a text cut short. `out` has room for 3 bytes a unit; returns the bytes stored.
int32_t EncodeDefinition(const uint16_t *units, jsize n, char *out);

// Wide text (NUL-terminated, n + 1 characters) of a Java string's n units; null when it cannot be
// allocated. The caller owns it.
ZEMA_WCHAR *NewWideText(const JavaChars &chars);

int32_t WideBytes(jsize units);

size_t WideLength(const ZEMA_WCHAR *text, size_t max);

// ---- Text makers ----

// The text makers below hand back the Java string, or null with an exception pending:
// ZEMAException(-1, "<who> malloc failed") when the work buffer of a long text could not be had, or
// the virtual machine's own error when it could not make the string. Never null with nothing
// pending: a caller that took that for "no text" would report a text it lost as done. `who` names the
// native, for the exception's text. After a null, no JNI call but the few the JNI allows with an
// exception pending may follow: the native returns.

// A Java string of text as a field holds it, U+0000 kept: UTF-8 bytes, or wide characters at any
// address. False, with nothing raised, when the text is not well formed; else true, and `out` as a
// text maker's result.
bool StringOfUtf8(JNIEnv *env, const void *text, size_t bytes, jstring &out, const char *who);
bool StringOfWide(JNIEnv *env, const void *text, size_t chars, jstring &out, const char *who);

// A new Java string from wide text of `chars` characters (stopping at a terminator).
jstring NewStringFromWide(JNIEnv *env, const ZEMA_WCHAR *text, int32_t chars, const char *who);

// A new Java string from UTF-8 text of `bytes` bytes (stopping at a terminator).
jstring NewStringFromUtf8(JNIEnv *env, const char *text, int32_t bytes, const char *who);

// A Java string of a held text: wide (`wide`, bytes / 4 characters) or UTF-8 (bytes bytes).
jstring HeldText(JNIEnv *env, const char *who, bool wide, const void *text, int32_t bytes);

}  // namespace zema::jni

#endif
