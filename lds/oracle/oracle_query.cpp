// Running one lookup statement: prepare in the connection's character set, bind the search values and
// define the output buffers by position, execute, fetch a row at a time, and read dates and times out
// of their date-time descriptors.
#include <algorithm>
#include <cstring>
#include <new>

#include "oracle_conn.h"
#include "zema/errors.h"
#include "zema/msgids.h"

namespace zema::lds {
namespace {

// The timestamp kinds, each bound through a date-time descriptor.
bool IsDateTimeBind(int16_t bindType) {
  return bindType == SQLT_TIMESTAMP || bindType == SQLT_TIMESTAMP_TZ || bindType == SQLT_TIMESTAMP_LTZ;
}
// The date kinds, also bound through a timestamp descriptor, since DescriptorType maps them to
// one.
bool IsDateBind(int16_t bindType) { return bindType == SQLT_DAT || bindType == SQLT_ODT; }
// The two UTF-16 character sets, for which binds and defines are switched to the national form.
bool IsNational(int32_t charsetId) { return charsetId == kCharsetUtf16 || charsetId == kCharsetAl16Utf16; }

// The fields of a date-time search value as the client takes them: each but the year fits a byte and
// the fraction fits nanoseconds in 32 bits; false when one does not (it would wrap to another value).
bool FitsDescriptor(const s_odbc_timestamp &ts) {
  // The fraction is multiplied by 1000 in BindInBuf, so 4294967 is the largest value that stays
  // within 32 bits: 4294967 * 1000 = 4294967000, which is at most 4294967295.
  return ts.month <= 255 && ts.day <= 255 && ts.hour <= 255 && ts.minute <= 255 && ts.second <= 255 &&
         ts.fraction <= 4294967u;
}

}  // namespace

// The query arrives as wide characters, four bytes each, and is converted into m_statement in the
// connection's character set before it is prepared into a new statement handle. The handle is
// replaced only after a successful prepare, and m_sExecuted is reset to 0.
int COracleConn::PrepareQuery(const ZEMA_WCHAR *pSqlQuery, int32_t iQueryBytes) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnPrepareQuery), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  const size_t chars = static_cast<size_t>(std::max(iQueryBytes, 0) / 4);
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.addr("pSqlQuery", pSqlQuery).i32("iQueryBytes", iQueryBytes);
    trc.write(r);
  }
  if (trc.on(KNL_TRC_DUMP)) {
    zema::trace::Record r = trc.message(KNL_TRC_DUMP, __LINE__);
    r.wtext("SQL query", pSqlQuery);
    trc.write(r);
  }
  m_statement.Release();
  const int status = ConvertText(pSqlQuery, static_cast<int32_t>(chars * 4), m_statement);
  // A conversion status of -1 means the text buffer could not be allocated. Any other nonzero
  // status is passed on as the message id.
  if (status == -1) return trc.end(Failed(trc, __LINE__, 0, ZEMA_MSG_ORA_STMT_MEMORY, true, "Mem Alloc Fail"), __LINE__);
  if (status != 0) {
    const char *text = m_usCharSet == kCharsetUtf16 ? "Stmt_ConvFail_4_2" : "Stmt_ConvFail_W_C";
    return trc.end(Failed(trc, __LINE__, 0, status, true, text), __LINE__);
  }
  OCIStmt *stmt = nullptr;
  const sword rc = OCIStmtPrepare2(m_hSvcCtx, &stmt, m_hError, m_statement.pData,
                                   static_cast<ub4>(m_statement.iLength), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT);
  if (rc != OCI_SUCCESS)
    return trc.end(Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_PREPARE, false, "OCIStmtPrepare2 failed"), __LINE__);
  // Each prepare hands out a statement of its own; the one it replaces is no longer needed.
  if (m_hStmt != nullptr) {
    const sword freed = OCIHandleFree(m_hStmt, OCI_HTYPE_STMT);
    if (freed != OCI_SUCCESS) FetchErrorMessage(freed, 0, 0);
  }
  m_hStmt = stmt;
  m_sExecuted = 0;
  return trc.end(0, __LINE__);
}

