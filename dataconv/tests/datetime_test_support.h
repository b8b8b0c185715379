// Helpers of the date/time tests: wide texts from ASCII literals and back, and timestamps.
#ifndef ZEMA_DATACONV_TESTS_DATETIME_TEST_SUPPORT_H
#define ZEMA_DATACONV_TESTS_DATETIME_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "zema/cnv_datetime.h"

namespace datetime_test {

// A wide NUL-terminated text.
inline std::vector<ZEMA_WCHAR> W(const std::string &text) {
  std::vector<ZEMA_WCHAR> wide(text.begin(), text.end());
  wide.push_back(0);
  return wide;
}

// The text of n wide characters, or up to the terminator when n is negative.
inline std::string Narrow(const ZEMA_WCHAR *wide, int n = -1) {
  std::string text;
  for (int i = 0; n < 0 ? wide[i] != 0 : i < n; ++i) text.push_back(static_cast<char>(wide[i]));
  return text;
}

inline ZEMATS TS(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                 unsigned fraction = 0) {
  ZEMATS ts{};
  ts.ts = s_odbc_timestamp{static_cast<int16_t>(year), static_cast<uint16_t>(month),
                           static_cast<uint16_t>(day),  static_cast<uint16_t>(hour),
                           static_cast<uint16_t>(minute), static_cast<uint16_t>(second), fraction};
  return ts;
}

// A text, the format to read it by, and what that gives.
struct ParseCase {
  const char *format;
  const char *text;
  int status;
  ZEMATS ts;  // compared on success
};

// A parsed format, kept alive with the ConvertBlock and field definition that converters read.
struct Column {
  explicit Column(const std::string &format, int32_t codePage = 0, char dbmsType = 0) {
    const std::vector<ZEMA_WCHAR> wide = W(format);
    items.resize(wide.size());
    status = ZEMAGetFormatCodes(wide.data(), items.data(), &kind);
    block.pFormatItems = items.data();
    block.iFormatLength = static_cast<int32_t>(wide.size() - 1);
    field.pConvertBlock = &block;
    field.iCodePage = codePage;
    field.cDBMSType = dbmsType;
  }
  Column(const Column &) = delete;
  Column &operator=(const Column &) = delete;

  std::vector<FormatItem> items;
  int32_t kind = 0;
  int status = 0;
  ConvertBlock block{};
  MK_FIELD_DEF_I field{};
};

}  // namespace datetime_test

#endif
