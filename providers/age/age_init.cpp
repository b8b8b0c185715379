// Init: the service's operands become the private block, the column gets its converters and the
// formats are parsed once, so that Service only converts and ages.
#include <cstdint>

#include "age_internal.h"

namespace zema::age {
namespace {

using zema::trace::Scope;

// An integer operand that is stored, then range-tested.
struct RangedOperand {
  uint16_t id;
  // Member pointer to the block field that the operand's value is stored in.
  int32_t AgeCtrlBlk::*field;
  uint32_t option;  // 0: no option bit
  // The range is inclusive. A value outside it is captured with `message` and `token`, and it
  // stops the operand walk.
  int32_t low;
  int32_t high;
  int32_t message;
  uint32_t token;
};

// A months operand of 30001, for instance, is stored in iMonthIncr with AGE_OPT_MONTHS set, then
// captured as ZEMA_MSG_AGE_MONTHS_RANGE with 30001 as its token. The pivot sets no option bit, so
// it never counts as an aging option.
constexpr RangedOperand kRangedOperands[] = {
    {ZEMA_OPR_AGE_YEARS, &AgeCtrlBlk::iYearIncr, AGE_OPT_YEARS, -2500, 1581, ZEMA_MSG_AGE_YEARS_RANGE, ZEMA_TOKID_YEAR},
    {ZEMA_OPR_AGE_MONTHS, &AgeCtrlBlk::iMonthIncr, AGE_OPT_MONTHS, -30000, 30000, ZEMA_MSG_AGE_MONTHS_RANGE,
     ZEMA_TOKID_MONTH},
    {ZEMA_OPR_AGE_WEEKS, &AgeCtrlBlk::iWeekIncr, AGE_OPT_WEEKS, -30000, 30000, ZEMA_MSG_AGE_WEEKS_RANGE,
     ZEMA_TOKID_WEEK},
    {ZEMA_OPR_AGE_DAYS, &AgeCtrlBlk::iDayIncr, AGE_OPT_DAYS, -99999, 99999, ZEMA_MSG_AGE_DAYS_RANGE, ZEMA_TOKID_DAY},
    {ZEMA_OPR_AGE_YEAR, &AgeCtrlBlk::iYear, AGE_OPT_YEAR, 1582, 3999, ZEMA_MSG_AGE_YEAR_RANGE, ZEMA_TOKID_YEAR},
    {ZEMA_OPR_AGE_PIVOT, &AgeCtrlBlk::iCenturyPivot, 0, 0, 99, ZEMA_MSG_AGE_PIVOT_RANGE, ZEMA_TOKID_CENTURY},
};

// The converters of a served data type: to the internal timestamp for a source column, from it for the
// destination. The ODBC value types are read and written by Service itself.
struct TypeConverters {
  int16_t dataType;
  ZEMAConverter toInternal;
  ZEMAConverter fromInternal;
};

// ODBC_TIME has no entry here, so CheckColumn refuses it both as the column's type and as the
// destination type.
constexpr TypeConverters kServedTypes[] = {
    {ODBC_DATE, nullptr, nullptr},
    {ODBC_TIMESTAMP, nullptr, nullptr},
    {DATETIME_SZ, ZEMACnvDateTimeSzToZEMATS, ZEMACnvZEMATSToVarcharSz},
    {DATETIME_WSZ, ZEMACnvDateTimeWSzToZEMATS, ZEMACnvZEMATSToWVarcharSzOut},
    {DATETIME_CHAR, ZEMACnvDateTimeCharToZEMATS, ZEMACnvZEMATSToChar},
    {DATETIME_VARCHAR, ZEMACnvDateTimeVarcharToZEMATS, ZEMACnvZEMATSToVarchar},
    {DATETIME_WCHAR, ZEMACnvDateTimeWcharToZEMATS, ZEMACnvZEMATSToWchar},
    {DATETIME_WVARCHAR, ZEMACnvDateTimeWVarcharToZEMATS, ZEMACnvZEMATSToWVarchar},
};

// Linear search of kServedTypes; it returns null for a type not listed.
const TypeConverters *ServedType(int16_t dataType) {
  for (const TypeConverters &t : kServedTypes) {
    if (t.dataType == dataType) return &t;
  }
  return nullptr;
}

// Counts code units up to the terminator, which the text must have.
int32_t TextLength(const ZEMA_WCHAR *text) {
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Null text and empty text are treated alike, as no value.
const ZEMA_WCHAR *NonEmpty(const ZEMA_WCHAR *text) { return text != nullptr && text[0] != 0 ? text : nullptr; }

int ReadOperands(MK_BLK_DEF_I *blk, const MK_SVC_DEF_I *svc, AgeCtrlBlk &age) {
  int rc = 0;
  // The walk stops when the callback returns false, which only an out-of-range integer does. rc is
  // then that operand's message id, and 0 otherwise.
  WalkList(svc->pOprList, svc->sOprCount, [&](const MK_OPR_DEF_I *op, int) {
    switch (op->usOprId) {
      case ZEMA_OPR_SRC_FORMAT:
        // A source format given empty falls back to the default format, so after this operand
        // pwszSrcFormat is never null. It stays null only when the operand is absent.
        age.pwszSrcFormat = NonEmpty(op->pwszValue);
        if (age.pwszSrcFormat == nullptr) age.pwszSrcFormat = DefDateFrmt.data();
        age.iSrcFormatLen = TextLength(age.pwszSrcFormat);
        return true;
      case ZEMA_OPR_DST_FORMAT:
        // An empty destination format is ignored, leaving an earlier one, or null for
        // PrepareDestination to fill in.
        if (NonEmpty(op->pwszValue) != nullptr) {
          age.pwszDstFormat = op->pwszValue;
          age.iDstFormatLen = TextLength(op->pwszValue);
        }
        return true;
      case ZEMA_OPR_DST_DATATYPE:
        // Zero here means no destination type; Configure then takes the source column's type.
        age.sDstDataType = static_cast<int16_t>(op->iIntValue);
        return true;
      case ZEMA_OPR_AGE_NOPIVOTCHECK:
        // Only a nonzero value sets the flag, and a later zero does not clear it.
        if (op->iIntValue != 0) age.bNoPivotCheck = 1;
        return true;
      default:
        break;
    }
    for (const RangedOperand &r : kRangedOperands) {
      if (r.id != op->usOprId) continue;
      const int32_t value = op->iIntValue;
      age.*r.field = value;
      age.uiOptions |= r.option;
      if (value < r.low || value > r.high) {
        rc = Capture(blk, 0, r.message, {{&value, INTEGER, r.token}});
        return false;
      }
      return true;
    }
    return true;  // not an operand of this provider
  });
  return rc;
}

// A century pivot or the no-pivot-check flag alone ages nothing.
bool HasAgingOption(const AgeCtrlBlk &age) {
  // A years operand of 0 with no other operand ages nothing, so Init fails with
  // ZEMA_MSG_AGE_NO_OPTION. A target year counts whatever its value, since the range test has
  // already required 1582 to 3999.
  return ((age.uiOptions & AGE_OPT_YEARS) && age.iYearIncr != 0) ||
         ((age.uiOptions & AGE_OPT_MONTHS) && age.iMonthIncr != 0) ||
         ((age.uiOptions & AGE_OPT_WEEKS) && age.iWeekIncr != 0) ||
         ((age.uiOptions & AGE_OPT_DAYS) && age.iDayIncr != 0) || (age.uiOptions & AGE_OPT_YEAR);
}

// Parses a format into an item array from the private heap: one item per character and the end item.
// A format the engine refuses ends Init with its id and no record of ours.
int ParseFormat(Scope &trc, MK_BLK_DEF_I *blk, AgeCtrlBlk &age, const ZEMA_WCHAR *text, int32_t length,
                int32_t allocFailure, FormatItem **items, int32_t *kind) {
  *items = static_cast<FormatItem *>(Acquire(trc, age, (static_cast<size_t>(length) + 1) * sizeof(FormatItem)));
  // The array of length + 1 items (36 for the 35-character default format) comes from the private
  // heap. Its allocation failure is captured with the caller's id.
  if (*items == nullptr) return Capture(blk, 0, allocFailure);
  *kind = 0;
  return ZEMAGetFormatCodes(text, *items, kind);
}

int PrepareSource(Scope &trc, MK_BLK_DEF_I *blk, AgeCtrlBlk &age, ConvertBlock &cb) {
  age.iSrcItemLen = age.iSrcFormatLen;
  int32_t kind = 0;
  const int rc = ParseFormat(trc, blk, age, age.pwszSrcFormat, age.iSrcItemLen, ZEMA_MSG_AGE_SRC_FORMAT_ALLOC,
                             &age.pSrcFormatItems, &kind);
  if (rc != 0) return rc;
  // Service reads this flag to let year 0 through source validation.
  age.bTwoDigitYear = HasTwoDigitYear(age.pSrcFormatItems) ? 1 : 0;
  age.iSrcFormatKind = kind;
  // The column's own convert block gets the parsed items, so its source converter reads by this
  // format.
  cb.pFormatItems = age.pSrcFormatItems;
  cb.iFormatLength = age.iSrcItemLen;
  return 0;
}

int PrepareDestination(Scope &trc, MK_BLK_DEF_I *blk, AgeCtrlBlk &age) {
  auto *cb = static_cast<ConvertBlock *>(Acquire(trc, age, sizeof(ConvertBlock)));
  // The convert block is hung on the destination field definition before the format is parsed. A
  // later failure is left to InitBlock's heap discard.
  if (cb == nullptr) return Capture(blk, 0, ZEMA_MSG_AGE_DST_CONVERT_BLOCK);
  age.dstFieldDef.pConvertBlock = cb;
  if (age.pwszDstFormat == nullptr) {
    // With no destination format, the source format is reused, or else the default one with its
    // fixed length of 35.
    age.pwszDstFormat = age.pwszSrcFormat != nullptr ? age.pwszSrcFormat : DefDateFrmt.data();
    age.iDstFormatLen = age.pwszSrcFormat != nullptr ? age.iSrcFormatLen : kDefDateFrmtLen;
  }
  age.iDstItemLen = age.iDstFormatLen;
  int32_t kind = 0;
  const int rc = ParseFormat(trc, blk, age, age.pwszDstFormat, age.iDstItemLen, ZEMA_MSG_AGE_DST_FORMAT_ALLOC,
                             &age.pDstFormatItems, &kind);
  if (rc != 0) return rc;
  age.iDstFormatKind = kind;
  cb->pFormatItems = age.pDstFormatItems;
  cb->iFormatLength = age.iDstItemLen;
  return 0;
}

int CheckColumn(MK_COL_DEF_I *pAgeCol, MK_BLK_DEF_I *pCtrlBlk) {
  static TraceFunctionDescriptor Lfn;
  Scope trc(FunctionId(kFnCheckColumn), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Trace(trc, KNL_TRC_ENTRYEXIT, KNL_EVT_ENTRY, __LINE__,
        [&](auto &r) { r.addr("pAgeCol", pAgeCol).addr("pCtrlBlk", pCtrlBlk); });
  Trace(trc, KNL_TRC_DUMP, KNL_EVT_DUMP, __LINE__, [&](auto &r) {
    r.structure("pCtrlBlk", ZEMA_TRC_S_BLK_DEF_I, pCtrlBlk, sizeof(MK_BLK_DEF_I));
    r.structure("pAgeCol", ZEMA_TRC_S_COL_DEF_I, pAgeCol, sizeof(MK_COL_DEF_I));
  });
  // CheckColumn is only reached from Configure, after InitBlock has stored the block in pProvBlk,
  // so BlockOf finds it here.
  AgeCtrlBlk &age = *BlockOf(pCtrlBlk);
  MK_FIELD_DEF_I *fld = pAgeCol != nullptr ? pAgeCol->pSrcFldDef : nullptr;
  if (fld == nullptr) return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_NULL_FIELD), __LINE__);
  ConvertBlock *cb = fld->pConvertBlock;
  if (cb == nullptr) return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_NULL_CONVERT_BLOCK), __LINE__);

