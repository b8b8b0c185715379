// Reading captured errors back: GetErrorCount and GetError.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zema/errors.h"

namespace {

std::size_t TextBytes(const ZEMA_WCHAR *pwszText) {
  std::size_t n = 0;
  while (pwszText[n] != 0) ++n;
  return (n + 1) * sizeof(ZEMA_WCHAR);
}

}  // namespace

ZEMA_EXPORT int GetErrorCount(ErrorAnchorBlock *pAnchor, int16_t *psCount, int32_t *piLargest) {
  if (pAnchor == nullptr || psCount == nullptr || piLargest == nullptr) return -1;
  // A count beyond the 16-bit field is reported as its largest value, never as a negative one.
  const int32_t count = pAnchor->iCount < std::numeric_limits<int16_t>::max() ? pAnchor->iCount
                                                                               : std::numeric_limits<int16_t>::max();
  *psCount = static_cast<int16_t>(count);
  *piLargest = static_cast<int32_t>(pAnchor->uiLargest);
  return 0;
}

ZEMA_EXPORT int GetError(ErrorAnchorBlock *pAnchor, ErrorRecord *pBuffer) {
  if (pAnchor == nullptr || pBuffer == nullptr) return -1;
  ErrorRecord *record = pAnchor->pFirst;
  if (record == nullptr) return -1;

  const std::size_t slotCount = record->sTokenCount > 0 ? static_cast<std::size_t>(record->sTokenCount) : 0;
  const std::size_t headBytes = ERROR_RECORD_HEAD_BYTES + slotCount * sizeof(ErrorTokenSlot);
  const ErrorTokenSlot *slots = record->tokens;
  std::size_t needed = headBytes;
  for (std::size_t i = 0; i < slotCount; ++i) {
    if (slots[i].pwszText != nullptr) needed += TextBytes(slots[i].pwszText);
  }
  // The caller sized its buffer from the largest size GetErrorCount reported: a record that would not
  // fit there stays on the list rather than overrun the buffer.
  if (needed > pAnchor->uiLargest) return -1;

  std::memcpy(pBuffer, record, headBytes);
  pBuffer->pNext = nullptr;
  ErrorTokenSlot *copies = pBuffer->tokens;
  auto *place = reinterpret_cast<unsigned char *>(pBuffer) + headBytes;
  for (std::size_t i = 0; i < slotCount; ++i) {
    ZEMA_WCHAR *pwszText = copies[i].pwszText;
    if (pwszText == nullptr) continue;
    const std::size_t bytes = TextBytes(pwszText);
    std::memcpy(place, pwszText, bytes);
    std::free(pwszText);
    copies[i].pwszText = reinterpret_cast<ZEMA_WCHAR *>(place);
    place += bytes;
  }

  pAnchor->pFirst = record->pNext;
  if (pAnchor->pFirst == nullptr) pAnchor->pLast = nullptr;
  std::free(record);
  --pAnchor->iCount;
  return 0;
}
