// The common runtime's structure copiers and external-form converters, as the framework calls them:
// fuzzed caller operands (every value subtype, wide and multibyte values and names in any code page)
// and column definitions copied into internal nodes, those duplicated and turned into a control block
// and a service definition in external form with fuzzed column indexes, cleaned up again; and the
// provider details copied into caller buffers, wide or multibyte.
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "zema/common.h"

namespace {

// Text and byte counts as a caller states them: exact, or now and then negative or zero.
struct Texts {
  std::deque<std::vector<ZEMA_WCHAR>> wide;
  std::deque<std::vector<char>> narrow;

  int32_t Count(FuzzedDataProvider &in, int32_t exact) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0: return -in.ConsumeIntegralInRange<int32_t>(1, 8);
      case 1: return 0;
      default: return exact;
    }
  }
  // A wide text with its terminator; the stated bytes leave it out or, as writers do, count it.
  ZEMA_WCHAR *Wide(FuzzedDataProvider &in, int32_t *bytes) {
    std::vector<ZEMA_WCHAR> &t = wide.emplace_back(zema_fuzz::WideText(in, 40));
    const auto chars = static_cast<int32_t>(t.size());
    t.push_back(0);
    *bytes = Count(in, (chars + (in.ConsumeBool() ? 1 : 0)) * 4);
    return t.data();
  }
  char *Narrow(FuzzedDataProvider &in, int32_t *bytes) {
    std::vector<char> &t = narrow.emplace_back(in.ConsumeBytes<char>(in.ConsumeIntegralInRange<size_t>(0, 60)));
    *bytes = Count(in, static_cast<int32_t>(t.size()));
    t.push_back(0);
    return t.data();
  }
};

void FreeOperand(MK_OPR_DEF_I &op) {
  std::free(op.pwszName);
  std::free(op.pwszValue);
  std::free(op.pszValue);
}

void FreeField(MK_FIELD_DEF_I &field) {
  std::free(field.pwszName);
  std::free(field.pszName);
}

void CopyOperands(FuzzedDataProvider &in, Texts &texts, std::deque<MK_OPR_DEF_I> &internal) {
  const int count = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < count; ++i) {
    MK_INIT_OP_DEF op{};
    zema::InitHeader(op.hdr, "OPRA", MK_INIT_OP_DEF_LEN);
    op.usOprId = in.ConsumeIntegral<uint16_t>();
    MKPRM_NAME_WC_SS name{};
    op.cNameForm = in.ConsumeBool() ? 'W' : 'M';
    if (in.ConsumeBool()) {
      name.pwszName = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : texts.Wide(in, &op.iNameBytes);
      op.pName = &name;
    }
    op.iValueSubtype = in.ConsumeIntegralInRange<int32_t>(0, 4);
    if (op.iValueSubtype == 4) op.iValueSubtype = 7;  // an opaque value, copied as its pointer
    MKPRM_VAL_WC_SS wide{};
    MKPRM_VAL_MC_SS narrow{};
    const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
    switch (op.iValueSubtype) {
      case PARM_VALUE_INTEGER: op.value.iValue = in.ConsumeIntegral<int32_t>(); break;
      case PARM_VALUE_WIDE:
        wide.pwszValue = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : texts.Wide(in, &op.iValueBytes);
        op.value.pWcValue = &wide;
        break;
      case PARM_VALUE_MULTIBYTE:
        narrow.cDBMSType = cp.dbms;
        narrow.iCodePage = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? static_cast<int32_t>(0x80000000) : cp.page;
        narrow.pszValue = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : texts.Narrow(in, &op.iValueBytes);
        op.value.pMcValue = &narrow;
        break;
      case 7: op.value.pOpaque = &texts; break;
      default: break;
    }
    MK_OPR_DEF_I &out = internal.emplace_back();
    const zema_fuzz::CodePage def = zema_fuzz::PickCodePage(in);
    CopyParamsStruct(&op, &out, def.page, def.dbms);
  }
}

void CopyFields(FuzzedDataProvider &in, Texts &texts, std::deque<MK_FIELD_DEF_I> &internal) {
  const int count = in.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < count; ++i) {
    MK_FIELD_DEF field{};
    zema::InitHeader(field.hdr, "FLDA", MK_FIELD_DEF_LEN);
    field.sDataType = in.ConsumeIntegralInRange<int16_t>(0, 30);
    field.iLength = in.ConsumeIntegral<int32_t>();
    const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
    field.iCodePage = cp.page;
    field.cDBMSType = cp.dbms;
    MKFD_WC_SS wide{};
    MKFD_MC_SS narrow{};
    field.cNameForm = in.ConsumeBool() ? 'M' : 'W';
    if (in.ConsumeIntegralInRange<int>(0, 7) != 0) {
      if (field.cNameForm == 'M') {
        const zema_fuzz::CodePage name = zema_fuzz::PickCodePage(in);
        narrow.cDBMSType = name.dbms;
        narrow.iCodePage = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? static_cast<int32_t>(0x80000000) : name.page;
        narrow.pszName = texts.Narrow(in, &field.iNameBytes);
        field.pName = &narrow;
      } else {
        wide.pwszName = texts.Wide(in, &field.iNameBytes);
        field.pName = &wide;
      }
    }
    MK_FIELD_DEF_I &out = internal.emplace_back();
    const zema_fuzz::CodePage def = zema_fuzz::PickCodePage(in);
    CopyFieldStruct(&field, &out, def.page, def.dbms);
  }
}

