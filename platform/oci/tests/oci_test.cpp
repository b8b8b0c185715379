// The Oracle client stand-in on its own: login, describe, markers, value conversions and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "oci.h"
#include "test_database.h"

namespace {

using zema_oci_testing::TestDatabase;

// Reads the first error record of `err` into a zero-filled 1024-byte buffer and returns its text.
// When OCIErrorGet does not succeed, for example because no error was recorded, the result is an
// empty string, so a test comparing against an ORA message fails instead of matching.
std::string ErrorText(OCIError *err) {
  OraText buf[1024] = {};
  sb4 code = 0;
  if (OCIErrorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR) != OCI_SUCCESS) return "";
  return reinterpret_cast<char *>(buf);
}

// One connection in a narrow environment of the given character set.
struct Connection {
  // The environment is the parent of the other four handles, and it is the only one the destructor
  // frees.
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCIServer *server = nullptr;
  OCISvcCtx *svc = nullptr;
  OCISession *session = nullptr;

  // Creates the environment with `charset` as its character set. The four child handles are
  // allocated without checking the result, so a failed allocation only shows up in the calls that
  // use them later.
  explicit Connection(ub2 charset = 873) {
    EXPECT_EQ(OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, charset, 1000), 0);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&server), OCI_HTYPE_SERVER, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&svc), OCI_HTYPE_SVCCTX, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&session), OCI_HTYPE_SESSION, 0, nullptr);
  }
  // Frees only the environment. FreeingTheEnvironmentFreesEverythingLeft relies on this releasing
  // every child handle, statement and descriptor that is still live.
  ~Connection() { OCIHandleFree(env, OCI_HTYPE_ENV); }

  // `user` and `password` are taken by value because OCIAttrSet needs a non-const pointer, which
  // data() of a non-const string gives. The steps run in order: attach to the file, link the
  // server into svc, set the credentials, then begin the session. The session is linked into svc
  // only when it began, and the first failing code is returned with its message left in err.
  sword login(const std::string &db, std::string user, std::string password) {
    sword rc = OCIServerAttach(server, err, reinterpret_cast<const OraText *>(db.data()),
                               static_cast<sb4>(db.size()), OCI_DEFAULT);
    if (rc != 0) return rc;
    OCIAttrSet(svc, OCI_HTYPE_SVCCTX, server, 0, OCI_ATTR_SERVER, err);
    OCIAttrSet(session, OCI_HTYPE_SESSION, user.data(), static_cast<ub4>(user.size()), OCI_ATTR_USERNAME, err);
    OCIAttrSet(session, OCI_HTYPE_SESSION, password.data(), static_cast<ub4>(password.size()), OCI_ATTR_PASSWORD,
               err);
    rc = OCISessionBegin(svc, err, session, OCI_CRED_RDBMS, OCI_DEFAULT);
    if (rc == 0) OCIAttrSet(svc, OCI_HTYPE_SVCCTX, session, 0, OCI_ATTR_SESSION, err);
    return rc;
  }

  // A failed prepare is reported with its error text, but the handle is still returned, possibly
  // null. The statement is not freed here.
  OCIStmt *prepare(const std::string &sql) {
    OCIStmt *stmt = nullptr;
    EXPECT_EQ(OCIStmtPrepare2(svc, &stmt, err, reinterpret_cast<const OraText *>(sql.data()),
                              static_cast<ub4>(sql.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
              0)
        << ErrorText(err);
    return stmt;
  }
};

// "Scott" logs in to a database made for "scott", so the user name matches regardless of case. The
// password does not get that treatment: "wrong" is refused with ORA-01017.
TEST(OciLogin, ChecksThePasswordAndReportsOracleErrors) {
  TestDatabase db;
  {
    Connection c;
    EXPECT_EQ(c.login(db.path(), "SCOTT", "wrong"), OCI_ERROR);
    EXPECT_EQ(ErrorText(c.err), "ORA-01017: invalid username/password; logon denied");
  }
  {
    Connection c;
    EXPECT_EQ(c.login(db.path(), "Scott", "tiger"), OCI_SUCCESS);
    ub2 charset = 0;
    // TestDatabase gave no charset, and the server reports 873, the same id the environment was
    // created with. OCINlsCharSetIdToName names that id AL32UTF8.
    EXPECT_EQ(OCIAttrGet(c.server, OCI_HTYPE_SERVER, &charset, nullptr, OCI_ATTR_CHARSET_ID, c.err), 0);
    EXPECT_EQ(charset, 873);
    OraText name[101];
    EXPECT_EQ(OCINlsCharSetIdToName(c.env, name, sizeof name, charset), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "AL32UTF8");
  }
  {
    Connection c;
    // Names a file inside the temporary folder that was never created, which the login reports as
    // ORA-12154.
    EXPECT_EQ(c.login(db.folder() + "/missing.db", "scott", "tiger"), OCI_ERROR);
    EXPECT_EQ(ErrorText(c.err), "ORA-12154: TNS:could not resolve the connect identifier specified");
  }
}

TEST(OciLogin, FreeingTheEnvironmentFreesEverythingLeft) {
  TestDatabase db;
  db.exec("CREATE TABLE T(A NUMBER)");
  // The count is taken before Connection exists. The statement prepared below and the timestamp
  // descriptor are never freed one by one, so only releasing the environment can bring the count
  // back to `before`.
  const int before = ZEMAOCITest_LiveHandles();
  {
    Connection c;
    ASSERT_EQ(c.login(db.path(), "scott", "tiger"), 0);
    c.prepare("SELECT A FROM T");
    OCIDateTime *dt = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(c.env, reinterpret_cast<void **>(&dt), OCI_DTYPE_TIMESTAMP, 0, nullptr), 0);
    EXPECT_GT(ZEMAOCITest_LiveHandles(), before);
  }
  EXPECT_EQ(ZEMAOCITest_LiveHandles(), before);
}

