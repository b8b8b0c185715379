// The code-page wrapper on ICU. The code-page table is documented in zema/icu.h.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "zema/icu.h"
#include "zema/nothrow.h"
#include "zema_env/thread_value.h"

struct ZemaIcuConverter {
  int32_t codePage;
  char family;
  UConverter *converter;
  ZemaIcuConverter *next;  // the thread's next one
};

namespace {

constexpr char kOracle = 'O';   // Oracle's own character-set numbering
constexpr char kGeneral = 'G';  // IBM CCSIDs and Windows code pages
constexpr char kAny = '*';

struct CodePageRow {
  char family;
  int32_t codePage;
  const char *icuName;  // ICU's canonical names, so that no alias is ambiguous
};

constexpr const char *kUtf8 = "UTF-8";
constexpr const char *kLatin1 = "ISO-8859-1";
constexpr const char *kWindows1252 = "ibm-5348_P100-1997";
constexpr const char *kShiftJis = "ibm-943_P15A-2003";
constexpr const char *kGbk = "windows-936-2000";

constexpr CodePageRow kCodePages[] = {
    {kGeneral, 1208, kUtf8},        {kGeneral, 65001, kUtf8},      {kGeneral, 819, kLatin1},
    {kGeneral, 28591, kLatin1},     {kGeneral, 1252, kWindows1252}, {kGeneral, 37, "ibm-37_P100-1995"},
    {kGeneral, 932, kShiftJis},     {kGeneral, 943, kShiftJis},     {kGeneral, 936, kGbk},
    {kGeneral, 1386, kGbk},         {kOracle, 1, "US-ASCII"},       {kOracle, 31, kLatin1},
    {kOracle, 178, kWindows1252},   {kOracle, 832, kShiftJis},      {kOracle, 852, kGbk},
    {kOracle, 871, kUtf8},          {kOracle, 873, kUtf8},          {kAny, -1, kUtf8},
};

char FamilyOf(char dbmsType) { return dbmsType == 'O' ? kOracle : kGeneral; }

const char *IcuNameOf(int32_t codePage, char family) {
  for (const CodePageRow &row : kCodePages) {
    if (row.codePage == codePage && (row.family == family || row.family == kAny)) return row.icuName;
  }
  return nullptr;
}

struct State {
  std::mutex mutex;
  int32_t starts = 0;
  uint64_t generation = 1;  // raised by the last stop, so that every thread reopens its converters
  bool failNextInit = false;
  std::atomic<int32_t> inits{0}, terms{0}, lookups{0}, conversions{0};
};

// Never destroyed: threads may end while the process exits. Built in static storage, so that no call can
// fail on the first use for want of memory.
State &TheState() {
  alignas(State) static unsigned char storage[sizeof(State)];
  static State *state = new (storage) State;
  return *state;
}

// The converters of the calling thread, closed with the thread or when a new generation begins. Linked
// through themselves, so that keeping one more takes no memory beyond it.
struct ThreadConverters {
  uint64_t generation = 0;
  ZemaIcuConverter *open = nullptr;

  void CloseAll() {
    while (open != nullptr) {
      ZemaIcuConverter *c = open;
      open = c->next;
      ucnv_close(c->converter);
      zema::DeleteNoThrow(c);
    }
  }
};

void EndThreadConverters(ThreadConverters *converters) {
  converters->CloseAll();
  zema::DeleteNoThrow(converters);
}

using ThreadConverterLists = zema::ThreadValue<ThreadConverters, EndThreadConverters>;

// Bytes the code page cannot decode take its substitute, as everywhere else; a sequence cut off by the
// end of the source is reported instead, as the library's own UTF-8 engine does.
void SubstituteUnlessCutOff(const void *context, UConverterToUnicodeArgs *args, const char *units, int32_t length,
                            UConverterCallbackReason reason, UErrorCode *error) {
  if (*error == U_TRUNCATED_CHAR_FOUND) return;
  UCNV_TO_U_CALLBACK_SUBSTITUTE(context, args, units, length, reason, error);
}

// Counts the call and checks its arguments.
bool StartConversion(const ZemaIcuConverter *converter, const void *src, int32_t count, const void *dest,
                     int32_t capacity, const int32_t *out) {
  ++TheState().conversions;
  return converter != nullptr && count >= 0 && (src != nullptr || count == 0) && capacity >= 0 &&
         (dest != nullptr || capacity == 0) && out != nullptr;
}

constexpr int kBadArgument = -1;
constexpr int kInvalidUnit = 22;

}  // namespace

ZEMA_EXPORT int ZEMA_ICU_Init(EnvAnchorBlock *pAnchor, ThreadBlock *pThread) {
  if (pAnchor == nullptr || pThread == nullptr) return kBadArgument;
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.failNextInit) {
    s.failNextInit = false;
    return ZEMA_ICU_FAILED;
  }
  ++s.starts;
  ++s.inits;
  return 0;
}

ZEMA_EXPORT int ZEMA_ICU_Term(EnvAnchorBlock *pAnchor, ThreadBlock *pThread) {
  if (pAnchor == nullptr || pThread == nullptr) return kBadArgument;
  State &s = TheState();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.starts <= 0) return 0;
    ++s.terms;
    if (--s.starts > 0) return 0;
    ++s.generation;
  }
  // Other threads close theirs when they end or ask again; this thread's go now.
  if (ThreadConverters *converters = ThreadConverterLists::Get(); converters != nullptr) converters->CloseAll();
  return 0;
}