// Sets the national character form first, then the UTF-16 character set id, on a bind or define
// handle. The id recorded on failure names the step that failed: iFormId if the form failed,
// iCharsetId if the character set failed.
int COracleConn::SetNChar(zema::trace::Scope &trc, void *hHandle, uint32_t uiType, int iFormId, int iCharsetId,
                          const ORA_COL_INFO &col) {
  ub1 form = SQLCS_NCHAR;
  sword rc = OCIAttrSet(hHandle, uiType, &form, 0, OCI_ATTR_CHARSET_FORM, m_hError);
  int id = iFormId;
  if (rc == OCI_SUCCESS) {
    ub2 charset = OCI_UTF16ID;
    rc = OCIAttrSet(hHandle, uiType, &charset, 0, OCI_ATTR_CHARSET_ID, m_hError);
    id = iCharsetId;
  }
  if (rc == OCI_SUCCESS) return 0;
  CaptureColumn(id, col);
  zema::trace::Record r = trc.error(id, __LINE__);
  r.wtext("pColName", col.pwszName, static_cast<size_t>(col.iNameChars));
  trc.write(r);
  FetchErrorMessage(rc, id, 0);
  return -1;
}

// Returns the bind entry for placeholder iSeq, counted from 1. The pointer table grows by
// doubling, and always at least to iSeq: a count of 4 with iSeq 5 becomes 8, and a count of 0 with
// iSeq 3 becomes 3. Past INT32_MAX / 2 it grows only to iSeq, so the doubling cannot overflow. A
// failed grow leaves the old table in place. Entries are made on first use and kept until
// ReleaseBinds.
ORA_BIND_INFO *COracleConn::BindEntry(int32_t iSeq) {
  if (iSeq < 1) return nullptr;
  if (iSeq > m_iBindCount) {
    const int32_t count = std::max(iSeq, m_iBindCount > INT32_MAX / 2 ? iSeq : m_iBindCount * 2);
    auto **grown = zema::NewArrayNoThrow<ORA_BIND_INFO *>(static_cast<size_t>(count));
    if (grown == nullptr) return nullptr;
    if (m_iBindCount > 0) std::memcpy(grown, m_ppBinds, static_cast<size_t>(m_iBindCount) * sizeof *grown);
    zema::DeleteArrayNoThrow(m_ppBinds);
    m_ppBinds = grown;
    m_iBindCount = count;
  }
  ORA_BIND_INFO *&entry = m_ppBinds[iSeq - 1];
  if (entry == nullptr) entry = zema::NewNoThrow<ORA_BIND_INFO>();
  return entry;
}

int COracleConn::BindDescriptor(ORA_BIND_INFO &entry, uint16_t usType, int32_t iColPos) {
  // A descriptor of the same type is reused; it is reconstructed with each new value.
  if (entry.pDateTime != nullptr && entry.usDescType == usType) return 0;
  // A parameter of another column at this position may have taken another type of descriptor.
  if (entry.pDateTime != nullptr) {
    const sword freed = OCIDescriptorFree(entry.pDateTime, entry.usDescType);
    if (freed != OCI_SUCCESS) FetchErrorMessage(freed, 0, 0);
    entry.pDateTime = nullptr;
  }
  return NewDescriptor(entry, usType, ZEMA_MSG_ORA_BIND_DESCRIPTOR, iColPos);
}

// Frees every entry's descriptor, each entry and the pointer table. A failed descriptor free is
// recorded and the release goes on.
void COracleConn::ReleaseBinds() {
  for (int32_t i = 0; i < m_iBindCount; ++i) {
    ORA_BIND_INFO *entry = m_ppBinds[i];
    if (entry != nullptr && entry->pDateTime != nullptr) {
      const sword rc = OCIDescriptorFree(entry->pDateTime, entry->usDescType);
      if (rc != OCI_SUCCESS) FetchErrorMessage(rc, 0, 0);
    }
    zema::DeleteNoThrow(entry);
  }
  zema::DeleteArrayNoThrow(m_ppBinds);
  m_ppBinds = nullptr;
  m_iBindCount = 0;
}

