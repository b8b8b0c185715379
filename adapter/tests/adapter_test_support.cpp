/*
 * Builds definitions in memory the way the parser hands them to the adapter, and reads the
 * adapter's output back as plain values for assertions. Definition owns every text, the pair
 * array, the parser params and the request, and wires their pointers together once in its
 * constructor. Multibyte, TextsAt and Linked then rearrange that layout before Service runs, and
 * the destructor cleans the lists the service left in svc. The readers walk the operand and field
 * lists by their counts, while the error helpers drain the calling thread's error list.
 * AdapterTest starts the conversion library before the adapter and stops them in reverse.
 */
#include "adapter_test_support.h"

#include <cstdio>
#include <cstring>

namespace adapter_test {

// Appends a 0 terminator, so the result holds one element more than the text.
std::vector<ZEMA_WCHAR> Wide(std::u32string_view text) {
  std::vector<ZEMA_WCHAR> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

std::u32string FromWide(const ZEMA_WCHAR *text) {
  std::u32string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char32_t>(*text));
  return out;
}

std::string Printable(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

Pair ColKey(int index, uint32_t key, uint32_t valueId, std::u32string value) {
  // Index 3 gives "COLDEF3:SUBKEY" and index 12 gives "COLDEF12SUBKEY": the colon is added only
  // below 10.
  std::u32string keyText = U"COLDEF";
  for (char c : std::to_string(index)) keyText.push_back(static_cast<char32_t>(c));
  if (index < 10) keyText.push_back(U':');
  keyText += U"SUBKEY";
  return Pair{key, valueId, std::move(value), std::move(keyText)};
}

Pair Provider(uint32_t prv) { return Pair{ZEMA_KEY_PROVIDER, prv, U"PROVIDER"}; }

// pairs_ is sized before any pointer is taken, so each kv keeps its address. Each text's buffer is
// moved, not copied, when texts_ grows, so the pKey and pValue pointers stored earlier stay valid.
Definition::Definition(std::vector<Pair> pairs) : pairs_(pairs.size()) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair &p = pairs[i];
    std::u32string keyText = p.keyText;
    if (keyText.empty()) {
      // A pair without key text gets "KEY" plus its key number, e.g. 72 gives "KEY72".
      keyText = U"KEY";
      for (char c : std::to_string(p.key)) keyText.push_back(static_cast<char32_t>(c));
    }
    MK_KVPAIR_DEF &kv = pairs_[i];
    zema::InitHeader(kv.hdr, "KVPA", MK_KVPAIR_DEF_LEN);
    texts_.push_back(Wide(keyText));
    kv.pKey = texts_.back().data();
    kv.uiKeyID = p.key;
    // Counted at 4 bytes per element, terminator included: "FIRST" is 6 elements, so 24 bytes.
    kv.iKeyBufBytes = static_cast<int32_t>(texts_.back().size() * 4);
    kv.iKeyOutBytes = kv.iKeyBufBytes;
    texts_.push_back(Wide(p.value));
    kv.pValue = texts_.back().data();
    kv.uiValueID = p.valueId;
    kv.iValueBufBytes = static_cast<int32_t>(texts_.back().size() * 4);
    kv.iValueOutBytes = kv.iValueBufBytes;
  }
  zema::InitHeader(params_.hdr, "PRMA", PARSER_PARAMS_LEN);
  params_.pKeyValueArr = pairs_.data();
  params_.iEntries = static_cast<int32_t>(pairs_.size());
  params_.iPairsFound = params_.iEntries;
  params_.cPass = ZEMA_PARSER_PASS_FILL;
  // The request points at this object's own params, svc and 10-byte svcId; svcIdLength stays -1
  // until a service call writes it.
  zema::InitHeader(request_.hdr, "PGDA", PARM_GEN_DEF_LEN);
  request_.pParserParams = &params_;
  request_.pSvcDef = &svc;
  request_.pSvcId = svcId;
  request_.iSvcIdBytes = sizeof svcId;
  request_.piSvcIdLength = &svcIdLength;
}

Definition::~Definition() { ParmGen_Clean(&svc); }

Definition &Definition::Multibyte(int32_t codePage, char dbmsType) {
  // Also makes RequestTextForm report the multibyte form with this code page and DBMS type.
  string_.cDBMSType = dbmsType;
  string_.iCodePage = codePage;
  params_.cStringForm = TEXT_FORM_MULTIBYTE;
  params_.PS.pMC = &string_;
  return *this;
}

Definition &Definition::ServiceIdBytes(int32_t bytes) {
  request_.iSvcIdBytes = bytes;
  return *this;
}

Definition &Definition::TextsAt(std::size_t offset) {
  const auto move = [&](ZEMA_WCHAR *&text, int32_t bufBytes) {
    const auto bytes = static_cast<std::size_t>(bufBytes);
    // A vector's storage is aligned for any scalar; the text starts `offset` bytes into it.
    std::vector<unsigned char> &buffer = shifted_.emplace_back(offset + bytes, 0xA5);
    std::memcpy(buffer.data() + offset, text, bytes);
    text = reinterpret_cast<ZEMA_WCHAR *>(buffer.data() + offset);
  };
  for (MK_KVPAIR_DEF &kv : pairs_) {
    move(kv.pKey, kv.iKeyBufBytes);
    move(kv.pValue, kv.iValueBufBytes);
  }
  return *this;
}

Definition &Definition::Linked() {
  // Last pair first in memory, each pointing at the one before it in memory.
  linked_.assign(pairs_.rbegin(), pairs_.rend());
  for (std::size_t i = linked_.size(); i-- > 1;) linked_[i].pNext = &linked_[i - 1];
  params_.pKeyValueArr = &linked_.back();
  return *this;
}