TEST(OciDescribe, MapsDeclaredTypesToOracleTypes) {
  TestDatabase db;
  db.exec(
      "CREATE TABLE CODES(NAME VARCHAR2 CHAR(20) NOT NULL, CITY VARCHAR2(20), LOC NVARCHAR2(10), FLAG CHAR(1),"
      " AMOUNT NUMBER(8,-2), WHEN_DAY DATE, STAMP TIMESTAMP WITH TIME ZONE(3), RATE BINARY_DOUBLE)");
  Connection c;
  ASSERT_EQ(c.login(db.path(), "scott", "tiger"), 0);
  OCIDescribe *dsc = nullptr;
  OCIHandleAlloc(c.env, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr);
  // The lowercase "codes" still finds the table declared as CODES.
  std::string name = "codes";
  ASSERT_EQ(OCIDescribeAny(c.svc, c.err, name.data(), static_cast<ub4>(name.size()), OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE, dsc),
            0);
  OCIParam *table = nullptr, *list = nullptr;
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &table, nullptr, OCI_ATTR_PARAM, c.err), 0);
  ub2 count = 0;
  OCIAttrGet(table, OCI_DTYPE_PARAM, &count, nullptr, OCI_ATTR_NUM_COLS, c.err);
  OCIAttrGet(table, OCI_DTYPE_PARAM, &list, nullptr, OCI_ATTR_LIST_COLUMNS, c.err);
  // Checking the count first keeps the expected[pos - 1] index in range for positions 1 to 8.
  ASSERT_EQ(count, 8);

  struct Expected {
    const char *name;
    ub2 type, charset;
    ub1 nullable, charUsed;
    ub2 charSize, dataSize;
    ub1 precision, scale;
  };
  // AMOUNT's scale is -2, and read into a ub1 it becomes 254 (256 - 2).
  const Expected expected[] = {
      {"NAME", 1, 873, 0, 1, 20, 80, 0, 0},    {"CITY", 1, 873, 1, 0, 20, 20, 0, 0},
      {"LOC", 1, 2000, 1, 1, 10, 20, 0, 0},    {"FLAG", 96, 873, 1, 0, 1, 1, 0, 0},
      {"AMOUNT", 2, 0, 1, 0, 0, 22, 8, 254},   {"WHEN_DAY", 12, 0, 1, 0, 0, 7, 0, 0},
      {"STAMP", 188, 0, 1, 0, 0, 13, 0, 3},    {"RATE", 101, 0, 1, 0, 0, 8, 0, 0},
  };
  for (ub4 pos = 1; pos <= count; ++pos) {
    const Expected &e = expected[pos - 1];
    OCIParam *col = nullptr;
    ASSERT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, c.err, reinterpret_cast<void **>(&col), pos), 0);
    OraText *colName = nullptr;
    ub4 nameBytes = 0;
    ub2 type = 0, charset = 0, charSize = 0, dataSize = 0;
    // The ub1 attributes start at 9, a value no expectation uses. An attribute that OCIAttrGet
    // never writes then fails the check instead of passing by chance as 0.
    ub1 nullable = 9, charUsed = 9, precision = 9, scale = 9;
    OCIAttrGet(col, OCI_DTYPE_PARAM, &colName, &nameBytes, OCI_ATTR_NAME, c.err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, c.err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &charset, nullptr, OCI_ATTR_CHARSET_ID, c.err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &nullable, nullptr, OCI_ATTR_IS_NULL, c.err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &charUsed, nullptr, OCI_ATTR_CHAR_USED, c.err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &charSize, nullptr, OCI_ATTR_CHAR_SIZE, c.err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &dataSize, nullptr, OCI_ATTR_DATA_SIZE, c.err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, c.err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, c.err);
    SCOPED_TRACE(e.name);
    // The column name comes back without a terminator, so its length is taken from nameBytes.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(colName), nameBytes), e.name);
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(charset, e.charset);
    EXPECT_EQ(nullable, e.nullable);
    EXPECT_EQ(charUsed, e.charUsed);
    // charSize is compared only for columns whose charUsed is 1; for the others its value is not
    // checked.
    if (e.charUsed) {
      EXPECT_EQ(charSize, e.charSize);
    }
    EXPECT_EQ(dataSize, e.dataSize);
    EXPECT_EQ(precision, e.precision);
    EXPECT_EQ(scale, e.scale);
    // Each parameter descriptor from OCIParamGet is freed before the next position is read.
    OCIDescriptorFree(col, OCI_DTYPE_PARAM);
  }
  std::string missing = "NOPE";
  // Reuses the same describe handle for a name that does not exist. The error message repeats the
  // name as it was given.
  EXPECT_EQ(OCIDescribeAny(c.svc, c.err, missing.data(), static_cast<ub4>(missing.size()), OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE, dsc),
            OCI_ERROR);
  EXPECT_EQ(ErrorText(c.err), "ORA-04043: object NOPE does not exist");
}

