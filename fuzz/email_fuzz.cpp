// The e-mail provider's Service on one-row row sets: a fuzzed address in a WVARCHAR_SZ or VARCHAR_SZ
// column, under one of a few fixed service definitions, through the entry points the framework calls.
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zema/errors.h"
#include "zema/plugin.h"
#include "zema/structs.h"

extern "C" int Init(MK_BLK_DEF_I *, MK_SVC_DEF_I *);
extern "C" int Service(int16_t, MK_BLK_DEF_I *, MK_ROWSET_DEF *);
extern "C" int Terminate(MK_BLK_DEF_I *);

namespace {

constexpr uint16_t kOprAlgo = 4128, kOprFlags = 6534, kOprDomain = 6535, kOprName1Index = 6536,
                   kOprName2Index = 6537, kOprPrefix = 6538, kOprSeparator = 6539, kOprHashDomain = 6541;
constexpr int32_t kFlagHash = 8, kSepDot = 4;

struct Operand {
  uint16_t id;
  int32_t value;
  const char32_t *text;  // a text operand when not null
};

struct Setup {
  std::vector<Operand> operands;
  int fields;  // the e-mail column, then name columns
  uint16_t method;
};

const Setup kSetups[] = {
    {{}, 1, ZEMA_METHOD_MASK},
    {{{kOprPrefix, 0, U"user"}}, 1, ZEMA_METHOD_MASK},
    {{{kOprName1Index, 1, nullptr}, {kOprName2Index, 2, nullptr}, {kOprSeparator, kSepDot, nullptr}}, 3,
     ZEMA_METHOD_MASK},
    {{}, 1, ZEMA_METHOD_RANDOM},
    {{{kOprDomain, 0, U"masked.example"}}, 1, ZEMA_METHOD_MASK},
    {{{kOprFlags, kFlagHash, nullptr}, {kOprHashDomain, 6566, nullptr}}, 1, ZEMA_METHOD_MASK},
    {{{kOprFlags, kFlagHash, nullptr}, {kOprHashDomain, 6567, nullptr}}, 1, ZEMA_METHOD_MASK},
    {{{kOprFlags, kFlagHash, nullptr}, {kOprHashDomain, 6568, nullptr}, {kOprAlgo, 5151, nullptr}}, 1,
     ZEMA_METHOD_MASK},
};

// One instance on a hand-built control block, as the framework builds it.
struct Instance {
  std::deque<MK_OPR_DEF_I> operands;
  std::deque<MK_FIELD_DEF_I> fields;
  std::deque<ConvertBlock> blocks;
  std::deque<std::vector<ZEMA_WCHAR>> texts;
  MK_SVC_DEF_I svc{};
  MK_BLK_DEF_I ctrl{};
  ErrorAnchorBlock *anchor = nullptr;

  ZEMA_WCHAR *Wide(const std::u32string &s) {
    std::vector<ZEMA_WCHAR> &t = texts.emplace_back(s.begin(), s.end());
    t.push_back(0);
    return t.data();
  }

