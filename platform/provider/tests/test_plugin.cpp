// A provider plug-in built only for the tests. It masks a wide text field (WVARCHAR_SZ) through the
// contract's helpers: every character becomes '*' for the mask method and '?' for the random one.
// Sources decide the row's end: NULL and empty sources end informationally, a source that starts
// with '!' is a row error. An operand kOprFailInit makes Init fail with the operand's value; an
// operand kOprRefuseValue (wide text) makes Init refuse it as a provider refuses an operand value,
// with the value as the token of its error (before a kOprFailInit that follows it fails Init); an operand kOprStopFramework makes Init stop the
// framework that loaded it, as a stop on another thread could while Init runs.
// Built a second time without GetInfo, to show a missing export.
#define ZEMA_PROVIDER_PLUGIN
#include <dlfcn.h>

#include <cstdlib>

#include "zema/plugin.h"
#include "zema/tokens.h"

namespace {

constexpr uint16_t kOprFailInit = 9001;
constexpr uint16_t kOprStopFramework = 9002;
constexpr uint16_t kOprRefuseValue = 9003;
constexpr uint32_t kDestinationBytes = 1028;

// The e-mail provider's ids, so the texts of the catalogue apply.
enum : int32_t {
  kNoBlock = 5379,
  kEmptyRowSet = 5380,
  kNoField = 5381,
  kBadMethod = 5391,
  kColumnBeyondRow = 5393,
  kNoDestination = 5416,
  kNullSource = 5417,
  kBadValue = 5419,
  kBadOperandValue = 4148,
  kEmptySource = 74,
  kTruncated = 1609
};

struct TestBlock {
  int32_t serviceCalls;
};

const ZEMA_WCHAR kName[] = {'T', 'e', 's', 't', 0};
const ZEMA_WCHAR kDescription[] = {'T', 'e', 's', 't', ' ', 'p', 'r',
                                   'o', 'v', 'i', 'd', 'e', 'r', 0};

int Fail(MK_BLK_DEF_I *ctrl, int32_t row, int32_t id) {
  ErrorCapture(ctrl, row, id, 0);
  return id;
}

size_t WideLength(const ZEMA_WCHAR *text, int32_t bytes) {
  const size_t limit = bytes > 0 ? static_cast<size_t>(bytes) / sizeof(ZEMA_WCHAR) : 0;
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

zema::plugin::RowEnd MaskRow(MK_BLK_DEF_I &ctrl, int method, MK_FIELD_DATA_DEF *field, int32_t i) {
  using zema::plugin::RowEnd;
  const int32_t row = i + 1;
  if (field == nullptr) return RowEnd::Error(Fail(&ctrl, row, kNoField));
  if (field->bSrcNull || field->pSrcBuf == nullptr) {
    if (ctrl.bCopyToDest) field->bDstNull = 1;
    return RowEnd::Informational(Fail(&ctrl, row, kNullSource));
  }
  const auto *source = static_cast<const ZEMA_WCHAR *>(field->pSrcBuf);
  const size_t length = WideLength(source, field->iSrcLen);
  if (length == 0) return RowEnd::Informational(Fail(&ctrl, row, kEmptySource));
  if (source[0] == '!') return RowEnd::Error(Fail(&ctrl, row, kBadValue));
  void *target = ctrl.bCopyToDest ? field->pDstBuf : field->pSrcBuf;
  const int32_t capacity = ctrl.bCopyToDest ? field->iDstBufLen : field->iSrcLen;
  if (target == nullptr) return RowEnd::Error(Fail(&ctrl, row, kNoDestination));
  if (capacity < 0 || (length + 1) * sizeof(ZEMA_WCHAR) > static_cast<size_t>(capacity)) {
    return RowEnd::Error(Fail(&ctrl, row, kTruncated));
  }
  auto *out = static_cast<ZEMA_WCHAR *>(target);
  const ZEMA_WCHAR mark = method == ZEMA_METHOD_RANDOM ? '?' : '*';
  for (size_t n = 0; n < length; ++n) out[n] = mark;
  out[length] = 0;
  field->iOutLen = static_cast<int32_t>(length * sizeof(ZEMA_WCHAR));
  return RowEnd::Masked();
}

}  // namespace

ZEMA_EXPORT int Init(MK_BLK_DEF_I *pCtrlBlk, MK_SVC_DEF_I *pSvcDef) {
  if (pCtrlBlk == nullptr || pSvcDef == nullptr) return -1;
  int failure = 0;
  bool stopFramework = false;
  const ZEMA_WCHAR *refused = nullptr;
  zema::WalkList(pSvcDef->pOprList, pSvcDef->sOprCount, [&](MK_OPR_DEF_I *op, int) {
    if (op->usOprId == kOprFailInit) failure = op->iIntValue;
    if (op->usOprId == kOprStopFramework) stopFramework = true;
    if (op->usOprId == kOprRefuseValue) refused = op->pwszValue;
    return failure == 0;
  });
  if (refused != nullptr) {
    ErrorCapture(pCtrlBlk, 0, kBadOperandValue, 1);
    TokenCapture(pCtrlBlk, refused, WVARCHAR_SZ, ZEMA_TOKID_PARMVALUE, 0);
    if (failure == 0) return kBadOperandValue;
  }
  if (stopFramework) {
    // The framework is not linked: nothing in a plug-in calls it but this test hook.
    if (auto *stop = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "Provider_FrmwTerm"))) stop();
  }
  if (failure != 0) return Fail(pCtrlBlk, 0, failure);
  auto *block = static_cast<TestBlock *>(std::calloc(1, sizeof(TestBlock)));
  if (block == nullptr) return Fail(pCtrlBlk, 0, kNoBlock);
  pCtrlBlk->pProvBlk = block;
  return 0;
}

