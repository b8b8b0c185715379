// The e-mail provider through the entry points the framework calls: Init on fuzzed operand lists
// (every operand the provider reads, valid and not, as linked nodes or one array) over a source
// column and name columns of any of the six text types and code pages, then Service on row sets of
// fuzzed addresses and names in those types, and GetInfo, GetDetails and GetErrorMsg.
//
// Starting a provider is what made this target slow (a private heap and some 8 KB of zero-filled
// blocks per Init, each fresh block a page fault under AddressSanitizer's quarantine, against a few
// microseconds to mask a row), so an instance stays started across inputs whose set-up bytes match.

// The provider's six entry points, declared as it exports them: plugin.h comes before anything that
// includes zema/errors.h, so that GetErrorMsg is the provider's, not the message catalogue's.
#define ZEMA_PROVIDER_PLUGIN
#include "zema/plugin.h"

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zema/errors.h"
#include "zema/operands.h"
#include "zema/structs.h"

namespace {

using zema_fuzz::Pick;

constexpr uint16_t kOperandIds[] = {
    ZEMA_OPR_ALGO,          ZEMA_OPR_SEED_HMAC,          ZEMA_OPR_EML_FLAGS,          ZEMA_OPR_EML_DOMAIN,
    ZEMA_OPR_EML_NAME1COL_INDEX, ZEMA_OPR_EML_NAME2COL_INDEX, ZEMA_OPR_EML_USERPRFX,  ZEMA_OPR_EML_SEPARATOR,
    ZEMA_OPR_EML_HASHSEED,  ZEMA_OPR_EML_HASHDOMAIN,     ZEMA_OPR_EML_NAME1COL_NAME,  ZEMA_OPR_EML_NAME2COL_NAME,
    ZEMA_OPR_SRC_FORMAT,
};
constexpr int32_t kIntegers[] = {0, 1, 2, 3, 4, 8, 12, 15, 32, -1, 5150, 5151, 6566, 6567, 6568, 0x7fffffff};
const char32_t *const kTexts[] = {U"", U"  ", U"masked.example", U" user ", U"HMAC", U"hmac", U"FIRST", U"last",
                                  U"seed-1", U"NOSUCH"};
const char32_t *const kColumnNames[] = {U"EMAIL", U"FIRST", U"LAST", U"first ", U""};
constexpr int32_t kHashDomains[] = {ZEMA_HASHDOMAIN_KEEP, ZEMA_HASHDOMAIN_TABLE, ZEMA_HASHDOMAIN_HASH};
const zema_fuzz::InfoEntries kInfoEntries = {GetInfo, GetDetails, GetErrorMsg, U"Email Address",
                                             U"Masking library for email addresses"};

// One started instance on a hand-built control block, as the framework builds it.
struct Instance : zema_fuzz::ProviderBlock<Terminate> {
  zema_fuzz::Operands operands;
  std::deque<MK_FIELD_DEF_I> fields;
  std::deque<ConvertBlock> blocks;
  std::deque<std::vector<ZEMA_WCHAR>> texts;
  std::vector<int> forms;  // data type of each column
  MK_SVC_DEF_I svc{};

  std::vector<ZEMA_WCHAR> Text(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: return zema_fuzz::WideText(in, 40);
      case 1: {  // long runs reach the length limits of the prefix, domain and seed
        const auto n = in.ConsumeIntegralInRange<size_t>(0, 600);
        return std::vector<ZEMA_WCHAR>(n, in.ConsumeBool() ? U' ' : U'a');
      }
      default: {
        const char32_t *t = Pick(in, kTexts);
        return std::vector<ZEMA_WCHAR>(t, t + std::char_traits<char32_t>::length(t));
      }
    }
  }

  void AddColumn(FuzzedDataProvider &in, int index) {
    MK_FIELD_DEF_I &f = fields.emplace_back();
    zema::InitHeader(f.hdr, "FLDA", 72);
    const int form = in.ConsumeIntegralInRange<int>(0, 7);  // 0 and 7: types no e-mail column takes
    f.sDataType = static_cast<int16_t>(form == 7 ? DATETIME_SZ : form);
    forms.push_back(form);
    const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
    f.iCodePage = cp.page;
    f.cDBMSType = cp.dbms;
    f.pConvertBlock = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : &blocks.emplace_back();
    const char32_t *name = index < 3 ? kColumnNames[index] : Pick(in, kColumnNames);
    std::vector<ZEMA_WCHAR> &t = texts.emplace_back(name, name + std::char_traits<char32_t>::length(name));
    t.push_back(0);
    f.pwszName = t.data();
    f.iWideNameBytes = static_cast<int32_t>(t.size() * 4);
  }

  // Reads the set-up from the input and builds the structures, without starting anything.
  void Start() {
    started = Init(&ctrl, &svc);
    ClearErrors();
  }

