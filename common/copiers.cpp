// Copiers from the caller's structures into the framework's internal nodes, and converters from the
// internal forms into the external forms that user-written providers receive. The framework calls
// them; names and values are copied into buffers of their own on the way in, and shared with the
// internal forms on the way out.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common_internal.h"
#include "zema/cnv_text.h"
#include "zema/common.h"
#include "zema/msgids.h"
#include "zema/wide_access.h"

using zema::common::TextLength;

namespace {

constexpr ZEMA_WCHAR kNoText[1] = {0};

// `chars` characters of `src` and a terminator in a zeroed buffer of their own: whatever the
// caller's byte count, the copy always ends inside its buffer.
ZEMA_WCHAR *DuplicateWide(const ZEMA_WCHAR *src, size_t chars) {
  auto *copy = static_cast<ZEMA_WCHAR *>(std::calloc(chars + 1, sizeof(ZEMA_WCHAR)));
  if (copy != nullptr && chars > 0) std::memcpy(copy, src, chars * sizeof(ZEMA_WCHAR));
  return copy;
}

char *DuplicateNarrow(const char *src, size_t bytes) {
  auto *copy = static_cast<char *>(std::calloc(bytes + 1, 1));
  if (copy != nullptr && bytes > 0) std::memcpy(copy, src, bytes);
  return copy;
}

// The conversion information of a multibyte holder: its code page and DBMS letter, or the defaults
// it asks for with 0x80000000.
MK_FIELD_DEF_I HolderInfo(int32_t codePage, char dbmsType, int32_t defCodePage, char defDBMSType) {
  MK_FIELD_DEF_I info{};
  const bool useDefault = codePage == MK_CODEPAGE_DEFAULT;
  info.iCodePage = useDefault ? defCodePage : codePage;
  info.cDBMSType = useDefault ? defDBMSType : dbmsType;
  return info;
}

// Where a multibyte text lands in an internal node, and the ids of its two allocation failures.
struct MultibyteTarget {
  char **narrow;
  int32_t *narrowBytes;
  ZEMA_WCHAR **wide;
  int32_t *wideBytes;
  int narrowAllocFailure;
  int wideAllocFailure;
};

// Copies `bytes` of narrow text (terminated) and converts the copy to NUL-terminated wide text.
// What was allocated stays in the node on a failure; the framework frees the node with it.
int CopyMultibyte(const char *text, int32_t bytes, const MK_FIELD_DEF_I &info, const MultibyteTarget &to) {
  // Room for a wide character per byte and a terminator must stay countable in 32 bits.
  constexpr int32_t kMaxBytes = std::numeric_limits<int32_t>::max() / 4 - 1;
  if (bytes > kMaxBytes) return to.narrowAllocFailure;
  const auto n = static_cast<size_t>(bytes);
  *to.narrow = DuplicateNarrow(text, n);
  if (*to.narrow == nullptr) return to.narrowAllocFailure;
  *to.narrowBytes = bytes + 1;
  // A byte never decodes to more than one character, so (bytes + 1) characters always hold the
  // text and its terminator.
  *to.wide = static_cast<ZEMA_WCHAR *>(std::calloc(n + 1, sizeof(ZEMA_WCHAR)));
  if (*to.wide == nullptr) return to.wideAllocFailure;
  int32_t sourceBytes = bytes;
  int32_t chars = 0;
  const int rc = ZEMACnvCharToWVarcharSz(*to.narrow, &sourceBytes, *to.wide, (bytes + 1) * 4, &chars, &info);
  (*to.wide)[n] = 0;
  if (rc != 0) return rc;
  *to.wideBytes = (chars + 1) * 4;
  return 0;
}

int CopyOperandName(const MK_INIT_OP_DEF &in, MK_OPR_DEF_I &out) {
  const MKPRM_NAME_WC_SS *holder = in.pName;
  if (holder == nullptr || holder->pwszName == nullptr || in.iNameBytes == 0) return 0;
  if (in.iNameBytes < 0) return ZEMA_MSG_PARM_LENGTH_NEGATIVE;
  out.iNameBytes = in.iNameBytes;
  out.pwszName = DuplicateWide(holder->pwszName, static_cast<size_t>(in.iNameBytes) / 4);
  return out.pwszName == nullptr ? ZEMA_MSG_PARM_WIDE_ALLOC : 0;
}

int CopyOperandValue(const MK_INIT_OP_DEF &in, MK_OPR_DEF_I &out, int32_t defCodePage, char defDBMSType) {
  switch (in.iValueSubtype) {
    case PARM_VALUE_NONE:
      return 0;
    case PARM_VALUE_INTEGER:
      out.iIntValue = in.value.iValue;
      return 0;
    case PARM_VALUE_WIDE: {
      if (in.iValueBytes < 0) return ZEMA_MSG_PARM_LENGTH_NEGATIVE;
      const MKPRM_VAL_WC_SS *holder = in.value.pWcValue;
      if (holder == nullptr || holder->pwszValue == nullptr || in.iValueBytes == 0) return 0;
      const size_t chars = static_cast<size_t>(in.iValueBytes) / 4;
      out.pwszValue = DuplicateWide(holder->pwszValue, chars);
      if (out.pwszValue == nullptr) return ZEMA_MSG_PARM_WIDE_ALLOC;
      out.iWideValueBytes = static_cast<int32_t>(chars + 1) * 4;
      return 0;
    }
    case PARM_VALUE_MULTIBYTE: {
      if (in.iValueBytes < 0) return ZEMA_MSG_PARM_LENGTH_NEGATIVE;
      const MKPRM_VAL_MC_SS *holder = in.value.pMcValue;
      if (holder == nullptr || holder->pszValue == nullptr || in.iValueBytes == 0) return 0;
      out.iValueCodePage = holder->iCodePage;
      out.cValueDBMSType = holder->cDBMSType;
      const MK_FIELD_DEF_I info = HolderInfo(holder->iCodePage, holder->cDBMSType, defCodePage, defDBMSType);
      return CopyMultibyte(holder->pszValue, in.iValueBytes, info,
                           {&out.pszValue, &out.iNarrowValueBytes, &out.pwszValue, &out.iWideValueBytes,
                            ZEMA_MSG_PARM_MB_ALLOC, ZEMA_MSG_PARM_WIDE_ALLOC});
    }
    default:
      out.pOpaqueValue = in.value.pOpaque;
      return 0;
  }
}

// Copies a provider text into a caller's buffer of `bytes` bytes: wide, always terminated inside
// the buffer, the rest zero-filled; 1609 when the text had to be cut.
int CopyWideDetail(const ZEMA_WCHAR *text, void *buffer, int32_t bytes) {
  if (buffer == nullptr) return -1;
  const size_t room = bytes > 0 ? static_cast<size_t>(bytes) / 4 : 0;
  if (text == nullptr) text = kNoText;
  const size_t length = TextLength(text);
  if (room == 0) return length == 0 ? 0 : ZEMA_MSG_TRUNCATED;
  const size_t copied = std::min(length, room - 1);
  for (size_t i = 0; i < room; ++i) ZEMA_StoreWide(buffer, i, i < copied ? text[i] : ZEMA_WCHAR{0});
  return copied < length ? ZEMA_MSG_TRUNCATED : 0;
}

// The same in the caller's code page. The converter is given one byte less than the buffer, so a
// text that fills its room still gets a terminator.
int CopyMultibyteDetail(const ZEMA_WCHAR *text, int32_t textLength, void *buffer, int32_t bytes,
                        const MK_FIELD_DEF_I &info) {
  if (buffer == nullptr) return -1;
  if (bytes < 1) return ZEMA_MSG_TRUNCATED;
  auto *out = static_cast<char *>(buffer);
  int32_t sourceLength = textLength;
  int32_t written = 0;
  const int rc = ZEMACnvWVarcharSzToVarcharSz(text == nullptr ? kNoText : text, &sourceLength, out, bytes - 1,
                                              &written, &info);
  out[written >= 0 && written < bytes ? written : bytes - 1] = 0;
  return rc;
}

// Frees every node of a linked list.
template <typename Node>
void FreeList(Node *node) {
  while (node != nullptr) {
    Node *next = node->pNext;
    std::free(node);
    node = next;
  }
}

// Frees the external field and column nodes that a conversion built, keeping the embedded column.
void ReleaseExternalLists(MK_BLK_DEF_X &blk) {
  FreeList(blk.pFieldDefs);
  FreeList(blk.firstCol.pNext);
  blk.pFieldDefs = nullptr;
  blk.firstCol.pNext = nullptr;
}

// Copies the bytes [From, To) of one form of a structure into another. Used only where the two
// layouts agree over that range, as the structures' own assertions check.
template <size_t From, size_t To, typename In, typename Out>
void CopySameLayout(const In &in, Out &out) {
  static_assert(From < To && To <= sizeof(In) && To <= sizeof(Out));
  std::memcpy(reinterpret_cast<char *>(&out) + From, reinterpret_cast<const char *>(&in) + From, To - From);
}

// Data type, length, precision, scale, code page and DBMS letter: the same place in every form of a
// column definition.
template <typename In, typename Out>
void CopyColumnHead(const In &in, Out &out) {
  CopySameLayout<offsetof(MK_FIELD_DEF, sDataType), offsetof(MK_FIELD_DEF, cDBMSType) + 1>(in, out);
}

// The external field definition `index` steps down the list, or null when the list ends first.
MK_FIELD_DEF_X *ExternalFieldAt(MK_FIELD_DEF_X *first, int16_t index) {
  if (index < 0) return nullptr;
  MK_FIELD_DEF_X *f = first;
  for (int16_t i = 0; i < index && f != nullptr; ++i) f = f->pNext;
  return f;
}

}  // namespace

