// The message formatter and the error lists: errors captured with fuzzed tokens of every value type,
// read back with GetError and formatted by GetFormattedErrorMsg (wide, or multibyte in any code page,
// into buffers of fuzzed size), and hand-built records whose slots name any token id, with or without
// a text, formatted directly by GetErrorMsg.
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "zema/errors.h"

namespace {

using zema_fuzz::Pick;

// Ids whose texts carry tokens, ids without a record, and ids around the catalogue's ends.
constexpr int32_t kMessageIds[] = {0, 1, 5, 6, 30, 96, 100, 1609, 5380, 5388, 5391, 5393, 5428, 6659, 6676,
                                   7050, 7052, 7054, 7189, 8181, 8282, -1, 0x7fffffff};
constexpr int16_t kTokenTypes[] = {CHAR,    VARCHAR,   VARCHAR_SZ, WCHAR,         WVARCHAR,       WVARCHAR_SZ,
                                   INTEGER, U_INTEGER, SMALLINT,   USMALLINT,     ODBC_DATE,      ODBC_TIME,
                                   ODBC_TIMESTAMP, DATETIME_SZ, DATETIME_WSZ, LONG_LONG, DOUBLE, 0};

int32_t MessageId(FuzzedDataProvider &in) {
  return in.ConsumeBool() ? Pick(in, kMessageIds) : in.ConsumeIntegralInRange<int32_t>(0, 9000);
}

// One token value of a type, in a block of exactly the bytes that type reads.
void CaptureToken(FuzzedDataProvider &in, ErrorAnchorBlock *anchor) {
  const int16_t type = Pick(in, kTokenTypes);
  const auto id = in.ConsumeIntegralInRange<uint32_t>(0, 95);
  const int form = type == DATETIME_SZ ? zema_fuzz::kVarcharSz
                   : type == DATETIME_WSZ ? zema_fuzz::kWVarcharSz
                   : type >= CHAR && type <= WVARCHAR_SZ ? type
                                                         : 0;
  if (form != 0) {
    zema_fuzz::Value v = zema_fuzz::TextValue(in, form, 60);
    TokenCaptureEAB(anchor, in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : v.block.get(), type, id,
                    v.stated);
  } else {
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(16);
    bytes.resize(16, 0);
    auto block = zema_fuzz::Exact(bytes.data(), bytes.size());
    TokenCaptureEAB(anchor, block.get(), type, id, 16);
  }
}

// Output buffers of fuzzed capacities up to the formatter's own sizes.
struct Outputs {
  int32_t bytes[3];
  std::unique_ptr<uint8_t[]> blocks[3];
  explicit Outputs(FuzzedDataProvider &in) {
    const int32_t full[3] = {ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES};
    for (int i = 0; i < 3; ++i) {
      bytes[i] = in.ConsumeBool() ? full[i] : in.ConsumeIntegralInRange<int32_t>(0, 300);
      blocks[i].reset(new uint8_t[bytes[i] == 0 ? 1 : static_cast<size_t>(bytes[i])]);
    }
  }
  template <class T>
  T *At(int i) {
    return reinterpret_cast<T *>(blocks[i].get());
  }
};

void Format(FuzzedDataProvider &in, const ErrorRecord *record) {
  Outputs out(in);
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) request.hdr.sVersion = 20;
  request.iMsgId = MessageId(in);
  request.pRecord = record;
  ErrMsgBuffersW wide{out.bytes[0], out.bytes[1], out.bytes[2], out.At<ZEMA_WCHAR>(0), out.At<ZEMA_WCHAR>(1),
                      out.At<ZEMA_WCHAR>(2)};
  const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
  ErrMsgBuffersM narrow{cp.dbms, cp.page, out.bytes[0], out.bytes[1], out.bytes[2], out.At<char>(0),
                        out.At<char>(1), out.At<char>(2)};
  request.cOutputForm = in.ConsumeBool() ? 'M' : 'W';
  request.pBuffers = request.cOutputForm == 'M' ? static_cast<void *>(&narrow) : static_cast<void *>(&wide);
  GetFormattedErrorMsg(&request);
}

// Captured records, taken off the list one by one into buffers of the size the list asks for.
void CaptureAndRead(FuzzedDataProvider &in) {
  auto *anchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  const int records = in.ConsumeIntegralInRange<int>(0, 3);
  for (int r = 0; r < records; ++r) {
    ErrorCaptureEAB(anchor, in.ConsumeIntegral<int32_t>(), MessageId(in), in.ConsumeIntegralInRange<int16_t>(-1, 6));
    const int tokens = in.ConsumeIntegralInRange<int>(0, 7);
    for (int t = 0; t < tokens; ++t) CaptureToken(in, anchor);
  }
  int16_t count = 0;
  int32_t largest = 0;
  GetErrorCount(anchor, &count, &largest);
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<uint64_t[]> buffer(new uint64_t[static_cast<size_t>(largest) / 8 + 1]);
    auto *record = reinterpret_cast<ErrorRecord *>(buffer.get());
    if (GetError(anchor, record) != 0) break;
    Format(in, record);
  }
  TermErrors(anchor);
}

// A record as a caller may build it: any token ids, texts present or absent.
void HandBuilt(FuzzedDataProvider &in) {
  const int16_t slots = in.ConsumeIntegralInRange<int16_t>(0, 6);
  const size_t bytes = ERROR_RECORD_HEAD_BYTES + sizeof(ErrorTokenSlot) * static_cast<size_t>(slots > 0 ? slots : 1);
  std::unique_ptr<uint64_t[]> buffer(new uint64_t[bytes / 8]());
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.get());
  zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
  record->sTokenCount = slots;
  record->iMsgId = MessageId(in);
  std::deque<std::vector<ZEMA_WCHAR>> texts;
  for (int16_t i = 0; i < slots; ++i) {
    record->tokens[i].iTokenId = in.ConsumeIntegralInRange<int32_t>(-1, 100);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) continue;  // a token whose capture failed
    std::vector<ZEMA_WCHAR> &t = texts.emplace_back(zema_fuzz::WideText(in, 60));
    t.push_back(0);
    record->tokens[i].pwszText = t.data();
  }
  if (in.ConsumeBool()) {
    Format(in, record);
  } else {
    Outputs out(in);
    GetErrorMsg(record, 0, out.At<ZEMA_WCHAR>(0), out.bytes[0], out.At<ZEMA_WCHAR>(1), out.bytes[1],
                out.At<ZEMA_WCHAR>(2), out.bytes[2]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: CaptureAndRead(in); break;
    case 1: HandBuilt(in); break;
    default: Format(in, nullptr);  // by message id alone
  }
  return 0;
}
