// The connection object's life: creation, the login (a first pass in UTF-16, a second in the
// database's character set when it differs), failure recording, and destruction.
#include <algorithm>
#include <cstring>
#include <new>

#include "oracle_conn.h"
#include "zema/cnv_text.h"
#include "zema/common.h"
#include "zema/msgids.h"

namespace zema::lds {
namespace {

// Key under which every Info and Failed record stores its message text.
constexpr char kMsg[] = "InfoMsg";

// Builds and writes the record only when info tracing is on, so the fill lambda, which may format
// or convert text, never runs otherwise.
template <typename Fill>
void Info(zema::trace::Scope &trc, uint32_t line, Fill &&fill) {
  if (!trc.on(KNL_TRC_INFO)) return;
  zema::trace::Record r = trc.message(KNL_TRC_INFO, line);
  fill(r);
  trc.write(r);
}

template <typename H>
void FreeHandle(H *&handle, ub4 type) {
  // Nulling the pointer lets FreeHandles run again after an earlier call, such as on a retried
  // login and then in the destructor, without freeing a handle twice.
  if (handle != nullptr) OCIHandleFree(handle, type);
  handle = nullptr;
}

// Texts of the conversion failures, by buffer and by the form converted into.
const char *ConvFailText(const char *utf16, const char *narrow, uint16_t charset) {
  return charset == kCharsetUtf16 ? utf16 : narrow;
}

// A run of a secret this long (or the whole secret, when it is shorter) is masked wherever an error
// text of the client quotes it.
constexpr size_t kSecretRun = 4;

// Copies the unit out with memcpy, so the byte buffer need not be aligned for Unit. With uint16_t
// and i = 3, it reads bytes 6 and 7.
template <typename Unit>
Unit UnitAt(const uint8_t *bytes, size_t i) {
  Unit u;
  std::memcpy(&u, bytes + i * sizeof u, sizeof u);
  return u;
}

// Overwrites with '*' every run of `text` that also occurs in `secret` and is at least kSecretRun
// units long. A match found at one place only reads the text from there on, so units already
// overwritten before it cannot hide a later run.
template <typename Unit>
void MaskRuns(uint8_t *text, size_t units, const uint8_t *secret, size_t secretUnits) {
  // A credential that was never converted (its byte count was zero or less) has a null buffer and
  // masks nothing.
  if (secret == nullptr || secretUnits == 0) return;
  // A secret shorter than kSecretRun counts only when it matches in full. A 3-unit secret gives
  // minRun 3, and 3 units is its whole length.
  const size_t minRun = std::min(kSecretRun, secretUnits);
  const Unit mask = static_cast<Unit>('*');
  // One past the last text unit covered by any qualifying run found so far; each position below it
  // is overwritten as the scan reaches it.
  size_t maskedUntil = 0;
  for (size_t i = 0; i < units; ++i) {
    size_t best = 0;
    // Tries every start j in the secret and keeps the longest match beginning at text unit i. The
    // scan stops once best reaches the remaining text or the secret's length, since no longer
    // match can exist.
    for (size_t j = 0; j < secretUnits && best < units - i && best < secretUnits; ++j) {
      size_t k = 0;
      while (i + k < units && j + k < secretUnits && UnitAt<Unit>(text, i + k) == UnitAt<Unit>(secret, j + k)) ++k;
      best = std::max(best, k);
    }
    // Example with 1-byte units, text "abcdefgh" and secret "xcdefy": at i = 2 the match "cdef" (4
    // units) sets maskedUntil to 6, so positions 2 to 5 become '*', giving "ab****gh".
    if (best >= minRun) maskedUntil = std::max(maskedUntil, i + best);
    if (i < maskedUntil) std::memcpy(text + i * sizeof mask, &mask, sizeof mask);
  }
}

}  // namespace

void ConnText::Release() {
  if (pData != nullptr) {
    // Writing through a volatile pointer keeps the compiler from dropping the wipe as a dead store
    // before the delete. The whole allocation (iSize bytes) is cleared, not just iLength.
    volatile uint8_t *p = pData;
    for (int32_t i = 0; i < iSize; ++i) p[i] = 0;
    zema::DeleteArrayNoThrow(pData);
  }
  // Resetting all three fields lets Release be called again, or on a buffer that was never filled,
  // with no effect.
  pData = nullptr;
  iSize = 0;
  iLength = 0;
}

int32_t CodePageOfCharset(int32_t charsetId) {
  switch (charsetId) {
    case 871:  // UTF8
    case 873:  // AL32UTF8
    case kCharsetUtf16:
    case kCharsetAl16Utf16: return 0;
    default: return charsetId;
  }
}

COracleConn::COracleConn() noexcept {
  // These two arrays have no member initializers; zeroing m_errMsg makes it an empty text until a
  // client error fills it.
  std::memset(m_errMsg, 0, sizeof m_errMsg);
  std::memset(m_separator, 0, sizeof m_separator);
}

COracleConn::~COracleConn() {
  // The buffers are wiped and freed first. EndSession must run before FreeHandles because it uses
  // the service context, error and session handles.
  ReleaseDescriptions();
  ReleaseBinds();
  ReleaseCredentials();
  m_table.Release();
  m_schema.Release();
  m_qualified.Release();
  m_statement.Release();
  EndSession();
  FreeHandles();
}

int COracleConn::ConvertText(const ZEMA_WCHAR *pText, int32_t iBytes, ConnText &out) {
  // Wipes and frees any earlier buffer, so a second login pass or a repeated Connect reuses the
  // ConnText without leaking.
  out.Release();
  // Input is counted in 4-byte wide characters, and trailing bytes are dropped. Example: iBytes 10
  // gives 2 characters and a 10-byte buffer for UTF-16 (2*4+2) or 9 bytes for a narrow set; a
  // negative count gives 0 characters.
  const int32_t chars = std::max(iBytes, 0) / 4;
  // UTF-16 takes up to two units a character, the narrow sets up to four bytes; one more unit ends it.
  const int32_t size = m_usCharSet == kCharsetUtf16 ? chars * 4 + 2 : chars * 4 + 1;
  out.pData = zema::NewArrayNoThrow<uint8_t>(static_cast<size_t>(size));
  if (out.pData == nullptr) return -1;
  out.iSize = size;
  int rc;
  if (m_usCharSet == kCharsetUtf16) {
    int32_t units = 0;
    rc = ZEMA_Utf32ToUtf16(pText, chars * 4, reinterpret_cast<uint16_t *>(out.pData), size, &units);
    // iLength is kept in bytes: each UTF-16 unit is 2 bytes.
    out.iLength = units * 2;
  } else {
    MK_FIELD_DEF_I conv{};
    // The 'O' type together with the code page tells the converter to treat the target as an
    // Oracle character set.
    conv.iCodePage = CodePageOfCharset(m_usCharSet);
    conv.cDBMSType = 'O';
    int32_t sourceBytes = chars * 4;
    int32_t written = 0;
    rc = ZEMACnvWCharToVarcharSz(pText, &sourceBytes, out.pData, size, &written, &conv);
    out.iLength = written;
  }
  // On a converter failure the partial output is wiped and freed, so the caller sees a null buffer
  // with length 0.
  if (rc != 0) out.Release();
  return rc;
}

int COracleConn::FetchErrorMessage(int32_t iRetCode, int32_t iZEMACode, uint8_t bIsZEMAError) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnFetchErrorMessage), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.i32("iRetCode", iRetCode).i32("iZEMACode", iZEMACode).flags("bIsZEMAError", bIsZEMAError);
    trc.write(r);
  }
  // A clean-up call that reports nothing of its own leaves the failure already recorded in place.
  if (iZEMACode != 0 || bIsZEMAError != 0) m_iErrorCode = iZEMACode;
  // A failure raised by this library itself (memory, conversion) has no client text: m_errMsg is
  // left as it was.
  if (bIsZEMAError == 0) {
    // Cleared first, so a text from an earlier failure is never shown for a return code that
    // carries no diagnostic.
    m_errMsg[0] = 0;
    Info(trc, __LINE__, [&](zema::trace::Record &r) {
      r.text(kMsg, "Oracle Conn ErrorCode").i32("iRetCode", iRetCode).i32("iZEMACode", iZEMACode);
    });
    // Only OCI_ERROR leaves a diagnostic in the error handle. m_hError is null until ConnectPass
    // allocates it, as after a failed environment creation, and then no text is fetched.
    if (iRetCode == OCI_ERROR && m_hError != nullptr) {
      sb4 oraCode = 0;
      // The client writes at most 1024 bytes; the explicit terminator in the 1025th byte bounds
      // the text even if it fills the buffer.
      OCIErrorGet(m_hError, 1, nullptr, &oraCode, reinterpret_cast<OraText *>(m_errMsg), 1024, OCI_HTYPE_ERROR);
      m_errMsg[1024] = 0;
      // Masking runs before any trace record reads m_errMsg.
      MaskSecrets();
      // In a UTF-16 environment the text is UTF-16: the trace takes it as UTF-8.
      char tmp[1024];
      int32_t bytes = 0;
      // The scan stops after 512 UTF-16 units, which is the full 1024 bytes the client could have
      // written.
      if (m_usCharSet == kCharsetUtf16) {
        int32_t units = 0;
        const auto *text = reinterpret_cast<const uint16_t *>(m_errMsg);
        while (units < 512 && text[units] != 0) ++units;
        Convert16To8(tmp, sizeof tmp, text, units, &bytes);
      }
      Info(trc, __LINE__, [&](zema::trace::Record &r) {
        r.text(kMsg, "Oracle Error");
        if (m_usCharSet == kCharsetUtf16) {
          // The converter's byte count is clamped to tmp's size before tracing, so a bad count can
          // never read past the buffer.
          r.text("tmp", tmp, static_cast<size_t>(std::clamp<int32_t>(bytes, 0, sizeof tmp)));
        } else {
          r.text("m_errMsg", m_errMsg);
        }
      });
    }
  }
  return trc.end(0, __LINE__);
}