ZEMA_EXPORT int CopyParamsStruct(const MK_INIT_OP_DEF *pIn, MK_OPR_DEF_I *pOut, int32_t iDefCodePage,
                                 char cDefDBMSType) {
  if (pIn == nullptr || pOut == nullptr) return -1;
  pOut->usOprId = pIn->usOprId;
  pOut->iValueSubtype = pIn->iValueSubtype;
  if (pIn->cNameForm == TEXT_FORM_WIDE) {
    if (const int rc = CopyOperandName(*pIn, *pOut); rc != 0) return rc;
  }
  return CopyOperandValue(*pIn, *pOut, iDefCodePage, cDefDBMSType);
}

ZEMA_EXPORT int CopyFieldStruct(const MK_FIELD_DEF *pIn, MK_FIELD_DEF_I *pOut, int32_t iDefCodePage,
                                char cDefDBMSType) {
  if (pIn == nullptr || pOut == nullptr) return -1;
  CopyColumnHead(*pIn, *pOut);

  if (pIn->cNameForm == TEXT_FORM_MULTIBYTE) {
    const auto *holder = static_cast<const MKFD_MC_SS *>(pIn->pName);
    if (holder == nullptr || holder->pszName == nullptr) return 0;
    if (pIn->iNameBytes <= 0) return ZEMA_MSG_FIELD_NAME_LENGTH;
    const MK_FIELD_DEF_I info = HolderInfo(holder->iCodePage, holder->cDBMSType, iDefCodePage, cDefDBMSType);
    return CopyMultibyte(holder->pszName, pIn->iNameBytes, info,
                         {&pOut->pszName, &pOut->iNarrowNameBytes, &pOut->pwszName, &pOut->iWideNameBytes,
                          ZEMA_MSG_FIELD_NAME_ALLOC, ZEMA_MSG_FIELD_WIDE_NAME_ALLOC});
  }
  const auto *holder = static_cast<const MKFD_WC_SS *>(pIn->pName);
  if (holder == nullptr || holder->pwszName == nullptr) return 0;
  if (pIn->iNameBytes < 0) return ZEMA_MSG_FIELD_NAME_LENGTH;
  const size_t chars = static_cast<size_t>(pIn->iNameBytes) / 4;
  pOut->pwszName = DuplicateWide(holder->pwszName, chars);
  if (pOut->pwszName == nullptr) return ZEMA_MSG_FIELD_WIDE_NAME_ALLOC;
  pOut->iWideNameBytes = static_cast<int32_t>(chars + 1) * 4;
  return 0;
}