// Fetches the single column of `sql` (one row) as a NUMBER in VARNUM form.
std::vector<int> FetchVarnum(Connection &c, const std::string &sql) {
  // Defines column 1 into a 22-byte SQLT_VNU buffer, executes with zero iterations, fetches one
  // row, frees the statement, then returns the first `len` bytes. Failures are only EXPECTs, so a
  // fetch that fails returns whatever `len` says, and `len` left at 0 gives an empty vector.
  OCIStmt *stmt = c.prepare(sql);
  ub1 buf[22] = {};
  sb2 ind = 0;
  ub2 len = 0;
  OCIDefine *def = nullptr;
  EXPECT_EQ(OCIDefineByPos(stmt, &def, c.err, 1, buf, sizeof buf, SQLT_VNU, &ind, &len, nullptr, OCI_DEFAULT), 0);
  EXPECT_EQ(OCIStmtExecute(c.svc, stmt, c.err, 0, 0, nullptr, nullptr, OCI_DEFAULT), 0);
  EXPECT_EQ(OCIStmtFetch2(stmt, c.err, 1, 0, 1, OCI_DEFAULT), 0) << ErrorText(c.err);
  OCIHandleFree(stmt, OCI_HTYPE_STMT);
  return std::vector<int>(buf, buf + len);
}