  const TypeConverters *src = ServedType(fld->sDataType);
  if (src == nullptr) {
    return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_SRC_TYPE,
                           {{&fld->sDataType, SMALLINT, ZEMA_TOKID_SRC_DATATYPE},
                            {fld->pwszName, WVARCHAR_SZ, ZEMA_TOKID_COLNAME}}),
                   __LINE__);
  }
  // This is null for the ODBC source types, whose values Service copies itself.
  cb->pfnToInternal = src->toInternal;
  cb->pfnFromInternal = nullptr;  // the aged value is written by the destination's converter

  // When no operand gave a destination type, Configure has already set sDstDataType to the source
  // type.
  const TypeConverters *dst = ServedType(age.sDstDataType);
  if (dst == nullptr) {
    return trc.end(Capture(pCtrlBlk, 0, ZEMA_MSG_AGE_DST_TYPE,
                           {{&age.sDstDataType, SMALLINT, ZEMA_TOKID_SRC_DATATYPE},
                            {fld->pwszName, WVARCHAR_SZ, ZEMA_TOKID_COLNAME}}),
                   __LINE__);
  }
  // Left null for an ODBC destination, which Service writes itself.
  age.pfnDstConverter = dst->fromInternal;
  return trc.end(0, __LINE__);
}

// Everything after the block exists; any failure here leaves the caller to discard the heap.
int Configure(Scope &trc, MK_BLK_DEF_I *blk, const MK_SVC_DEF_I *svc, AgeCtrlBlk &age) {
  int rc = ReadOperands(blk, svc, age);
  if (rc != 0) return rc;
  // Operands are read first, so a range failure is reported ahead of the missing-option check.
  if (!HasAgingOption(age)) return Capture(blk, 0, ZEMA_MSG_AGE_NO_OPTION);

  MK_FIELD_DEF_I *fld = blk->firstCol.pSrcFldDef;
  // Without a source field the type is 0, and CheckColumn refuses a column without one.
  const int16_t srcType = fld != nullptr ? fld->sDataType : 0;
  // Only the date/time text types need a format. A null one here means no source format operand
  // was given.
  if (IsDateTimeText(srcType) && age.pwszSrcFormat == nullptr) {
    return Capture(blk, 0, ZEMA_MSG_AGE_NO_SRC_FORMAT, {{&srcType, SMALLINT, ZEMA_TOKID_SRC_DATATYPE}});
  }
  // The -1 sentinel left by InitBlock becomes the default 65, which Service turns into the window
  // 1965 to 2064 for two-digit years.
  if (age.iCenturyPivot == kPivotNotGiven) age.iCenturyPivot = kDefaultPivot;
  if (age.sDstDataType == 0) age.sDstDataType = srcType;
  if (fld != nullptr) {
    // The destination converter writes with the column's code page and DBMS type.
    age.dstFieldDef.iCodePage = fld->iCodePage;
    age.dstFieldDef.cDBMSType = fld->cDBMSType;
  }

  // CheckColumn must run before PrepareSource, which dereferences the convert block that
  // CheckColumn has found non-null.
  rc = CheckColumn(&blk->firstCol, blk);
  if (rc != 0) return rc;
  if (IsDateTimeText(srcType)) {
    rc = PrepareSource(trc, blk, age, *fld->pConvertBlock);
    if (rc != 0) return rc;
  }
  // A destination of an ODBC type parses no format and leaves pDstFormatItems null.
  if (IsDateTimeText(age.sDstDataType)) {
    rc = PrepareDestination(trc, blk, age);
    if (rc != 0) return rc;
  }
  return 0;
}