ZEMA_EXPORT int CopyPrvStruct(ProviderDetailsOut *pOut, const ProviderDetails *pDetails, int32_t iCodePage,
                              char cDBMSType, char cForm) {
  if (pOut == nullptr || pDetails == nullptr) return -1;
  pOut->bFlag1 = pDetails->bFlag1;
  pOut->bFlag2 = pDetails->bFlag2;
  pOut->sValue1 = static_cast<int16_t>(pDetails->usValue1);
  pOut->sValue2 = static_cast<int16_t>(pDetails->usValue2);
  if (pOut->ppBuffers == nullptr) return -1;

  if (cForm == TEXT_FORM_MULTIBYTE) {
    MK_FIELD_DEF_I info{};
    info.iCodePage = iCodePage;
    info.cDBMSType = cDBMSType;
    int rc = CopyMultibyteDetail(pDetails->pwszName, pDetails->iNameLength, pOut->ppBuffers[0],
                                 pOut->iNameBufBytes, info);
    if (rc == 0) {
      rc = CopyMultibyteDetail(pDetails->pwszDesc, pDetails->iDescLength, pOut->ppBuffers[1],
                               pOut->iDescBufBytes, info);
    }
    return rc;
  }
  const int nameRc = CopyWideDetail(pDetails->pwszName, pOut->ppBuffers[0], pOut->iNameBufBytes);
  const int descRc = CopyWideDetail(pDetails->pwszDesc, pOut->ppBuffers[1], pOut->iDescBufBytes);
  return nameRc != 0 ? nameRc : descRc;
}