  int Start(const Setup &setup, int16_t fieldType) {
    for (const Operand &o : setup.operands) {
      MK_OPR_DEF_I &op = operands.emplace_back();
      op.usOprId = o.id;
      if (o.text != nullptr) {
        op.iValueSubtype = PARM_VALUE_WIDE;
        op.pwszValue = Wide(o.text);
        op.iWideValueBytes = static_cast<int32_t>(texts.back().size() * 4);
      } else {
        op.iValueSubtype = PARM_VALUE_INTEGER;
        op.iIntValue = o.value;
      }
    }
    static const char32_t *const kNames[] = {U"EMAIL", U"FIRST", U"LAST"};
    for (int i = 0; i < setup.fields; ++i) {
      MK_FIELD_DEF_I &f = fields.emplace_back();
      f.sDataType = i == 0 ? fieldType : WVARCHAR_SZ;
      f.pConvertBlock = &blocks.emplace_back();
      f.pwszName = Wide(kNames[i]);
      f.iWideNameBytes = static_cast<int32_t>(texts.back().size() * 4);
    }
    for (size_t i = 1; i < operands.size(); ++i) operands[i - 1].pNext = &operands[i];
    for (size_t i = 1; i < fields.size(); ++i) fields[i - 1].pNext = &fields[i];
    anchor = static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock)));
    svc.sOprCount = static_cast<int16_t>(operands.size());
    svc.pOprList = operands.empty() ? nullptr : &operands.front();
    svc.sFieldCount = static_cast<int16_t>(fields.size());
    svc.pFieldList = &fields.front();
    ctrl.usSvcMethod = setup.method;
    ctrl.bCopyToDest = 1;
    ctrl.pFieldDefs = svc.pFieldList;
    ctrl.pErrorAnchor = anchor;
    ctrl.firstCol.pSrcFldDef = svc.pFieldList;
    return Init(&ctrl, &svc);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Setup &setup = kSetups[in.ConsumeIntegralInRange<size_t>(0, std::size(kSetups) - 1)];
  const bool wide = in.ConsumeBool();
  const size_t dstBytes = in.ConsumeIntegralInRange<size_t>(1, 1024);

  Instance inst;
  const int started = inst.Start(setup, wide ? WVARCHAR_SZ : VARCHAR_SZ);
  if (started == 0) {
    // The address: wide characters, or UTF-8 bytes; stated lengths match the buffers exactly.
    std::vector<uint8_t> source;
    if (wide) {
      std::vector<ZEMA_WCHAR> text = zema_fuzz::WideText(in, 300);
      source.resize(text.size() * 4);
      if (!text.empty()) std::memcpy(source.data(), text.data(), source.size());
    } else {
      source = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 600));
    }
    std::vector<std::vector<ZEMA_WCHAR>> names;
    for (int i = 1; i < setup.fields; ++i) names.push_back(zema_fuzz::WideText(in, 40));

    std::deque<std::unique_ptr<uint8_t[]>> buffers;
    std::vector<MK_FIELD_DATA_DEF> fields(static_cast<size_t>(setup.fields));
    for (size_t c = 0; c < fields.size(); ++c) {
      MK_FIELD_DATA_DEF &f = fields[c];
      zema::InitHeader(f.hdr, "DATA", MK_FIELD_DATA_DEF_LEN);
      const uint8_t *bytes = c == 0 ? source.data() : reinterpret_cast<const uint8_t *>(names[c - 1].data());
      const size_t n = c == 0 ? source.size() : names[c - 1].size() * 4;
      // A terminated text: the stated length leaves the terminator out; the buffer ends right after it.
      const size_t unit = c == 0 && !wide ? 1 : 4;
      std::vector<uint8_t> terminated(bytes, bytes + n);
      terminated.resize(n + unit, 0);
      f.pSrcBuf = buffers.emplace_back(zema_fuzz::Exact(terminated.data(), terminated.size())).get();
      f.iSrcLen = static_cast<int32_t>(n);
      if (c == 0) {
        f.pDstBuf = buffers.emplace_back(new uint8_t[dstBytes]).get();
        f.iDstBufLen = static_cast<int32_t>(dstBytes);
      }
      if (c > 0) fields[c - 1].pNext = &f;
    }
    MK_ROW_DEF row{};
    zema::InitHeader(row.hdr, "ROWD", MK_ROW_DEF_LEN);
    row.sFieldCount = static_cast<int16_t>(fields.size());
    row.pFieldData = fields.data();
    MK_ROWSET_DEF set{};
    zema::InitHeader(set.hdr, "RWST", MK_ROWSET_DEF_LEN);
    set.iCount = 1;
    set.pRowDefine = &row;
    Service(ZEMA_METHOD_DEFAULT, &inst.ctrl, &set);
    Terminate(&inst.ctrl);
  } else if (inst.ctrl.pProvBlk != nullptr) {
    Terminate(&inst.ctrl);
  }
  TermErrors(inst.anchor);
  return 0;
}
