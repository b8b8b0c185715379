// The lookup table's description: described once per connection, each column kept with its bind and
// define entries, and looked up by name without regard to case.
#include <algorithm>
#include <cstring>
#include <new>

#include "oracle_conn.h"
#include "zema/cnv_text.h"
#include "zema/common.h"
#include "zema/errors.h"
#include "zema/msgids.h"

namespace zema::lds {
namespace {

// Whether the database's own name of a column can stand in double quotes in the lookup query: the
// query names columns only so, and only by the names the description found.
bool Quotable(const ZEMA_WCHAR *name, int32_t chars) {
  // A null name or one with no characters is never quotable.
  if (name == nullptr || chars <= 0) return false;
  for (int32_t i = 0; i < chars; ++i)
    if (name[i] == '"' || name[i] < 0x20) return false;
  return true;
}

}  // namespace

// Maps a bind type to the OCI descriptor type it is bound or defined through. Both date kinds
// share the plain timestamp descriptor. Zero means the type needs no descriptor, and callers test
// for that zero before allocating one.
uint16_t DescriptorType(int16_t bindType) {
  switch (bindType) {
    case SQLT_DAT:
    case SQLT_ODT:
    case SQLT_TIMESTAMP: return OCI_DTYPE_TIMESTAMP;
    case SQLT_TIMESTAMP_TZ: return OCI_DTYPE_TIMESTAMP_TZ;
    case SQLT_TIMESTAMP_LTZ: return OCI_DTYPE_TIMESTAMP_LTZ;
    default: return 0;
  }
}

namespace {

// The external type a column is bound and defined with. NUMBER travels in VARNUM form (a length byte
// before the digits), which is the form its data type ORA_VARNUM stands for.
int16_t BindTypeOf(uint16_t oraType) {
  // The internal binary float types map to their external forms. Both date kinds become
  // SQLT_TIMESTAMP, so DescribeColumn allocates a timestamp descriptor for them. Every other type
  // is bound as it is described.
  switch (oraType) {
    case SQLT_IBFLOAT: return SQLT_BFLOAT;
    case SQLT_IBDOUBLE: return SQLT_BDOUBLE;
    case SQLT_DAT:
    case SQLT_ODT: return SQLT_TIMESTAMP;
    case SQLT_NUM: return SQLT_VNU;
    default: return static_cast<int16_t>(oraType);
  }
}

}  // namespace

// Positions are 1-based. Before Describe has run, or out of range, the result is null. For
// example, with 3 columns, positions 0 and 4 give null and position 3 gives entry 2.
ORA_COL_INFO *COracleConn::ColumnAt(int32_t iColPos) const {
  if (m_pColInfo == nullptr || iColPos < 1 || iColPos > m_iColCount) return nullptr;
  return &m_pColInfo[iColPos - 1];
}

// Frees each column's two name buffers and any date-time descriptor held by its define entry, then
// both arrays. The count is reset to zero, so ColumnAt returns null and the next GetColumnInfo
// describes the table again. A failed descriptor free is recorded but does not stop the release.
void COracleConn::ReleaseDescriptions() {
  if (m_pColInfo != nullptr) {
    for (int32_t i = 0; i < m_iColCount; ++i) {
      zema::DeleteArrayNoThrow(m_pColInfo[i].pName);
      zema::DeleteArrayNoThrow(m_pColInfo[i].pwszName);
      // m_pDefines can be null here when its allocation failed after m_pColInfo had been allocated
      // and counted.
      if (m_pDefines == nullptr || m_pDefines[i].pDateTime == nullptr) continue;
      const sword rc = OCIDescriptorFree(m_pDefines[i].pDateTime, m_pDefines[i].usDescType);
      if (rc != OCI_SUCCESS) FetchErrorMessage(rc, 0, 0);
      m_pDefines[i].pDateTime = nullptr;
    }
  }
  zema::DeleteArrayNoThrow(m_pColInfo);
  zema::DeleteArrayNoThrow(m_pDefines);
  m_pColInfo = nullptr;
  m_pDefines = nullptr;
  m_iColCount = 0;
}

// Does nothing without a control block. The position is narrowed to 16 bits to match the SMALLINT
// token it is captured as.
void COracleConn::CaptureIndex(int id, int32_t iPos) {
  if (m_pCtrlBlk == nullptr) return;
  const int16_t index = static_cast<int16_t>(iPos);
  ErrorCapture(m_pCtrlBlk, 0, id, 1);
  TokenCapture(m_pCtrlBlk, &index, SMALLINT, ZEMA_TOKID_COLINDEX, 0);
}

void COracleConn::CaptureColumn(int id, const ORA_COL_INFO &col) {
  if (m_pCtrlBlk == nullptr) return;
  ErrorCapture(m_pCtrlBlk, 0, id, 1);
  // The token length is given in bytes, at four per ZEMA_WCHAR unit, as everywhere the wide names
  // are captured.
  TokenCapture(m_pCtrlBlk, col.pwszName, WCHAR, ZEMA_TOKID_COLNAME, col.iNameChars * 4);
}

int COracleConn::NewDescriptor(ORA_BIND_INFO &entry, uint16_t usType, int id, int32_t iPos) {
  // The type is stored before allocation so that a later OCIDescriptorFree is passed the type the
  // descriptor was made with.
  entry.usDescType = usType;
  const sword rc = OCIDescriptorAlloc(m_hEnv, reinterpret_cast<void **>(&entry.pDateTime), usType, 0, nullptr);
  if (rc == OCI_SUCCESS) return 0;
  // On failure the pointer is cleared, so release code skips the entry instead of freeing an
  // unallocated descriptor.
  entry.pDateTime = nullptr;
  CaptureIndex(id, iPos);
  FetchErrorMessage(rc, id, 0);
  return -1;
}

// Fills m_pColInfo[iPos - 1] from the iPos-th parameter of the column list. For timestamp bind
// types it also allocates the define entry's descriptor. Both arrays must already hold at least
// iPos entries. On any failure the parameter descriptor is freed and -1 is returned. Name buffers
// already allocated stay in the entry for ReleaseDescriptions, which Describe calls next.
int COracleConn::DescribeColumn(zema::trace::Scope &trc, OCIParam *pList, int32_t iPos) {
  ORA_COL_INFO &col = m_pColInfo[iPos - 1];
  OCIParam *param = nullptr;
  // An OCI failure of one attribute: captured with the column's position, recorded, the call fails.
  auto failed = [&](sword rc, int id) {
    CaptureIndex(id, iPos);
    FetchErrorMessage(rc, id, 0);
    if (param != nullptr) OCIDescriptorFree(param, OCI_DTYPE_PARAM);
    return -1;
  };
  // The name-buffer failure is recorded without the column index token, and the wide-buffer
  // failure with it. The trailing 1 passed to FetchErrorMessage marks a message with no OCI
  // status, as in Describe's memory failures.
  auto memoryFailed = [&](int id, bool captured) {
    if (captured) CaptureIndex(id, iPos);
    zema::trace::Record r = trc.error(id, __LINE__);
    r.text("InfoMsg", "Mem Alloc Fail");
    trc.write(r);
    FetchErrorMessage(0, id, 1);
    if (param != nullptr) OCIDescriptorFree(param, OCI_DTYPE_PARAM);
    return -1;
  };
  sword rc = OCIParamGet(pList, OCI_DTYPE_PARAM, m_hError, reinterpret_cast<void **>(&param), static_cast<ub4>(iPos));
  if (rc != OCI_SUCCESS) {
    // Reset so the failure path does not free a descriptor that was never handed out.
    param = nullptr;
    return failed(rc, ZEMA_MSG_ORA_COLUMN_PARAM);
  }
  OraText *name = nullptr;
  ub4 nameBytes = 0;
  rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &name, &nameBytes, OCI_ATTR_NAME, m_hError);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_NAME);
  // The name OCIAttrGet returns points into the parameter's memory, which is freed at the end, so
  // the bytes are copied.
  col.pName = zema::NewArrayNoThrow<uint8_t>(nameBytes);
  if (col.pName == nullptr) return memoryFailed(ZEMA_MSG_ORA_COLNAME_MEMORY, false);
  std::memcpy(col.pName, name, nameBytes);
  col.iNameBytes = static_cast<int32_t>(nameBytes);

  // The wide form of the name, for the look-ups and the query.
  const bool utf16 = m_usCharSet == kCharsetUtf16;
  // A UTF-16 name has at most one character per two bytes, and another character set at most one
  // per byte; one more slot holds a terminator. For example, "ID" takes 2 bytes and 3 slots in a
  // single-byte set, or 4 bytes and 3 slots in UTF-16. The output capacity is passed as chars * 4
  // bytes.
  const int32_t chars = utf16 ? col.iNameBytes / 2 + 1 : col.iNameBytes + 1;
  col.pwszName = zema::NewArrayNoThrow<ZEMA_WCHAR>(static_cast<size_t>(chars));
  if (col.pwszName == nullptr) return memoryFailed(ZEMA_MSG_ORA_WIDE_COLNAME_MEMORY, true);
  int32_t converted = 0;
  int status;
  if (utf16) {
    status = ZEMA_Utf16ToUtf32(reinterpret_cast<const uint16_t *>(col.pName), col.iNameBytes, col.pwszName, chars * 4,
                               &converted);
  } else {
    MK_FIELD_DEF_I conv{};
    conv.iCodePage = CodePageOfCharset(m_usCharSet);
    conv.cDBMSType = 'O';
    int32_t sourceBytes = col.iNameBytes;
    status = ZEMACnvCharToWVarcharSz(col.pName, &sourceBytes, col.pwszName, chars * 4, &converted, &conv);
  }
  if (status != 0) {
    const int id = utf16 ? ZEMA_MSG_ORA_COLNAME_UTF16 : ZEMA_MSG_ORA_COLNAME_CONVERT;
    CaptureIndex(id, iPos);
    zema::trace::Record r = trc.error(id, __LINE__);
    r.text("InfoMsg", utf16 ? "ColName_ConvFail_4_2" : "ColName_ConvFail_C_").i32("iStatus", status);
    trc.write(r);
    FetchErrorMessage(0, id, 1);
    OCIDescriptorFree(param, OCI_DTYPE_PARAM);
    return -1;
  }
  // Bounds the count to the buffer without its terminator slot: a converted count of 5 with chars
  // 3 gives 2, and a negative count gives 0.
  col.iNameChars = std::clamp(converted, 0, chars - 1);

  ub2 charset = 0, oraType = 0;
  rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &charset, nullptr, OCI_ATTR_CHARSET_ID, m_hError);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_CHARSET);
  rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &oraType, nullptr, OCI_ATTR_DATA_TYPE, m_hError);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_TYPE);
  col.iCharSetId = charset;
  col.usOraType = oraType;
  GetZEMAType(static_cast<int16_t>(oraType), &col.sDataType, charset);
  col.sBindType = BindTypeOf(oraType);
  // Only the timestamp bind types need a descriptor. Because BindTypeOf turned DATE into
  // SQLT_TIMESTAMP, DATE columns are also defined through a timestamp descriptor here.
  if (const uint16_t descType = DescriptorType(col.sBindType); descType != 0) {
    if (NewDescriptor(m_pDefines[iPos - 1], descType, ZEMA_MSG_ORA_DEFINE_DESCRIPTOR, iPos) != 0) {
      OCIDescriptorFree(param, OCI_DTYPE_PARAM);
      return -1;
    }
  }
  ub1 nullable = 0, charUsed = 0, precision = 0, scale = 0;
  ub2 charSize = 0, dataSize = 0;
  rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &nullable, nullptr, OCI_ATTR_IS_NULL, m_hError);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_NULLABLE);
  col.bNullable = nullable;
  rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &charUsed, nullptr, OCI_ATTR_CHAR_USED, m_hError);
  // A failure to read character semantics is recorded but not fatal; iLength then stays as it was.
  if (rc != OCI_SUCCESS) {
    FetchErrorMessage(rc, 0, 0);
  } else if (charUsed != 0) {
    rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &charSize, nullptr, OCI_ATTR_CHAR_SIZE, m_hError);
    if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_CHAR_SIZE);
    // Under character semantics, iLength holds the declared length in characters.
    col.iLength = charSize;
  }
  rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &dataSize, nullptr, OCI_ATTR_DATA_SIZE, m_hError);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_DATA_SIZE);
  col.iDataSize = dataSize;
  // When no character length was set, CHAR, fixed CHAR and NUMBER columns take the byte data size.
  // For example, a 20-byte VARCHAR2 column gets iLength 20.
  if (col.iLength == 0 && (oraType == SQLT_CHR || oraType == SQLT_AFC || oraType == SQLT_NUM)) col.iLength = dataSize;
  rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, m_hError);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_PRECISION);
  rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, m_hError);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_SCALE);
  col.iPrecision = precision;
  col.iScale = scale;
  col.iPosition = iPos;
  OCIDescriptorFree(param, OCI_DTYPE_PARAM);
  return 0;
}

