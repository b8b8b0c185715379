// Conversion through a database code page, and the start and stop of the machinery behind it: the
// environment anchor and the ICU wrapper, under a reference count.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "unicode_core.h"
#include "zema/cnv_text.h"
#include "zema/env.h"
#include "zema/icu.h"
#include "zema/msgids.h"
#include "zema/os.h"

namespace {

using zema::text::kBadArgument;

// Starts not yet matched by a stop. Changed only under hDataCnvMutex, which the first start creates
// and the last stop destroys; both are touched only inside a start or stop (see gStartStop).
int32_t giDataCnvRefCnt = 0;
MutexObject hDataCnvMutex{};

// Serialises starts and stops. Without it a first start on one thread could re-create hDataCnvMutex
// and the anchor while a last stop on another destroys them, breaking the library for the rest of
// the process. Constant-initialised, with nothing to tear down at exit, so it outlives every start
// and stop; no conversion takes it.
std::mutex gStartStop;

int FirstStart();
int LastStop();

// The calling thread's converter for the column's code page and DBMS letter, as stored.
int OpenConverter(const MK_FIELD_DEF_I *info, ZemaIcuConverter **converter) {
  EnvAnchorBlock *anchor = nullptr;
  ThreadBlock *thread = nullptr;
  int rc = ZEMAGetAncBlk(&anchor);
  if (rc == 0) rc = ZEMAGetThreadBlock(&thread);
  if (rc != 0) return rc;
  *converter = ZEMA_GetICUConverterInfo(anchor, thread, info->iCodePage, info->cDBMSType);
  return *converter != nullptr ? 0 : ZEMA_MSG_NO_ICU_CONVERTER;
}

// snprintf builds the whole padded text before it cuts it to the digit buffer, so a width or precision
// in the millions costs a work buffer and a fill of that size for 15 bytes of result.
constexpr long kMaxFieldWidth = 4096;

// Whether the format holds at most one conversion, and that one takes an int: flags, a width and a
// precision in digits (at most kMaxFieldWidth), an h or hh modifier, and one of d i o u x X c.
// Anything else could make snprintf read an argument that was never passed.
bool IsIntegerFormat(const char *format) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Skips a run of digits; false when its value is beyond the bound.
  auto skipNumber = [&](const char *&p) {
    long value = 0;
    for (; isDigit(*p); ++p) {
      value = std::min(value * 10 + (*p - '0'), kMaxFieldWidth + 1);
    }
    return value <= kMaxFieldWidth;
  };
  int conversions = 0;
  for (const char *p = format; *p != 0; ++p) {
    if (*p != '%') continue;
    if (*++p == '%') continue;
    while (*p != 0 && std::strchr("-+ #0", *p) != nullptr) ++p;
    if (!skipNumber(p)) return false;
    if (*p == '.') {
      ++p;
      if (!skipNumber(p)) return false;
    }
    if (*p == 'h') p += p[1] == 'h' ? 2 : 1;
    if (*p == 0 || std::strchr("diouxXc", *p) == nullptr) return false;
    ++conversions;
  }
  return conversions <= 1;
}

}  // namespace

ZEMA_EXPORT int ZEMA_MultiByteToWideChar(const MK_FIELD_DEF_I *pConvInfo, const char *pSrc, int32_t iSrcBytes,
                                         ZEMA_WCHAR *pDest, int32_t iDestBytes, int32_t *piOutChars) {
  if (pConvInfo == nullptr) return kBadArgument;
  ZemaIcuConverter *converter = nullptr;
  const int rc = OpenConverter(pConvInfo, &converter);
  if (rc != 0) return rc;
  return ZEMA_IcuMultibyteToWide(converter, pSrc, iSrcBytes, pDest, std::max(iDestBytes, 0) / 4, piOutChars);
}

ZEMA_EXPORT int ZEMA_WideCharToMultiByte(const MK_FIELD_DEF_I *pConvInfo, const ZEMA_WCHAR *pSrc,
                                         int32_t iSrcBytes, char *pDest, int32_t iDestBytes,
                                         int32_t *piOutBytes) {
  if (pConvInfo == nullptr) return kBadArgument;
  ZemaIcuConverter *converter = nullptr;
  const int rc = OpenConverter(pConvInfo, &converter);
  if (rc != 0) return rc;
  return ZEMA_IcuWideToMultibyte(converter, pSrc, std::max(iSrcBytes, 0) / 4, pDest, iDestBytes, piOutBytes);
}

