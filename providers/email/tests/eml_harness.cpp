/*
 * Helpers that drive the e-mail provider in two ways. EmailTest starts the framework around each
 * test, and Instance starts one provider through it, keeping the token and the start's return code
 * for serve() and errors(). DirectInstance builds the operands, fields and wide texts itself, then
 * hands its control block to the Init export that Plugin binds from the library. ExitKeyFile and
 * DerivedSeed give the hashing tests their key file and the number that a seed text comes down to.
 */
#include "eml_harness.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "zema/provider.h"

namespace eml_testing {

void EmailTest::SetUp() { ASSERT_EQ(Provider_FrmwInit(nullptr), 0); }
void EmailTest::TearDown() { EXPECT_EQ(Provider_FrmwTerm(), 0); }

// token_ is declared before init_, so it is already zero when Provider_Init writes it. The start's
// return code is kept, not asserted, so that refusal tests can read it through init().
Instance::Instance(Definition &def, uint8_t copyToDest)
    : init_(Provider_Init(&token_, "EML", 3, def.get(copyToDest), 0)) {}

Instance::~Instance() {
  if (init_ == 0) {
    EXPECT_EQ(Provider_Term(token_), 0);
  }
}

int Instance::serve(RowSet &rows, int16_t method) { return Provider_Service(token_, method, nullptr, rows.get()); }

std::vector<Captured> Instance::errors() {
  std::vector<Captured> out;
  int16_t count = 0;
  int32_t largest = 0;
  EXPECT_EQ(Provider_GetErrorCount(token_, &count, &largest), 0);
  // largest is a byte count, rounded up to whole 8-byte words, which keeps the record aligned: 100
  // bytes gives 13 words, or 104 bytes.
  std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
  for (int i = 0; i < count; ++i) {
    std::fill(buffer.begin(), buffer.end(), 0);
    auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
    zema::InitHeader(record->hdr, "ECBD", ERROR_RECORD_LEN);
    EXPECT_EQ(Provider_GetError(token_, record), 0);
    Captured c{record->iMsgId, record->iRowNum, {}};
    for (int t = 0; t < record->sTokenCount; ++t) {
      std::u32string text;
      // A null text pointer yields an empty token instead of stopping the walk.
      for (const ZEMA_WCHAR *p = record->tokens[t].pwszText; p != nullptr && *p != 0; ++p) text += *p;
      c.tokens.push_back(text);
    }
    out.push_back(c);
  }
  return out;
}

// mkstemp fills in the XXXXXX of path_ in place. The key is written without a terminator, and the
// variable is overwritten if it is already set.
ExitKeyFile::ExitKeyFile(const std::string &key) {
  const int fd = mkstemp(path_);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, key.data(), key.size()), static_cast<ssize_t>(key.size()));
  close(fd);
  setenv("ZEMA_HASH_KEY_FILE", path_, 1);
}

ExitKeyFile::~ExitKeyFile() {
  unsetenv("ZEMA_HASH_KEY_FILE");
  std::remove(path_);
}

// DJB2 with unsigned 32-bit wrap-around, h = h*33 + c. Different texts can meet: "aB" and "b!"
// both add 97*33+66 = 98*33+33 = 3267 to 5381*33*33.
uint32_t DerivedSeed(const std::u32string &seed) {
  uint32_t h = 5381;
  for (char32_t c : seed) h = h * 33u + c;
  return h;
}

void *Plugin::Handle() {
  static void *handle = dlopen(ZEMA_EMAIL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

const Plugin &Plugin::Get() {
  static const Plugin plugin{zema_testing::BindProviderExports(Handle(), "libzema_email")};
  return plugin;
}

MK_OPR_DEF_I &DirectInstance::NewOperand(uint16_t id) {
  MK_OPR_DEF_I &op = Append(operands_);
  op.usOprId = id;
  return op;
}

DirectInstance &DirectInstance::Int(uint16_t id, int32_t value) {
  MK_OPR_DEF_I &op = NewOperand(id);
  op.iValueSubtype = PARM_VALUE_INTEGER;
  op.iIntValue = value;
  return *this;
}

DirectInstance &DirectInstance::Text(uint16_t id, const std::u32string &value) {
  MK_OPR_DEF_I &op = NewOperand(id);
  // texts_ is a deque, so adding a text keeps earlier texts where they are, and the pwszValue
  // pointers already handed out stay valid.
  std::vector<ZEMA_WCHAR> &text = texts_.emplace_back(value.begin(), value.end());
  text.push_back(0);
  op.iValueSubtype = PARM_VALUE_WIDE;
  op.pwszValue = text.data();
  // The byte count allows four bytes per element, terminator included: "EMAIL" gives 6 elements
  // and 24 bytes.
  op.iWideValueBytes = static_cast<int32_t>(text.size() * 4);
  return *this;
}

DirectInstance &DirectInstance::Field(const std::u32string &name, int16_t type) {
  MK_FIELD_DEF_I &f = Append(fields_);
  f.sDataType = type;
  f.pConvertBlock = &blocks_.emplace_back();
  std::vector<ZEMA_WCHAR> &text = texts_.emplace_back(name.begin(), name.end());
  text.push_back(0);
  f.pwszName = text.data();
  f.iWideNameBytes = static_cast<int32_t>(text.size() * 4);
  return *this;
}

int DirectInstance::init(int16_t fieldCount, uint16_t method) {
  anchor_ = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  svc_.sOprCount = static_cast<int16_t>(operands_.size());
  svc_.pOprList = operands_.empty() ? nullptr : &operands_.front();
  // A fieldCount given explicitly may go beyond the linked list, which lets a test declare fields
  // that were never added.
  svc_.sFieldCount = fieldCount >= 0 ? fieldCount : static_cast<int16_t>(fields_.size());
  svc_.pFieldList = fields_.empty() ? nullptr : &fields_.front();
  ctrl_.usSvcMethod = method;
  ctrl_.bCopyToDest = 1;
  ctrl_.pFieldDefs = svc_.pFieldList;
  ctrl_.pErrorAnchor = anchor_;
  ctrl_.firstCol.sColIndex = 0;
  ctrl_.firstCol.pSrcFldDef = svc_.pFieldList;
  const int rc = Plugin::Get().Init(&ctrl_, &svc_);
  // Terminate runs in the destructor only after a successful start. The error anchor is freed
  // either way.
  live_ = rc == 0;
  return rc;
}

DirectInstance::~DirectInstance() {
  if (live_) {
    EXPECT_EQ(Plugin::Get().Terminate(&ctrl_), 0);
  }
  TermErrors(anchor_);
}

}  // namespace eml_testing