int InitBlock(Scope &trc, MK_BLK_DEF_I *blk, const MK_SVC_DEF_I *svc) {
  uint32_t token = 0;
  // Nothing exists yet, so a failed create needs no cleanup.
  if (CreateHeap(trc, &token) != 0) return Capture(blk, 0, ZEMA_MSG_AGE_HEAP_CREATE);

  // The block itself lives in the new heap, so discarding the heap also frees it.
  auto *age = static_cast<AgeCtrlBlk *>(HeapAcquire(trc, token, sizeof(AgeCtrlBlk)));
  if (age == nullptr) {
    DiscardHeap(trc, token);
    return Capture(blk, 0, ZEMA_MSG_AGE_CTRLBLK_ALLOC);
  }
  age->uiHeapToken = token;
  age->HeapMinAlloc = age->HeapMaxAlloc = sizeof(AgeCtrlBlk);
  // Zero is a valid pivot, so -1 marks a pivot that was not given.
  age->iCenturyPivot = kPivotNotGiven;
  age->bNoPivotCheck = 0;
  // Stored before Configure, since CheckColumn finds the block through BlockOf.
  blk->pProvBlk = age;

  const int rc = Configure(trc, blk, svc, *age);
  if (rc != 0) {
    // A failed Init leaves neither heap nor block behind; its own id is what the caller needs.
    blk->pProvBlk = nullptr;
    DiscardHeap(trc, token);
  }
  return rc;
}

}  // namespace

