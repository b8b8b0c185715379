// A masking definition run through the parser's two passes as the Java bindings run them: the count
// pass, then the fill pass into pairs whose key and value buffers have the sizes it announced.
// Header-only; programs that use it link libzema_parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zema/parser.h"
#include "zema/parser_exchange.h"

namespace zema_testing {

class ParsedDefinition {
 public:
  // The text in a NUL-terminated buffer of its own, stated as its length or as `statedBytes`.
  explicit ParsedDefinition(std::string text, int32_t statedBytes = -1) : text_(std::move(text)) {
    holder_ = MKFD_MC_SS{'N', 65001, text_.data()};
    zema::InitHeader(params_.hdr, "PRMA", PARSER_PARAMS_LEN);
    params_.cPass = ZEMA_PARSER_PASS_COUNT;
    params_.cStringForm = TEXT_FORM_MULTIBYTE;
    params_.iStringBytes = statedBytes >= 0 ? statedBytes : static_cast<int32_t>(text_.size());
    params_.PS.pMC = &holder_;
  }
  ParsedDefinition(const ParsedDefinition &) = delete;
  ParsedDefinition &operator=(const ParsedDefinition &) = delete;

  // Both passes, the value buffers `shortBy` bytes smaller than announced; the first failing
  // pass's result, else 0 (bHasError tells of a pair that did not fit).
  int Parse(int32_t shortBy = 0) {
    params_.cPass = ZEMA_PARSER_PASS_COUNT;
    if (const int rc = Parser_Service(&params_); rc != 0) return rc;
    pairs_.assign(static_cast<size_t>(params_.iPairsFound), MK_KVPAIR_DEF{});
    buffers_.clear();
    for (MK_KVPAIR_DEF &kv : pairs_) {
      zema::InitHeader(kv.hdr, "KVPA", MK_KVPAIR_DEF_LEN);
      kv.iKeyBufBytes = params_.iLargestKeyBytes;
      kv.iValueBufBytes = params_.iLargestValueBytes - shortBy;
      kv.pKey = buffers_.emplace_back(static_cast<size_t>(params_.iLargestKeyBytes / 4)).data();
      kv.pValue = buffers_.emplace_back(static_cast<size_t>(params_.iLargestValueBytes / 4)).data();
    }
    params_.pKeyValueArr = pairs_.data();
    params_.iEntries = static_cast<int32_t>(pairs_.size());
    params_.cPass = ZEMA_PARSER_PASS_FILL;
    return Parser_Service(&params_);
  }

  ParserParams &params() { return params_; }
  const std::vector<MK_KVPAIR_DEF> &pairs() const { return pairs_; }

 private:
  std::string text_;
  MKFD_MC_SS holder_{};
  ParserParams params_{};
  std::vector<MK_KVPAIR_DEF> pairs_;
  std::vector<std::vector<ZEMA_WCHAR>> buffers_;
};

}  // namespace zema_testing