// Describes the table named by m_qualified through a describe handle. It reads the table
// parameter, the column count and the column list, allocates one column entry and one define entry
// per column, and describes the columns in order. Any failure frees the OCI objects and the whole
// description, so no partly filled description remains. Success keeps both arrays and frees only
// the OCI objects.
int COracleConn::Describe(zema::trace::Scope &trc) {
  OCIDescribe *describe = nullptr;
  OCIParam *table = nullptr;
  OCIParam *list = nullptr;
  // The list and table parameters are freed before the describe handle they were read from.
  auto cleanUp = [&] {
    if (list != nullptr) OCIDescriptorFree(list, OCI_DTYPE_PARAM);
    if (table != nullptr) OCIDescriptorFree(table, OCI_DTYPE_PARAM);
    if (describe != nullptr) OCIHandleFree(describe, OCI_HTYPE_DESCRIBE);
  };
  auto failed = [&](sword rc, int id, bool isZema) {
    if (isZema) {
      zema::trace::Record r = trc.error(id, __LINE__);
      r.text("InfoMsg", "Mem Alloc Fail");
      trc.write(r);
    }
    FetchErrorMessage(rc, id, isZema ? 1 : 0);
    cleanUp();
    ReleaseDescriptions();
    return -1;
  };
  sword rc = OCIHandleAlloc(m_hEnv, reinterpret_cast<void **>(&describe), OCI_HTYPE_DESCRIBE, 0, nullptr);
  if (rc != OCI_SUCCESS) {
    // Null pointers are never freed by cleanUp, so each failed allocation or read resets its
    // pointer first.
    describe = nullptr;
    return failed(rc, ZEMA_MSG_ORA_DESCRIBE_HANDLE, false);
  }
  rc = OCIDescribeAny(m_hSvcCtx, m_hError, m_qualified.pData, static_cast<ub4>(m_qualified.iLength), OCI_OTYPE_NAME,
                      OCI_DEFAULT, OCI_PTYPE_TABLE, describe);
  if (rc != OCI_SUCCESS) {
    if (m_pCtrlBlk != nullptr) {
      ErrorCapture(m_pCtrlBlk, 0, ZEMA_MSG_ORA_DESCRIBE, 1);
      // The table is named in its wide form, four bytes per character.
      TokenCapture(m_pCtrlBlk, m_wsQualified.c_str(), WCHAR, ZEMA_TOKID_TABLENAME,
                   static_cast<int32_t>(m_wsQualified.size() * 4));
    }
    return failed(rc, ZEMA_MSG_ORA_DESCRIBE, false);
  }
  rc = OCIAttrGet(describe, OCI_HTYPE_DESCRIBE, &table, nullptr, OCI_ATTR_PARAM, m_hError);
  if (rc != OCI_SUCCESS) {
    table = nullptr;
    return failed(rc, ZEMA_MSG_ORA_TABLE_PARAM, false);
  }
  ub2 count = 0;
  rc = OCIAttrGet(table, OCI_DTYPE_PARAM, &count, nullptr, OCI_ATTR_NUM_COLS, m_hError);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_COLUMN_COUNT, false);
  rc = OCIAttrGet(table, OCI_DTYPE_PARAM, &list, nullptr, OCI_ATTR_LIST_COLUMNS, m_hError);
  if (rc != OCI_SUCCESS) {
    list = nullptr;
    return failed(rc, ZEMA_MSG_ORA_COLUMN_LIST, false);
  }
  m_pColInfo = zema::NewArrayNoThrow<ORA_COL_INFO>(static_cast<size_t>(count));
  if (m_pColInfo == nullptr) return failed(0, ZEMA_MSG_ORA_COLUMNS_MEMORY, true);
  // The count is set right after the column array exists, so the release in failed walks exactly
  // the allocated entries.
  m_iColCount = count;
  m_pDefines = zema::NewArrayNoThrow<ORA_BIND_INFO>(static_cast<size_t>(count));
  if (m_pDefines == nullptr) return failed(0, ZEMA_MSG_ORA_DEFINES_MEMORY, true);
  // OCI numbers the parameters in the list from 1, the same as ColumnAt.
  for (int32_t pos = 1; pos <= count; ++pos) {
    if (DescribeColumn(trc, list, pos) != 0) {
      cleanUp();
      ReleaseDescriptions();
      return -1;
    }
  }
  cleanUp();
  return 0;
}

