// Every export of the common runtime and of the error retrieval functions against bad arguments:
// null pointers, zero, negative and maximal lengths and sizes. Each call must give the function's
// error result and leave the caller's buffers as they were; the sanitizer build catches reads and
// writes out of bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zema/common.h"
#include "zema/errors.h"

namespace {

// Fill byte for every destination area. A byte that differs from it after a call shows that the
// call wrote into the caller's buffer.
constexpr unsigned char kCanary = 0xA5;

// A 4096-byte scratch area that a case may hand to the function under test as its output. Every
// byte starts as kCanary, and Untouched reports whether any byte has changed since.
struct Dest {
  // The fill happens in the constructor. The parameterized test builds one Dest per case, so no
  // case sees another case's writes.
  Dest() { bytes.assign(4096, kCanary); }
  // Reinterprets the start of the byte area as a T pointer. This lets one buffer serve as every
  // output type the cases pass (records, definitions, integers, wide text).
  template <class T>
  T *As() {
    return reinterpret_cast<T *>(bytes.data());
  }
  // Scans all 4096 bytes, so a stray write anywhere in the area fails the check, not only a write
  // at its start.
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != kCanary) return false;
    return true;
  }
  alignas(16) std::vector<unsigned char> bytes;
};

// One row of the table. CaseName uses name as the gtest case name. call gets the fresh Dest and
// returns an int that is compared with expected.
struct Case {
  const char *name;
  std::function<int(Dest &)> call;
  int expected;
};

// gtest prints a parameter through this overload. Printing only the name keeps failure messages
// readable instead of dumping the bytes of the std::function.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Zero-terminated inputs shared by the text and conversion cases: wide "abc", UTF-16 "abc" and a
// one-character delimiter set.
const ZEMA_WCHAR kWideAbc[] = {'a', 'b', 'c', 0};
const uint16_t kUtf16Abc[] = {'a', 'b', 'c', 0};
const ZEMA_WCHAR kComma[] = {',', 0};

// Frees the records of an anchor that lives on the stack (TermErrors frees the anchor too).
void TermErrorsOf(ErrorAnchorBlock &a) {
  // The heap copy shares a's record list, so after this call the records a points to are released
  // and must not be reached through a again.
  auto *copy = static_cast<ErrorAnchorBlock *>(std::malloc(sizeof a));
  *copy = a;
  TermErrors(copy);
}

// Comparator for the sort cases. It compares only the first byte, ignores the context pointer, and
// has the three-argument shape ZemaQSort and shortsort take.
int Compare(const void *a, const void *b, void *) { return std::memcmp(a, b, 1); }

