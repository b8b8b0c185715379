// Random values, growable zeroed buffers, decimal digit counts and the provider kind of a name.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common_internal.h"
#include "zema/common.h"
#include "zema/msgids.h"

using zema::common::Magnitude;

namespace {

// Grows or shrinks the buffer to `newSize` bytes and zeroes it from `zeroFrom` on. On a failure the
// old block is released rather than lost, and the caller's pointer becomes null.
int Reallocate(void **buffer, int32_t *size, int32_t newSize, int32_t zeroFrom) {
  if (buffer == nullptr || size == nullptr) return -1;
  if (newSize <= 0) return ZEMA_MSG_BUFFER_LENGTH;
  void *grown = std::realloc(*buffer, static_cast<size_t>(newSize));
  if (grown == nullptr) {
    std::free(*buffer);
    *buffer = nullptr;
    *size = 0;
    return ZEMA_MSG_BUFFER_ALLOC;
  }
  const int32_t from = std::clamp(zeroFrom, 0, newSize);
  std::memset(static_cast<char *>(grown) + from, 0, static_cast<size_t>(newSize - from));
  *buffer = grown;
  *size = newSize;
  return 0;
}

template <typename Signed>
int AddDigitCount(Signed value, int32_t *count) {
  if (count == nullptr) return -1;
  for (auto rest = Magnitude(value); rest != 0; rest /= 10) ++*count;
  return 0;
}

// ASCII only, so the process locale cannot change which provider a name selects.
bool EqualsIgnoringCase(const char *a, const char *b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

struct ProviderName {
  const char *name;
  int kind;
};

// In the order the names are tested.
constexpr ProviderName kProviderNames[] = {
    {"CCN", ZEMA_PROVIDER_CCN},     {"NID", ZEMA_PROVIDER_NID},       {"EML", ZEMA_PROVIDER_EML},
    {"AFF", ZEMA_PROVIDER_AFF},     {"COL", ZEMA_PROVIDER_AFF},       {"AGE", ZEMA_PROVIDER_AGE},
    {"HASH", ZEMA_PROVIDER_HASH},   {"LKP", ZEMA_PROVIDER_LKP},       {"DSWAP", ZEMA_PROVIDER_DSWAP},
    {"CDSWAP", ZEMA_PROVIDER_CDSWAP}, {"DDSWAP", ZEMA_PROVIDER_DDSWAP},
};

}  // namespace

ZEMA_EXPORT int32_t ZEMARandomValue(int32_t iBound, uint8_t bReseed) {
  if (bReseed == 1) std::srand(static_cast<unsigned>(std::time(nullptr)));
  // No bound below 1 has a value in range; 0 is the only answer that stays in bounds.
  if (iBound < 1) return 0;
  return std::rand() % iBound;
}

ZEMA_EXPORT int ZEMAAllocateBuffer(void **ppBuffer, int32_t *piSize, int32_t iNewSize) {
  return Reallocate(ppBuffer, piSize, iNewSize, 0);
}

ZEMA_EXPORT int ZEMAAllocateBuffer1(void **ppBuffer, int32_t *piSize, int32_t iNewSize,
                                    uint8_t bZeroNewOnly) {
  if (ppBuffer == nullptr || piSize == nullptr) return -1;
  // Only the bytes past the old size are new; a shrinking buffer has none to zero.
  const int32_t oldSize = *ppBuffer == nullptr ? 0 : *piSize;
  return Reallocate(ppBuffer, piSize, iNewSize, bZeroNewOnly == 1 ? oldSize : 0);
}

ZEMA_EXPORT int ZEMAGetLongLongDigitCount(int64_t llValue, int32_t *piCount) {
  return AddDigitCount(llValue, piCount);
}

ZEMA_EXPORT int ZEMAGetIntDigitCount(int32_t iValue, int32_t *piCount) {
  return AddDigitCount(iValue, piCount);
}

ZEMA_EXPORT int GetProviderID(const char *pszShortName) {
  if (pszShortName == nullptr) return -1;
  for (const ProviderName &p : kProviderNames)
    if (EqualsIgnoringCase(pszShortName, p.name)) return p.kind;
  return ZEMA_PROVIDER_USER;
}
