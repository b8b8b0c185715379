// Text that crosses between Java and the native structures (java_text.h): its copies, its checks, its
// transforms, and the text makers.
#include "java_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "jni_helpers.h"
#include "reporting.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

namespace zema::jni {

namespace {

// High surrogates lead a UTF-16 pair and low surrogates follow it.
bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Appends one code point as UTF-16.
void PutUtf16(uint16_t *out, size_t &at, uint32_t c) {
  if (c < 0x10000) {
    out[at++] = static_cast<uint16_t>(c);
  } else {
    // For example U+1F600 leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and then 0xDC00 + 0x200 =
    // 0xDE00.
    c -= 0x10000;
    out[at++] = static_cast<uint16_t>(0xD800 + (c >> 10));
    out[at++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
  }
}

// The Java string of the first `units` units.
jstring MakeString(JNIEnv *env, const WorkBuffer<uint16_t> &buf, size_t units) {
  // NewString may return null with the virtual machine's exception pending, which the text makers
  // pass on as their own null.
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), static_cast<jsize>(units));
}

// Raises a text maker's failure to get its work buffer, and gives the maker its null (java_text.h).
jstring ThrowNoRoom(JNIEnv *env, const char *who) {
  ThrowMallocFailed(env, who);
  return nullptr;
}

}  // namespace

std::optional<JavaChars> JavaChars::Of(JNIEnv *env, jstring s, const char *who, int code) {
  // A null string is copied as an empty text of length 0.
  const jsize n = s == nullptr ? 0 : env->GetStringLength(s);
  uint16_t *heap = nullptr;
  // Only texts longer than kStackUnits go to the heap, so a text of exactly 256 units stays on the
  // stack.
  if (static_cast<size_t>(n) > kStackUnits) {
    heap = static_cast<uint16_t *>(std::malloc(static_cast<size_t>(n) * sizeof(uint16_t)));
    if (heap == nullptr) {
      ThrowMallocFailed(env, who, code);
      return std::nullopt;
    }
  }
  return std::optional<JavaChars>(std::in_place, Made{}, env, s, n, heap);
}

TextFault FindTextFault(const uint16_t *units, jsize n) {
  for (jsize i = 0; i < n; ++i) {
    const uint16_t u = units[i];
    // A U+0000 is reported with `zero` set, so the message can name its kind.
    if (u == 0) return TextFault{i, true};
    // A complete pair skips its low unit; a high surrogate at the end or before a non-low unit
    // falls through to a fault.
    if (IsHigh(u) && i + 1 < n && IsLow(units[i + 1])) {
      ++i;
    } else if (IsHigh(u) || IsLow(u)) {
      return TextFault{i, false};
    }
  }
  // The default `at` of -1 makes the result false, meaning no fault.
  return TextFault{};
}

void ThrowTextFault(JNIEnv *env, const char *who, const char *what, TextFault fault) {
  // snprintf cuts a message that is too long to 191 characters plus its terminator.
  char text[192];
  std::snprintf(text, sizeof text, "%s: %s is not valid text: %s at index %d", who, what,
                fault.zero ? "a U+0000 character" : "an unpaired surrogate", static_cast<int>(fault.at));
  throwZEMAException(env, text, ZEMA_MSG_JNI_SOURCE_CONVERSION);
}

bool AcceptText(JNIEnv *env, const char *who, const char *what, const JavaChars &chars) {
  const TextFault fault = FindTextFault(chars.units(), chars.length());
  if (fault) ThrowTextFault(env, who, what, fault);
  return !fault;
}