ZEMA_EXPORT ZemaIcuConverter *ZEMA_GetICUConverterInfo(EnvAnchorBlock *pAnchor, ThreadBlock *pThread,
                                                       int32_t iCodePage, char cDBMSType) {
  State &s = TheState();
  ++s.lookups;
  if (pAnchor == nullptr || pThread == nullptr) return nullptr;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.starts <= 0) return nullptr;
    generation = s.generation;
  }
  ThreadConverters *converters = ThreadConverterLists::GetOrMake([] { return zema::NewNoThrow<ThreadConverters>(); });
  if (converters == nullptr) return nullptr;
  if (converters->generation != generation) {
    converters->CloseAll();
    converters->generation = generation;
  }
  const char family = FamilyOf(cDBMSType);
  for (ZemaIcuConverter *c = converters->open; c != nullptr; c = c->next) {
    if (c->codePage == iCodePage && c->family == family) return c;
  }
  const char *name = IcuNameOf(iCodePage, family);
  if (name == nullptr) return nullptr;
  UErrorCode error = U_ZERO_ERROR;
  UConverter *converter = ucnv_open(name, &error);
  if (U_FAILURE(error)) return nullptr;
  ucnv_setToUCallBack(converter, SubstituteUnlessCutOff, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) {
    ucnv_close(converter);
    return nullptr;
  }
  ZemaIcuConverter *entry = zema::NewNoThrow<ZemaIcuConverter>(iCodePage, family, converter, converters->open);
  if (entry == nullptr) {
    ucnv_close(converter);
    return nullptr;
  }
  converters->open = entry;
  return entry;
}

ZEMA_EXPORT int ZEMA_IcuMultibyteToWide(ZemaIcuConverter *pConverter, const char *pSrc, int32_t iSrcBytes,
                                        ZEMA_WCHAR *pDest, int32_t iDestChars, int32_t *piOutChars) {
  if (!StartConversion(pConverter, pSrc, iSrcBytes, pDest, iDestChars, piOutChars)) return kBadArgument;
  UConverter *converter = pConverter->converter;
  ucnv_resetToUnicode(converter);
  int status = 0;
  int32_t count = 0;
  const char *p = pSrc;
  const char *end = pSrc + iSrcBytes;
  while (p < end) {
    UErrorCode error = U_ZERO_ERROR;
    const UChar32 c = ucnv_getNextUChar(converter, &p, end, &error);
    if (error == U_INDEX_OUTOFBOUNDS_ERROR) break;
    if (error == U_TRUNCATED_CHAR_FOUND) {  // a sequence cut off by the end of the source
      status = ZEMA_ICU_TRUNCATED;
      break;
    }
    if (U_FAILURE(error)) {
      status = ZEMA_ICU_FAILED;
      break;
    }
    if (c == 0) break;
    if (count >= iDestChars) {
      status = ZEMA_ICU_TRUNCATED;
      break;
    }
    const auto value = static_cast<ZEMA_WCHAR>(c);
    std::memcpy(reinterpret_cast<unsigned char *>(pDest) + static_cast<size_t>(count) * 4, &value, 4);
    ++count;
  }
  *piOutChars = count;
  return status;
}

ZEMA_EXPORT int ZEMA_IcuWideToMultibyte(ZemaIcuConverter *pConverter, const ZEMA_WCHAR *pSrc, int32_t iSrcChars,
                                        char *pDest, int32_t iDestBytes, int32_t *piOutBytes) {
  if (!StartConversion(pConverter, pSrc, iSrcChars, pDest, iDestBytes, piOutBytes)) return kBadArgument;
  UConverter *converter = pConverter->converter;
  ucnv_resetFromUnicode(converter);
  int status = 0;
  int32_t written = 0;
  // Each character is converted on its own into a scratch area, so that only whole characters reach
  // the destination and the count is exact.
  auto emit = [&](const UChar *units, int32_t unitCount, bool flush) -> int {
    char bytes[64];
    char *target = bytes;
    const UChar *source = units;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &target, bytes + sizeof bytes, &source, units + unitCount, nullptr, flush, &error);
    if (U_FAILURE(error)) return ZEMA_ICU_FAILED;
    const auto n = static_cast<int32_t>(target - bytes);
    if (n > iDestBytes - written) return ZEMA_ICU_TRUNCATED;
    std::memcpy(pDest + written, bytes, static_cast<size_t>(n));
    written += n;
    return 0;
  };
  for (int32_t i = 0; i < iSrcChars && status == 0; ++i) {
    ZEMA_WCHAR value;
    std::memcpy(&value, reinterpret_cast<const unsigned char *>(pSrc) + static_cast<size_t>(i) * 4, 4);
    if (value == 0) break;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      status = kInvalidUnit;
      break;
    }
    UChar units[2];
    int32_t unitCount = 0;
    U16_APPEND_UNSAFE(units, unitCount, static_cast<UChar32>(value));
    status = emit(units, unitCount, false);
  }
  if (status == 0) {
    const UChar none[1] = {0};
    status = emit(none, 0, true);  // a stateful code page closes its shift state
  }
  *piOutBytes = written;
  return status;
}

ZEMA_EXPORT void ZEMAIcuTest_GetCounts(ZemaIcuCounts *pCounts) {
  if (pCounts == nullptr) return;
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  pCounts->iInits = s.inits;
  pCounts->iTerms = s.terms;
  pCounts->iStarts = s.starts;
  pCounts->iLookups = s.lookups;
  pCounts->iConversions = s.conversions;
}

ZEMA_EXPORT void ZEMAIcuTest_FailNextInit(void) {
  State &s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failNextInit = true;
}