ZEMA_EXPORT int Service(int16_t sMethod, MK_BLK_DEF_I *pCtrlBlk, MK_ROWSET_DEF *pRowSet) {
  using zema::plugin::RowSetCheck;
  if (pCtrlBlk == nullptr || pRowSet == nullptr) return -1;
  TestBlock *block = zema::plugin::ProviderBlock<TestBlock>(*pCtrlBlk);
  if (block == nullptr) return Fail(pCtrlBlk, 0, kNoBlock);
  ++block->serviceCalls;
  switch (zema::plugin::CheckRowSet(*pCtrlBlk, *pRowSet)) {
    case RowSetCheck::kEmpty: return Fail(pCtrlBlk, 0, kEmptyRowSet);
    case RowSetCheck::kColumnBeyondRow: return Fail(pCtrlBlk, 0, kColumnBeyondRow);
    case RowSetCheck::kOk: break;
  }
  const int method = zema::plugin::ServiceMethod(sMethod, *pCtrlBlk);
  if (method != ZEMA_METHOD_MASK && method != ZEMA_METHOD_RANDOM)
    return Fail(pCtrlBlk, 0, kBadMethod);
  return zema::plugin::WalkRows(*pCtrlBlk, *pRowSet,
                                [&](MK_ROW_DEF &, MK_FIELD_DATA_DEF *field, int32_t i) {
                                  return MaskRow(*pCtrlBlk, method, field, i);
                                });
}

ZEMA_EXPORT int Terminate(MK_BLK_DEF_I *pCtrlBlk) {
  if (pCtrlBlk == nullptr) return -1;
  return zema::plugin::EndInstance<TestBlock>(*pCtrlBlk, kNoBlock, [](TestBlock &block) {
    std::free(&block);
    return 0;
  });
}

ZEMA_EXPORT int GetDetails(ProviderDetails *pPrvDetails) {
  return zema::plugin::FillDetails(pPrvDetails, kName, kDescription);
}

#ifndef ZEMA_TEST_PLUGIN_NO_GETINFO
ZEMA_EXPORT int GetInfo(MK_BLK_DEF_I *pCtrlBlk, int16_t sRequest, void *ptr, uint32_t *pBufLen) {
  if (pCtrlBlk == nullptr) return -1;
  if (zema::plugin::ProviderBlock<TestBlock>(*pCtrlBlk) == nullptr)
    return Fail(pCtrlBlk, 0, kNoBlock);
  switch (sRequest) {
    case ZEMA_INFO_SRC_COLINDEX: {
      const int16_t index = pCtrlBlk->firstCol.sColIndex;
      return zema::plugin::AnswerInfo(ptr, pBufLen, &index, sizeof index);
    }
    case ZEMA_INFO_DST_BUFSIZE:
      return zema::plugin::AnswerInfo(ptr, pBufLen, &kDestinationBytes, sizeof kDestinationBytes);
    default:
      ErrorCapture(pCtrlBlk, 0, ZEMA_MSG_INFO_NOT_SUPPORTED, 1);
      TokenCapture(pCtrlBlk, &sRequest, SMALLINT, ZEMA_TOKID_INFO_REQUEST, 0);
      return ZEMA_MSG_INFO_NOT_SUPPORTED;
  }
}
#endif

ZEMA_EXPORT int GetErrorMsg(int32_t, int32_t, ZEMA_WCHAR *) { return -1; }