int32_t EncodeDefinition(const uint16_t *units, jsize n, char *out) {
  auto *p = reinterpret_cast<unsigned char *>(out);
  for (jsize i = 0; i < n; ++i) {
    uint32_t c = units[i];
    if (IsHigh(c) && i + 1 < n && IsLow(units[i + 1])) {
      // For example the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, stored as
      // F0 9F 98 80.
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
  // A pair writes 4 bytes for its 2 units, so the count never goes past 3 bytes a unit.
  return static_cast<int32_t>(reinterpret_cast<char *>(p) - out);
}

ZEMA_WCHAR *NewWideText(const JavaChars &chars) {
  const jsize n = chars.length();
  // calloc zeroes all n + 1 characters, so the last one is the terminator, and an empty text is
  // just that terminator.
  auto *text = static_cast<ZEMA_WCHAR *>(std::calloc(static_cast<size_t>(n) + 1, sizeof(ZEMA_WCHAR)));
  if (text != nullptr && n > 0) Convert16To32(chars.units(), n, text, n, nullptr);
  return text;
}

int32_t WideBytes(jsize units) {
  // The sum is taken in 64 bits so it cannot overflow; for example 3 units give 16 bytes.
  const int64_t bytes = (static_cast<int64_t>(units) + 1) * 4;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

size_t WideLength(const ZEMA_WCHAR *text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

// ---- Text makers ----

bool StringOfUtf8(JNIEnv *env, const void *text, size_t bytes, jstring &out, const char *who) {
  out = nullptr;
  // Each input byte gives at most one UTF-16 unit, since a 4-byte sequence becomes 2 units, so
  // `bytes` + 1 units is always enough.
  WorkBuffer<uint16_t> buf(bytes + 1, false);
  if (buf.data() == nullptr) {
    ThrowNoRoom(env, who);
    // The result is true with `out` null and the exception pending, which the header's contract
    // tells apart from false, meaning bad text.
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
    // A sequence cut off by the end of the text is refused.
    if (bytes - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, code points above U+10FFFF and encoded surrogates are refused; for example
    // E0 80 80 decodes to 0, which is below 0x800.
    if (n > 1 && (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) return false;
    PutUtf16(buf.data(), at, c);
    i += n;
  }
  out = MakeString(env, buf, at);
  return true;
}

bool StringOfWide(JNIEnv *env, const void *text, size_t chars, jstring &out, const char *who) {
  out = nullptr;
  // Each wide character can need two UTF-16 units.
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
    // Surrogate code points and values above U+10FFFF are refused, while U+E000 to U+FFFF pass on
    // as single units.
    if (c > 0x10FFFF || c <= 0xDFFF) return false;
    PutUtf16(units, at, c);
  }
  out = MakeString(env, buf, at);
  return true;
}

// One character can take two UTF-16 units, so the buffer is sized for that.
jstring NewStringFromWide(JNIEnv *env, const ZEMA_WCHAR *text, int32_t chars, const char *who) {
  // A null text or a negative count is treated as an empty text.
  if (text == nullptr || chars < 0) chars = 0;
  WorkBuffer<uint16_t> buf(static_cast<size_t>(chars) * 2 + 1);
  if (buf.data() == nullptr) return ThrowNoRoom(env, who);
  int32_t units = 0;
  if (chars > 0) Convert32To16(text, chars, buf.data(), ClampUnits(buf.units() - 1), &units);
  // The reported unit count is kept within the buffer before NewString reads that many units.
  units = std::clamp<int32_t>(units, 0, ClampUnits(buf.units() - 1));
  return env->NewString(reinterpret_cast<const jchar *>(buf.data()), units);
}

jstring NewStringFromUtf8(JNIEnv *env, const char *text, int32_t bytes, const char *who) {
  if (text == nullptr || bytes < 0) bytes = 0;
  WorkBuffer<uint16_t> buf(static_cast<size_t>(bytes) + 1);
  if (buf.data() == nullptr) return ThrowNoRoom(env, who);
  return Utf8String(env, buf.data(), text, bytes);
}

jstring HeldText(JNIEnv *env, const char *who, bool wide, const void *text, int32_t bytes) {
  // A wide character takes 4 bytes, so 10 bytes give 2 characters and the 2 bytes left over are
  // dropped.
  if (wide) return NewStringFromWide(env, static_cast<const ZEMA_WCHAR *>(text), bytes / 4, who);
  return NewStringFromUtf8(env, static_cast<const char *>(text), bytes, who);
}

}  // namespace zema::jni
