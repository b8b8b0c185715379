// The UTF-8 engine and the wide-buffer access shared by the transforms and the text converters.
#ifndef ZEMA_DATACONV_UNICODE_CORE_H
#define ZEMA_DATACONV_UNICODE_CORE_H

#include <cstdint>
#include <cstring>

#include "zema/structs.h"
#include "zema/types.h"
#include "zema/wide_access.h"

namespace zema::text {

// A null or malformed argument.
constexpr int kBadArgument = -1;

// Wide text may sit right after a 16-bit length prefix, so it is read and written byte-wise; the
// compiler turns these into plain moves.
template <typename Unit>
inline Unit LoadUnit(const void *base, int64_t index) {
  Unit v;
  std::memcpy(&v, static_cast<const unsigned char *>(base) + index * static_cast<int64_t>(sizeof(Unit)), sizeof v);
  return v;
}
template <typename Unit>
inline void StoreUnit(void *base, int64_t index, Unit v) {
  std::memcpy(static_cast<unsigned char *>(base) + index * static_cast<int64_t>(sizeof(Unit)), &v, sizeof v);
}
inline ZEMA_WCHAR LoadWide(const void *base, int64_t index) { return ZEMA_LoadWide(base, static_cast<size_t>(index)); }
inline void StoreWide(void *base, int64_t index, ZEMA_WCHAR v) { ZEMA_StoreWide(base, static_cast<size_t>(index), v); }

// Characters of a wide NUL-terminated text.
inline int64_t WideLength(const void *text) { return static_cast<int64_t>(ZEMA_WideLength(text)); }

// The outcome of moving text into a bounded destination: the status, the units actually written, and
// the count that the routine reports (for the UTF engines the units the whole text needs). The counts
// are saturated to 32 bits; they are held in 64 so that the result goes back through memory in whole
// words (three 32-bit fields come back in registers that the compiler assembles from separate
// stores, which stalls the load that reads them).
struct Moved {
  int status;
  int64_t stored;
  int64_t reported;
};

// UTF-8 to UTF-32 by the library's lenient rules (see Convert8To32). A null destination only counts.
// `length` is the text's own, measured to its terminator: it holds no zero byte.
Moved DecodeUtf8ToWide(void *dest, int32_t capacity, const char *src, int32_t length);
// The same for `count` bytes that may hold a zero byte, which ends the text: nothing past that zero
// is read, so the memory past it need not be the caller's.
Moved DecodeUtf8ToWideWithin(void *dest, int32_t capacity, const char *src, int32_t count);
// UTF-32 to UTF-8 (see Convert32To8); `stored` is the clean prefix actually written. `length` is the
// text's own: no zero character among them.
Moved EncodeWideToUtf8(char *dest, int32_t capacity, const void *src, int32_t length);
// The same for `count` characters that may hold a zero character, which ends the text.
Moved EncodeWideToUtf8Within(char *dest, int32_t capacity, const void *src, int32_t count);

// Whether narrow text of the column is UTF-8 (code page 0 after VerifyCodePageInfo).
bool IsUtf8Column(const MK_FIELD_DEF_I *info);

// ZEMACnvWVarcharSzToVarcharSz, ...ToChar and ...ToVarchar for a UTF-8 column, of a wide text whose
// characters are all ASCII and that is given as its NUL-terminated bytes: the same results, lengths
// and statuses, without the wide text.
int AsciiSzToVarcharSz(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
                       const MK_FIELD_DEF_I *info);
int AsciiSzToChar(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
                  const MK_FIELD_DEF_I *info);
int AsciiSzToVarchar(const void *src, int32_t *sourceLength, void *dest, int32_t destBytes, int32_t *outLength,
                     const MK_FIELD_DEF_I *info);

}  // namespace zema::text

#endif