TEST(OciValues, NumbersComeBackInVarnumForm) {
  TestDatabase db;
  Connection c;
  ASSERT_EQ(c.login(db.path(), "scott", "tiger"), 0);
  // In each expected vector the first entry equals the number of entries after it. For example {2,
  // 0xC2, 2} for "100" has two entries after the 2, so `len` counts that leading byte too.
  const struct {
    const char *value;
    std::vector<int> varnum;
  } cases[] = {
      {"100", {2, 0xC2, 2}},  {"123", {3, 0xC2, 2, 24}}, {"0.5", {2, 0xC0, 51}}, {"1.5", {3, 0xC1, 2, 51}},
      {"0.05", {2, 0xC0, 6}}, {"0", {1, 0x80}},          {"1000", {2, 0xC2, 11}}, {"-5", {3, 0x3E, 96, 102}},
  };
  // Each case runs as a SELECT with no FROM clause, which SQLite accepts.
  for (const auto &tc : cases) EXPECT_EQ(FetchVarnum(c, std::string("SELECT ") + tc.value), tc.varnum) << tc.value;
}

TEST(OciStatements, RepeatedMarkersBindByPosition) {
  TestDatabase db;
  db.exec("CREATE TABLE T(ID NUMBER, ZIP VARCHAR2(5), NAME VARCHAR2(10));"
          "INSERT INTO T VALUES (1, '111', 'one'), (2, '222', 'two'), (2, '999', 'other')");
  Connection c;
  ASSERT_EQ(c.login(db.path(), "scott", "tiger"), 0);
  // ":1" appears twice, but each occurrence is a position of its own. Binding positions 1 and 2
  // succeeds, and position 3 fails with ORA-01036.
  OCIStmt *stmt = c.prepare("Select NAME From T Where ID=:1 AND ZIP=:1");
  int32_t id = 2;
  char zip[] = "222";
  sb2 ind1 = 0, ind2 = 0;
  OCIBind *b1 = nullptr, *b2 = nullptr;
  // `id` is bound as a 4-byte SQLT_INT. `zip` is bound as 3 bytes of fixed-width text, so the
  // terminator of "222" is not sent.
  ASSERT_EQ(OCIBindByPos(stmt, &b1, c.err, 1, &id, 4, SQLT_INT, &ind1, nullptr, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(OCIBindByPos(stmt, &b2, c.err, 2, zip, 3, SQLT_AFC, &ind2, nullptr, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(OCIBindByPos(stmt, &b2, c.err, 3, zip, 3, SQLT_AFC, &ind2, nullptr, nullptr, 0, nullptr, 0), OCI_ERROR);
  EXPECT_EQ(ErrorText(c.err), "ORA-01036: illegal variable name/number");
  // The 3-byte buffer holds "two" exactly, with no terminator, so the value is read back using
  // `len`.
  char name[3] = {};
  sb2 ind = 0;
  ub2 len = 0;
  OCIDefine *def = nullptr;
  ASSERT_EQ(OCIDefineByPos(stmt, &def, c.err, 1, name, sizeof name, SQLT_CHR, &ind, &len, nullptr, 0), 0);
  ASSERT_EQ(OCIStmtExecute(c.svc, stmt, c.err, 0, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(OCIStmtFetch2(stmt, c.err, 1, 0, 1, 0), OCI_SUCCESS);
  EXPECT_EQ(std::string(name, len), "two");
  // Only the row with ID 2 and ZIP 222 matches, so the second fetch ends with OCI_NO_DATA.
  EXPECT_EQ(OCIStmtFetch2(stmt, c.err, 1, 0, 1, 0), OCI_NO_DATA);

  // A value longer than its buffer is cut and reported with the full length.
  id = 1;
  // Each execute reads the bound variables again. Changing `id` and `zip` and re-executing
  // therefore selects the ID 1 row without binding anew.
  std::strcpy(zip, "111");
  ind1 = 0;
  ASSERT_EQ(OCIStmtExecute(c.svc, stmt, c.err, 0, 0, nullptr, nullptr, 0), 0);
  ASSERT_EQ(OCIStmtFetch2(stmt, c.err, 1, 0, 1, 0), OCI_SUCCESS);
  ind2 = -1;  // a NULL never matches
  ASSERT_EQ(OCIStmtExecute(c.svc, stmt, c.err, 0, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(OCIStmtFetch2(stmt, c.err, 1, 0, 1, 0), OCI_NO_DATA);
  // db.exec writes through its own SQLite connection, and the next execute already sees 'longer'.
  db.exec("UPDATE T SET NAME='longer' WHERE ID=1");
  ind2 = 0;
  ASSERT_EQ(OCIStmtExecute(c.svc, stmt, c.err, 0, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(OCIStmtFetch2(stmt, c.err, 1, 0, 1, 0), OCI_SUCCESS_WITH_INFO);
  // `ind` holds the full length of 'longer', 6, while `len` is the 3 bytes that were copied.
  EXPECT_EQ(ind, 6);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(ErrorText(c.err), "ORA-01406: fetched column value was truncated");
}

TEST(OciStatements, Utf16EnvironmentTakesAndGivesUtf16) {
  TestDatabase db;
  db.exec("CREATE TABLE T(K VARCHAR2(5), V NVARCHAR2(5)); INSERT INTO T VALUES ('k', 'h\xc3\xa9')");
  // With 1000, the environment takes login strings, SQL and character binds as UTF-16 bytes and
  // returns text the same way, as the rest of this test relies on.
  Connection c(1000);
  // Reinterprets the char16_t units as raw bytes, two per unit, in host byte order.
  auto u16 = [](const std::u16string &s) {
    return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 2);
  };
  const std::string path(db.path().begin(), db.path().end());
  // Widens each byte of the path to one code unit, which keeps ASCII path text unchanged.
  std::u16string path16(path.begin(), path.end());
  ASSERT_EQ(c.login(u16(path16), u16(u"scott"), u16(u"tiger")), 0);
  const std::string sql = u16(u"Select V From T Where K=:1");
  OCIStmt *stmt = nullptr;
  ASSERT_EQ(OCIStmtPrepare2(c.svc, &stmt, c.err, reinterpret_cast<const OraText *>(sql.data()),
                            static_cast<ub4>(sql.size()), nullptr, 0, 1, 0),
            0);
  char16_t key[] = u"k";
  char16_t out[8] = {};
  sb2 ind = 0, outInd = 0;
  ub2 len = 0;
  OCIBind *b = nullptr;
  OCIDefine *d = nullptr;
  // The key is bound as 2 bytes, which is exactly one UTF-16 unit.
  ASSERT_EQ(OCIBindByPos(stmt, &b, c.err, 1, key, 2, SQLT_AFC, &ind, nullptr, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(OCIDefineByPos(stmt, &d, c.err, 1, out, sizeof out, SQLT_CHR, &outInd, &len, nullptr, 0), 0);
  ASSERT_EQ(OCIStmtExecute(c.svc, stmt, c.err, 0, 0, nullptr, nullptr, 0), 0);
  ASSERT_EQ(OCIStmtFetch2(stmt, c.err, 1, 0, 1, 0), 0);
  // The 4 bytes are two UTF-16 units, and len / 2 turns that byte count into the unit count for
  // the u16string.
  EXPECT_EQ(len, 4);
  EXPECT_EQ(std::u16string(out, len / 2), u"h\u00e9");
}

TEST(OciValues, DateTimesRoundTripThroughDescriptors) {
  TestDatabase db;
  db.exec("CREATE TABLE T(TS TIMESTAMP, D DATE);"
          "INSERT INTO T VALUES ('2024-02-29 13:45:30.25', 'garbage')");
  Connection c;
  ASSERT_EQ(c.login(db.path(), "scott", "tiger"), 0);
  OCIDateTime *in = nullptr, *out = nullptr, *bad = nullptr;
  OCIDescriptorAlloc(c.env, reinterpret_cast<void **>(&in), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(c.env, reinterpret_cast<void **>(&out), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(c.env, reinterpret_cast<void **>(&bad), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  // 2023 has no 29 February, so construction fails with ORA-01847, while 2024-02-29 below
  // succeeds.
  EXPECT_EQ(OCIDateTimeConstruct(c.env, c.err, in, 2023, 2, 29, 0, 0, 0, 0, nullptr, 0), OCI_ERROR);
  EXPECT_EQ(ErrorText(c.err), "ORA-01847: day of month must be between 1 and last day of month");
  // 250000000 nanoseconds is the .25 second stored in the row, so WHERE TS=:1 matches it.
  ASSERT_EQ(OCIDateTimeConstruct(c.env, c.err, in, 2024, 2, 29, 13, 45, 30, 250000000, nullptr, 0), 0);
  OCIStmt *stmt = c.prepare("Select TS, D From T Where TS=:1");
  sb2 ind = 0, ind1 = 0, ind2 = 0;
  ub2 len1 = 0, len2 = 0;
  OCIBind *b = nullptr;
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  // Timestamps are bound and defined through the address of the descriptor pointer, with the
  // pointer's size as the length.
  ASSERT_EQ(OCIBindByPos(stmt, &b, c.err, 1, &in, sizeof in, SQLT_TIMESTAMP, &ind, nullptr, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(OCIDefineByPos(stmt, &d1, c.err, 1, &out, sizeof out, SQLT_TIMESTAMP, &ind1, &len1, nullptr, 0), 0);
  // D holds 'garbage', yet defining it into a timestamp descriptor still lets the fetch below
  // succeed.
  ASSERT_EQ(OCIDefineByPos(stmt, &d2, c.err, 2, &bad, sizeof bad, SQLT_TIMESTAMP, &ind2, &len2, nullptr, 0), 0);
  ASSERT_EQ(OCIStmtExecute(c.svc, stmt, c.err, 0, 0, nullptr, nullptr, 0), 0);
  ASSERT_EQ(OCIStmtFetch2(stmt, c.err, 1, 0, 1, 0), 0) << ErrorText(c.err);
  sb2 year = 0;
  ub1 month = 0, day = 0, hour = 0, minute = 0, second = 0;
  ub4 fraction = 0;
  ASSERT_EQ(OCIDateTimeGetDate(c.env, c.err, out, &year, &month, &day), 0);
  ASSERT_EQ(OCIDateTimeGetTime(c.env, c.err, out, &hour, &minute, &second, &fraction), 0);
  EXPECT_EQ((std::vector<int>{year, month, day, hour, minute, second}), (std::vector<int>{2024, 2, 29, 13, 45, 30}));
  EXPECT_EQ(fraction, 250000000u);
  // A stored text that is no date leaves its descriptor unreadable.
  EXPECT_EQ(OCIDateTimeGetDate(c.env, c.err, bad, &year, &month, &day), OCI_ERROR);
  EXPECT_EQ(ErrorText(c.err), "ORA-01891: Datetime/Interval internal error");
}

}  // namespace
