// The date/time format engine: fuzzed format strings, texts parsed by fixed and fuzzed formats in all
// six text forms (narrow ones in any code page) and by the date-text readers, and fuzzed timestamps
// formatted into buffers of fuzzed size.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zema/cnv_datetime.h"
#include "zema/cnv_text.h"

namespace {

constexpr const char *kFormats[] = {
    "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF",
    "%YYYY-%MM-%DD",
    "%HH:%MI %PM",
    "%D %MONTH %YY",
    "%MMM %M %D %F%FF%FFF.%FFFF",
    "%yyyy%mm%dd%hh24%mi%ss%fffff",
};

struct Column {
  std::vector<ZEMA_WCHAR> format;  // NUL-terminated
  std::vector<FormatItem> items;
  int32_t kind = 0;
  int status = -1;
  ConvertBlock block{};
  MK_FIELD_DEF_I field{};

  explicit Column(std::vector<ZEMA_WCHAR> text) : format(std::move(text)) {
    format.push_back(0);
    items.assign(format.size(), FormatItem{});  // one per character plus the end item
    status = ZEMAGetFormatCodes(format.data(), items.data(), &kind);
    block.pFormatItems = items.data();
    block.iFormatLength = static_cast<int32_t>(format.size() - 1);
    field.pConvertBlock = &block;
  }
};

std::vector<ZEMA_WCHAR> Widen(const char *text) { return std::vector<ZEMA_WCHAR>(text, text + std::strlen(text)); }

// The text in each of the six forms, each in a heap block of its exact size.
void ParseAllForms(const std::vector<ZEMA_WCHAR> &wide, Column &column) {
  ZEMATS ts{};
  int32_t out = 0;
  std::string narrow;
  for (ZEMA_WCHAR c : wide) narrow.push_back(static_cast<char>(c));
  const auto narrowBytes = static_cast<int32_t>(narrow.size());
  const auto wideBytes = static_cast<int32_t>(wide.size() * 4);

  {  // Char and WChar: the length is stated
    auto bytes = zema_fuzz::Exact(narrow.data(), narrow.size());
    int32_t length = narrowBytes;
    ZEMACnvDateTimeCharToZEMATS(bytes.get(), &length, &ts, sizeof ts, &out, &column.field);
    auto units = zema_fuzz::Exact(wide.data(), wide.size());
    length = wideBytes;
    ZEMACnvDateTimeWcharToZEMATS(units.get(), &length, &ts, sizeof ts, &out, &column.field);
  }
  {  // Varchar and WVarchar: a 16-bit byte-length prefix
    if (narrowBytes <= INT16_MAX) {
      std::vector<char> prefixed(2 + narrow.size());
      const auto prefix = static_cast<int16_t>(narrowBytes);
      std::memcpy(prefixed.data(), &prefix, 2);
      std::memcpy(prefixed.data() + 2, narrow.data(), narrow.size());
      auto bytes = zema_fuzz::Exact(prefixed.data(), prefixed.size());
      int32_t length = 0;
      ZEMACnvDateTimeVarcharToZEMATS(bytes.get(), &length, &ts, sizeof ts, &out, &column.field);
    }
    if (wideBytes <= INT16_MAX) {
      std::vector<unsigned char> prefixed(2 + wide.size() * 4);
      const auto prefix = static_cast<int16_t>(wideBytes);
      std::memcpy(prefixed.data(), &prefix, 2);
      if (!wide.empty()) std::memcpy(prefixed.data() + 2, wide.data(), wide.size() * 4);
      auto bytes = zema_fuzz::Exact(prefixed.data(), prefixed.size());
      int32_t length = 0;
      ZEMACnvDateTimeWVarcharToZEMATS(bytes.get(), &length, &ts, sizeof ts, &out, &column.field);
    }
  }
  {  // VarcharSz and WVarcharSz: terminated
    std::string sz = narrow;
    sz.push_back(0);
    auto bytes = zema_fuzz::Exact(sz.data(), sz.size());
    int32_t length = 0;
    ZEMACnvDateTimeSzToZEMATS(bytes.get(), &length, &ts, sizeof ts, &out, &column.field);
    std::vector<ZEMA_WCHAR> wsz = wide;
    wsz.push_back(0);
    auto units = zema_fuzz::Exact(wsz.data(), wsz.size());
    length = 0;
    ZEMACnvDateTimeWSzToZEMATS(units.get(), &length, &ts, sizeof ts, &out, &column.field);
    unsigned char result[16];
    ZEMACnvDateTimeWSzToZEMADate(units.get(), &length, result, sizeof result, &out, &column.field);
    ZEMACnvDateTimeWSzToZEMATime(units.get(), &length, result, sizeof result, &out, &column.field);
  }
}

// The date-text readers take the format string itself: UTF-8 text (each character one byte, or raw
// bytes) and UTF-16 text (each character one unit, or raw units) of a fuzzed count.
void ReadDates(FuzzedDataProvider &in, const std::vector<ZEMA_WCHAR> &wide, const Column &column) {
  DateTextRequest request{};
  request.pwszFormat = column.format.data();
  if (in.ConsumeBool()) {
    std::string narrow;
    for (ZEMA_WCHAR c : wide) narrow.push_back(static_cast<char>(c));
    auto bytes = zema_fuzz::Exact(narrow.c_str(), narrow.size() + 1);
    ZEMADateCharToDate(bytes.get(), &request);
  } else {
    std::vector<uint16_t> units;
    for (ZEMA_WCHAR c : wide) units.push_back(static_cast<uint16_t>(c));
    auto block = zema_fuzz::Exact(units.data(), units.size());
    const auto count = in.ConsumeIntegralInRange<int32_t>(-1, static_cast<int32_t>(units.size()));
    ZEMAUTF16DateCharToDate(block.get(), count, &request);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool fixed = in.ConsumeBool();
  Column column(fixed ? Widen(kFormats[in.ConsumeIntegralInRange<size_t>(0, std::size(kFormats) - 1)])
                      : zema_fuzz::WideText(in, 64));
  if (column.status != 0) return 0;

  // The engine directly, with a source count that may be shorter or longer than the text.
  const std::vector<ZEMA_WCHAR> text = zema_fuzz::WideText(in, 64);
  {
    std::vector<ZEMA_WCHAR> sz = text;
    sz.push_back(0);
    auto units = zema_fuzz::Exact(sz.data(), sz.size());
    const auto count = in.ConsumeIntegralInRange<int32_t>(-1, static_cast<int32_t>(text.size()) + 1);
    ZEMATS ts{};
    if (ZEMAWVarcharSzToTS(units.get(), count, column.items.data(), column.block.iFormatLength, &ts,
                           column.kind) == 0)
      ZEMAValidateDateTime(&ts, column.kind);
  }
  const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
  column.field.iCodePage = cp.page;
  column.field.cDBMSType = cp.dbms;
  ParseAllForms(text, column);
  ReadDates(in, text, column);

  // A fuzzed timestamp into a buffer of fuzzed size.
  ZEMATS ts{};
  const std::vector<uint8_t> raw = in.ConsumeBytes<uint8_t>(sizeof ts);
  if (!raw.empty()) std::memcpy(&ts, raw.data(), raw.size());
  const auto kind = in.ConsumeIntegralInRange<int32_t>(0, 5);
  const auto chars = in.ConsumeIntegralInRange<int32_t>(0, 200);
  std::unique_ptr<ZEMA_WCHAR[]> dest(new ZEMA_WCHAR[chars == 0 ? 1 : chars]);
  int32_t out = 0;
  ZEMATSToWVarcharSz(chars == 0 ? nullptr : dest.get(), chars, column.items.data(), &ts, kind, &out);
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[chars == 0 ? 1 : chars]);
  ZEMACnvZEMATSToWVarcharSz(&ts, nullptr, bytes.get(), chars, &out, &column.field);
  ZEMACnvZEMATSToVarcharSz(&ts, nullptr, bytes.get(), chars, &out, &column.field);
  ZEMACnvZEMATSToChar(&ts, nullptr, bytes.get(), chars, &out, &column.field);
  ZEMACnvZEMATSToWVarchar(&ts, nullptr, bytes.get(), chars, &out, &column.field);
  return 0;
}