int COracleConn::GetError(int32_t *pErrorCode, ZEMA_WCHAR *pErrorMessage, int32_t iErrMsgBytes,
                          int32_t *pOutErrMsgBytes) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnGetError), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    zema::trace::Record r = trc.entry(__LINE__);
    r.addr("pErrorCode", pErrorCode).addr("pErrorMessage", pErrorMessage).i32("iErrMsgBytes", iErrMsgBytes);
    r.addr("pOutErrMsgBytes", pOutErrMsgBytes);
    trc.write(r);
  }
  // A null pErrorCode is allowed. The code returned is whatever FetchErrorMessage last recorded.
  if (pErrorCode != nullptr) *pErrorCode = m_iErrorCode;
  return trc.end(0, __LINE__);
}

int COracleConn::Failed(zema::trace::Scope &trc, uint32_t line, int32_t iRetCode, int32_t iZEMACode,
                        bool bIsZEMAError, const char *pszText) {
  // The error record carries the caller's line and message id. FetchErrorMessage then records the
  // code and, for client failures, the client's text. Callers return the -1 directly.
  zema::trace::Record r = trc.error(iZEMACode, line);
  r.i32("iRetCode", iRetCode);
  if (pszText != nullptr) r.text(kMsg, pszText);
  trc.write(r);
  FetchErrorMessage(iRetCode, iZEMACode, bIsZEMAError ? 1 : 0);
  return -1;
}