// Binds placeholder iSeq with the type of column iColPos. A null indicator of 1 becomes OCI's -1
// (NULL), and any other value becomes 0. VARCHAR-typed columns are bound as fixed CHAR.
int COracleConn::BindInBuf(int32_t iSeq, void *pData, int32_t iBytes, int16_t sNullInd, int32_t iColPos) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnBindInBuf), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.i32("iSeq", iSeq).addr("pData", pData).i32("iBytes", iBytes).i16("sNullInd", sNullInd).i32("iColPos", iColPos);
    trc.write(r);
  }
  const ORA_COL_INFO *colp = ColumnAt(iColPos);
  if (colp == nullptr || iSeq < 1) return trc.end(-1, __LINE__);
  const ORA_COL_INFO &col = *colp;
  ORA_BIND_INFO *entryp = BindEntry(iSeq);
  if (entryp == nullptr) return trc.end(Failed(trc, __LINE__, 0, ZEMA_MSG_ORA_BINDS_MEMORY, true, "Mem Alloc Fail"), __LINE__);
  ORA_BIND_INFO &entry = *entryp;
  entry.sIndicator = sNullInd == 1 ? -1 : 0;
  const int16_t bindType = col.sBindType == SQLT_CHR ? SQLT_AFC : col.sBindType;
  auto failed = [&](sword rc, int id) {
    CaptureColumn(id, col);
    zema::trace::Record r = trc.error(id, __LINE__);
    r.wtext("pColName", col.pwszName, static_cast<size_t>(col.iNameChars));
    trc.write(r);
    FetchErrorMessage(rc, id, 0);
    return trc.end(-1, __LINE__);
  };

  sword rc;
  // Date and timestamp values are written into a descriptor and the descriptor is bound, not the
  // caller's buffer. A date is widened to a timestamp with zero time, and the fraction is scaled
  // by 1000, the inverse of ReadDateTime.
  if (IsDateTimeBind(bindType) || IsDateBind(bindType)) {
    const int constructId = IsDateBind(bindType) ? ZEMA_MSG_ORA_BIND_DATE : ZEMA_MSG_ORA_BIND_DATETIME;
    if (BindDescriptor(entry, DescriptorType(bindType), iColPos) != 0) return trc.end(-1, __LINE__);
    // A NULL binds no value, so whatever the buffer holds is not read.
    if (entry.sIndicator != -1) {
      s_odbc_timestamp ts{};
      if (pData == nullptr) return failed(0, constructId);
      if (IsDateBind(bindType)) {
        s_odbc_date d;
        if (iBytes < static_cast<int32_t>(sizeof d)) return failed(0, constructId);
        std::memcpy(&d, pData, sizeof d);
        ts.year = d.year;
        ts.month = d.month;
        ts.day = d.day;
      } else {
        if (iBytes < static_cast<int32_t>(sizeof ts)) return failed(0, constructId);
        std::memcpy(&ts, pData, sizeof ts);
      }
      if (!FitsDescriptor(ts)) return failed(0, constructId);
      rc = OCIDateTimeConstruct(m_hEnv, m_hError, entry.pDateTime, ts.year, static_cast<ub1>(ts.month),
                                static_cast<ub1>(ts.day), static_cast<ub1>(ts.hour), static_cast<ub1>(ts.minute),
                                static_cast<ub1>(ts.second), ts.fraction * 1000u, nullptr, 0);
      if (rc != OCI_SUCCESS) return failed(rc, constructId);
    }
    // OCI takes a descriptor bind as the address of the descriptor pointer, with the size of a
    // pointer.
    rc = OCIBindByPos(m_hStmt, reinterpret_cast<OCIBind **>(&entry.hHandle), m_hError, static_cast<ub4>(iSeq),
                      &entry.pDateTime, sizeof entry.pDateTime, static_cast<ub2>(bindType), &entry.sIndicator,
                      nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_BIND);
    return trc.end(0, __LINE__);
  }
  // The caller's buffer is bound by address, so it must stay valid and hold the value until
  // Execute.
  rc = OCIBindByPos(m_hStmt, reinterpret_cast<OCIBind **>(&entry.hHandle), m_hError, static_cast<ub4>(iSeq), pData,
                    iBytes, static_cast<ub2>(bindType), &entry.sIndicator, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  if (rc != OCI_SUCCESS) return failed(rc, ZEMA_MSG_ORA_BIND);
  if (IsNational(col.iCharSetId) &&
      SetNChar(trc, entry.hHandle, OCI_HTYPE_BIND, ZEMA_MSG_ORA_BIND_NCHAR, ZEMA_MSG_ORA_BIND_UTF16, col) != 0)
    return trc.end(-1, __LINE__);
  return trc.end(0, __LINE__);
}

