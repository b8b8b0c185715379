// Helpers of the error tests: caller-built records and formatting into plain strings.
#ifndef ZEMA_ERRORS_TEST_SUPPORT_H
#define ZEMA_ERRORS_TEST_SUPPORT_H

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zema/errors.h"

namespace zema::test {

// A wide text as a plain string for comparisons: ASCII as it is, anything else as \u{hex}.
inline std::string Text(const ZEMA_WCHAR *pwsz) {
  std::string s;
  for (; pwsz != nullptr && *pwsz != 0; ++pwsz) {
    if (*pwsz >= 0x20 && *pwsz < 0x7F) {
      s.push_back(static_cast<char>(*pwsz));
    } else if (*pwsz == '\n') {
      s.push_back('\n');
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(*pwsz));
      s += hex;
    }
  }
  return s;
}

inline std::vector<ZEMA_WCHAR> WideBuffer(std::u32string_view text) {
  std::vector<ZEMA_WCHAR> v(text.begin(), text.end());
  v.push_back(0);
  return v;
}

// A record built the way a caller builds one: slots with ids and texts (a null text for none).
class RecordBuilder {
 public:
  RecordBuilder(int32_t iMsgId, std::vector<std::pair<int32_t, const char32_t *>> tokens)
      : texts_(tokens.size()),
        storage_((ERROR_RECORD_HEAD_BYTES + 16 * (tokens.empty() ? 1 : tokens.size())) / sizeof(uint64_t) + 1) {
    auto *record = reinterpret_cast<ErrorRecord *>(storage_.data());
    zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
    record->iMsgId = iMsgId;
    record->sTokenCount = static_cast<int16_t>(tokens.size());
    ErrorTokenSlot *slots = record->tokens;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      slots[i].iTokenId = tokens[i].first;
      if (tokens[i].second != nullptr) {
        texts_[i] = WideBuffer(tokens[i].second);
        slots[i].pwszText = texts_[i].data();
      }
    }
  }
  ErrorRecord *get() { return reinterpret_cast<ErrorRecord *>(storage_.data()); }

 private:
  std::vector<std::vector<ZEMA_WCHAR>> texts_;
  std::vector<uint64_t> storage_;  // zeroed, and aligned for the pointers of the slots
};

struct Formatted {
  int rc;
  std::string source, text, body;
};

inline Formatted FormatRecord(const ErrorRecord &record) {
  std::vector<ZEMA_WCHAR> source(523), text(1075), body(1587);
  Formatted f{};
  f.rc = GetErrorMsg(&record, 0, source.data(), 523 * 4, text.data(), 1075 * 4, body.data(), 1587 * 4);
  f.source = Text(source.data());
  f.text = Text(text.data());
  f.body = Text(body.data());
  return f;
}

inline std::string MessageLine(int32_t iMsgId, std::vector<std::pair<int32_t, const char32_t *>> tokens = {}) {
  RecordBuilder record(iMsgId, std::move(tokens));
  return FormatRecord(*record.get()).text;
}

}  // namespace zema::test

#endif