// The internal lists in external form, then cleaned; the field list linked, the column list with
// fuzzed indexes (beyond the list now and then).
void External(FuzzedDataProvider &in, std::deque<MK_OPR_DEF_I> &operands, std::deque<MK_FIELD_DEF_I> &fields) {
  for (size_t i = 1; i < operands.size(); ++i) operands[i - 1].pNext = &operands[i];
  for (size_t i = 1; i < fields.size(); ++i) fields[i - 1].pNext = &fields[i];
  MK_BLK_DEF_I blk{};
  blk.pFieldDefs = fields.empty() ? nullptr : &fields.front();
  std::deque<MK_COL_DEF_I> columns;
  const int extra = in.ConsumeIntegralInRange<int>(0, 3);
  MK_COL_DEF_I *last = &blk.firstCol;
  for (int i = 0; i <= extra; ++i) {
    MK_COL_DEF_I *col = i == 0 ? &blk.firstCol : &columns.emplace_back();
    col->sColIndex = in.ConsumeIntegralInRange<int16_t>(0, 6);
    if (i > 0) last->pNext = col;
    last = col;
  }
  auto *blkX = static_cast<MK_BLK_DEF_X *>(std::calloc(1, sizeof(MK_BLK_DEF_X)));
  if (ZEMACnvCtrlBlkFromIToX(&blk, blkX) != 0) {
    std::free(blkX);
    return;
  }
  MK_SVC_DEF_I svc{};
  svc.sOprCount = static_cast<int16_t>(operands.size());
  svc.sFieldCount = static_cast<int16_t>(fields.size());
  svc.pOprList = operands.empty() ? nullptr : &operands.front();
  svc.pFieldList = blk.pFieldDefs;
  auto *svcX = static_cast<MK_SVC_DEF_X *>(std::calloc(1, sizeof(MK_SVC_DEF_X)));
  if (ZEMACnvSvcDefFromIToX(blkX, &svc, svcX) == 0)
    CleanSvcDefX(svcX);
  else
    std::free(svcX);
  CleanCtrlBlkX(blkX);
}

void Details(FuzzedDataProvider &in, Texts &texts) {
  ProviderDetails details{};
  int32_t nameBytes = 0, descBytes = 0;
  details.pwszName = texts.Wide(in, &nameBytes);
  details.pwszDesc = texts.Wide(in, &descBytes);
  const size_t nameChars = texts.wide[texts.wide.size() - 2].size() - 1;
  const size_t descChars = texts.wide.back().size() - 1;
  details.iNameLength = in.ConsumeBool() ? 0 : static_cast<int32_t>(nameChars * 4);
  details.iDescLength = in.ConsumeBool() ? 0 : static_cast<int32_t>(descChars * 4);
  const char form = in.ConsumeBool() ? 'M' : 'W';
  // Wide buffers are larger than the texts (the caller's part of the contract); narrow ones any size.
  const auto room = [&](size_t chars) {
    return form == 'M' ? in.ConsumeIntegralInRange<int32_t>(0, 300)
                       : static_cast<int32_t>((chars + 1) * 4) + in.ConsumeIntegralInRange<int32_t>(0, 16);
  };
  ProviderDetailsOut out{};
  out.iNameBufBytes = room(nameChars + 1);
  out.iDescBufBytes = room(descChars + 1);
  std::unique_ptr<uint8_t[]> name(new uint8_t[static_cast<size_t>(out.iNameBufBytes) + 1]);
  std::unique_ptr<uint8_t[]> desc(new uint8_t[static_cast<size_t>(out.iDescBufBytes) + 1]);
  void *buffers[2] = {name.get(), desc.get()};
  out.ppBuffers = buffers;
  const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
  CopyPrvStruct(&out, &details, cp.page, cp.dbms, form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  Texts texts;
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    Details(in, texts);
    return 0;
  }
  std::deque<MK_OPR_DEF_I> operands;
  std::deque<MK_FIELD_DEF_I> fields;
  CopyOperands(in, texts, operands);
  CopyFields(in, texts, fields);
  std::deque<MK_FIELD_DEF_I> copies;
  for (const MK_FIELD_DEF_I &f : fields) DuplicateFieldDefI(&copies.emplace_back(), &f);
  External(in, operands, fields);
  for (MK_OPR_DEF_I &op : operands) FreeOperand(op);
  for (MK_FIELD_DEF_I &f : fields) FreeField(f);
  for (MK_FIELD_DEF_I &f : copies) FreeField(f);
  return 0;
}