void COracleConn::MaskSecrets() {
  auto *text = reinterpret_cast<uint8_t *>(m_errMsg);
  const bool utf16 = m_usCharSet == kCharsetUtf16;
  size_t units = 0;
  // The text length is counted in units of the connection's current character set, which is the
  // same encoding the credential buffers were converted into.
  if (utf16) {
    while (units < 512 && UnitAt<uint16_t>(text, units) != 0) ++units;
  } else {
    units = strnlen(m_errMsg, sizeof m_errMsg - 1);
  }
  for (const ConnText *secret : {&m_connStr, &m_password}) {
    if (utf16) {
      // iLength is in bytes, so it is halved to get UTF-16 units. A negative length counts as 0,
      // which masks nothing.
      MaskRuns<uint16_t>(text, units, secret->pData, static_cast<size_t>(std::max(secret->iLength, 0)) / 2);
    } else {
      MaskRuns<uint8_t>(text, units, secret->pData, static_cast<size_t>(std::max(secret->iLength, 0)));
    }
  }
}

void COracleConn::ReleaseCredentials() {
  m_connStr.Release();
  m_user.Release();
  m_password.Release();
}

void COracleConn::EndSession() {
  // Only a session that OCISessionBegin opened is ended, so this can be called after any failure
  // or more than once.
  if (m_sLoggedIn == 0) return;
  const sword rc = OCISessionEnd(m_hSvcCtx, m_hError, m_hSession, OCI_DEFAULT);
  // A failed end is reported with code 0 and no library error. The recorded error code stays, and
  // only the client text is refreshed.
  if (rc != OCI_SUCCESS) FetchErrorMessage(rc, 0, 0);
  m_sLoggedIn = 0;
}