int Definition::Service() { return ParmGen_Service(&request_); }

namespace {

// For example, operand 98 with integer 4 gives "98=4", and an unknown subtype 7 gives "98=?7".
std::string Describe(const MK_INIT_OP_DEF &op) {
  std::string s = std::to_string(op.usOprId);
  if (op.pName != nullptr) s += "[" + Printable(FromWide(op.pName->pwszName)) + "]";
  switch (op.iValueSubtype) {
    case PARM_VALUE_INTEGER:
      return s + "=" + std::to_string(op.value.iValue);
    case PARM_VALUE_WIDE:
      return s + "='" + (op.value.pWcValue ? Printable(FromWide(op.value.pWcValue->pwszValue)) : "<none>") + "'";
    case PARM_VALUE_MULTIBYTE:
      return s + "=n'" + (op.value.pMcValue ? std::string(op.value.pMcValue->pszValue) : "<none>") + "'";
    case PARM_VALUE_NONE:
      return s;
    default:
      return s + "=?" + std::to_string(op.iValueSubtype);
  }
}

}  // namespace

std::vector<std::string> Operands(const MK_SVC_DEF &svc) {
  std::vector<std::string> out;
  zema::WalkList(svc.pOprList, svc.sOprCount, [&](const MK_INIT_OP_DEF *op, int) {
    out.push_back(Describe(*op));
    return true;
  });
  return out;
}

// Follows pNext without the count, so nodes beyond sOprCount show up here but not in Operands.
int OperandNodes(const MK_SVC_DEF &svc) {
  int n = 0;
  for (const MK_INIT_OP_DEF *op = svc.pOprList; op != nullptr; op = op->pNext) ++n;
  return n;
}

const MK_INIT_OP_DEF *FindOperand(const MK_SVC_DEF &svc, uint16_t id) {
  const MK_INIT_OP_DEF *found = nullptr;
  zema::WalkList(svc.pOprList, svc.sOprCount, [&](const MK_INIT_OP_DEF *op, int) {
    if (op->usOprId == id) found = op;
    // Returning false once a match is found stops the walk, so the first match wins; none found
    // gives null.
    return found == nullptr;
  });
  return found;
}

std::vector<Column> Columns(const MK_SVC_DEF &svc) {
  std::vector<Column> out;
  zema::WalkList(svc.pFieldList, svc.sFieldCount, [&](const MK_FIELD_DEF *fd, int) {
    Column c{fd->sDataType, fd->iLength, fd->iPrecision, fd->sScale, fd->iCodePage, fd->cDBMSType,
             fd->cNameForm, fd->iNameBytes, {}};
    if (fd->pName != nullptr && fd->cNameForm == TEXT_FORM_MULTIBYTE) {
      c.name = static_cast<const MKFD_MC_SS *>(fd->pName)->pszName;
    } else if (fd->pName != nullptr) {
      c.name = Printable(FromWide(static_cast<const MKFD_WC_SS *>(fd->pName)->pwszName));
    }
    out.push_back(c);
    return true;
  });
  return out;
}

std::vector<Captured> TakeErrors() {
  std::vector<Captured> out;
  int16_t count = 0;
  int32_t largest = 0;
  if (ParmGen_GetErrorCount(&count, &largest) != 0) return out;
  // Sized in 8-byte words so the record is aligned for ErrorRecord: largest 100 gives 13 words,
  // 104 bytes.
  std::vector<uint64_t> buffer(static_cast<std::size_t>(largest) / 8 + 1);
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
  for (int i = 0; i < count; ++i) {
    // The first record that cannot be taken ends the loop, so fewer than count entries may come
    // back.
    if (ParmGen_GetError(record) != 0) break;
    std::vector<ZEMA_WCHAR> source(ZEMA_ERRMSG_SRC_BYTES / 4), text(ZEMA_ERRMSG_TEXT_BYTES / 4),
        body(ZEMA_ERRMSG_BODY_BYTES / 4);
    ErrMsgBuffersW buffers{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES,
                           source.data(),        text.data(),            body.data()};
    ErrorMessageRequest request{};
    zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
    request.pRecord = record;
    request.cOutputForm = 'W';
    request.pBuffers = &buffers;
    const int rc = ParmGen_GetFormattedErrorMsg(&request);
    Captured c{record->iMsgId,
               rc == 0 ? Printable(FromWide(text.data())) : std::to_string(record->iMsgId) + " unformatted",
               {}};
    for (int t = 0; t < record->sTokenCount; ++t) c.tokens.push_back(Printable(FromWide(record->tokens[t].pwszText)));
    out.push_back(c);
  }
  return out;
}

int PendingErrors() {
  int16_t count = 0;
  int32_t largest = 0;
  // Returns -1 when the count itself cannot be read.
  return ParmGen_GetErrorCount(&count, &largest) == 0 ? count : -1;
}

std::vector<int32_t> TakeErrorIds() {
  std::vector<int32_t> ids;
  for (const Captured &c : TakeErrors()) ids.push_back(c.msgId);
  return ids;
}

void AdapterTest::SetUp() {
  // ASSERT ends the test at once if either library fails to start.
  ASSERT_EQ(ZEMAInitDataConversion(), 0);
  ASSERT_EQ(ParmGen_Init(), 0);
}

void AdapterTest::TearDown() {
  EXPECT_EQ(ParmGen_Term(), 0);
  EXPECT_EQ(ZEMATermDataConversion(), 0);
}

}  // namespace adapter_test
