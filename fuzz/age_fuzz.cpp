// The age provider through the entry points the framework calls: Init on fuzzed operand lists (aging
// operands in and out of range, source and destination formats and types, as linked nodes or one
// array) over a column of any type and code page, then Service on row sets of dates in the column's
// form: text in each of the six date/time text types, or the bytes of an ODBC date or timestamp;
// then GetInfo, GetDetails and GetErrorMsg. A started instance is kept across inputs whose set-up
// bytes match, as the e-mail target does.

// The provider's six entry points, declared as it exports them: plugin.h comes before anything that
// includes zema/errors.h, so that GetErrorMsg is the provider's, not the message catalogue's.
#define ZEMA_PROVIDER_PLUGIN
#include "zema/plugin.h"

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "age.h"
#include "fuzz_support.h"
#include "zema/errors.h"
#include "zema/structs.h"

namespace {

using zema_fuzz::Pick;

constexpr uint16_t kOperandIds[] = {
    ZEMA_OPR_SRC_FORMAT, ZEMA_OPR_DST_FORMAT, ZEMA_OPR_DST_DATATYPE, ZEMA_OPR_AGE_YEARS,
    ZEMA_OPR_AGE_MONTHS, ZEMA_OPR_AGE_WEEKS,  ZEMA_OPR_AGE_DAYS,     ZEMA_OPR_AGE_YEAR,
    ZEMA_OPR_AGE_PIVOT,  ZEMA_OPR_AGE_NOPIVOTCHECK,
};
constexpr int32_t kIntegers[] = {0,     1,     -1,     7,    13,    50,     65,   99,   100,  1581, 1582,
                                 -2500, -2501, 1999,   3999, 4000,  30000,  -30001, 99999, -100000,
                                 14,    15,    16,     17,   18,    25,     26,   27,   28,   6};
const char32_t *const kFormats[] = {
    U"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF", U"%YYYY-%MM-%DD", U"%MM/%DD/%YY", U"%D %MONTH %YY",
    U"%YYYY.%MM.%DD %HH:%MI %PM",           U"%MMM %D, %YYYY %F%FF", U"%yy%mm%dd", U"%Q", U"",
};
const zema_fuzz::InfoEntries kInfoEntries = {GetInfo, GetDetails, GetErrorMsg, U"Age",
                                             U"Age service provider for Aging date values"};

// The column types tried: all that the provider serves, ODBC time, a plain text type and none.
constexpr int16_t kTypes[] = {ODBC_DATE,        ODBC_TIMESTAMP,   DATETIME_SZ,    DATETIME_WSZ,      DATETIME_CHAR,
                              DATETIME_VARCHAR, DATETIME_WCHAR,   DATETIME_WVARCHAR, ODBC_TIME,    VARCHAR_SZ, 0};

int FormOf(int16_t type) {
  switch (type) {
    case DATETIME_SZ: return zema_fuzz::kVarcharSz;
    case DATETIME_WSZ: return zema_fuzz::kWVarcharSz;
    case DATETIME_CHAR: return zema_fuzz::kChar;
    case DATETIME_VARCHAR: return zema_fuzz::kVarchar;
    case DATETIME_WCHAR: return zema_fuzz::kWChar;
    case DATETIME_WVARCHAR: return zema_fuzz::kWVarchar;
    default: return 0;  // a value of fixed size
  }
}

struct Instance : zema_fuzz::ProviderBlock<Terminate> {
  zema_fuzz::Operands operands;
  ConvertBlock block{};
  MK_FIELD_DEF_I field{};
  MK_SVC_DEF_I svc{};


  void Start() {
    started = Init(&ctrl, &svc);
    ClearErrors();
  }