void COracleConn::FreeHandles() {
  // The child handles are freed before the environment they were allocated from, which is freed
  // last.
  FreeHandle(m_hStmt, OCI_HTYPE_STMT);
  FreeHandle(m_hSession, OCI_HTYPE_SESSION);
  FreeHandle(m_hServer, OCI_HTYPE_SERVER);
  FreeHandle(m_hSvcCtx, OCI_HTYPE_SVCCTX);
  FreeHandle(m_hError, OCI_HTYPE_ERROR);
  FreeHandle(m_hEnv, OCI_HTYPE_ENV);
}

int COracleConn::ConnectPass(zema::trace::Scope &trc, const ZEMA_WCHAR *pUserName, int32_t iUNameBytes,
                             const ZEMA_WCHAR *pPassword, int32_t iPassBytes, const ZEMA_WCHAR *pConnStr,
                             int32_t iConnStrBytes, bool *pbRetry) {
  *pbRetry = false;
  auto charsets = [&](zema::trace::Record &r, const char *text) {
    r.text(kMsg, text).u16("m_usCharSet", m_usCharSet).u16("m_usNCharSet", m_usNCharSet);
  };
  Info(trc, __LINE__, [&](zema::trace::Record &r) { charsets(r, "Initiating Connection"); });
  // On the first pass m_usCharSet is UTF-16. On a retry it holds the database's set, while the
  // national set stays as Connect set it.
  sword rc = OCIEnvNlsCreate(&m_hEnv, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, m_usCharSet,
                             m_usNCharSet);
  // m_hError does not exist yet, so FetchErrorMessage only records the message id.
  if (rc != OCI_SUCCESS)
    return Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_ENV, false, "OCI Environment initialization failed");
  Info(trc, __LINE__, [&](zema::trace::Record &r) { charsets(r, "OCI Connection Successful"); });

  const struct {
    void **handle;
    ub4 type;
    int id;
    const char *text;
  } handles[] = {
      {reinterpret_cast<void **>(&m_hError), OCI_HTYPE_ERROR, ZEMA_MSG_ORA_ERROR_HANDLE, "OCIHandleAlloc failed"},
      {reinterpret_cast<void **>(&m_hServer), OCI_HTYPE_SERVER, ZEMA_MSG_ORA_SERVER_HANDLE,
       "OCIHandleAlloc failed for server context"},
      {reinterpret_cast<void **>(&m_hSvcCtx), OCI_HTYPE_SVCCTX, ZEMA_MSG_ORA_SVCCTX_HANDLE,
       "OCIHandleAlloc failed for service context"},
      {reinterpret_cast<void **>(&m_hSession), OCI_HTYPE_SESSION, ZEMA_MSG_ORA_SESSION_HANDLE,
       "OCIHandleAlloc failed for session context"},
      {reinterpret_cast<void **>(&m_hStmt), OCI_HTYPE_STMT, ZEMA_MSG_ORA_STMT_HANDLE,
       "OCIHandleAlloc failed for statement context"},
  };
  // Handles are allocated in table order and the first failure stops the loop. Those already
  // allocated are freed later by Connect's failure path.
  for (const auto &h : handles) {
    rc = OCIHandleAlloc(m_hEnv, h.handle, h.type, 0, nullptr);
    if (rc != OCI_SUCCESS) return Failed(trc, __LINE__, rc, h.id, false, h.text);
  }

  const bool utf16 = m_usCharSet == kCharsetUtf16;
  const struct {
    const ZEMA_WCHAR *text;
    int32_t bytes;
    ConnText *out;
    int noMemory;
    const char *failText;
  } texts[] = {
      {pConnStr, iConnStrBytes, &m_connStr, ZEMA_MSG_ORA_CONNSTR_MEMORY,
       utf16 ? "ConnStr_ConvFail_4_2" : "ConnStr_ConvFail_W_C"},
      {pUserName, iUNameBytes, &m_user, ZEMA_MSG_ORA_USER_MEMORY, utf16 ? "UName_ConvFail_4_2" : "UName_ConvFail_W_C"},
      {pPassword, iPassBytes, &m_password, ZEMA_MSG_ORA_PASSWORD_MEMORY,
       utf16 ? "Pass_ConvFail_4_2" : "Pass_ConvFail_W_C"},
  };
  for (const auto &t : texts) {
    // An empty or missing input is skipped, and its buffer stays null with length 0; that is what
    // OCIServerAttach or OCIAttrSet then receive.
    if (t.bytes <= 0) continue;
    const int status = ConvertText(t.text, t.bytes, *t.out);
    // -1 from ConvertText means no memory. Any other nonzero status is the converter's own and
    // becomes the recorded error code.
    if (status == -1) return Failed(trc, __LINE__, 0, t.noMemory, true, "Mem Alloc Fail");
    if (status != 0) return Failed(trc, __LINE__, 0, status, true, t.failText);
  }

  // The connect string is passed in the environment's character set, as converted just above.
  rc = OCIServerAttach(m_hServer, m_hError, m_connStr.pData, m_connStr.iLength, OCI_DEFAULT);
  if (rc != OCI_SUCCESS) return Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_ATTACH, false, "OCIServerAttach failed");
  rc = OCIAttrSet(m_hSvcCtx, OCI_HTYPE_SVCCTX, m_hServer, 0, OCI_ATTR_SERVER, m_hError);
  if (rc != OCI_SUCCESS) return Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_SET_SERVER, false, "OCIAttrSet failed");
  rc = OCIAttrSet(m_hSession, OCI_HTYPE_SESSION, m_user.pData, static_cast<ub4>(m_user.iLength), OCI_ATTR_USERNAME,
                  m_hError);
  if (rc != OCI_SUCCESS)
    return Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_SET_USER, false, "OCIAttrSet username failed");
  rc = OCIAttrSet(m_hSession, OCI_HTYPE_SESSION, m_password.pData, static_cast<ub4>(m_password.iLength),
                  OCI_ATTR_PASSWORD, m_hError);
  if (rc != OCI_SUCCESS)
    return Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_SET_PASSWORD, false, "OCIAttrSet password failed");
  rc = OCISessionBegin(m_hSvcCtx, m_hError, m_hSession, OCI_CRED_RDBMS, OCI_DEFAULT);
  // OCI_SUCCESS_WITH_INFO also counts as a completed login.
  if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO)
    return Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_LOGIN, false, "OCISessionBegin failed");
  // The flag lets EndSession and Connect's failure path end this session if a later step fails.
  m_sLoggedIn = 1;

  ub2 dbCharset = 0;
  rc = OCIAttrGet(m_hServer, OCI_HTYPE_SERVER, &dbCharset, nullptr, OCI_ATTR_CHARSET_ID, m_hError);
  if (rc != OCI_SUCCESS) return Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_CHARSET, false, "OCIAttrGet failed");
  // The environment already matches the database, so the login stands and *pbRetry stays false.
  if (dbCharset == m_usCharSet) return 0;

  // The database speaks another character set: log in again in that one.
  m_usCharSet = dbCharset;
  // The set's name is fetched only for the trace; failing to get it is recorded but does not stop
  // the retry.
  char szTmpBuf[101] = {};
  rc = OCINlsCharSetIdToName(m_hEnv, reinterpret_cast<OraText *>(szTmpBuf), sizeof szTmpBuf, dbCharset);
  if (rc != OCI_SUCCESS) FetchErrorMessage(rc, 0, 0);
  Info(trc, __LINE__, [&](zema::trace::Record &r) { r.text(kMsg, "DBCharSetName").text("szTmpBuf", szTmpBuf); });
  // The session, handles and converted credentials all belong to the old character set. The next
  // pass recreates the environment in m_usCharSet and reconverts the inputs through ConvertText.
  EndSession();
  FreeHandles();
  ReleaseCredentials();
  *pbRetry = true;
  return 0;
}