// iColNameBytes counts four bytes per wide character, so 12 bytes compare as 3 characters and a
// negative count as 0. The table is described on the first call only. On success, *ppColInfo
// points into m_pColInfo and stays valid until ReleaseDescriptions.
int COracleConn::GetColumnInfo(const ZEMA_WCHAR *pColName, int32_t iColNameBytes, ORA_COL_INFO **ppColInfo) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnGetColumnInfo), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  const int32_t chars = std::max(iColNameBytes, 0) / 4;
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.wtext("pColName", pColName, static_cast<size_t>(chars)).i32("iColNameBytes", iColNameBytes);
    r.addr("ppColInfo", ppColInfo);
    trc.write(r);
  }
  if (m_pColInfo == nullptr && Describe(trc) != 0) return trc.end(-1, __LINE__);
  // With a null name or out pointer the loop never runs, and the call reports the column as not
  // found.
  for (int32_t i = 0; i < m_iColCount && pColName != nullptr && ppColInfo != nullptr; ++i) {
    const ORA_COL_INFO &col = m_pColInfo[i];
    // Lengths are compared first, so the comparison reads exactly chars units of each name. Names
    // that cannot be quoted are never matched, which keeps them out of the query. The first match
    // wins, so columns that differ only in case resolve to the one described first.
    if (col.iNameChars != chars || !Quotable(col.pwszName, col.iNameChars)) continue;
    if (StringWNCaseCompare(col.pwszName, pColName, chars) == 0) {
      *ppColInfo = &m_pColInfo[i];
      return trc.end(0, __LINE__);
    }
  }
  if (m_pCtrlBlk != nullptr) {
    ErrorCapture(m_pCtrlBlk, 0, ZEMA_MSG_ORA_COLUMN_NOT_FOUND, 1);
    TokenCapture(m_pCtrlBlk, pColName, WCHAR, ZEMA_TOKID_COLNAME, chars * 4);
  }
  // Returns the message id itself rather than -1, so callers can tell a missing column from a
  // failed describe.
  return trc.end(ZEMA_MSG_ORA_COLUMN_NOT_FOUND, __LINE__);
}