  void Describe(FuzzedDataProvider &in) {
    ctrl.usSvcMethod = ZEMA_METHOD_MASK;
    ctrl.bCopyToDest = in.ConsumeBool() ? 1 : 0;
    ctrl.sErrorLimit = in.ConsumeIntegralInRange<int16_t>(0, 2);
    zema::InitHeader(field.hdr, "FLDA", 72);
    field.sDataType = Pick(in, kTypes);
    const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
    field.iCodePage = cp.page;
    field.cDBMSType = cp.dbms;
    field.pConvertBlock = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : &block;
    const int count = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
      const uint16_t id = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint16_t>()
                                                                    : Pick(in, kOperandIds);
      switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: operands.Integer(id, in.ConsumeIntegral<int32_t>()); break;
        case 1:
        case 2: operands.Integer(id, Pick(in, kIntegers)); break;
        case 3: {
          const std::vector<ZEMA_WCHAR> text = zema_fuzz::WideText(in, 40);
          operands.Wide(id, in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &text);
          break;
        }
        default: {
          const char32_t *f = Pick(in, kFormats);
          const std::vector<ZEMA_WCHAR> text(f, f + std::char_traits<char32_t>::length(f));
          operands.Wide(id, &text);
        }
      }
    }
    svc.sOprCount = operands.Count();
    svc.pOprList = operands.Link(in.ConsumeBool());
    svc.sFieldCount = 1;
    svc.pFieldList = &field;
    ctrl.pFieldDefs = &field;
    ctrl.firstCol.pSrcFldDef = &field;
  }
};

void AgeRows(FuzzedDataProvider &in, Instance &inst) {
  const int16_t type = inst.field.sDataType;
  const int form = FormOf(type);
  const int rowCount = in.ConsumeIntegralInRange<int>(1, 3);
  std::deque<zema_fuzz::Value> values;
  std::deque<std::unique_ptr<uint8_t[]>> destinations;
  std::vector<MK_FIELD_DATA_DEF> cells(static_cast<size_t>(rowCount));
  std::vector<MK_ROW_DEF> rows(static_cast<size_t>(rowCount));
  for (int r = 0; r < rowCount; ++r) {
    MK_FIELD_DATA_DEF &f = cells[static_cast<size_t>(r)];
    zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
      f.bSrcNull = 1;
    } else if (form != 0) {
      zema_fuzz::Value &v = values.emplace_back(zema_fuzz::TextValue(in, form, 80));
      f.pSrcBuf = v.block.get();
      f.iSrcLen = v.stated;
    } else {  // the raw bytes of the ODBC structure
      const size_t n = type == ODBC_DATE ? sizeof(s_odbc_date) : type == ODBC_TIME ? sizeof(s_odbc_time)
                                                                                     : sizeof(s_odbc_timestamp);
      std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(n);
      bytes.resize(n, 0);
      zema_fuzz::Value &v = values.emplace_back();
      v.block = zema_fuzz::Exact(bytes.data(), n);
      v.bytes = n;
      f.pSrcBuf = v.block.get();
      f.iSrcLen = static_cast<int32_t>(n);
    }
    if (in.ConsumeIntegralInRange<int>(0, 15) != 0) {
      const auto capacity = in.ConsumeIntegralInRange<size_t>(0, 256);
      f.pDstBuf = destinations.emplace_back(new uint8_t[capacity == 0 ? 1 : capacity]).get();
      f.iDstBufLen = static_cast<int32_t>(capacity);
    }
    MK_ROW_DEF &row = rows[static_cast<size_t>(r)];
    zema::InitHeader(row.hdr, "ROWD", MK_ROW_DEF_LEN);
    row.sFieldCount = 1;
    row.pFieldData = &f;
  }
  MK_ROWSET_DEF set{};
  zema::InitHeader(set.hdr, "RWST", MK_ROWSET_DEF_LEN);
  set.iCount = rowCount;
  set.pRowDefine = rows.data();
  Service(in.ConsumeBool() ? ZEMA_METHOD_DEFAULT : ZEMA_METHOD_MASK, &inst.ctrl, &set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return zema_fuzz::ProviderInput<Instance>(data, size, kInfoEntries, AgeRows);
}