ZEMA_EXPORT int DuplicateFieldDefI(MK_FIELD_DEF_I *pDest, const MK_FIELD_DEF_I *pSrc) {
  if (pDest == nullptr || pSrc == nullptr) return -1;
  *pDest = *pSrc;
  pDest->pNext = nullptr;
  pDest->pwszName = nullptr;
  pDest->pszName = nullptr;
  if (pSrc->pszName != nullptr && pSrc->iNarrowNameBytes > 0) {
    pDest->pszName = DuplicateNarrow(pSrc->pszName, static_cast<size_t>(pSrc->iNarrowNameBytes));
    if (pDest->pszName == nullptr) return ZEMA_MSG_FIELD_NAME_ALLOC;
  }
  if (pSrc->pwszName != nullptr && pSrc->iWideNameBytes > 0) {
    pDest->pwszName = DuplicateWide(pSrc->pwszName, static_cast<size_t>(pSrc->iWideNameBytes) / 4);
    if (pDest->pwszName == nullptr) {
      std::free(pDest->pszName);
      pDest->pszName = nullptr;
      return ZEMA_MSG_FIELD_WIDE_NAME_ALLOC;
    }
  }
  return 0;
}

ZEMA_EXPORT int ZEMACnvFieldDefFromIToX(const MK_FIELD_DEF_I *pIn, MK_FIELD_DEF_X *pOut) {
  if (pIn == nullptr || pOut == nullptr) return -1;
  zema::InitHeader(pOut->hdr, "FLDX", MK_FIELD_DEF_X_LEN);
  pOut->pNext = nullptr;
  CopyColumnHead(*pIn, *pOut);
  pOut->pwszName = pIn->pwszName;
  pOut->pszName = pIn->pszName;
  pOut->iWideNameBytes = pIn->iWideNameBytes;
  pOut->iNarrowNameBytes = pIn->iNarrowNameBytes;
  return 0;
}

ZEMA_EXPORT int ZEMACnvOprDefFromIToX(const MK_OPR_DEF_I *pIn, MK_OPR_DEF_X *pOut) {
  if (pIn == nullptr || pOut == nullptr) return -1;
  // Everything after the header, in order; the next pointer stays as the caller set it.
  CopySameLayout<offsetof(MK_OPR_DEF_I, usOprId), sizeof(MK_OPR_DEF_I)>(*pIn, *pOut);
  zema::InitHeader(pOut->hdr, "OPRX", MK_OPR_DEF_X_LEN);
  return 0;
}