// Picks the product type from the OCI type. Character columns in either UTF-16 character set
// become WCHAR, and other character columns CHAR. NUMBER becomes ORA_VARNUM, all timestamp and
// date kinds ODBC_TIMESTAMP, and intervals INTEGER. Any other type falls back to CHAR. A null out
// pointer is allowed.
int COracleConn::GetZEMAType(int16_t sOraType, int16_t *pZEMAType, int32_t iCharSet) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnGetZEMAType), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.i16("sOraType", sOraType).addr("pZEMAType", pZEMAType).i32("iCharSet", iCharSet);
    trc.write(r);
  }
  int16_t type;
  switch (static_cast<uint16_t>(sOraType)) {
    case SQLT_CHR:
    case SQLT_AFC: type = iCharSet == kCharsetUtf16 || iCharSet == kCharsetAl16Utf16 ? WCHAR : CHAR; break;
    case SQLT_NUM: type = ORA_VARNUM; break;
    case SQLT_IBFLOAT: type = FLOAT; break;
    case SQLT_IBDOUBLE: type = DOUBLE; break;
    case SQLT_DAT:
    case SQLT_ODT:
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ: type = ODBC_TIMESTAMP; break;
    case SQLT_INTERVAL_YM:
    case SQLT_INTERVAL_DS: type = INTEGER; break;
    default: type = CHAR; break;
  }
  if (pZEMAType != nullptr) *pZEMAType = type;
  return trc.end(0, __LINE__);
}