// Defines output position iSeq for column iColPos, with the indicator and returned length landing
// in that column's define entry for GetDataStats. Date-time columns are defined into the
// descriptor DescribeColumn allocated, and pData and iBytes are then unused; the value is read
// with the Get*Value methods.
int COracleConn::BindOutBuf(int32_t iSeq, void *pData, int32_t iBytes, int32_t iColPos) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnBindOutBuf), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.i32("iSeq", iSeq).addr("pData", pData).i32("iBytes", iBytes).i32("iColPos", iColPos);
    trc.write(r);
  }
  const ORA_COL_INFO *colp = ColumnAt(iColPos);
  if (colp == nullptr || m_pDefines == nullptr) return trc.end(-1, __LINE__);
  const ORA_COL_INFO &col = *colp;
  ORA_BIND_INFO &entry = m_pDefines[iColPos - 1];
  const bool descriptor = IsDateTimeBind(col.sBindType) || IsDateBind(col.sBindType);
  void *value = descriptor ? static_cast<void *>(&entry.pDateTime) : pData;
  const sb4 size = descriptor ? static_cast<sb4>(sizeof entry.pDateTime) : iBytes;
  const sword rc = OCIDefineByPos(m_hStmt, reinterpret_cast<OCIDefine **>(&entry.hHandle), m_hError,
                                  static_cast<ub4>(iSeq), value, size, static_cast<ub2>(col.sBindType),
                                  &entry.sIndicator, &entry.usRetLen, nullptr, OCI_DEFAULT);
  if (rc != OCI_SUCCESS) {
    CaptureColumn(ZEMA_MSG_ORA_DEFINE, col);
    zema::trace::Record r = trc.error(ZEMA_MSG_ORA_DEFINE, __LINE__);
    r.wtext("pColName", col.pwszName, static_cast<size_t>(col.iNameChars));
    trc.write(r);
    FetchErrorMessage(rc, ZEMA_MSG_ORA_DEFINE, 0);
    return trc.end(-1, __LINE__);
  }
  if (IsNational(col.iCharSetId) &&
      SetNChar(trc, entry.hHandle, OCI_HTYPE_DEFINE, ZEMA_MSG_ORA_DEFINE_NCHAR, ZEMA_MSG_ORA_DEFINE_UTF16, col) != 0)
    return trc.end(-1, __LINE__);
  return trc.end(0, __LINE__);
}

int COracleConn::Execute() {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnExecute), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    trc.write(r);
  }
  // An iteration count of 0 executes the query without fetching, so rows arrive only through
  // Fetch. m_sExecuted becomes 1 only on success.
  const sword rc = OCIStmtExecute(m_hSvcCtx, m_hStmt, m_hError, 0, 0, nullptr, nullptr, OCI_DEFAULT);
  if (rc != OCI_SUCCESS) return trc.end(Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_EXECUTE, false, nullptr), __LINE__);
  m_sExecuted = 1;
  return trc.end(0, __LINE__);
}

int COracleConn::Fetch() {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnFetch), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    trc.write(r);
  }
  // Fetches one row into the buffers defined by BindOutBuf.
  const sword rc = OCIStmtFetch2(m_hStmt, m_hError, 1, OCI_DEFAULT, 1, OCI_DEFAULT);
  // The end of the rows is reported as -1 with the no-more-rows message rather than as an OCI
  // failure. Any status other than success or no data, including success with info, goes to the
  // failure path.
  if (rc == OCI_NO_DATA) {
    FetchErrorMessage(0, ZEMA_MSG_ORA_NO_MORE_ROWS, 1);
    return trc.end(-1, __LINE__);
  }
  if (rc != OCI_SUCCESS) return trc.end(Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_FETCH, false, nullptr), __LINE__);
  return trc.end(0, __LINE__);
}