ZEMA_EXPORT int ZEMACnvCtrlBlkFromIToX(const MK_BLK_DEF_I *pIn, MK_BLK_DEF_X *pOut) {
  if (pIn == nullptr || pOut == nullptr) return -1;
  zema::InitHeader(pOut->hdr, "BLKX", MK_BLK_DEF_X_LEN);
  // From the copy-to-destination flag to the second 32-bit value.
  CopySameLayout<offsetof(MK_BLK_DEF_I, bCopyToDest), offsetof(MK_BLK_DEF_I, pFieldDefs)>(*pIn, *pOut);
  pOut->pCarried = pIn->pCarried;
  pOut->pFieldDefs = nullptr;
  pOut->firstCol.pNext = nullptr;

  MK_FIELD_DEF_X **fieldTail = &pOut->pFieldDefs;
  for (const MK_FIELD_DEF_I *f = pIn->pFieldDefs; f != nullptr; f = f->pNext) {
    auto *x = static_cast<MK_FIELD_DEF_X *>(std::calloc(1, sizeof(MK_FIELD_DEF_X)));
    if (x == nullptr) {
      ReleaseExternalLists(*pOut);
      return ZEMA_MSG_FIELD_BLOCK_ALLOC;
    }
    ZEMACnvFieldDefFromIToX(f, x);
    *fieldTail = x;
    fieldTail = &x->pNext;
  }

  MK_COL_DEF_X *col = &pOut->firstCol;
  for (const MK_COL_DEF_I *c = &pIn->firstCol; c != nullptr; c = c->pNext) {
    if (c != &pIn->firstCol) {
      auto *x = static_cast<MK_COL_DEF_X *>(std::calloc(1, sizeof(MK_COL_DEF_X)));
      if (x == nullptr) {
        ReleaseExternalLists(*pOut);
        return ZEMA_MSG_SOURCE_FIELD_ALLOC;
      }
      col->pNext = x;
      col = x;
    }
    col->sColIndex = c->sColIndex;
    col->pFldDef = ExternalFieldAt(pOut->pFieldDefs, c->sColIndex);
  }
  return 0;
}

ZEMA_EXPORT int ZEMACnvSvcDefFromIToX(const MK_BLK_DEF_X *pBlkX, const MK_SVC_DEF_I *pIn, MK_SVC_DEF_X *pOut) {
  if (pIn == nullptr || pOut == nullptr) return -1;
  zema::InitHeader(pOut->hdr, "SVCX", MK_SVC_DEF_X_LEN);
  // The two flag bytes, the counts and the 32-bit value.
  CopySameLayout<offsetof(MK_SVC_DEF_I, bFlag1), offsetof(MK_SVC_DEF_I, pOprList)>(*pIn, *pOut);
  pOut->pFieldList = pBlkX == nullptr ? nullptr : pBlkX->pFieldDefs;
  pOut->pOprList = nullptr;

  // The internal operands are linked: the list ends where the links end, whatever the count says,
  // so a count beyond the list never reads memory after its last node.
  MK_OPR_DEF_X **tail = &pOut->pOprList;
  bool failed = false;
  for (const MK_OPR_DEF_I *op = pIn->pOprList; op != nullptr; op = op->pNext) {
    auto *x = static_cast<MK_OPR_DEF_X *>(std::calloc(1, sizeof(MK_OPR_DEF_X)));
    if (x == nullptr) {
      failed = true;
      break;
    }
    ZEMACnvOprDefFromIToX(op, x);
    *tail = x;
    tail = &x->pNext;
  }
  if (failed) {
    CleanParamsX(pOut->pOprList);
    pOut->pOprList = nullptr;
    return ZEMA_MSG_PARM_BLOCK_ALLOC;
  }
  return 0;
}

ZEMA_EXPORT int CleanCtrlBlkX(MK_BLK_DEF_X *pBlkX) {
  if (pBlkX == nullptr) return 0;
  ReleaseExternalLists(*pBlkX);
  std::free(pBlkX);
  return 0;
}

ZEMA_EXPORT int CleanSvcDefX(MK_SVC_DEF_X *pSvcX) {
  if (pSvcX == nullptr) return 0;
  CleanParamsX(pSvcX->pOprList);
  std::free(pSvcX);
  return 0;
}

ZEMA_EXPORT int CleanParamsX(MK_OPR_DEF_X *pFirst) {
  FreeList(pFirst);
  return 0;
}
