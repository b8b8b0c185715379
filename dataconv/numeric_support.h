// Helpers shared by the numeric, packed-decimal and VARNUM converters.
#ifndef ZEMA_DATACONV_NUMERIC_SUPPORT_H
#define ZEMA_DATACONV_NUMERIC_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "zema/cnv_text.h"
#include "zema/cnv_numeric.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

namespace zema::numeric {

// Status for a null argument where the converter contract has no catalogue id for it.
inline constexpr int kBadArgument = -1;

inline constexpr bool IsDigit(ZEMA_WCHAR c) { return c >= '0' && c <= '9'; }

// Stores an ASCII text as wide text by the wide fit rule: the whole text and a terminator when
// they fit; else what fits of the text, the terminator replacing the last stored character when
// the text has exactly the capacity, and 1609.
inline int StoreWide(std::string_view text, void *dest, int32_t destBytes) {
  const auto capacity = static_cast<size_t>(std::max<int32_t>(destBytes, 0) / 4);
  const size_t stored = std::min(text.size(), capacity);
  for (size_t i = 0; i < stored; ++i) ZEMA_StoreWide(dest, i, static_cast<unsigned char>(text[i]));
  if (text.size() < capacity) {
    ZEMA_StoreWide(dest, text.size(), 0);
    return 0;
  }
  if (stored == text.size() && stored > 0) ZEMA_StoreWide(dest, stored - 1, 0);
  return ZEMA_MSG_TRUNCATED;
}

// Stores the size of the source a converter read, where the caller asks for it (a variable
// holding 0 on entry).
inline void ReportSourceSize(int32_t *sourceLength, int32_t size) {
  if (sourceLength != nullptr && *sourceLength == 0) *sourceLength = size;
}

// The `Out` twin of a wide-text converter: the same conversion, its character count reported in
// bytes; some twins report it only on success.
template <ZEMAConverterFunction *Convert, bool kOnlyOnSuccess = false>
int ReportBytes(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                int32_t *outLength, const MK_FIELD_DEF_I *info) {
  if (outLength == nullptr) return kBadArgument;
  int32_t chars = 0;
  const int rc = Convert(source, sourceLength, dest, destBytes, &chars, info);
  if (!kOnlyOnSuccess || rc == 0) *outLength = chars * 4;
  return rc;
}

// Narrow text in the column's code page, decoded into a wide work buffer of kWorkChars
// characters (a longer text gives 1609) and converted from there.
template <size_t kWorkChars, ZEMAConverterFunction *FromWide>
int FromNarrowText(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                   int32_t *outLength, const MK_FIELD_DEF_I *info) {
  ZEMA_WCHAR wide[kWorkChars];
  int32_t chars = 0;
  const int rc = ZEMACnvVarcharSzToWVarcharSz(source, sourceLength, wide, sizeof wide, &chars, info);
  if (rc != 0) return rc;
  return FromWide(wide, nullptr, dest, destBytes, outLength, nullptr);
}

// A value converted to wide text in a work buffer of kWorkChars characters, then encoded into
// the narrow destination, terminated where room remains. The out length is set only on success.
template <size_t kWorkChars, ZEMAConverterFunction *ToWide>
int ToNarrowText(const void *source, int32_t *sourceLength, void *dest, int32_t destBytes,
                 int32_t *outLength, const MK_FIELD_DEF_I *info) {
  if (dest == nullptr || outLength == nullptr) return kBadArgument;
  ZEMA_WCHAR wide[kWorkChars];
  int32_t chars = 0;
  int rc = ToWide(source, sourceLength, wide, sizeof wide, &chars, nullptr);
  if (rc != 0) return rc;
  int32_t bytes = 0;
  rc = ZEMACnvWVarcharSzToVarcharSz(wide, nullptr, dest, destBytes, &bytes, info);
  if (rc != 0) return rc;
  if (bytes < destBytes) static_cast<char *>(dest)[bytes] = '\0';
  *outLength = bytes;
  return 0;
}

}  // namespace zema::numeric

// Defines an exported converter that forwards to the function doing its work.
#define ZEMA_FORWARD_CONVERTER(name, ...)                                                     \
  ZEMA_EXPORT int name(const void *source, int32_t *sourceLength, void *dest,                 \
                       int32_t destBytes, int32_t *outLength, const MK_FIELD_DEF_I *info) {   \
    return __VA_ARGS__(source, sourceLength, dest, destBytes, outLength, info);               \
  }

#endif
