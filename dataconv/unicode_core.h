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

// What the length of a source tells of its text. The engines read whole blocks of it, but never a
// unit past the text's zero unit or the length, whichever comes first.
enum class Extent {
  kText,   // the text's own measured length: no zero unit among its units
  kBound,  // a bound: the text ends at its first zero unit or there, whichever comes first; a zero
           // unit may lie within it, and the memory past that zero need not be the caller's
};

// UTF-8 to UTF-32 by the library's lenient rules (see Convert8To32). A null destination only counts.
Moved DecodeUtf8ToWide(void *dest, int32_t capacity, const char *src, int32_t length, Extent extent);
// UTF-32 to UTF-8 (see Convert32To8); `stored` is the clean prefix actually written.
Moved EncodeWideToUtf8(char *dest, int32_t capacity, const void *src, int32_t length, Extent extent);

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
