// One lookup connection over the Oracle client: its handles, the credentials and names in the
// connection's character set, the lookup table's column descriptions with their bind and define
// entries, the converted statement, and the message id of the last failure.
#pragma once

#include <cstdint>
#include <string>

#include "oci.h"
#include "zema/nothrow.h"
#include "zema/structs.h"
#include "zema/trace.h"
#include "zema/types.h"

namespace zema::lds {

// A byte buffer of the connection: text converted to the connection's character set. Released
// buffers are wiped first, since some hold a password or a connect string.
struct ConnText {
  uint8_t *pData = nullptr;
  int32_t iSize = 0;    // bytes allocated
  int32_t iLength = 0;  // bytes of converted text
  void Release();
};

// One bind entry (index = parameter position - 1) or define entry (index = column position - 1).
struct ORA_BIND_INFO {
  void *hHandle;               // the OCIBind or OCIDefine
  int16_t sIndicator;          // -1 NULL, 0 value present
  uint16_t usRetLen;           // bytes delivered into a define buffer
  OCIDateTime *pDateTime;      // dates and timestamps, else null
  uint16_t usDescType;         // OCI_DTYPE_TIMESTAMP, _TZ or _LTZ
};

// One described column (index = column position - 1).
struct ORA_COL_INFO {
  int16_t sDataType;           // data-type code (GetZEMAType)
  uint16_t usOraType;          // the column's Oracle type
  int16_t sBindType;           // the external type used to bind and define the column
  uint8_t bNullable;
  int32_t iLength;             // characters with character semantics; else the data size for 1, 96, 2
  int32_t iDataSize;           // bytes
  int32_t iPrecision;
  int32_t iScale;              // the scale byte taken unsigned
  int32_t iPosition;           // 1-based
  int32_t iCharSetId;
  uint8_t *pName;              // as the client gives it, in the connection's character set
  int32_t iNameBytes;
  ZEMA_WCHAR *pwszName;        // the same name as wide text, NUL-terminated
  int32_t iNameChars;
};

// Character sets of the Oracle client that the conversions single out.
constexpr uint16_t kCharsetUtf16 = 1000;
constexpr uint16_t kCharsetAl16Utf16 = 2000;
// The code page of the conversion library for text in an Oracle character set (letter 'O'): 0, its
// own UTF-8 engine, for the Unicode sets; the set's id for any other.
int32_t CodePageOfCharset(int32_t charsetId);
// The date-time descriptor type that a bind type reads and writes through; 0 for a value bound by
// itself.
uint16_t DescriptorType(int16_t bindType);

class COracleConn {
 public:
  COracleConn() noexcept;
  ~COracleConn();
  COracleConn(const COracleConn &) = delete;
  COracleConn &operator=(const COracleConn &) = delete;

  void SetControlBlock(MK_BLK_DEF_I *pCtrlBlk) { m_pCtrlBlk = pCtrlBlk; }
  int GetErrorCode() const { return m_iErrorCode; }
  int FetchErrorMessage(int32_t iRetCode, int32_t iZEMACode, uint8_t bIsZEMAError);
  int GetError(int32_t *pErrorCode, ZEMA_WCHAR *pErrorMessage, int32_t iErrMsgBytes, int32_t *pOutErrMsgBytes);

  int Connect(const ZEMA_WCHAR *pUserName, int32_t iUNameBytes, const ZEMA_WCHAR *pPassword, int32_t iPassBytes,
              const ZEMA_WCHAR *pConnStr, int32_t iConnStrBytes, const ZEMA_WCHAR *pSchema, int32_t iSchemaBytes,
              const ZEMA_WCHAR *pTableName, int32_t iTblNameBytes);

  // Table description.
  int GetColumnInfo(const ZEMA_WCHAR *pColName, int32_t iColNameBytes, ORA_COL_INFO **ppColInfo);
  int GetZEMAType(int16_t sOraType, int16_t *pZEMAType, int32_t iCharSet);
  int SetColBindType(int32_t iColPosition, int16_t sBindType);
  int GetDataStats(int32_t iColPos, int32_t *pRetBytes, uint8_t *pNullInd);
  // The description of the column at a 1-based position, or null when there is none.
  ORA_COL_INFO *ColumnAt(int32_t iColPos) const;
  int32_t ColumnCount() const { return m_iColCount; }

  // Query execution.
  int PrepareQuery(const ZEMA_WCHAR *pSqlQuery, int32_t iQueryBytes);
  int BindInBuf(int32_t iSeq, void *pData, int32_t iBytes, int16_t sNullInd, int32_t iColPos);
  int BindOutBuf(int32_t iSeq, void *pData, int32_t iBytes, int32_t iColPos);
  int Execute();
  int Fetch();
  int GetDateValue(int32_t iColPos, s_odbc_date *pDate);
  int GetTimeValue(int32_t iColPos, s_odbc_time *pTime);
  int GetTimeStampValue(int32_t iColPos, s_odbc_timestamp *pTimeStamp);
  int FreeStmt();

  uint16_t CharSet() const { return m_usCharSet; }