// Shared by the three date-time getters. bDate and bTime choose which parts are read and which
// trace function, each with its own static descriptor. A define with no descriptor fails like an
// OCI error. Parts not read stay 0, and the fraction is divided by 1000, e.g. 123456000 becomes
// 123456. pOut must not be null.
int COracleConn::ReadDateTime(int32_t iColPos, int id, bool bDate, bool bTime, s_odbc_timestamp *pOut) {
  static TraceFunctionDescriptor LfnDate, LfnTime, LfnStamp;
  const uint32_t number = bDate && bTime ? kFnGetTimeStampValue : bDate ? kFnGetDateValue : kFnGetTimeValue;
  TraceFunctionDescriptor &lfn = bDate && bTime ? LfnStamp : bDate ? LfnDate : LfnTime;
  zema::trace::Scope trc(OraFunction(number), lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.i32("iColPos", iColPos).addr("pValue", pOut);
    trc.write(r);
  }
  const ORA_COL_INFO *col = ColumnAt(iColPos);
  if (col == nullptr || m_pDefines == nullptr) return trc.end(-1, __LINE__);
  OCIDateTime *dt = m_pDefines[iColPos - 1].pDateTime;
  sb2 year = 0;
  ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ub4 fraction = 0;
  sword rc = dt == nullptr ? OCI_ERROR : OCI_SUCCESS;
  if (rc == OCI_SUCCESS && bDate) rc = OCIDateTimeGetDate(m_hEnv, m_hError, dt, &year, &month, &day);
  if (rc == OCI_SUCCESS && bTime) rc = OCIDateTimeGetTime(m_hEnv, m_hError, dt, &hour, &minute, &second, &fraction);
  if (rc != OCI_SUCCESS) {
    CaptureColumn(id, *col);
    zema::trace::Record r = trc.error(id, __LINE__);
    r.wtext("pColName", col->pwszName, static_cast<size_t>(col->iNameChars));
    trc.write(r);
    FetchErrorMessage(rc, id, 0);
    return trc.end(-1, __LINE__);
  }
  *pOut = s_odbc_timestamp{year, month, day, hour, minute, second, fraction / 1000u};
  return trc.end(0, __LINE__);
}

int COracleConn::GetDateValue(int32_t iColPos, s_odbc_date *pDate) {
  s_odbc_timestamp ts{};
  const int rc = ReadDateTime(iColPos, ZEMA_MSG_ORA_GET_DATE, true, false, &ts);
  // Only the date parts were read; the time parts are dropped.
  if (rc == 0 && pDate != nullptr) *pDate = s_odbc_date{ts.year, ts.month, ts.day};
  return rc;
}

int COracleConn::GetTimeValue(int32_t iColPos, s_odbc_time *pTime) {
  s_odbc_timestamp ts{};
  const int rc = ReadDateTime(iColPos, ZEMA_MSG_ORA_GET_TIME, false, true, &ts);
  // Only the time parts were read. The fraction is dropped because the time struct has no field
  // for it.
  if (rc == 0 && pTime != nullptr) *pTime = s_odbc_time{ts.hour, ts.minute, ts.second};
  return rc;
}

int COracleConn::GetTimeStampValue(int32_t iColPos, s_odbc_timestamp *pTimeStamp) {
  s_odbc_timestamp ts{};
  const int rc = ReadDateTime(iColPos, ZEMA_MSG_ORA_GET_TIMESTAMP, true, true, &ts);
  if (rc == 0 && pTimeStamp != nullptr) *pTimeStamp = ts;
  return rc;
}

// Frees the statement handle and the converted query text. If the handle cannot be freed, the call
// returns at once, keeping both the handle and the text.
int COracleConn::FreeStmt() {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnFreeStmt), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    trc.write(r);
  }
  if (m_hStmt != nullptr) {
    const sword rc = OCIHandleFree(m_hStmt, OCI_HTYPE_STMT);
    if (rc != OCI_SUCCESS) return trc.end(Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_FREE_STMT, false, nullptr), __LINE__);
    m_hStmt = nullptr;
  }
  m_statement.Release();
  return trc.end(0, __LINE__);
}

}  // namespace zema::lds
