// Formatting of captured errors against the catalogue: GetErrorMsg and GetFormattedErrorMsg.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "catalogue.h"
#include "zema/cnv_text.h"
#include "zema/errors.h"
#include "zema/msgids.h"

namespace zema::errors {
namespace {

constexpr std::u32string_view kUnknownToken = U"[UNKNOWN TOKEN]";
constexpr std::u32string_view kTokenPrefix = U"ZEMA_TOKID_";
constexpr int kNumberDigits = 4;

constexpr char32_t AsciiUpper(char32_t c) { return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c; }

bool EqualsIgnoringCase(std::u32string_view a, std::u32string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char32_t x, char32_t y) { return AsciiUpper(x) == AsciiUpper(y); });
}

bool IsTokenName(std::u32string_view piece) {
  return piece.size() >= kTokenPrefix.size() && EqualsIgnoringCase(piece.substr(0, kTokenPrefix.size()), kTokenPrefix);
}

// The token id a placeholder names, or 0 when it names none.
int TokenIdOf(std::u32string_view name) {
  for (int id = ZEMA_TOKID_FIRST; id <= ZEMA_TOKID_LAST; ++id) {
    if (EqualsIgnoringCase(gTokenIds[id], name)) return id;
  }
  return 0;
}

// Appends to a caller's wide buffer, never past its capacity: bytes / 4 - 1 characters, the last
// whole character kept for the terminator. A null buffer or one without room for a terminator takes
// nothing.
class WideSink {
 public:
  WideSink(ZEMA_WCHAR *pBuffer, int32_t iBytes)
      : buffer_(iBytes >= 4 ? pBuffer : nullptr), capacity_(iBytes >= 4 ? iBytes / 4 - 1 : 0) {}

  void Put(char32_t c) {
    if (buffer_ != nullptr && length_ < capacity_) buffer_[length_++] = static_cast<ZEMA_WCHAR>(c);
  }
  void Append(std::u32string_view text) {
    for (char32_t c : text) {
      if (length_ >= capacity_) return;
      Put(c);
    }
  }
  // A captured token text: read only as far as it fits, so an overlong text is never read to its end.
  void AppendText(const ZEMA_WCHAR *pwszText) {
    for (; *pwszText != 0 && length_ < capacity_; ++pwszText) Put(*pwszText);
  }
  void Terminate() {
    if (buffer_ != nullptr) buffer_[length_] = 0;
  }

 private:
  ZEMA_WCHAR *buffer_;
  int32_t capacity_;
  int32_t length_ = 0;
};

// Resolves the placeholders of a message text against a record's token slots. The n-th placeholder
// of a token id takes the n-th slot of that id, so a text that names one token twice shows both
// captured values; a placeholder without a slot of its own falls back to the first slot of its id.
class TokenResolver {
 public:
  explicit TokenResolver(const ErrorRecord &record)
      : slots_(record.tokens), count_(std::max<int16_t>(record.sTokenCount, 0)) {}

  // The text of a placeholder, or null when the record has no usable value for it.
  const ZEMA_WCHAR *Resolve(std::u32string_view name) {
    const int id = TokenIdOf(name);
    if (id == 0) return nullptr;
    const int wanted = used_[id]++;
    const ErrorTokenSlot *first = nullptr;
    int seen = 0;
    for (int i = 0; i < count_; ++i) {
      if (slots_[i].iTokenId != id) continue;
      if (seen++ == wanted) return slots_[i].pwszText;
      if (first == nullptr) first = &slots_[i];
    }
    return first != nullptr ? first->pwszText : nullptr;
  }

 private:
  const ErrorTokenSlot *slots_;
  int count_;
  int used_[ZEMA_TOKID_LAST + 1] = {};
};

void WriteMessageLine(const CatalogueEntry &entry, const ErrorRecord &record, WideSink &out) {
  out.Append(kMessagePrefix);
  for (auto pad = static_cast<int>(entry.number.size()); pad < kNumberDigits; ++pad) out.Put(U'0');
  out.Append(entry.number);
  out.Put(entry.severity);
  out.Append(U": ");

  TokenResolver tokens(record);
  std::u32string_view rest = entry.text;
  while (!rest.empty()) {
    const std::size_t cut = std::min(rest.find(U'%'), rest.size());
    const std::u32string_view piece = rest.substr(0, cut);
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    if (piece.empty()) continue;
    if (!IsTokenName(piece)) {
      out.Append(piece);
    } else if (const ZEMA_WCHAR *pwszValue = tokens.Resolve(piece)) {
      out.AppendText(pwszValue);
    } else {
      out.Append(kUnknownToken);
    }
  }
  out.Terminate();
}

// The formatter behind both exported entry points. Kept internal so that GetFormattedErrorMsg never
// reaches a provider's entry point of the same name.
int FormatRecord(const ErrorRecord &record, ZEMA_WCHAR *pwszSrc, int32_t iSrcBytes, ZEMA_WCHAR *pwszText,
                 int32_t iTextBytes, ZEMA_WCHAR *pwszBody, int32_t iBodyBytes) {
  const CatalogueEntry *entry = FindMessage(record.iMsgId);
  if (entry == nullptr) return ZEMA_MSG_ERRH_NOT_FOUND;

  WideSink text(pwszText, iTextBytes);
  WriteMessageLine(*entry, record, text);

  WideSink source(pwszSrc, iSrcBytes);
  source.Append(entry->component);
  source.Terminate();

  WideSink body(pwszBody, iBodyBytes);
  body.Append(entry->explanation);
  body.Put(U'\n');
  body.Append(entry->action);
  body.Put(U'\n');
  body.Append(entry->response);
  body.Terminate();
  return 0;
}