 private:
  // Converts wide text into a new buffer in the connection's character set: 0, -1 when there is no
  // memory, or the converter's status.
  int ConvertText(const ZEMA_WCHAR *pText, int32_t iBytes, ConnText &out);
  // One login pass; 0, or -1 with the error code recorded. *pbRetry is set when the database's
  // character set differs from the environment's and the login must be made again.
  int ConnectPass(zema::trace::Scope &trc, const ZEMA_WCHAR *pUserName, int32_t iUNameBytes,
                  const ZEMA_WCHAR *pPassword, int32_t iPassBytes, const ZEMA_WCHAR *pConnStr,
                  int32_t iConnStrBytes, bool *pbRetry);
  int FinishConnect(zema::trace::Scope &trc, const ZEMA_WCHAR *pSchema, int32_t iSchemaBytes,
                    const ZEMA_WCHAR *pTableName, int32_t iTblNameBytes);
  // Records a failure: the trace record with its text, then FetchErrorMessage; returns -1.
  int Failed(zema::trace::Scope &trc, uint32_t line, int32_t iRetCode, int32_t iZEMACode, bool bIsZEMAError,
             const char *pszText);
  // The client's error texts may quote what it was given, such as the folder or host of the connect
  // string: no run of the connect string or the password stays in m_errMsg, which the trace shows.
  void MaskSecrets();
  void ReleaseCredentials();
  void EndSession();
  void FreeHandles();
  void ReleaseDescriptions();
  int Describe(zema::trace::Scope &trc);
  int DescribeColumn(zema::trace::Scope &trc, OCIParam *pList, int32_t iPos);
  // Gives an entry a new date-time descriptor: 0, or -1 with the failure `id` captured with the
  // column's position and recorded.
  int NewDescriptor(ORA_BIND_INFO &entry, uint16_t usType, int id, int32_t iPos);
  // The bind entry of parameter iSeq (from 1), made on first use; null when there is no memory.
  ORA_BIND_INFO *BindEntry(int32_t iSeq);
  // Gives a bind entry the date-time descriptor its column's bind type takes: 0, or -1 with the
  // failure captured and recorded.
  int BindDescriptor(ORA_BIND_INFO &entry, uint16_t usType, int32_t iColPos);
  void ReleaseBinds();
  // Captures a failure with the column's name as token (the COLNAME failures of binds and reads).
  void CaptureColumn(int id, const ORA_COL_INFO &col);
  void CaptureIndex(int id, int32_t iPos);
  int SetNChar(zema::trace::Scope &trc, void *hHandle, uint32_t uiType, int iFormId, int iCharsetId,
               const ORA_COL_INFO &col);
  int ReadDateTime(int32_t iColPos, int id, bool bDate, bool bTime, s_odbc_timestamp *pOut);

  OCIEnv *m_hEnv = nullptr;
  OCIServer *m_hServer = nullptr;
  OCIError *m_hError = nullptr;
  OCISession *m_hSession = nullptr;
  OCISvcCtx *m_hSvcCtx = nullptr;
  OCIStmt *m_hStmt = nullptr;
  // Search-value binds belong to the parameter, not to the column: a column searched twice is two
  // parameters, each with its own indicator and date-time value, or one value would overwrite the
  // other when the statement runs. The client keeps pointers into an entry until the statement runs,
  // so entries never move once made.
  ORA_BIND_INFO **m_ppBinds = nullptr;
  int32_t m_iBindCount = 0;  // slots of m_ppBinds; a slot is null until its parameter is bound
  ORA_BIND_INFO *m_pDefines = nullptr;
  ConnText m_user, m_password, m_connStr, m_table, m_schema, m_qualified, m_statement;
  std::basic_string<ZEMA_WCHAR> m_wsQualified;  // the qualified name as wide text, for error tokens
  int32_t m_iSeparatorLength = 0;
  uint16_t m_usCharSet = 0;
  uint16_t m_usNCharSet = 0;
  int16_t m_sLoggedIn = 0;
  int16_t m_sExecuted = 0;
  int32_t m_iErrorCode = 0;
  alignas(4) char m_errMsg[1025];  // UTF-16 in a UTF-16 environment
  uint8_t m_separator[5];
  int32_t m_iColCount = 0;
  ORA_COL_INFO *m_pColInfo = nullptr;
  MK_BLK_DEF_I *m_pCtrlBlk = nullptr;
};

// Trace function ids of the connection object (component 0x608).
enum : uint32_t {
  kFnConnect = 8,
  kFnPrepareQuery = 9,
  kFnBindInBuf = 10,
  kFnBindOutBuf = 11,
  kFnGetDataStats = 12,
  kFnExecute = 13,
  kFnFetch = 14,
  kFnGetColumnInfo = 15,
  kFnSetColBindType = 16,
  kFnGetError = 17,
  kFnFetchErrorMessage = 18,
  kFnGetZEMAType = 19,
  kFnFreeStmt = 20,
  kFnGetDateValue = 21,
  kFnGetTimeValue = 22,
  kFnGetTimeStampValue = 23
};
constexpr uint32_t OraFunction(uint32_t number) { return ZEMA_FUNCTION_ID(ZEMA_FC_ORACLE, number); }

}  // namespace zema::lds
