// The age provider's Service on one-row row sets: fuzzed DATETIME_SZ / DATETIME_WSZ texts and fuzzed
// ODBC date and timestamp bytes, under a few fixed formats and aging operands.
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "age.h"
#include "fuzz_support.h"
#include "zema/errors.h"
#include "zema/plugin.h"
#include "zema/structs.h"

extern "C" int Init(MK_BLK_DEF_I *, MK_SVC_DEF_I *);
extern "C" int Service(int16_t, MK_BLK_DEF_I *, MK_ROWSET_DEF *);
extern "C" int Terminate(MK_BLK_DEF_I *);

namespace {

struct Setup {
  std::vector<std::pair<uint16_t, int32_t>> operands;
  const char32_t *srcFormat;  // none when null
  int16_t dstType;            // the source's when 0
  const char32_t *dstFormat;
};

const Setup kSetups[] = {
    {{{ZEMA_OPR_AGE_DAYS, 1}}, U"%DD/%MM/%YYYY", 0, nullptr},
    {{{ZEMA_OPR_AGE_YEARS, -30}, {ZEMA_OPR_AGE_MONTHS, 7}}, U"%YYYY-%MM-%DD %HH:%MI:%SS", 0, nullptr},
    {{{ZEMA_OPR_AGE_WEEKS, 5000}}, nullptr, 0, nullptr},
    {{{ZEMA_OPR_AGE_YEAR, 1999}, {ZEMA_OPR_AGE_PIVOT, 50}}, U"%MM/%DD/%YY", 0, nullptr},
    {{{ZEMA_OPR_AGE_DAYS, -400}}, U"%DD/%MM/%YYYY", DATETIME_SZ, U"%YYYY.%MM.%DD"},
    {{{ZEMA_OPR_AGE_MONTHS, 13}}, nullptr, ODBC_TIMESTAMP, nullptr},
};

const int16_t kTypes[] = {DATETIME_SZ, DATETIME_WSZ, ODBC_DATE, ODBC_TIMESTAMP};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Setup &setup = kSetups[in.ConsumeIntegralInRange<size_t>(0, std::size(kSetups) - 1)];
  const int16_t type = kTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kTypes) - 1)];
  const size_t dstBytes = in.ConsumeIntegralInRange<size_t>(1, 256);
  const bool copyToDest = in.ConsumeBool();

  std::deque<MK_OPR_DEF_I> operands;
  std::deque<std::vector<ZEMA_WCHAR>> texts;
  auto text = [&](uint16_t id, const char32_t *value) {
    MK_OPR_DEF_I &op = operands.emplace_back();
    op.usOprId = id;
    std::vector<ZEMA_WCHAR> &t = texts.emplace_back(value, value + std::char_traits<char32_t>::length(value) + 1);
    op.iValueSubtype = PARM_VALUE_WIDE;
    op.pwszValue = t.data();
    op.iWideValueBytes = static_cast<int32_t>(t.size() * 4);
  };
  for (const auto &[id, value] : setup.operands) {
    MK_OPR_DEF_I &op = operands.emplace_back();
    op.usOprId = id;
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.iIntValue = value;
  }
  if (setup.srcFormat != nullptr) text(ZEMA_OPR_SRC_FORMAT, setup.srcFormat);
  if (setup.dstFormat != nullptr) text(ZEMA_OPR_DST_FORMAT, setup.dstFormat);
  if (setup.dstType != 0) {
    MK_OPR_DEF_I &op = operands.emplace_back();
    op.usOprId = ZEMA_OPR_DST_DATATYPE;
    op.iValueSubtype = PARM_VALUE_INTEGER;
    op.iIntValue = setup.dstType;
  }
  std::vector<MK_OPR_DEF_I> list(operands.begin(), operands.end());  // array form

  ConvertBlock cb{};
  MK_FIELD_DEF_I field{};
  zema::InitHeader(field.hdr, "FLDA", 72);
  field.pConvertBlock = &cb;
  field.sDataType = type;
  auto *anchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
  MK_SVC_DEF_I svc{};
  svc.sOprCount = static_cast<int16_t>(list.size());
  svc.pOprList = list.data();
  svc.sFieldCount = 1;
  svc.pFieldList = &field;
  MK_BLK_DEF_I blk{};
  blk.pErrorAnchor = anchor;
  blk.usSvcMethod = ZEMA_METHOD_MASK;
  blk.bCopyToDest = copyToDest ? 1 : 0;
  blk.firstCol.pSrcFldDef = &field;
  blk.pFieldDefs = &field;

  if (Init(&blk, &svc) == 0) {
    // The value: a terminated text whose stated length leaves the terminator out, or the raw bytes of
    // the ODBC structure; each in a buffer of exactly its size.
    std::vector<uint8_t> source;
    int32_t stated = 0;
    if (type == DATETIME_SZ) {
      source = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 80));
      stated = static_cast<int32_t>(source.size());
      source.push_back(0);
    } else if (type == DATETIME_WSZ) {
      std::vector<ZEMA_WCHAR> wide = zema_fuzz::WideText(in, 80);
      stated = static_cast<int32_t>(wide.size() * 4);
      wide.push_back(0);
      source.resize(wide.size() * 4);
      std::memcpy(source.data(), wide.data(), source.size());
    } else {
      source = in.ConsumeBytes<uint8_t>(type == ODBC_DATE ? sizeof(s_odbc_date) : sizeof(s_odbc_timestamp));
      source.resize(type == ODBC_DATE ? sizeof(s_odbc_date) : sizeof(s_odbc_timestamp), 0);
      stated = static_cast<int32_t>(source.size());
    }
    std::unique_ptr<uint8_t[]> src = zema_fuzz::Exact(source.data(), source.size());
    std::unique_ptr<uint8_t[]> dst(new uint8_t[dstBytes]);
    MK_FIELD_DATA_DEF f{};
    zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
    f.pSrcBuf = src.get();
    f.iSrcLen = stated;
    f.pDstBuf = dst.get();
    f.iDstBufLen = static_cast<int32_t>(dstBytes);
    MK_ROW_DEF row{};
    zema::InitHeader(row.hdr, "ROWD", MK_ROW_DEF_LEN);
    row.sFieldCount = 1;
    row.pFieldData = &f;
    MK_ROWSET_DEF set{};
    zema::InitHeader(set.hdr, "RWST", MK_ROWSET_DEF_LEN);
    set.iCount = 1;
    set.pRowDefine = &row;
    Service(ZEMA_METHOD_DEFAULT, &blk, &set);
  }
  if (blk.pProvBlk != nullptr) Terminate(&blk);
  TermErrors(anchor);
  return 0;
}
