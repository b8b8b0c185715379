// Secret canaries: values planted where the system takes a secret (a password, a connection string,
// a seed, a key) and then searched for everywhere a secret must never show: captured trace records,
// error records with their tokens, formatted messages and debug lines. A text canary is searched as
// UTF-8, UTF-16 and UTF-32; a seed also as its decimal text and as its four bytes in either order.
//
//   CanarySearch search({Canary::Text("Pw-CANARY-7"), Canary::Seed(1592911777)});
//   ... run the code with the trace captured ...
//   search.Trace();
//   search.Errors("parser", Parser_GetErrorCount, Parser_GetError, Parser_GetFormattedErrorMsg);
//   EXPECT_TRUE(search.clean()) << search.report();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zema/errors.h"

namespace zema_testing {

struct Canary {
  std::string name;
  std::vector<std::vector<unsigned char>> forms;  // the byte patterns searched for

  // The text (ASCII or UTF-8) in its UTF-8, UTF-16 and UTF-32 forms, native byte order.
  static Canary Text(std::string_view text);
  // The seed's decimal text in those forms, and its four bytes least and most significant first.
  static Canary Seed(uint32_t seed);
};

class CanarySearch {
 public:
  explicit CanarySearch(std::vector<Canary> canaries);

  // Searches `size` bytes at `data`; `where` names them in the report.
  void Bytes(std::string_view where, const void *data, size_t size);
  void Text(std::string_view where, std::string_view text) { Bytes(where, text.data(), text.size()); }
  void WideText(std::string_view where, const std::u32string &text) {
    Bytes(where, text.data(), text.size() * sizeof(char32_t));
  }
  // Every record that the OS layer's trace capture holds: the record itself (slot values, names)
  // and the texts, buffers and structures its slots pointed at.
  void Trace();
  // Takes every pending error off a list through its owner's three functions and searches each
  // record (its token texts included) and its formatted source, text and body. `count(&n, &size)`,
  // `get(record)` and `format(request)` have the shapes of GetErrorCount, GetError and
  // GetFormattedErrorMsg with the list already chosen (as Parser_GetErrorCount and its siblings are).
  template <typename Count, typename Get, typename Format>
  void Errors(std::string_view where, Count &&count, Get &&get, Format &&format) {
    int16_t n = 0;
    int32_t size = 0;
    if (count(&n, &size) != 0) return;
    for (int16_t i = 0; i < n; ++i) {
      std::vector<unsigned char> buffer(static_cast<size_t>(size) + sizeof(ErrorRecord));
      auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
      InitRecordHeader(*record);
      if (get(record) != 0) break;
      ++errorsSearched_;
      Bytes(std::string(where) + " error record", buffer.data(), buffer.size());
      FormattedMessage message;
      if (format(message.request(record)) == 0) message.search(*this, where);
    }
  }
#ifndef ZEMA_ERRORS_CAPTURE_ONLY
  // An error list of the common runtime (a control block's or a thread's anchor).
  void Errors(std::string_view where, ErrorAnchorBlock *anchor) {
    if (anchor == nullptr) return;
    Errors(
        where, [&](int16_t *n, int32_t *size) { return GetErrorCount(anchor, n, size); },
        [&](ErrorRecord *record) { return GetError(anchor, record); }, GetFormattedErrorMsg);
  }
#endif

  // Where a canary was found, one line each: "<where>: <canary>".
  const std::vector<std::string> &findings() const { return findings_; }
  bool clean() const { return findings_.empty(); }
  std::string report() const;
  // How many places were searched: trace records and error records taken.
  size_t traceRecordsSearched() const { return traceRecordsSearched_; }
  size_t errorsSearched() const { return errorsSearched_; }

 private:
  // The buffers of one formatted message.
  class FormattedMessage {
   public:
    ErrorMessageRequest *request(ErrorRecord *record);
    void search(CanarySearch &search, std::string_view where) const;

   private:
    ZEMA_WCHAR source_[ZEMA_ERRMSG_SRC_BYTES / 4] = {};
    ZEMA_WCHAR text_[ZEMA_ERRMSG_TEXT_BYTES / 4] = {};
    ZEMA_WCHAR body_[ZEMA_ERRMSG_BODY_BYTES / 4] = {};
    ErrMsgBuffersW buffers_{};
    ErrorMessageRequest request_{};
  };
  static void InitRecordHeader(ErrorRecord &record);

  std::vector<Canary> canaries_;
  std::vector<std::string> findings_;
  size_t traceRecordsSearched_ = 0;
  size_t errorsSearched_ = 0;
};

}  // namespace zema_testing