ZEMA_EXPORT int ZEMAInitDataConversion(void) {
  return zema::RunLocked(gStartStop, [] {
    if (giDataCnvRefCnt > 0) return LockedIncrement(&giDataCnvRefCnt, &hDataCnvMutex);
    return FirstStart();
  });
}

ZEMA_EXPORT int ZEMATermDataConversion(void) {
  return zema::RunLocked(gStartStop, [] {
    // Without a start the mutex does not exist: there is nothing to lock and nothing to end.
    if (giDataCnvRefCnt <= 0) return 0;
    int rc = MutexLock(&hDataCnvMutex, 0);
    if (rc != 0) return rc;
    if (--giDataCnvRefCnt > 0) {
      MutexUnLock(&hDataCnvMutex);
      return 0;
    }
    rc = MutexUnLock(&hDataCnvMutex);
    if (rc != 0) {
      MutexUnLock(&hDataCnvMutex);
      return rc;
    }
    return LastStop();
  });
}

namespace {

int FirstStart() {
  int rc = MutexCreate(&hDataCnvMutex);
  if (rc != 0) return rc;
  rc = ZEMACreateEnvAncBlk();
  if (rc != 0) {
    MutexDestroy(&hDataCnvMutex);  // a later start creates it afresh
    return rc;
  }
  EnvAnchorBlock *anchor = nullptr;
  ThreadBlock *thread = nullptr;
  bool icuStarted = false;
  rc = ZEMAGetAncBlk(&anchor);
  if (rc == 0) rc = ZEMAGetThreadBlock(&thread);
  if (rc == 0) {
    rc = ZEMA_ICU_Init(anchor, thread);
    icuStarted = rc == 0;
  }
  if (rc == 0) rc = LockedIncrement(&giDataCnvRefCnt, &hDataCnvMutex);
  if (rc != 0) {  // undo the first start: only what it did
    if (icuStarted) ZEMA_ICU_Term(anchor, thread);
    ZEMATermEnvAncBlk();
    MutexDestroy(&hDataCnvMutex);
  }
  return rc;
}

int LastStop() {
  EnvAnchorBlock *anchor = nullptr;
  ThreadBlock *thread = nullptr;
  int rc = ZEMAGetAncBlk(&anchor);
  if (rc == 0) rc = ZEMAGetThreadBlock(&thread);
  if (rc == 0) rc = ZEMA_ICU_Term(anchor, thread);
  if (rc != 0) return rc;
  ZEMATermEnvAncBlk();
  return MutexDestroy(&hDataCnvMutex);
}

}  // namespace

ZEMA_EXPORT int ZEMACnvIntToUni(ZEMA_WCHAR *pDest, int32_t iDestBytes, const char *pszFormat, int32_t iValue,
                                int32_t *piOutChars) {
  if (pDest == nullptr || pszFormat == nullptr || !IsIntegerFormat(pszFormat)) return kBadArgument;
  char digits[16];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int formatted = std::snprintf(digits, sizeof digits, pszFormat, iValue);
#pragma GCC diagnostic pop
  if (formatted < 0) return kBadArgument;
  int32_t length = std::min(formatted, static_cast<int>(sizeof digits) - 1);
  // Code page -1 leaves the choice of converter to the code-page layer.
  MK_FIELD_DEF_I info{};
  info.iCodePage = -1;
  return ZEMACnvCharToWVarcharSz(digits, &length, pDest, iDestBytes, piOutChars, &info);
}

ZEMA_EXPORT int ZEMACnvCharToInt(const char *pText, int32_t iBytes, int32_t *piValue) {
  if (pText == nullptr || piValue == nullptr) return kBadArgument;
  int64_t value = 0;
  for (int32_t i = 0; i < iBytes && pText[i] != 0; ++i) {
    const char c = pText[i];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return kBadArgument;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return kBadArgument;
  }
  *piValue = static_cast<int32_t>(value);
  return 0;
}

ZEMA_EXPORT int InitializeCharBufferWithSpaces(char *pBuffer, int32_t iBytes, const MK_FIELD_DEF_I *pConvInfo) {
  if (pBuffer == nullptr || iBytes < 0) return kBadArgument;
  const ZEMA_WCHAR blank[] = {' ', 0};
  char byte = 0;
  int32_t length = 0;
  const int rc = ZEMACnvWVarcharSzToChar(blank, nullptr, &byte, 1, &length, pConvInfo);
  if (rc != 0) return rc;
  std::memset(pBuffer, static_cast<unsigned char>(byte), static_cast<size_t>(iBytes));
  return 0;
}