// Multibyte output. The buffer is cleared and the text converted into all but its last byte, so the
// result is always terminated and a text that does not fit whole is reported as 1609, cut at a
// character boundary.
int CopyOutNarrow(const ZEMA_WCHAR *pwszFormatted, char *pszOut, int32_t iBytes, const MK_FIELD_DEF_I &convInfo) {
  if (pszOut == nullptr || iBytes < 1) return 0;
  std::memset(pszOut, 0, static_cast<std::size_t>(iBytes));
  int32_t iSourceLength = 0;
  int32_t iOutBytes = 0;
  return ZEMACnvWVarcharSzToVarcharSz(pwszFormatted, &iSourceLength, pszOut, iBytes - 1, &iOutBytes, &convInfo);
}

// The multibyte form goes through wide work buffers of the formatter's own sizes. Kept out of the
// wide form's frame: the wide form is what the Java bindings ask for while a native call runs, with
// the stack that the virtual machine leaves it, and these buffers would double what it needs.
[[gnu::noinline]] int FormatNarrow(const ErrorRecord &record, const ErrMsgBuffersM &out) {
  ZEMA_WCHAR source[ZEMA_ERRMSG_SRC_BYTES / sizeof(ZEMA_WCHAR)];
  ZEMA_WCHAR text[ZEMA_ERRMSG_TEXT_BYTES / sizeof(ZEMA_WCHAR)];
  ZEMA_WCHAR body[ZEMA_ERRMSG_BODY_BYTES / sizeof(ZEMA_WCHAR)];
  const int rc = FormatRecord(record, source, sizeof source, text, sizeof text, body, sizeof body);
  if (rc != 0) return rc;
  MK_FIELD_DEF_I convInfo{};
  convInfo.iCodePage = out.iCodePage;
  convInfo.cDBMSType = out.cDBMSType;
  int status = CopyOutNarrow(source, out.pszSrc, out.iSrcBytes, convInfo);
  if (status == 0) status = CopyOutNarrow(text, out.pszText, out.iTextBytes, convInfo);
  if (status == 0) status = CopyOutNarrow(body, out.pszBody, out.iBodyBytes, convInfo);
  return status;
}

// Wide output, formatted straight into the caller's buffers: each text is what the work buffer of its
// size would hold (every text is written in order and cut where its room ends, so a shorter room
// holds the start of what a longer one does), cut to the caller's capacity, with a terminator after
// it and in the buffer's last whole character. An id without a record touches no buffer.
int FormatWide(const ErrorRecord &record, const ErrMsgBuffersW &out) {
  auto room = [](const ZEMA_WCHAR *pwszOut, int32_t iBytes, int32_t iWorkBytes) {
    return pwszOut == nullptr || iBytes < 4 ? 0 : std::min(iBytes, iWorkBytes);
  };
  const int rc = FormatRecord(record, out.pwszSrc, room(out.pwszSrc, out.iSrcBytes, ZEMA_ERRMSG_SRC_BYTES),
                              out.pwszText, room(out.pwszText, out.iTextBytes, ZEMA_ERRMSG_TEXT_BYTES),
                              out.pwszBody, room(out.pwszBody, out.iBodyBytes, ZEMA_ERRMSG_BODY_BYTES));
  if (rc != 0) return rc;
  for (const auto &[pwszOut, iBytes] : {std::pair{out.pwszSrc, out.iSrcBytes}, std::pair{out.pwszText, out.iTextBytes},
                                         std::pair{out.pwszBody, out.iBodyBytes}}) {
    if (pwszOut != nullptr && iBytes >= 4) pwszOut[iBytes / 4 - 1] = 0;
  }
  return 0;
}

}  // namespace
}  // namespace zema::errors

ZEMA_EXPORT int GetErrorMsg(const ErrorRecord *pRecord, int32_t /*iPassThrough*/, ZEMA_WCHAR *pwszSrc,
                            int32_t iSrcBytes, ZEMA_WCHAR *pwszText, int32_t iTextBytes, ZEMA_WCHAR *pwszBody,
                            int32_t iBodyBytes) {
  if (pRecord == nullptr) return -1;
  return zema::errors::FormatRecord(*pRecord, pwszSrc, iSrcBytes, pwszText, iTextBytes, pwszBody, iBodyBytes);
}

ZEMA_EXPORT int GetFormattedErrorMsg(ErrorMessageRequest *pRequest) {
  using namespace zema::errors;
  if (pRequest == nullptr) return -1;
  if (pRequest->hdr.sVersion <= 20) return ZEMA_MSG_ERRH_BAD_VERSION;
  if (pRequest->pBuffers == nullptr) return -1;

  // Formatting by id alone: a record without tokens, so every placeholder shows as unknown.
  ErrorRecord byId{};
  zema::InitHeader(byId.hdr, "ECBD", ERROR_RECORD_LEN);
  byId.iMsgId = pRequest->iMsgId;
  const ErrorRecord &record = pRequest->pRecord != nullptr ? *pRequest->pRecord : byId;

  if (pRequest->cOutputForm == TEXT_FORM_MULTIBYTE) {
    return FormatNarrow(record, *static_cast<const ErrMsgBuffersM *>(pRequest->pBuffers));
  }
  return FormatWide(record, *static_cast<const ErrMsgBuffersW *>(pRequest->pBuffers));
}
