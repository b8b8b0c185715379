/*
 * Searches memory for canaries, known texts or numeric seeds, in each encoding a program might
 * store them in: UTF-8, UTF-16 and UTF-32 in host byte order, plus a seed's four bytes in either
 * order. CanarySearch holds the canaries and records at most one finding per canary for each
 * region passed to Bytes. Trace feeds each trace record, and each of its slots, through Bytes.
 * FormattedMessage owns the buffers that a formatted error message is written into, so they can be
 * searched afterwards. report joins the findings, one per line.
 */
#include "zema_testing/canary.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "zema/os_testing.h"

namespace zema_testing {
namespace {

// A text's code points; the canaries are ASCII or UTF-8 written by the tests themselves.
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte alone sets the length, and the text is not checked for validity.
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // For "é" (C3 A9), extra is 1, so c = 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    // A sequence cut off by the end of the text keeps the bits read so far, and i then passes the
    // end, which stops the loop.
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

template <typename Unit>
std::vector<unsigned char> BytesOf(const std::basic_string<Unit> &units) {
  std::vector<unsigned char> out(units.size() * sizeof(Unit));
  // memcpy keeps host byte order, so the wide forms match only text stored in that order.
  if (!out.empty()) std::memcpy(out.data(), units.data(), out.size());
  return out;
}

std::u16string Utf16(const std::u32string &text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Above U+FFFF a surrogate pair is written: U+1F600 leaves 0xF600, giving 0xD83D then
      // 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace

Canary Canary::Text(std::string_view text) {
  const std::u32string wide = CodePoints(text);
  Canary c;
  c.name = std::string(text);
  c.forms.emplace_back(text.begin(), text.end());
  c.forms.push_back(BytesOf(Utf16(wide)));
  c.forms.push_back(BytesOf(wide));
  return c;
}

Canary Canary::Seed(uint32_t seed) {
  Canary c = Text(std::to_string(seed));
  const unsigned char low[4] = {static_cast<unsigned char>(seed), static_cast<unsigned char>(seed >> 8),
                                static_cast<unsigned char>(seed >> 16), static_cast<unsigned char>(seed >> 24)};
  c.forms.emplace_back(low, low + 4);
  // Least significant byte first, then reversed, so either byte order of a stored 32-bit value
  // matches.
  c.forms.emplace_back(std::rbegin(low), std::rend(low));
  return c;
}

CanarySearch::CanarySearch(std::vector<Canary> canaries) : canaries_(std::move(canaries)) {}

void CanarySearch::Bytes(std::string_view where, const void *data, size_t size) {
  if (data == nullptr || size == 0) return;
  const auto *begin = static_cast<const unsigned char *>(data);
  const unsigned char *end = begin + size;
  for (const Canary &canary : canaries_) {
    for (const std::vector<unsigned char> &form : canary.forms) {
      if (form.empty() || std::search(begin, end, form.begin(), form.end()) == end) continue;
      findings_.push_back(std::string(where) + ": " + canary.name);
      // One finding per canary per region, however many of its forms match.
      break;
    }
  }
}

void CanarySearch::Trace() {
  const int n = ZEMAOSTest_TraceRecordCount();
  for (int i = 0; i < n; ++i) {
    DiagnosticRecord raw;
    // The first record that cannot be read ends the walk, and only records actually read are
    // counted.
    if (ZEMAOSTest_GetTraceRecord(i, &raw) != 0) break;
    ++traceRecordsSearched_;
    std::ostringstream where;
    where << "trace record " << i << " (function 0x" << std::hex << raw.uiFunctionId << std::dec << ", line "
          << raw.uiLine << ")";
    // The record's own bytes are searched too, not only its slots.
    Bytes(where.str(), &raw, sizeof raw);
    for (int s = 0; s < ZEMA_TRC_SLOTS; ++s) {
      // A call with no buffer returns the slot's size; empty or failing slots are skipped.
      const int32_t size = ZEMAOSTest_GetTraceSlotData(i, s, nullptr, 0);
      if (size <= 0) continue;
      std::vector<unsigned char> data(static_cast<size_t>(size));
      ZEMAOSTest_GetTraceSlotData(i, s, data.data(), size);
      // strnlen bounds the name, which may fill its array with no terminator.
      Bytes(where.str() + " slot " + std::string(raw.names[s], strnlen(raw.names[s], ZEMA_TRC_NAME_CHARS)),
            data.data(), data.size());
    }
  }
}

std::string CanarySearch::report() const {
  std::string out;
  for (const std::string &f : findings_) out += f + "\n";
  return out;
}

void CanarySearch::InitRecordHeader(ErrorRecord &record) { zema::InitHeader(record.hdr, "ECBD", ERROR_RECORD_LEN); }

ErrorMessageRequest *CanarySearch::FormattedMessage::request(ErrorRecord *record) {
  // The request points into this object's arrays, so the object must outlive both the formatting
  // call and the search.
  buffers_ = ErrMsgBuffersW{sizeof source_, sizeof text_, sizeof body_, source_, text_, body_};
  zema::InitHeader(request_.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request_.iMsgId = record->iMsgId;
  request_.pRecord = record;
  request_.cOutputForm = 'W';
  request_.pBuffers = &buffers_;
  return &request_;
}

void CanarySearch::FormattedMessage::search(CanarySearch &search, std::string_view where) const {
  const std::string place = std::string(where) + " formatted message";
  // The whole arrays are searched, including any bytes past the message's end.
  search.Bytes(place, source_, sizeof source_);
  search.Bytes(place, text_, sizeof text_);
  search.Bytes(place, body_, sizeof body_);
}

}  // namespace zema_testing
