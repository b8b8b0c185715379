// Masks a few e-mail addresses through the provider framework with three of the e-mail provider's
// methods, and prints each address beside its masked value.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "zema/errors.h"
#include "zema/provider.h"
#include "zema/structs.h"

namespace {

const char *const kAddresses[] = {
    "john.smith@example.com", "Maria.Garcia@Mail.Example.org", "jörg.müller@bücher.example",
    "li.wei@example.net",     "john.smith@example.com",        "not-an-address",
};

// Prints a UTF-8 text padded with blanks to `width` characters.
void PrintPadded(const char *text, int width) {
  int chars = 0;
  for (const char *p = text; *p != 0; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
  std::printf("  %s%*s", text, width > chars ? width - chars : 0, "");
}

// The catalogue's message line of an id, in UTF-8.
std::string Message(int32_t id) {
  std::vector<char> src(ZEMA_ERRMSG_SRC_BYTES), text(ZEMA_ERRMSG_TEXT_BYTES), body(ZEMA_ERRMSG_BODY_BYTES);
  ErrMsgBuffersM buffers{};
  buffers.iSrcBytes = static_cast<int32_t>(src.size());
  buffers.iTextBytes = static_cast<int32_t>(text.size());
  buffers.iBodyBytes = static_cast<int32_t>(body.size());
  buffers.pszSrc = src.data();
  buffers.pszText = text.data();
  buffers.pszBody = body.data();
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.iMsgId = id;
  request.cOutputForm = 'M';
  request.pBuffers = &buffers;
  if (Provider_GetFormattedErrorMsg(&request) != 0) return "message " + std::to_string(id);
  return text.data();
}

struct Operand {
  uint16_t id;
  int32_t value;
};

// One service over a UTF-8 column: starts it, masks every address into its own buffer, prints.
void Demonstrate(const char *title, const std::vector<Operand> &operands) {
  std::printf("\n%s\n", title);
  std::deque<MK_INIT_OP_DEF> ops;
  for (const Operand &o : operands) {
    MK_INIT_OP_DEF &op = ops.emplace_back();
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = o.id;
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.iValueBytes = 4;
    op.value.iValue = o.value;
    if (ops.size() > 1) ops[ops.size() - 2].pNext = &op;
  }
  ZEMA_WCHAR name[] = {'E', 'M', 'A', 'I', 'L', 0};
  MKFD_WC_SS nameHolder{name};
  MK_FIELD_DEF field{};
  zema::InitHeader(field.hdr, "FLDA", MK_FIELD_DEF_LEN);
  field.sDataType = VARCHAR_SZ;
  field.iLength = 256;
  field.cNameForm = 'W';
  field.iNameBytes = sizeof name;
  field.pName = &nameHolder;
  MK_SVC_DEF def{};
  zema::InitHeader(def.hdr, "SVCA", MK_SVC_DEF_LEN);
  def.bCopyToDest = 1;
  def.sOprCount = static_cast<int16_t>(ops.size());
  def.pOprList = ops.empty() ? nullptr : &ops.front();
  def.sFieldCount = 1;
  def.pFieldList = &field;

  int32_t token = 0;
  const int rc = Provider_Init(&token, "EML", 3, &def, 0);
  if (rc != 0) {
    std::printf("  the service could not start: message %d\n", rc);
    return;
  }
  constexpr size_t kCount = sizeof kAddresses / sizeof kAddresses[0];
  std::deque<MK_ROW_DEF> rows(kCount);
  std::deque<MK_FIELD_DATA_DEF> fields(kCount);
  std::vector<std::vector<char>> sources(kCount);
  std::vector<std::vector<char>> masked(kCount, std::vector<char>(800, 0));
  for (size_t i = 0; i < kCount; ++i) {
    sources[i].assign(kAddresses[i], kAddresses[i] + std::strlen(kAddresses[i]) + 1);
    MK_FIELD_DATA_DEF &f = fields[i];
    zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
    f.pSrcBuf = sources[i].data();
    f.iSrcLen = static_cast<int32_t>(sources[i].size());
    f.pDstBuf = masked[i].data();
    f.iDstBufLen = static_cast<int32_t>(masked[i].size());
    MK_ROW_DEF &row = rows[i];
    zema::InitHeader(row.hdr, "ROWD", MK_ROW_DEF_LEN);
    row.sFieldCount = 1;
    row.pFieldData = &f;
    if (i > 0) rows[i - 1].pNext = &row;
  }
  MK_ROWSET_DEF set{};
  zema::InitHeader(set.hdr, "RWST", MK_ROWSET_DEF_LEN);
  set.iCount = static_cast<int32_t>(kCount);
  set.pRowDefine = &rows.front();
  Provider_Service(token, ZEMA_METHOD_DEFAULT, &def, &set);
  for (size_t i = 0; i < kCount; ++i) {
    PrintPadded(kAddresses[i], 32);
    if (fields[i].iRetCode == 0) {
      std::printf("%s\n", masked[i].data());
    } else {
      std::printf("not masked: %s\n", Message(fields[i].iRetCode).c_str());
    }
  }
  Provider_Term(token);
}

}  // namespace

int main() {
  if (Provider_FrmwInit(nullptr) != 0) return 1;
  constexpr uint16_t kOprMethod = 4107, kOprFlags = 6534, kOprHashDomain = 6541;
  constexpr int32_t kHashEnabled = 8, kHashDomainLabel = 6568;
  Demonstrate("User part from a prefix and a sequence number, domain kept:", {});
  Demonstrate("Hashed: equal addresses give equal masked addresses:",
              {{kOprFlags, kHashEnabled}, {kOprHashDomain, kHashDomainLabel}});
  Demonstrate("Domain drawn at random from reserved test domains:", {{kOprMethod, ZEMA_METHOD_RANDOM}});
  Provider_FrmwTerm();
  return 0;
}