int COracleConn::FinishConnect(zema::trace::Scope &trc, const ZEMA_WCHAR *pSchema, int32_t iSchemaBytes,
                               const ZEMA_WCHAR *pTableName, int32_t iTblNameBytes) {
  // This attaches the logged-in session to the service context, which is the context statements
  // run on.
  const sword rc = OCIAttrSet(m_hSvcCtx, OCI_HTYPE_SVCCTX, m_hSession, 0, OCI_ATTR_SESSION, m_hError);
  if (m_hSvcCtx == nullptr || rc != OCI_SUCCESS)
    return Failed(trc, __LINE__, rc, ZEMA_MSG_ORA_SET_SESSION, false, "OCIAttrSet failed");

  // The separator goes through ConvertText like the names, so its bytes match the connection's
  // character set; 4 bytes is one wide character.
  static constexpr ZEMA_WCHAR kSeparator[] = {'.', 0};  // TblQualSep
  ConnText separator;
  const struct {
    const ZEMA_WCHAR *text;
    int32_t bytes;
    ConnText *out;
    int noMemory;
    const char *utf16Text, *narrowText;
  } texts[] = {
      {pSchema, iSchemaBytes, &m_schema, ZEMA_MSG_ORA_SCHEMA_MEMORY, "Schema_ConvFail_4_2", "Schema_ConvFail_W_C"},
      {pTableName, iTblNameBytes, &m_table, ZEMA_MSG_ORA_TABLE_MEMORY, "TblName_ConvFail_4_2", "TblName_ConvFail_W_C"},
      {kSeparator, 4, &separator, ZEMA_MSG_ORA_QUALIFIER_MEMORY, "Sep_ConvFail_4_2", "Sep_ConvFail_W_C"},
  };
  for (const auto &t : texts) {
    if (t.bytes <= 0) continue;
    const int status = ConvertText(t.text, t.bytes, *t.out);
    if (status == -1) return Failed(trc, __LINE__, 0, t.noMemory, true, "Mem Alloc Fail");
    // The failure text is chosen by the character set now in force, which may have changed during
    // login.
    if (status != 0) return Failed(trc, __LINE__, 0, status, true, ConvFailText(t.utf16Text, t.narrowText, m_usCharSet));
  }
  // Capped at 4 bytes, the size of m_separator minus one. In UTF-16 the '.' gives 2 bytes.
  m_iSeparatorLength = std::min<int32_t>(separator.iLength, sizeof m_separator - 1);
  std::memcpy(m_separator, separator.pData, static_cast<size_t>(m_iSeparatorLength));
  separator.Release();

  const bool withSchema = m_schema.iLength > 0;
  // Example in UTF-16: schema "HR" (4 bytes) + '.' (2) + table "EMP" (6) = 12 bytes. The name has
  // no terminator, and iLength holds its size.
  const int32_t size = (withSchema ? m_schema.iLength + m_iSeparatorLength : 0) + m_table.iLength;
  // At least one byte is allocated, so even an empty name has a buffer; its iLength is then 0.
  m_qualified.pData = zema::NewArrayNoThrow<uint8_t>(static_cast<size_t>(std::max(size, 1)));
  if (m_qualified.pData == nullptr) return Failed(trc, __LINE__, 0, ZEMA_MSG_ORA_QUALIFIER_MEMORY, true, "Mem Alloc Fail");
  m_qualified.iSize = std::max(size, 1);
  uint8_t *at = m_qualified.pData;
  if (withSchema) {
    at = std::copy_n(m_schema.pData, m_schema.iLength, at);
    at = std::copy_n(m_separator, m_iSeparatorLength, at);
  }
  if (m_table.iLength > 0) std::copy_n(m_table.pData, m_table.iLength, at);
  m_qualified.iLength = size;
  return 0;
}