  void Describe(FuzzedDataProvider &in) {
    ctrl.usSvcMethod = in.ConsumeBool() ? ZEMA_METHOD_MASK : ZEMA_METHOD_RANDOM;
    ctrl.bCopyToDest = in.ConsumeBool() ? 1 : 0;
    ctrl.usOptions = in.ConsumeBool() ? 0x2 : 0;
    ctrl.sErrorLimit = in.ConsumeIntegralInRange<int16_t>(0, 3);
    const int columns = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < columns; ++i) AddColumn(in, i);
    const int count = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
      const uint16_t id = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint16_t>()
                                                                    : Pick(in, kOperandIds);
      switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: operands.Integer(id, in.ConsumeIntegral<int32_t>()); break;
        case 1: operands.Integer(id, Pick(in, kIntegers)); break;
        case 2: operands.None(id); break;
        case 3: operands.Wide(id, nullptr); break;
        default: {
          const std::vector<ZEMA_WCHAR> text = Text(in);
          operands.Wide(id, &text);
        }
      }
    }
    // The built-in hashing's domain modes take the hash flag and a domain operand together, which
    // fuzzed operands seldom pair; the input may ask for them outright.
    if (const int mode = in.ConsumeIntegralInRange<int>(0, 3); mode > 0) {
      operands.Integer(ZEMA_OPR_EML_FLAGS, ZEMA_EML_FLAG_HASH_ENABLED);
      operands.Integer(ZEMA_OPR_EML_HASHDOMAIN, kHashDomains[mode - 1]);
    }
    for (size_t i = 1; i < fields.size(); ++i) fields[i - 1].pNext = &fields[i];
    svc.sOprCount = operands.Count();
    svc.pOprList = operands.Link(in.ConsumeBool());
    svc.sFieldCount = static_cast<int16_t>(fields.size());
    svc.pFieldList = &fields.front();
    ctrl.pFieldDefs = svc.pFieldList;
    ctrl.firstCol.pSrcFldDef = svc.pFieldList;
  }
};

// The text form a column's values take; types the provider refused never reach Service.
int FormOf(int form) { return form >= 1 && form <= 6 ? form : zema_fuzz::kWVarcharSz; }

void MaskRows(FuzzedDataProvider &in, Instance &inst) {
  static const int16_t kMethods[] = {ZEMA_METHOD_DEFAULT, ZEMA_METHOD_DEFAULT, ZEMA_METHOD_MASK,
                                     ZEMA_METHOD_RANDOM, 0};
  const int16_t method = Pick(in, kMethods);
  const int rowCount = in.ConsumeIntegralInRange<int>(0, 3);
  const size_t columns = inst.fields.size();
  std::deque<zema_fuzz::Value> values;
  std::deque<std::unique_ptr<uint8_t[]>> destinations;
  std::vector<MK_FIELD_DATA_DEF> cells(static_cast<size_t>(rowCount) * columns);
  std::vector<MK_ROW_DEF> rows(static_cast<size_t>(rowCount));
  for (int r = 0; r < rowCount; ++r) {
    MK_ROW_DEF &row = rows[static_cast<size_t>(r)];
    zema::InitHeader(row.hdr, "ROWD", MK_ROW_DEF_LEN);
    // A row may carry fewer fields than the service has columns.
    const size_t fieldCount =
        in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<size_t>(0, columns) : columns;
    row.sFieldCount = static_cast<int16_t>(fieldCount);
    row.pFieldData = row.sFieldCount == 0 ? nullptr : &cells[static_cast<size_t>(r) * columns];
    for (size_t c = 0; c < columns; ++c) {
      MK_FIELD_DATA_DEF &f = cells[static_cast<size_t>(r) * columns + c];
      zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
      if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        f.bSrcNull = 1;
      } else {
        zema_fuzz::Value &v =
            values.emplace_back(zema_fuzz::TextValue(in, FormOf(inst.forms[c]), c == 0 ? 300 : 40));
        f.pSrcBuf = v.block.get();
        f.iSrcLen = v.stated;
      }
      if (c == 0 && in.ConsumeIntegralInRange<int>(0, 15) != 0) {
        const auto capacity = in.ConsumeIntegralInRange<size_t>(0, 3200);
        f.pDstBuf = destinations.emplace_back(new uint8_t[capacity == 0 ? 1 : capacity]).get();
        f.iDstBufLen = static_cast<int32_t>(capacity);
      }
    }
  }
  MK_ROWSET_DEF set{};
  zema::InitHeader(set.hdr, "RWST", MK_ROWSET_DEF_LEN);
  set.iCount = rowCount;
  set.pRowDefine = rows.empty() ? nullptr : rows.data();  // an array of rows: no next pointers
  Service(method, &inst.ctrl, &set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return zema_fuzz::ProviderInput<Instance>(data, size, kInfoEntries, MaskRows);
}