// True only for the exact text reader that kServedTypes lists for the type. The ODBC types, whose
// reader is null, always give false.
bool ReadsValidatedValues(int16_t dataType, ZEMAConverter toInternal) {
  const TypeConverters *served = ServedType(dataType);
  return served != nullptr && served->toInternal != nullptr && served->toInternal == toInternal;
}

}  // namespace zema::age

ZEMA_EXPORT int Init(MK_BLK_DEF_I *pCtrlBlk, MK_SVC_DEF_I *pSvcDef) {
  using namespace zema::age;
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(FunctionId(kFnInit), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  Trace(trc, KNL_TRC_ENTRYEXIT, KNL_EVT_ENTRY, __LINE__,
        [&](auto &r) { r.addr("pCtrlBlk", pCtrlBlk).addr("pSvcDef", pSvcDef); });
  // Either null gets -1 and no captured message.
  if (pCtrlBlk == nullptr || pSvcDef == nullptr) return trc.end(-1, __LINE__);
  Trace(trc, KNL_TRC_DUMP, KNL_EVT_DUMP, __LINE__, [&](auto &r) {
    r.structure("pCtrlBlk", ZEMA_TRC_S_BLK_DEF_I, pCtrlBlk, sizeof(MK_BLK_DEF_I));
    r.structure("pSvcDef", ZEMA_TRC_S_SVC_DEF_I, pSvcDef, sizeof(MK_SVC_DEF_I));
  });
  zema::plugin::DumpOperands(trc, __LINE__, pSvcDef->pOprList, pSvcDef->sOprCount);
  trc.dumpList(__LINE__, "pFieldDef", ZEMA_TRC_S_FIELD_DEF_I, sizeof(MK_FIELD_DEF_I), pSvcDef->pFieldList,
               pSvcDef->sFieldCount);
  // InitBlock's status, 0 or a message id, is Init's result.
  return trc.end(InitBlock(trc, pCtrlBlk, pSvcDef), __LINE__);
}