int COracleConn::Connect(const ZEMA_WCHAR *pUserName, int32_t iUNameBytes, const ZEMA_WCHAR *pPassword,
                         int32_t iPassBytes, const ZEMA_WCHAR *pConnStr, int32_t iConnStrBytes,
                         const ZEMA_WCHAR *pSchema, int32_t iSchemaBytes, const ZEMA_WCHAR *pTableName,
                         int32_t iTblNameBytes) {
  static TraceFunctionDescriptor Lfn;
  zema::trace::Scope trc(OraFunction(kFnConnect), Lfn);
  if (trc.prologue() != 0) return trc.prologue();
  if (trc.on(KNL_TRC_ENTRYEXIT)) {
    // The password and the connect string are secrets: only whether each is given and its length.
    zema::trace::Record r = trc.entry(__LINE__);
    r.i32("iUNameBytes", iUNameBytes).secret("pPassword", pPassword, iPassBytes);
    r.secret("pConnStr", pConnStr, iConnStrBytes).i32("iSchemaBytes", iSchemaBytes);
    r.i32("iTblNameBytes", iTblNameBytes);
    trc.write(r);
  }
  if (trc.on(KNL_TRC_DUMP)) {
    zema::trace::Record r = trc.message(KNL_TRC_DUMP, __LINE__);
    r.wtext("pUserName", pUserName, static_cast<size_t>(std::max(iUNameBytes, 0) / 4));
    r.wtext("pSchema", pSchema, static_cast<size_t>(std::max(iSchemaBytes, 0) / 4));
    r.wtext("pTableName", pTableName, static_cast<size_t>(std::max(iTblNameBytes, 0) / 4));
    trc.write(r);
  }
  // The wide copy is built straight from the inputs, not from the converted buffers: "HR" and
  // "EMP" give "HR.EMP", and a missing schema gives just the table name.
  m_wsQualified.clear();
  if (pSchema != nullptr && iSchemaBytes > 0) {
    m_wsQualified.assign(pSchema, static_cast<size_t>(iSchemaBytes / 4));
    m_wsQualified.push_back('.');
  }
  if (pTableName != nullptr && iTblNameBytes > 0) m_wsQualified.append(pTableName, static_cast<size_t>(iTblNameBytes / 4));
  // The first login pass always starts in UTF-16 for both sets.
  m_usCharSet = kCharsetUtf16;
  m_usNCharSet = kCharsetUtf16;
  int rc = 0;
  bool retry = true;
  // At most two passes, stopping at the first failure or once no retry is asked for. Example: a
  // database in AL32UTF8 is first reached in UTF-16; the pass tears down and asks for a retry, and
  // the second pass logs in again in that set.
  for (int pass = 0; pass < 2 && retry && rc == 0; ++pass)
    rc = ConnectPass(trc, pUserName, iUNameBytes, pPassword, iPassBytes, pConnStr, iConnStrBytes, &retry);
  if (rc == 0) rc = FinishConnect(trc, pSchema, iSchemaBytes, pTableName, iTblNameBytes);
  // A failed attempt wipes the credentials and names built so far, ends any open session and frees
  // every handle.
  if (rc != 0) {
    ReleaseCredentials();
    m_schema.Release();
    m_table.Release();
    m_qualified.Release();
    if (m_sLoggedIn != 0) {
      const sword end = OCISessionEnd(m_hSvcCtx, m_hError, m_hSession, OCI_DEFAULT);
      // iZEMACode is nonzero here, so a failed session end replaces the error code recorded by the
      // earlier failure.
      if (end != OCI_SUCCESS) FetchErrorMessage(end, ZEMA_MSG_ORA_SESSION_END, 0);
      m_sLoggedIn = 0;
    }
    FreeHandles();
    return trc.end(-1, __LINE__);
  }
  return trc.end(0, __LINE__);
}

}  // namespace zema::lds