// Changes only the type later used by BindInBuf and BindOutBuf for this column. Any define
// descriptor DescribeColumn allocated stays as it is.
int COracleConn::SetColBindType(int32_t iColPosition, int16_t sBindType) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnSetColBindType), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.i32("iColPosition", iColPosition).i16("sBindType", sBindType);
    trc.write(r);
  }
  ORA_COL_INFO *col = ColumnAt(iColPosition);
  if (col == nullptr) return trc.end(-1, __LINE__);
  col->sBindType = sBindType;
  return trc.end(0, __LINE__);
}

// Reads what OCI wrote into the define entry for the last fetched row. The returned length is in
// bytes, and an indicator of -1 (NULL) is reported as 1, anything else as 0.
int COracleConn::GetDataStats(int32_t iColPos, int32_t *pRetBytes, uint8_t *pNullInd) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnGetDataStats), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.i32("iColPos", iColPos).addr("pRetBytes", pRetBytes).addr("pNullInd", pNullInd);
    trc.write(r);
  }
  if (ColumnAt(iColPos) == nullptr || m_pDefines == nullptr) return trc.end(-1, __LINE__);
  const ORA_BIND_INFO &define = m_pDefines[iColPos - 1];
  if (pRetBytes != nullptr) *pRetBytes = define.usRetLen;
  if (pNullInd != nullptr) *pNullInd = define.sIndicator == -1 ? 1 : 0;
  return trc.end(0, __LINE__);
}

}  // namespace zema::lds