// Functions that return a pointer are mapped to 0 when the pointer is null and 1 otherwise.
// Functions that return nothing return 0 after the call, so for them only the canary check and the
// sanitizer decide the result. Every other row compares the function's own return value.
const Case kCases[] = {
    // Structure copiers and external forms.
    {"CopyParamsStructNullIn", [](Dest &d) { return CopyParamsStruct(nullptr, d.As<MK_OPR_DEF_I>(), 0, 0); }, -1},
    {"CopyParamsStructNullOut", [](Dest &) { MK_INIT_OP_DEF op{}; return CopyParamsStruct(&op, nullptr, 0, 0); }, -1},
    {"CopyFieldStructNullIn", [](Dest &d) { return CopyFieldStruct(nullptr, d.As<MK_FIELD_DEF_I>(), 0, 0); }, -1},
    {"CopyFieldStructNullOut", [](Dest &) { MK_FIELD_DEF f{}; return CopyFieldStruct(&f, nullptr, 0, 0); }, -1},
    {"CopyPrvStructNullOut", [](Dest &) { ProviderDetails p{}; return CopyPrvStruct(nullptr, &p, 0, 0, 'W'); }, -1},
    {"CopyPrvStructNullDetails", [](Dest &d) { return CopyPrvStruct(d.As<ProviderDetailsOut>(), nullptr, 0, 0, 'W'); }, -1},
    {"DuplicateFieldDefINullDest", [](Dest &) { MK_FIELD_DEF_I f{}; return DuplicateFieldDefI(nullptr, &f); }, -1},
    {"DuplicateFieldDefINullSource", [](Dest &d) { return DuplicateFieldDefI(d.As<MK_FIELD_DEF_I>(), nullptr); }, -1},
    {"CtrlBlkFromIToXNullIn", [](Dest &d) { return ZEMACnvCtrlBlkFromIToX(nullptr, d.As<MK_BLK_DEF_X>()); }, -1},
    {"CtrlBlkFromIToXNullOut", [](Dest &) { MK_BLK_DEF_I b{}; return ZEMACnvCtrlBlkFromIToX(&b, nullptr); }, -1},
    {"FieldDefFromIToXNullIn", [](Dest &d) { return ZEMACnvFieldDefFromIToX(nullptr, d.As<MK_FIELD_DEF_X>()); }, -1},
    {"FieldDefFromIToXNullOut", [](Dest &) { MK_FIELD_DEF_I f{}; return ZEMACnvFieldDefFromIToX(&f, nullptr); }, -1},
    {"OprDefFromIToXNullIn", [](Dest &d) { return ZEMACnvOprDefFromIToX(nullptr, d.As<MK_OPR_DEF_X>()); }, -1},
    {"OprDefFromIToXNullOut", [](Dest &) { MK_OPR_DEF_I o{}; return ZEMACnvOprDefFromIToX(&o, nullptr); }, -1},
    {"SvcDefFromIToXNullIn", [](Dest &d) { return ZEMACnvSvcDefFromIToX(nullptr, nullptr, d.As<MK_SVC_DEF_X>()); }, -1},
    {"SvcDefFromIToXNullOut", [](Dest &) { MK_SVC_DEF_I s{}; return ZEMACnvSvcDefFromIToX(nullptr, &s, nullptr); }, -1},
    {"CleanCtrlBlkXNull", [](Dest &) { return CleanCtrlBlkX(nullptr); }, 0},
    {"CleanSvcDefXNull", [](Dest &) { return CleanSvcDefX(nullptr); }, 0},
    {"CleanParamsXNull", [](Dest &) { return CleanParamsX(nullptr); }, 0},
    // Data-type registry.
    {"GetDataTypeNameNegative", [](Dest &) { return ZEMAGetDataTypeName(-1) == nullptr ? 0 : 1; }, 0},
    {"GetDataTypeNameBeyondTable", [](Dest &) { return ZEMAGetDataTypeName(INT16_MAX) == nullptr ? 0 : 1; }, 0},
    {"GetDataTypeBytesNullOut", [](Dest &) { MK_FIELD_DEF_I f{}; f.sDataType = 1; f.iLength = 4; return GetDataTypeBytes(&f, nullptr) == 0 ? 1 : 0; }, 0},
    {"GetDataTypeLengthsNullOut", [](Dest &) { MK_FIELD_DEF_I f{}; f.sDataType = 1; f.iLength = 4; return GetDataTypeLengths(&f, nullptr) == 0 ? 1 : 0; }, 0},
    {"GetSrcBufLenNullData", [](Dest &) { return GetSrcBufLen(nullptr, 1); }, -1},
    {"GetSrcBufLenUnknownType", [](Dest &) { MK_FIELD_DATA_DEF f{}; return GetSrcBufLen(&f, INT16_MIN); }, -1},
    {"GetSourceDataLenNullData", [](Dest &d) { MK_FIELD_DEF_I f{}; return ZEMAGetSourceDataLen(nullptr, &f, d.As<int32_t>()); }, -1},
    {"GetSourceDataLenNullDef", [](Dest &d) { MK_FIELD_DATA_DEF f{}; return ZEMAGetSourceDataLen(&f, nullptr, d.As<int32_t>()); }, -1},
    {"GetSourceDataLenNullOut", [](Dest &) { MK_FIELD_DATA_DEF f{}; MK_FIELD_DEF_I def{}; return ZEMAGetSourceDataLen(&f, &def, nullptr); }, -1},
    {"IsZeroOrZeroLengthNullBlock", [](Dest &) { MK_FIELD_DATA_DEF f{}; MK_ROW_DEF r{}; return ZEMA_IsZeroOrZeroLength(nullptr, &f, &r); }, -1},
    {"IsZeroOrZeroLengthNullData", [](Dest &) { MK_BLK_DEF_I b{}; MK_ROW_DEF r{}; return ZEMA_IsZeroOrZeroLength(&b, nullptr, &r); }, -1},
    {"IsWideCharacterDatatypeUnknown", [](Dest &) { return ZEMA_IsWideCharacterDatatype(UINT16_MAX); }, -1},
    {"IsCharacterDatatypeUnknown", [](Dest &) { return ZEMA_IsCharacterDatatype(UINT16_MAX); }, -1},
    // Digits.
    {"PXLongToNumNullOut", [](Dest &) { return PXLongToNum(5, 4, nullptr); }, -1},
    {"PXLongToNumNegativeWidth", [](Dest &d) { return PXLongToNum(5, -1, d.As<char>()); }, -1},
    {"PXLongToNumWNullOut", [](Dest &) { return PXLongToNumW(5, 4, nullptr); }, -1},
    {"PXIntToNumNegativeWidth", [](Dest &d) { return PXIntToNum(5, INT16_MIN, d.As<char>()); }, -1},
    {"PXIntToNumWNullOut", [](Dest &) { return PXIntToNumW(5, 4, nullptr); }, -1},
    {"PXNumToLongNullText", [](Dest &d) { return PXNumToLong(nullptr, 2, 2, d.As<int64_t>()); }, -1},
    {"PXNumToLongNullOut", [](Dest &) { return PXNumToLong("12", 2, 2, nullptr); }, -1},
    {"PXNumToLongNegativeDigits", [](Dest &d) { return PXNumToLong("12", -1, 2, d.As<int64_t>()); }, -1},
    {"PXNumToLongWNullText", [](Dest &d) { return PXNumToLongW(nullptr, 2, 2, d.As<int64_t>()); }, -1},
    {"PXNumToLongWTooLarge", [](Dest &d) { const ZEMA_WCHAR t[] = {'9','9','9','9','9','9','9','9','9','9','9','9','9','9','9','9','9','9','9','9',0}; return PXNumToLongW(t, 20, 20, d.As<int64_t>()); }, -1},
    {"CharNumToIntNullText", [](Dest &d) { return ZEMACharNumToInt(nullptr, 2, 2, d.As<int32_t>()); }, -1},
    {"CharNumToIntTooLarge", [](Dest &d) { return ZEMACharNumToInt("99999999999", 11, 11, d.As<int32_t>()); }, -1},
    {"CharNumToIntMaximalWidth", [](Dest &d) { return ZEMACharNumToInt("12", 2, INT16_MAX, d.As<int32_t>()); }, -1},
    {"TransposeNumNullSource", [](Dest &d) { return PXTransposeNum(nullptr, d.As<char>(), 4, 1, 0); }, -1},
    {"TransposeNumNullOut", [](Dest &) { return PXTransposeNum("1234", nullptr, 4, 1, 0); }, -1},
    {"TransposeNumNegativeLength", [](Dest &d) { return PXTransposeNum("1234", d.As<char>(), -1, 1, 0); }, -1},
    {"TransposeNumTooLong", [](Dest &d) { return PXTransposeNum("1234", d.As<char>(), INT16_MAX, 1, 0); }, -1},
    {"TransposeNumWNullSource", [](Dest &d) { return PXTransposeNumW(nullptr, d.As<ZEMA_WCHAR>(), 3, INT64_MIN, INT16_MIN); }, -1},
    {"GetPermutationNullOut", [](Dest &) { PXGetPermutation(1, 4, nullptr); return 0; }, 0},
    {"GetPermutationNoCount", [](Dest &d) { PXGetPermutation(1, 0, d.As<int16_t>()); return 0; }, 0},
    {"GetPermutationNegativeCount", [](Dest &d) { PXGetPermutation(INT32_MIN, -1, d.As<int16_t>()); return 0; }, 0},
    {"GetPermutationHugeCount", [](Dest &d) { PXGetPermutation(INT32_MAX, INT32_MAX, d.As<int16_t>()); return 0; }, 0},
    // Text. The element reader tells bad arguments as "only blanks remain" (-2).
    {"StrToUpperNull", [](Dest &) { return ZEMA_StrToUpper(nullptr) == nullptr ? 0 : 1; }, 0},
    {"StrToLowerNull", [](Dest &) { return ZEMA_StrToLower(nullptr) == nullptr ? 0 : 1; }, 0},
    {"StrToWUpperNull", [](Dest &) { return ZEMA_StrToWUpper(nullptr) == nullptr ? 0 : 1; }, 0},
    {"StrToWLowerNull", [](Dest &) { return ZEMA_StrToWLower(nullptr) == nullptr ? 0 : 1; }, 0},
    {"GetNextElementNullText", [](Dest &d) { int32_t n; return ZEMA_GetNextElement(nullptr, d.As<ZEMA_WCHAR>(), &n, ',', nullptr, 0); }, -2},
    {"GetNextElementNullOut", [](Dest &) { int32_t n; return ZEMA_GetNextElement(kWideAbc, nullptr, &n, ',', nullptr, 0); }, -2},
    {"GetNextElementNullLength", [](Dest &d) { return ZEMA_GetNextElement(kWideAbc, d.As<ZEMA_WCHAR>(), nullptr, ',', nullptr, 0); }, -2},
    {"GetNextElementNegativeStart", [](Dest &d) { int32_t n; return ZEMA_GetNextElement(kWideAbc, d.As<ZEMA_WCHAR>(), &n, ',', nullptr, -1); }, -2},
    {"TrimSourceWNullText", [](Dest &d) { int32_t n = 3; return TrimSourceW(nullptr, &n, kComma, d.As<ZEMA_WCHAR>(), 1); }, -1},
    {"TrimSourceWNullDelims", [](Dest &d) { ZEMA_WCHAR t[] = {'a', 0}; int32_t n = 1; return TrimSourceW(t, &n, nullptr, d.As<ZEMA_WCHAR>(), 1); }, -1},
    {"TrimSourceWNullWork", [](Dest &) { ZEMA_WCHAR t[] = {'a', 0}; int32_t n = 1; return TrimSourceW(t, &n, kComma, nullptr, 1); }, -1},
    {"NormalizeColNameNull", [](Dest &) { return NormalizeColName(nullptr, 8); }, -1},
    {"NormalizeColNameNegativeSize", [](Dest &) { ZEMA_WCHAR name[] = {'"', 'a', '"', 0}; return NormalizeColName(name, -1) == 0 && name[1] == 'A' ? 0 : 1; }, 0},
    {"StringWCaseCompareNulls", [](Dest &) { return StringWCaseCompare(nullptr, kWideAbc) != 0 && StringWCaseCompare(kWideAbc, nullptr) != 0 ? 0 : 1; }, 0},
    {"StringWNCaseCompareNegativeCount", [](Dest &) { return StringWNCaseCompare(kWideAbc, kWideAbc, -1); }, 0},
    {"GetKeyValueNullText", [](Dest &d) { int32_t n; return GetKeyValue(nullptr, d.As<char>(), 8, &n, '='); }, -1},
    {"GetKeyValueNullOut", [](Dest &) { int32_t n; return GetKeyValue("a=b", nullptr, 8, &n, '='); }, -1},
    {"GetKeyValueNoRoom", [](Dest &d) { int32_t n; return GetKeyValue("a=b", d.As<char>(), 0, &n, '='); }, -1},
    {"GetKeyValueNegativeRoom", [](Dest &d) { int32_t n; return GetKeyValue("a=b", d.As<char>(), INT32_MIN, &n, '='); }, -1},
    {"RevStringNull", [](Dest &) { return ZEMARevString(nullptr, 3) == nullptr ? 0 : 1; }, 0},
    {"RevStringNegativeLength", [](Dest &d) { ZEMARevString(d.As<char>(), -1); return 0; }, 0},
    {"RevStringWNull", [](Dest &) { return ZEMARevStringW(nullptr); }, -1},
    {"ReverseNumNull", [](Dest &) { return ZEMAReverseNum(nullptr); }, -1},
    {"ShuffleNull", [](Dest &) { return ZEMAShuffle(nullptr); }, -1},
    // Byte order.
    {"SwapBytes2Null", [](Dest &) { return SwapBytes_2(nullptr) == nullptr ? 0 : 1; }, 0},
    {"SwapnBytes2Negative", [](Dest &d) { SwapnBytes_2(d.As<uint16_t>(), -2); return 0; }, 0},
    {"SwapBytes4Null", [](Dest &) { return SwapBytes_4(nullptr) == nullptr ? 0 : 1; }, 0},
    {"SwapnBytes4Null", [](Dest &) { return SwapnBytes_4(nullptr, 8) == nullptr ? 0 : 1; }, 0},
    {"SwapnBytes4Negative", [](Dest &d) { SwapnBytes_4(d.As<uint32_t>(), INT32_MIN); return 0; }, 0},
    {"BitfieldFlipNullOut", [](Dest &) { const uint8_t in[] = {1}; RTBITFIELD_FLIP(nullptr, in, 1); return 0; }, 0},
    {"BitfieldFlipNegativeLength", [](Dest &d) { const uint8_t in[] = {1}; RTBITFIELD_FLIP(d.As<uint8_t>(), in, -1); return 0; }, 0},
    {"Utf16ToUtf32NullSource", [](Dest &d) { int32_t n; return ZEMA_Utf16ToUtf32(nullptr, 6, d.As<ZEMA_WCHAR>(), 64, &n); }, -1},
    {"Utf16ToUtf32NegativeSource", [](Dest &d) { int32_t n; return ZEMA_Utf16ToUtf32(kUtf16Abc, -2, d.As<ZEMA_WCHAR>(), 64, &n); }, -1},
    {"Utf16ToUtf32NegativeRoom", [](Dest &d) { int32_t n; return ZEMA_Utf16ToUtf32(kUtf16Abc, 6, d.As<ZEMA_WCHAR>(), -4, &n); }, -1},
    {"Utf16ToUtf32NoRoom", [](Dest &d) { int32_t n; return ZEMA_Utf16ToUtf32(kUtf16Abc, 6, d.As<ZEMA_WCHAR>(), 0, &n); }, 1609},
    {"Utf32ToUtf16NullSource", [](Dest &d) { int32_t n; return ZEMA_Utf32ToUtf16(nullptr, 12, d.As<uint16_t>(), 64, &n); }, -1},
    {"Utf32ToUtf16NegativeSource", [](Dest &d) { int32_t n; return ZEMA_Utf32ToUtf16(kWideAbc, INT32_MIN, d.As<uint16_t>(), 64, &n); }, -1},
    {"Utf32ToUtf16NegativeRoom", [](Dest &d) { int32_t n; return ZEMA_Utf32ToUtf16(kWideAbc, 12, d.As<uint16_t>(), -1, &n); }, -1},
    // Time, random, allocation, digit counts, provider kinds, sort.
    {"GetLocalTimeNull", [](Dest &) { return ZEMAGetLocalTime(nullptr, 64) == nullptr ? 0 : 1; }, 0},
    {"GetLocalTimeNoRoom", [](Dest &d) { ZEMAGetLocalTime(d.As<char>(), 0); return 0; }, 0},
    {"GetLocalTimeNegativeRoom", [](Dest &d) { ZEMAGetLocalTime(d.As<char>(), -1); return 0; }, 0},
    {"GetCurLocalTimeTSNull", [](Dest &) { return ZEMAGetCurLocalTimeTS(nullptr, 0) == nullptr ? 0 : 1; }, 0},
    {"IntSYBToODBCNullDay", [](Dest &d) { ZEMAIntSYBToODBC(nullptr, d.As<s_odbc_date>()); return 0; }, 0},
    {"IntSYBToODBCNullDate", [](Dest &) { const int64_t day = 5; ZEMAIntSYBToODBC(&day, nullptr); return 0; }, 0},
    {"IntODBCToSYBNullDate", [](Dest &d) { ZEMAIntODBCToSYB(nullptr, d.As<int64_t>()); return 0; }, 0},
    {"IntODBCToSYBNullDay", [](Dest &) { const s_odbc_date date{2024, 1, 1}; ZEMAIntODBCToSYB(&date, nullptr); return 0; }, 0},
    {"FixLeapYearDayNull", [](Dest &) { FixLeapYearDay(nullptr); return 0; }, 0},
    {"RandomValueNegativeBound", [](Dest &) { return ZEMARandomValue(INT32_MIN, 0); }, 0},
    {"AllocateBufferNullBuffer", [](Dest &) { int32_t n = 0; return ZEMAAllocateBuffer(nullptr, &n, 16); }, -1},
    {"AllocateBufferNullSize", [](Dest &) { void *p = nullptr; return ZEMAAllocateBuffer(&p, nullptr, 16); }, -1},
    {"AllocateBufferNegativeSize", [](Dest &) { void *p = nullptr; int32_t n = 0; const int rc = ZEMAAllocateBuffer(&p, &n, -1); std::free(p); return rc == 0 && p != nullptr ? 1 : 0; }, 0},
    {"AllocateBuffer1NullBuffer", [](Dest &) { int32_t n = 0; return ZEMAAllocateBuffer1(nullptr, &n, 16, 1); }, -1},
    {"LongLongDigitCountNull", [](Dest &) { return ZEMAGetLongLongDigitCount(INT64_MIN, nullptr); }, -1},
    {"IntDigitCountNull", [](Dest &) { return ZEMAGetIntDigitCount(INT32_MIN, nullptr); }, -1},
    {"GetProviderIDNull", [](Dest &) { return GetProviderID(nullptr); }, -1},
    {"QSortNullBase", [](Dest &) { ZemaQSort(nullptr, 4, 1, Compare, nullptr, 1); return 0; }, 0},
    {"QSortNullCompare", [](Dest &d) { ZemaQSort(d.bytes.data(), 4, 1, nullptr, nullptr, 1); return 0; }, 0},
    {"QSortNoWidth", [](Dest &d) { ZemaQSort(d.bytes.data(), 4, 0, Compare, nullptr, 1); return 0; }, 0},
    {"ShortSortNullFirst", [](Dest &d) { shortsort(nullptr, reinterpret_cast<char *>(d.bytes.data()), 1, Compare, nullptr, 1); return 0; }, 0},
    {"ShortSortLastBeforeFirst", [](Dest &d) { char *p = reinterpret_cast<char *>(d.bytes.data()); shortsort(p + 8, p, 1, Compare, nullptr, 1); return 0; }, 0},
    {"SwapNull", [](Dest &d) { swap(nullptr, reinterpret_cast<char *>(d.bytes.data()), 4); return 0; }, 0},
    // Error capture and retrieval.
    {"ErrorCaptureNullBlock", [](Dest &) { return ErrorCapture(nullptr, 1, 7189, 0); }, -1},
    {"ErrorCaptureEABNullAnchor", [](Dest &) { return ErrorCaptureEAB(nullptr, 1, 7189, 0); }, -1},
    {"TokenCaptureNullBlock", [](Dest &) { return TokenCapture(nullptr, "x", 1, 1, 1); }, -1},
    {"TokenCaptureEABNullAnchor", [](Dest &) { return TokenCaptureEAB(nullptr, "x", 1, 1, 1); }, -1},
    {"TokenCaptureEABNoRecord", [](Dest &) { ErrorAnchorBlock a{}; return TokenCaptureEAB(&a, "x", 1, 1, 1); }, -1},
    {"TokenCaptureEABTokenIdZero", [](Dest &) { ErrorAnchorBlock a{}; ErrorCaptureEAB(&a, 1, 7189, 1); const int rc = TokenCaptureEAB(&a, "x", 1, 0, 1); TermErrorsOf(a); return rc; }, 1},
    {"TokenCaptureEABTokenIdHuge", [](Dest &) { ErrorAnchorBlock a{}; ErrorCaptureEAB(&a, 1, 7189, 1); const int rc = TokenCaptureEAB(&a, "x", 1, UINT32_MAX, 1); TermErrorsOf(a); return rc; }, 1},
    {"TokenCaptureBadIdBeforeNullBlock", [](Dest &) { return TokenCapture(nullptr, "x", 1, 91, 1); }, 1},
    {"TokenCaptureEABNullCharValueHasANullText", [](Dest &) { ErrorAnchorBlock a{}; ErrorCaptureEAB(&a, 1, 7189, 1); const int rc = TokenCaptureEAB(&a, nullptr, 1, 1, -1); TermErrorsOf(a); return rc; }, 0},
    {"TokenCaptureEABNegativeLength", [](Dest &) { ErrorAnchorBlock a{}; ErrorCaptureEAB(&a, 1, 7189, 1); const int rc = TokenCaptureEAB(&a, "x", 1, 1, INT32_MIN); TermErrorsOf(a); return rc == 0 || rc == -1 ? 0 : rc; }, 0},
    {"TermErrorsNull", [](Dest &) { return TermErrors(nullptr); }, 0},
    {"GetErrorCountNullAnchor", [](Dest &d) { int32_t n; return GetErrorCount(nullptr, d.As<int16_t>(), &n); }, -1},
    {"GetErrorCountNullCount", [](Dest &d) { ErrorAnchorBlock a{}; return GetErrorCount(&a, nullptr, d.As<int32_t>()); }, -1},
    {"GetErrorCountNullLargest", [](Dest &d) { ErrorAnchorBlock a{}; return GetErrorCount(&a, d.As<int16_t>(), nullptr); }, -1},
    {"GetErrorNullAnchor", [](Dest &d) { return GetError(nullptr, d.As<ErrorRecord>()); }, -1},
    {"GetErrorNullBuffer", [](Dest &) { ErrorAnchorBlock a{}; return GetError(&a, nullptr); }, -1},
    {"GetErrorEmptyList", [](Dest &d) { ErrorAnchorBlock a{}; return GetError(&a, d.As<ErrorRecord>()); }, -1},
    {"GetErrorMsgNullRecord", [](Dest &d) { return GetErrorMsg(nullptr, 0, d.As<ZEMA_WCHAR>(), 64, nullptr, 0, nullptr, 0); }, -1},
    {"GetFormattedErrorMsgNull", [](Dest &) { return GetFormattedErrorMsg(nullptr); }, -1},
};

// Parameterized over Case. Each instance receives one row of kCases through GetParam.
class CommonBadInput : public ::testing::TestWithParam<Case> {};

// Both checks run for every row: the return value and an unchanged Dest. Memory errors are left to
// the sanitizer build.
TEST_P(CommonBadInput, GivesTheErrorResultAndWritesNothing) {
  Dest dest;
  EXPECT_EQ(GetParam().call(dest), GetParam().expected);
  EXPECT_TRUE(dest.Untouched());
}

// gtest requires parameter names made only of letters, digits and underscores, and unique within
// the suite. The table's CamelCase names meet this.
std::string CaseName(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

// Every row of kCases becomes its own test, named by CaseName under the Exports prefix.
INSTANTIATE_TEST_SUITE_P(Exports, CommonBadInput, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
