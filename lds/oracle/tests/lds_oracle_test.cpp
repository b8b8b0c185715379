// The eight lookup entry points of libzema_lds_oracle against lookup tables of the Oracle client
// stand-in (SQLite files made by the tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lds_test_support.h"
#include "secret_scan.h"
#include "zema/cnv_numeric.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"
#include "zema_testing/trace_capture.h"

namespace {

using lds_testing::Columns;
using lds_testing::ControlBlock;
using lds_testing::Operands;
using lds_testing::Rows;
using zema_oci_testing::TestDatabase;

// ZEMA_LDS_NO_DATA is what a fetch returns when the matching rows run out before the row limit is
// reached.
constexpr int kNoData = ZEMA_LDS_NO_DATA;

// Widens each byte on its own to one char32_t, so only ASCII text keeps its meaning.
std::u32string U32(const std::string &ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// Each test starts with a fresh CODES table. Every token that connect() opens is kept in open_ and
// disconnected in TearDown, because ZEMALDSEnvTerm fails while connections remain.
class LdsOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZEMAInitDataConversion(), 0);
    ASSERT_EQ(ZEMALDSEnvInit(), 0);
    makeDatabase(0);
  }
  void TearDown() override {
    // Return codes are ignored here, since tests that disconnect on their own have already removed
    // their token from open_.
    for (ZEMA_LDS_TOKEN t : open_) ZEMALDSDisconnect(t);
    EXPECT_EQ(ZEMALDSEnvTerm(), 0);
    ZEMATermDataConversion();
  }

  // Replaces db_ with a new database in the given character set. ZIP 10001 matches Ann and Cid,
  // Dee's CITY, SEEN and BORN are NULL, and Cid's BORN is NULL.
  void makeDatabase(int charset) {
    db_ = std::make_unique<TestDatabase>("scott", "tiger", charset);
    db_->exec(
        "CREATE TABLE CODES(ID NUMBER(10), ZIP VARCHAR2(5), NAME VARCHAR2(20), CITY NVARCHAR2(20), SEEN TIMESTAMP,"
        " BORN DATE);"
        "INSERT INTO CODES VALUES (1, '10001', 'Ann', 'Paris', '2024-02-29 13:45:30.25', '1990-01-02 00:00:00');"
        "INSERT INTO CODES VALUES (2, '10002', 'Bob', 'Lyon', '2023-05-01 08:00:00', '1985-07-14 00:00:00');"
        "INSERT INTO CODES VALUES (3, '10001', 'Cid', 'Nice', '2022-12-31 23:59:59', NULL);"
        "INSERT INTO CODES VALUES (4, '20000', 'Dee', NULL, NULL, NULL)");
  }

  // The password parameter lets a test try a wrong login against the same database.
  Operands operands(const std::string &table = "CODES", const std::string &password = "tiger") {
    Operands ops;
    ops.text(ZEMA_OPR_LDS_TABLE, U32(table)).text(ZEMA_OPR_LDS_USER, U"scott");
    ops.text(ZEMA_OPR_LDS_PASSWORD, U32(password)).text(ZEMA_OPR_LDS_CONNSTR, U32(db_->path()));
    return ops;
  }

  // Connects; the token is disconnected at the end of the test.
  int connect(Operands &ops, ZEMA_LDS_TOKEN *token) {
    const int rc = ZEMALDSConnect(&ctrl_.blk, token, ops.first(), ops.count());
    // Only successful connects are recorded, so TearDown never disconnects a token that was not
    // issued.
    if (rc == 0) open_.push_back(*token);
    return rc;
  }
  ZEMA_LDS_TOKEN connect() {
    ops_ = operands();
    ZEMA_LDS_TOKEN token = 0;
    EXPECT_EQ(connect(ops_, &token), 0);
    return token;
  }
  void disconnect(ZEMA_LDS_TOKEN token) {
    EXPECT_EQ(ZEMALDSDisconnect(token), 0);
    // Removing the token keeps TearDown from disconnecting it a second time.
    std::erase(open_, token);
  }

  // Describes the search columns and every row's output columns.
  void describe(ZEMA_LDS_TOKEN token, Columns *search, Rows &rows, size_t rowCount) {
    // A null or empty search list is allowed, for a query with no condition.
    if (search != nullptr && search->size() > 0) {
      ASSERT_EQ(ZEMALDSGetColInfo(token, search->first(), 0, nullptr, 0), 0);
    }
    ASSERT_EQ(ZEMALDSGetColInfo(token, rows[0].first(), 0, nullptr, 0), 0);
    // Rows after row 0 copy its description, so GetColInfo runs once for the outputs whatever the
    // row count.
    for (size_t i = 1; i < rowCount; ++i) rows[i].copyDescription(rows[0]);
  }

  // Output rows of NAME (narrow) and CITY (wide).
  static void addNameCity(Rows &rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      Columns &cols = rows.add();
      cols.add(U"NAME", VARCHAR_SZ, 20);
      cols.add(U"CITY", WVARCHAR_SZ, 80);
    }
  }

  // A lookup of NAME and CITY into `rows` destination rows by one narrow search column, described.
  struct Lookup {
    Columns search;
    Rows rows;
  };
  std::unique_ptr<Lookup> lookupBy(ZEMA_LDS_TOKEN token, const std::u32string &column, const std::string &value,
                                   size_t rows) {
    auto l = std::make_unique<Lookup>();
    l->search.add(column, VARCHAR_SZ, 20).setText(value);
    addNameCity(l->rows, rows);
    describe(token, &l->search, l->rows, rows);
    return l;
  }

  std::unique_ptr<TestDatabase> db_;
  ControlBlock ctrl_;
  Operands ops_;
  std::vector<ZEMA_LDS_TOKEN> open_;
};

TEST_F(LdsOracle, ConnectsWithGoodCredentialsOnly) {
  ZEMA_LDS_TOKEN token = 0;
  // A null token pointer is refused even with null operands. With a valid token pointer, null
  // operands give NO_TABLE instead.
  EXPECT_EQ(ZEMALDSConnect(&ctrl_.blk, nullptr, nullptr, 0), ZEMA_MSG_ORA_NULL_TOKEN);
  Operands bad = operands("CODES", "wrong");
  EXPECT_EQ(connect(bad, &token), ZEMA_MSG_ORA_LOGIN);
  // A failed login leaves no node: nothing is open.
  EXPECT_EQ(ZEMALDSDisconnect(ZEMA_LDS_FIRST_TOKEN), ZEMA_MSG_ORA_NO_CONNECTIONS);
  Operands good = operands();
  ASSERT_EQ(connect(good, &token), 0);
  EXPECT_EQ(token, ZEMA_LDS_FIRST_TOKEN);
  // token + 7 names no open connection.
  EXPECT_EQ(ZEMALDSCloseFetch(token + 7), ZEMA_MSG_ORA_TOKEN_NOT_FOUND);
  EXPECT_EQ(ZEMALDSGetColInfo(token, nullptr, 0, nullptr, 0), ZEMA_MSG_ORA_NO_FIELDS);
  EXPECT_EQ(ZEMALDSGetInfo(), -1);
}

// Tokens count up from 0x10000000, and a new one is one past the highest token still open. With
// 0x10000000 left, the next is 0x10000001. With only 0x10000001 left, the next is 0x10000002. With
// that one open as well, the last is 0x10000003.
TEST_F(LdsOracle, TokensFollowTheList) {
  const ZEMA_LDS_TOKEN first = connect();
  const ZEMA_LDS_TOKEN second = connect();
  EXPECT_EQ(first, 0x10000000);
  EXPECT_EQ(second, 0x10000001);
  disconnect(second);
  const ZEMA_LDS_TOKEN again = connect();
  EXPECT_EQ(again, 0x10000001);
  disconnect(first);
  EXPECT_EQ(connect(), 0x10000002);
  // A connect that fails at the database keeps the list and the next token as they were.
  Operands bad = operands("CODES", "nope");
  ZEMA_LDS_TOKEN token = 0;
  EXPECT_EQ(connect(bad, &token), ZEMA_MSG_ORA_LOGIN);
  EXPECT_EQ(connect(), 0x10000003);
}

TEST_F(LdsOracle, DescribesTheLookupColumns) {
  const ZEMA_LDS_TOKEN token = connect();
  Columns cols;
  // The lowercase zip still matches ZIP, so names are matched regardless of case.
  cols.add(U"zip", VARCHAR_SZ, 5);
  cols.add(U"CITY", WVARCHAR_SZ, 80);
  cols.add(U"SEEN", ODBC_TIMESTAMP, 16);
  cols.add(U"ID", DATETIME_SZ, 22);
  ASSERT_EQ(ZEMALDSGetColInfo(token, cols.first(), 4, nullptr, 0), 0);
  const struct {
    int16_t dataType;
    int32_t length, codePage, position, fetchLength;
  } expected[] = {{CHAR, 5, 0, 2, 5}, {WCHAR, 20, 0, 4, 40}, {ODBC_TIMESTAMP, 0, 0, 5, 24}, {ORA_VARNUM, 22, 0, 1, 22}};
  for (size_t i = 0; i < cols.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cols[i].lookup.sDataType, expected[i].dataType);
    EXPECT_EQ(cols[i].lookup.iLength, expected[i].length);
    EXPECT_EQ(cols[i].lookup.iCodePage, expected[i].codePage);
    EXPECT_EQ(cols[i].lookup.cDBMSType, 'O');
    EXPECT_EQ(cols[i].def.iColPosition, expected[i].position);
    EXPECT_EQ(cols[i].def.iFetchLength, expected[i].fetchLength);
  }
  Columns missing;
  missing.add(U"CIT");
  EXPECT_EQ(ZEMALDSGetColInfo(token, missing.first(), 1, nullptr, 0), ZEMA_MSG_ORA_COLUMN_NOT_FOUND);
  // The refusal is also recorded in the control block, with the unknown name as its first token.
  ASSERT_EQ(ctrl_.ids(), std::vector<int32_t>{ZEMA_MSG_ORA_COLUMN_NOT_FOUND});
  EXPECT_EQ(ctrl_.token(0), U"CIT");
}

TEST_F(LdsOracle, NumberColumnsTakeTheFormOfTheirTarget) {
  const ZEMA_LDS_TOKEN token = connect();
  const struct {
    int16_t target, dataType;
    int32_t fetchLength;
  } cases[] = {
      {CHAR, CHAR, 50},         {WCHAR, CHAR, 50},       {LONG_LONG, CHAR, 21},     {DECIMAL_PKD, CHAR, 41},
      {INTEGER, INTEGER, 4},    {SMALLINT, SMALLINT, 2}, {UTINYINT, UTINYINT, 1},   {DOUBLE, DOUBLE, 8},
      {FLOAT, FLOAT, 4},        {DATETIME_SZ, ORA_VARNUM, 22},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.target);
    Columns cols;
    cols.add(U"ID", tc.target, 64);
    ASSERT_EQ(ZEMALDSGetColInfo(token, cols.first(), 1, nullptr, 0), 0);
    EXPECT_EQ(cols[0].lookup.sDataType, tc.dataType);
    EXPECT_EQ(cols[0].def.iFetchLength, tc.fetchLength);
  }
}

TEST_F(LdsOracle, FetchesBySearchColumnsJoinedByAndOrOr) {
  const struct {
    std::vector<std::pair<std::u32string, std::string>> terms;
    bool orJoin;
    int rc;
    std::vector<std::string> names;
  } cases[] = {
      {{{U"ZIP", "10001"}}, false, kNoData, {"Ann", "Cid"}},
      {{{U"ZIP", "10001"}, {U"NAME", "Cid"}}, false, kNoData, {"Cid"}},
      {{{U"NAME", "Ann"}, {U"NAME", "Dee"}}, true, kNoData, {"Ann", "Dee"}},
      {{{U"ZIP", "99999"}}, false, kNoData, {}},
  };
  for (const auto &tc : cases) {
    Operands ops = operands();
    if (tc.orJoin) ops.integer(ZEMA_OPR_LDS_CONJUNCTION, ZEMA_LDS_CONJ_OR);
    ZEMA_LDS_TOKEN token = 0;
    ASSERT_EQ(connect(ops, &token), 0);
    Lookup l;
    Columns &search = l.search;
    Rows &rows = l.rows;
    for (const auto &[name, value] : tc.terms) search.add(name, VARCHAR_SZ, 20).setText(value);
    // Three destination rows are more than any case matches, so every case ends with NO_DATA.
    addNameCity(rows, 3);
    describe(token, &search, rows, 3);
    int32_t fetched = -1;
    EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 3, 0, &fetched), tc.rc);
    std::vector<std::string> names;
    for (int32_t i = 0; i < fetched; ++i) names.push_back(rows[static_cast<size_t>(i)][0].text());
    EXPECT_EQ(names, tc.names);
    disconnect(token);
  }
}

// Two search terms on one column are two parameters: each keeps its own NULL indicator and its own
// date-time value, so neither overwrites the other when the statement runs.
TEST_F(LdsOracle, EachSearchTermOfOneColumnBindsItsOwnValue) {
  db_->exec(
      "DROP TABLE CODES;"
      "CREATE TABLE CODES(ID NUMBER(10), ZIP VARCHAR2(5), NAME VARCHAR2(20), BORN DATE);"
      "INSERT INTO CODES VALUES (1, '10001', 'Ann', '1990-01-02 00:00:00');"
      "INSERT INTO CODES VALUES (2, '10002', 'Bob', '1985-07-14 00:00:00');"
      "INSERT INTO CODES VALUES (3, '10001', 'Cid', NULL);"
      "INSERT INTO CODES VALUES (4, NULL, 'Dee', NULL)");
  struct Term {
    std::u32string column;
    std::string text;  // a ZIP value; the buffer keeps it also when the term is NULL
    bool isNull;
    s_odbc_timestamp born;
  };
  const struct {
    const char *what;
    std::vector<Term> terms;
    std::vector<std::string> names;
  } cases[] = {
      {"NULL first", {{U"ZIP", "10001", true, {}}, {U"ZIP", "10002", false, {}}}, {"Bob"}},
      {"NULL second", {{U"ZIP", "10001", false, {}}, {U"ZIP", "10002", true, {}}}, {"Ann", "Cid"}},
      {"two dates",
       {{U"BORN", "", false, {1990, 1, 2, 0, 0, 0, 0}}, {U"BORN", "", false, {1985, 7, 14, 0, 0, 0, 0}}},
       {"Ann", "Bob"}},
      {"three terms", {{U"ZIP", "10002", false, {}}, {U"ZIP", "10001", true, {}}, {U"NAME", "Dee", false, {}}},
       {"Bob", "Dee"}},
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.what);
    Operands ops = operands();
    ops.integer(ZEMA_OPR_LDS_CONJUNCTION, ZEMA_LDS_CONJ_OR);
    ZEMA_LDS_TOKEN token = 0;
    ASSERT_EQ(connect(ops, &token), 0);
    Columns search;
    for (const Term &t : tc.terms) {
      // Only BORN terms are bound as timestamps; every other term is bound as narrow text.
      const bool date = t.column == U"BORN";
      auto &col = search.add(t.column, date ? ODBC_TIMESTAMP : VARCHAR_SZ, date ? 16 : 20);
      if (date) col.setValue(t.born);
      else col.setText(t.text);
      // The NULL flag is set after the value, so the buffer still holds text that must be ignored.
      col.def.bIsNull = t.isNull ? 1 : 0;
    }
    Rows rows;
    for (int i = 0; i < 4; ++i) rows.add().add(U"NAME", VARCHAR_SZ, 20);
    describe(token, &search, rows, 4);
    int32_t fetched = -1;
    EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 4, 0, &fetched), kNoData);
    std::vector<std::string> names;
    for (int32_t i = 0; i < fetched; ++i) names.push_back(rows[static_cast<size_t>(i)][0].text());
    // Sorted because the order of rows matched through different OR terms is not fixed by the
    // query.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, tc.names);
    disconnect(token);
  }
}

TEST_F(LdsOracle, StopsAtTheRowLimitOrWhenTheRowsRunOut) {
  const ZEMA_LDS_TOKEN token = connect();
  auto l = lookupBy(token, U"ZIP", "10001", 3);
  Columns &search = l->search;
  Rows &rows = l->rows;
  int32_t fetched = 0;
  // Three rows asked for with two matches runs out and gives NO_DATA, fetched 2.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 3, 0, &fetched), kNoData);
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(rows[0][0].text(), "Ann");
  EXPECT_EQ(rows[1][0].text(), "Cid");
  EXPECT_EQ(rows[1][1].wide(), U"Nice");
  // The same search with a limit of 2 reaches the limit first and returns 0.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 2, 0, &fetched), 0);
  EXPECT_EQ(fetched, 2);
  // Without search columns the query has no condition and binds nothing.
  Rows all;
  addNameCity(all, 5);
  // Every row of the unconditioned lookup copies row 0's described columns, since there is no
  // search list to describe.
  all[0].copyDescription(rows[0]);
  for (size_t i = 1; i < 5; ++i) all[i].copyDescription(rows[0]);
  // Closing first keeps this call from continuing the earlier cursor.
  ASSERT_EQ(ZEMALDSCloseFetch(token), 0);
  EXPECT_EQ(ZEMALDSGetData(token, nullptr, all.first(), nullptr, 0, 5, 0, &fetched), kNoData);
  EXPECT_EQ(fetched, 4);
  EXPECT_EQ(all[3][0].text(), "Dee");
  // Dee's NULL CITY is reported through bIsNull.
  EXPECT_EQ(all[3][1].def.bIsNull, 1);
}

TEST_F(LdsOracle, FetchMultipleContinuesTheCursorUntilCloseFetch) {
  const ZEMA_LDS_TOKEN token = connect();
  auto l = lookupBy(token, U"ZIP", "10001", 1);
  Columns &search = l->search;
  Rows &rows = l->rows;
  int32_t fetched = 0;
  for (const char *name : {"Ann", "Cid"}) {
    // The flag of 1 continues the open cursor, one row per call: Ann, then Cid.
    EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 1, &fetched), 0);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(rows[0][0].text(), name);
  }
  // The exhausted cursor gives NO_DATA with fetched 0.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 1, &fetched), kNoData);
  EXPECT_EQ(fetched, 0);
  // The next call executes again with its own search values.
  search[0].setText("10002");
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 1, &fetched), 0);
  EXPECT_EQ(rows[0][0].text(), "Bob");
  // While the cursor is open, a call with the flag continues it whatever its search values.
  search[0].setText("10001");
  // The cursor opened for Bob is still open, so this call continues it and, with no row left,
  // gives NO_DATA even though it searches 10001. Only the call after that executes again and finds
  // Ann.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 1, &fetched), kNoData);
  ASSERT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 1, &fetched), 0);
  EXPECT_EQ(rows[0][0].text(), "Ann");
  // Close-fetch ends the open cursor: the next call starts a new statement with other columns.
  ASSERT_EQ(ZEMALDSCloseFetch(token), 0);
  Columns byName;
  byName.add(U"NAME", VARCHAR_SZ, 20).setText("Cid");
  ASSERT_EQ(ZEMALDSGetColInfo(token, byName.first(), 1, nullptr, 0), 0);
  EXPECT_EQ(ZEMALDSGetData(token, byName.first(), rows.first(), nullptr, 0, 1, 1, &fetched), 0);
  EXPECT_EQ(rows[0][1].wide(), U"Nice");
}

TEST_F(LdsOracle, WideValuesPassAsUtf16AndComeBackAsWideText) {
  const ZEMA_LDS_TOKEN token = connect();
  Columns search;
  search.add(U"CITY", WVARCHAR_SZ, 40).setWide(U"Nice");
  Rows rows;
  addNameCity(rows, 1);
  describe(token, &search, rows, 1);
  int32_t fetched = 0;
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), 0);
  // The search value was converted in place to UTF-16.
  EXPECT_EQ(search[0].def.iValueLength, 8);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(search[0].buffer.data()), 4), u"Nice");
  EXPECT_EQ(rows[0][0].text(), "Cid");
  EXPECT_EQ(rows[0][1].wide(), U"Nice");
  // Four wide characters of 4 bytes each make a length of 16.
  EXPECT_EQ(rows[0][1].def.iValueLength, 16);

  ASSERT_EQ(ZEMALDSCloseFetch(token), 0);
  Columns byName;
  byName.add(U"NAME", VARCHAR_SZ, 20).setText("Dee");
  ASSERT_EQ(ZEMALDSGetColInfo(token, byName.first(), 1, nullptr, 0), 0);
  EXPECT_EQ(ZEMALDSGetData(token, byName.first(), rows.first(), nullptr, 0, 1, 0, &fetched), 0);
  // Dee's NULL CITY overwrites the earlier Nice with a NULL flag.
  EXPECT_EQ(rows[0][1].def.bIsNull, 1);
}

TEST_F(LdsOracle, DatesAndTimestampsPassThroughDescriptors) {
  const ZEMA_LDS_TOKEN token = connect();
  Columns search;
  search.add(U"SEEN", ODBC_TIMESTAMP, 16).setValue(s_odbc_timestamp{2024, 2, 29, 13, 45, 30, 250000});
  Rows rows;
  Columns &out = rows.add();
  out.add(U"SEEN", ODBC_TIMESTAMP, 16);
  out.add(U"BORN", ODBC_TIMESTAMP, 16);
  describe(token, &search, rows, 1);
  int32_t fetched = 0;
  ASSERT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), 0);
  const auto seen = rows[0][0].value<s_odbc_timestamp>();
  EXPECT_EQ((std::vector<int>{seen.year, seen.month, seen.day, seen.hour, seen.minute, seen.second}),
            (std::vector<int>{2024, 2, 29, 13, 45, 30}));
  // The fraction comes back exactly as it was bound.
  EXPECT_EQ(seen.fraction, 250000u);
  EXPECT_EQ(rows[0][0].def.iValueLength, 16);
  // BORN is a DATE column, yet it is still delivered as a timestamp.
  EXPECT_EQ(rows[0][1].value<s_odbc_timestamp>().year, 1990);

  // A search value that is no date fails its bind, and the statement is built again next time.
  search[0].setValue(s_odbc_timestamp{2023, 2, 29, 0, 0, 0, 0});
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), ZEMA_MSG_ORA_BIND_DATETIME);
  // A NULL search value binds NULL whatever the buffer holds, and matches nothing.
  search[0].def.bIsNull = 1;
  // This call returning NO_DATA rather than a bind error also shows the statement was built again.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), kNoData);
}

TEST_F(LdsOracle, ATimestampThatCannotBeReadMarksItsFieldAndRow) {
  // Only Bob's SEEN is unreadable; the other rows keep good timestamps.
  db_->exec("UPDATE CODES SET SEEN='garbage' WHERE ID=2");
  const ZEMA_LDS_TOKEN token = connect();
  Columns search;
  search.add(U"ID", INTEGER, 4).setValue(int32_t{2});
  Rows rows;
  Columns &out = rows.add();
  out.add(U"SEEN", ODBC_TIMESTAMP, 16);
  out.add(U"NAME", VARCHAR_SZ, 20);
  describe(token, &search, rows, 1);
  int32_t fetched = 0;
  // The fetch returns -1 and still counts the row. Both the field status and the row status carry
  // the failure, and the control block gets one GET_TIMESTAMP error naming SEEN.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), -1);
  EXPECT_EQ(fetched, 1);
  EXPECT_EQ(rows[0][0].def.iStatus, -1);
  EXPECT_EQ(rows.row(0).iRowStatus, -1);
  ASSERT_EQ(ctrl_.ids(), std::vector<int32_t>{ZEMA_MSG_ORA_GET_TIMESTAMP});
  EXPECT_EQ(ctrl_.token(0), U"SEEN");
  // A buffer too short for a timestamp is reported, never written past.
  rows[0][0].def.iValueCapacity = 8;
  // The status is reset so that the TRUNCATED checked below can only come from this fetch. Ann's
  // good timestamp needs 16 bytes, more than the capacity of 8.
  rows[0][0].def.iStatus = 0;
  search[0].setValue(int32_t{1});
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), ZEMA_MSG_TRUNCATED);
  EXPECT_EQ(rows[0][0].def.iStatus, ZEMA_MSG_TRUNCATED);
}

TEST_F(LdsOracle, NumbersComeBackInTheFormTheTargetAsks) {
  const ZEMA_LDS_TOKEN token = connect();
  Columns search;
  search.add(U"NAME", VARCHAR_SZ, 20).setText("Cid");
  // The search is described once and reused for both output forms.
  ASSERT_EQ(ZEMALDSGetColInfo(token, search.first(), 1, nullptr, 0), 0);
  int32_t fetched = 0;
  Rows ints;
  ints.add().add(U"ID", INTEGER, 4);
  ASSERT_EQ(ZEMALDSGetColInfo(token, ints[0].first(), 1, nullptr, 0), 0);
  ASSERT_EQ(ZEMALDSGetData(token, search.first(), ints.first(), nullptr, 0, 1, 0, &fetched), 0);
  EXPECT_EQ(ints[0][0].value<int32_t>(), 3);

  // Closing before changing the output columns makes the next call build a new statement.
  ASSERT_EQ(ZEMALDSCloseFetch(token), 0);
  Rows varnum;
  varnum.add().add(U"ID", DATETIME_SZ, 22);
  ASSERT_EQ(ZEMALDSGetColInfo(token, varnum[0].first(), 1, nullptr, 0), 0);
  ASSERT_EQ(ZEMALDSGetData(token, search.first(), varnum.first(), nullptr, 0, 1, 0, &fetched), 0);
  // The buffer holds a VARNUM: a length byte, then the exponent and the digits.
  Columns &v = varnum[0];
  EXPECT_EQ(std::vector<int>(v[0].buffer.begin(), v[0].buffer.begin() + v[0].def.iValueLength),
            (std::vector<int>{2, 0xC1, 4}));
  char text[64] = {};
  int32_t sourceLength = 0, outLength = 0;
  // Converting the VARNUM back with the library's own converter must give Cid's ID, 3.
  ASSERT_EQ(ZEMACnvOraVarnumToVarcharSz_Unsigned(v[0].buffer.data(), &sourceLength, text, sizeof text, &outLength,
                                                 nullptr),
            0);
  EXPECT_STREQ(text, "3");
}

TEST_F(LdsOracle, TableAndColumnNamesThatAreNoIdentifiersAreRefused) {
  for (const char *table : {"CODES; DROP TABLE CODES", "CODES\" --", "CODES WHERE 1=1", "1CODES", ""}) {
    SCOPED_TRACE(table);
    Operands ops = operands(table);
    ZEMA_LDS_TOKEN token = 0;
    // The empty name counts as no table. Every other name is refused at describe time, as is the
    // dotted schema below.
    EXPECT_EQ(connect(ops, &token), *table == 0 ? ZEMA_MSG_LKP_NO_TABLE : ZEMA_MSG_ORA_DESCRIBE);
  }
  Operands schema = operands();
  schema.text(ZEMA_OPR_LDS_SCHEMA, U"APP.X");
  ZEMA_LDS_TOKEN token = 0;
  EXPECT_EQ(connect(schema, &token), ZEMA_MSG_ORA_DESCRIBE);

  token = connect();
  Columns hostile;
  // A column name carrying SQL words matches no column.
  hostile.add(U"NAME FROM CODES --");
  EXPECT_EQ(ZEMALDSGetColInfo(token, hostile.first(), 1, nullptr, 0), ZEMA_MSG_ORA_COLUMN_NOT_FOUND);
  // A column record that was never described is refused before anything is bound.
  Columns search;
  search.add(U"ZIP", VARCHAR_SZ, 5).setText("10001");
  Rows rows;
  addNameCity(rows, 1);
  ASSERT_EQ(ZEMALDSGetColInfo(token, rows[0].first(), 2, nullptr, 0), 0);
  int32_t fetched = 0;
  // The search column was never described, so the fetch is refused; the output rows were
  // described.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched),
            ZEMA_MSG_ORA_COLUMN_NOT_FOUND);
  // The table is intact and the lookup works once the column is described.
  ASSERT_EQ(ZEMALDSGetColInfo(token, search.first(), 1, nullptr, 0), 0);
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), 0);
}

TEST_F(LdsOracle, TheQueryNamesTheQualifiedTableAndQuotedColumns) {
  // Adds a second database file under the schema name APP, holding its own CODES table.
  db_->addSchema("APP", "app.db");
  db_->exec("CREATE TABLE CODES(ID NUMBER, ZIP VARCHAR2(5), NAME VARCHAR2(20));"
            "INSERT INTO CODES VALUES (7, '10001', 'Zed')",
            "app.db");
  // Table, schema and column names are given in lowercase, yet the query built from them is
  // upper-cased and quoted.
  Operands ops = operands("codes");
  ops.text(ZEMA_OPR_LDS_SCHEMA, U"app");
  ZEMA_LDS_TOKEN token = 0;
  ASSERT_EQ(connect(ops, &token), 0);
  Columns search;
  search.add(U"zip", VARCHAR_SZ, 5).setText("10001");
  search.add(U"id", INTEGER, 4).setValue(int32_t{7});
  Rows rows;
  rows.add().add(U"name", VARCHAR_SZ, 20);
  describe(token, &search, rows, 1);
  zema_testing::TraceCapture capture(true, KNL_TRC_DUMP);
  int32_t fetched = 0;
  ASSERT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), 0);
  EXPECT_EQ(rows[0][0].text(), "Zed");
  std::u32string query;
  // The last record carrying the SQL query slot is the one checked.
  for (const auto &r : capture.records())
    if (const auto *s = r.slot("SQL query")) query = s->wtext();
  // Both placeholders in the expected query text are :1.
  EXPECT_EQ(query, U"Select \"NAME\" From \"APP\".\"CODES\" Where \"ZIP\"=:1 AND \"ID\"=:1");
}

TEST_F(LdsOracle, NoSecretReachesTheTrace) {
  // Adds a login whose password is then checked for in every trace record.
  db_->exec("INSERT INTO oci_users VALUES ('ann', 's3cret-pw')");
  Operands good;
  good.text(ZEMA_OPR_LDS_TABLE, U"CODES").text(ZEMA_OPR_LDS_USER, U"ann");
  good.text(ZEMA_OPR_LDS_PASSWORD, U"s3cret-pw").text(ZEMA_OPR_LDS_CONNSTR, U32(db_->path()));
  Operands bad;
  bad.text(ZEMA_OPR_LDS_TABLE, U"CODES").text(ZEMA_OPR_LDS_USER, U"ann");
  bad.text(ZEMA_OPR_LDS_PASSWORD, U"s3cret-wrong").text(ZEMA_OPR_LDS_CONNSTR, U32(db_->path()));
  // The mask of all bits captures trace records at every level.
  zema_testing::TraceCapture capture(true, 0xFFFFFFFFu);
  ZEMA_LDS_TOKEN token = 0;
  EXPECT_EQ(connect(bad, &token), ZEMA_MSG_ORA_LOGIN);
  ASSERT_EQ(connect(good, &token), 0);
  auto l = lookupBy(token, U"ZIP", "10001", 1);
  int32_t fetched = 0;
  EXPECT_EQ(ZEMALDSGetData(token, l->search.first(), l->rows.first(), nullptr, 0, 1, 0, &fetched), 0);
  disconnect(token);
  EXPECT_FALSE(capture.records().empty());
  EXPECT_FALSE(capture.contains("s3cret"));
  EXPECT_FALSE(capture.contains(db_->path()));
  // The table name must appear, which shows the capture saw the library's records at all.
  EXPECT_TRUE(capture.contains("CODES"));
}

// The connect string and the password never leave the library: not in a trace record at any level,
// not in an error token, not in a formatted message, in no text form. The connect string names a
// folder that the client's own error texts may quote.
TEST_F(LdsOracle, NoConnectStringOrPasswordTextLeavesTheLibrary) {
  const std::string connCanary = "ZqConnCanary7x";
  const std::string passCanary = "ZqPassCanary3k";
  // The folder carries the connect-string marker, so any error text that quotes a database path
  // would carry it too.
  std::filesystem::create_directory(db_->folder() + "/" + connCanary);
  const std::string users = "CREATE TABLE oci_users(username TEXT, password TEXT);"
                            "INSERT INTO oci_users VALUES ('scott', '" + passCanary + "');";
  db_->exec(users + "CREATE TABLE CODES(ID NUMBER(10), ZIP VARCHAR2(5), NAME VARCHAR2(20));"
                    "INSERT INTO CODES VALUES (1, '10001', 'Ann')",
            connCanary + "/lookup.db");
  // A database whose other schema cannot be attached: the client's failure quotes the file.
  db_->exec(users + "CREATE TABLE oci_schemas(name TEXT, file TEXT); INSERT INTO oci_schemas VALUES ('APP', 'gone.db')",
            connCanary + "/broken.db");
  const std::string folder = db_->folder() + "/" + connCanary;
  auto opsFor = [&](const std::string &file, const std::string &password) {
    Operands ops;
    ops.text(ZEMA_OPR_LDS_TABLE, U"CODES").text(ZEMA_OPR_LDS_USER, U"scott");
    ops.text(ZEMA_OPR_LDS_PASSWORD, U32(password)).text(ZEMA_OPR_LDS_CONNSTR, U32(folder + "/" + file));
    return ops;
  };
  zema_testing::TraceCapture capture(true, 0xFFFFFFFFu);
  const struct {
    const char *file;
    std::string password;
    int rc;
  } connects[] = {
      {"lookup.db", passCanary + "-wrong", ZEMA_MSG_ORA_LOGIN},
      {"missing.db", passCanary, ZEMA_MSG_ORA_ATTACH},
      {"broken.db", passCanary, ZEMA_MSG_ORA_LOGIN},
      {"lookup.db", passCanary, 0},
  };
  ZEMA_LDS_TOKEN token = 0;
  for (const auto &c : connects) {
    Operands ops = opsFor(c.file, c.password);
    EXPECT_EQ(connect(ops, &token), c.rc) << c.file;
  }
  Columns missing;
  missing.add(U"NOPE");
  // This error is recorded on purpose so the error scan below has a column-not-found record to
  // check.
  EXPECT_EQ(ZEMALDSGetColInfo(token, missing.first(), 1, nullptr, 0), ZEMA_MSG_ORA_COLUMN_NOT_FOUND);
  Columns search;
  search.add(U"ZIP", VARCHAR_SZ, 20).setText("10001");
  Rows rows;
  for (int i = 0; i < 2; ++i) rows.add().add(U"NAME", VARCHAR_SZ, 20);
  describe(token, &search, rows, 2);
  int32_t fetched = 0;
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 2, 0, &fetched), kNoData);
  EXPECT_EQ(rows[0][0].text(), "Ann");
  EXPECT_EQ(ZEMALDSCloseFetch(token), 0);
  disconnect(token);

  const std::vector<zema_testing::TraceRecord> records = capture.records();
  ASSERT_FALSE(records.empty());
  // The client's failure did reach the trace, only without the folder.
  bool oracleError = false;
  for (const auto &r : records) {
    const auto *m = r.slot("InfoMsg");
    const auto *text = r.slot("tmp");
    // The client's message ending in gone.db] must reach the trace, so the scan below proves the
    // folder was removed while the message was kept.
    if (m != nullptr && m->text() == "Oracle Error" && text != nullptr && text->text().find("gone.db]") != std::string::npos)
      oracleError = true;
  }
  EXPECT_TRUE(oracleError);
  for (const std::string &secret : {connCanary, passCanary}) {
    SCOPED_TRACE(secret);
    // An empty result means no captured record holds the secret.
    EXPECT_EQ(lds_secret::FoundIn(records, secret), "");
    // The error list must not be empty, or the scan over error records would check nothing.
    ASSERT_FALSE(ctrl_.ids().empty());
    for (const ErrorRecord *e = ctrl_.blk.pErrorAnchor->pFirst; e != nullptr; e = e->pNext) {
      // At least slot 0 is read even when a record has no tokens. A null text gives a length of 0.
      for (int t = 0; t < std::max<int>(e->sTokenCount, 1); ++t) {
        const ZEMA_WCHAR *text = e->tokens[t].pwszText;
        size_t n = 0;
        while (text != nullptr && text[n] != 0) ++n;
        // Wide text is scanned by bytes at 4 per ZEMA_WCHAR, the same ratio the buffer sizes below
        // are divided by.
        EXPECT_FALSE(lds_secret::Holds(text, n * 4, secret)) << e->iMsgId;
      }
      std::vector<ZEMA_WCHAR> src(ZEMA_ERRMSG_SRC_BYTES / 4), line(ZEMA_ERRMSG_TEXT_BYTES / 4),
          body(ZEMA_ERRMSG_BODY_BYTES / 4);
      // Each error is formatted into its source, line and body texts, and each buffer is scanned
      // whole.
      ASSERT_EQ(GetErrorMsg(e, 0, src.data(), ZEMA_ERRMSG_SRC_BYTES, line.data(), ZEMA_ERRMSG_TEXT_BYTES, body.data(),
                            ZEMA_ERRMSG_BODY_BYTES),
                0)
          << e->iMsgId;
      for (const auto *buffer : {&src, &line, &body})
        EXPECT_FALSE(lds_secret::Holds(buffer->data(), buffer->size() * 4, secret)) << e->iMsgId;
    }
  }
}

TEST_F(LdsOracle, EnvTermWaitsForTheLastDisconnect) {
  const ZEMA_LDS_TOKEN token = connect();
  // EnvTerm refuses while a connection is open.
  EXPECT_EQ(ZEMALDSEnvTerm(), ZEMA_MSG_ORA_CONNECTIONS_OPEN);
  disconnect(token);
  EXPECT_EQ(ZEMALDSEnvTerm(), 0);
  // Initialising again gives TearDown's EnvTerm an environment to end, so it can expect 0.
  EXPECT_EQ(ZEMALDSEnvInit(), 0);
}

TEST_F(LdsOracle, AValueTooLongForItsBufferFailsTheFetchAndTheStatementIsBuiltAgain) {
  const ZEMA_LDS_TOKEN token = connect();
  Columns search;
  search.add(U"ZIP", VARCHAR_SZ, 5).setText("10002");
  Rows rows;
  rows.add().add(U"NAME", VARCHAR_SZ, 2);
  describe(token, &search, rows, 1);
  int32_t fetched = 0;
  // A 2-byte buffer cannot hold Bob. Unlike a short timestamp buffer, this fails the whole fetch
  // with ORA_FETCH.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), ZEMA_MSG_ORA_FETCH);
  rows[0][0].def.iValueCapacity = 20;
  // With room for the value, the same lookup works, so the failed statement was not reused.
  EXPECT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), 0);
  EXPECT_EQ(rows[0][0].text(), "Bob");
}

TEST_F(LdsOracle, ADatabaseInAnotherCharacterSetIsLoggedIntoInThatSet) {
  const struct {
    int charset;
    int16_t nameType;
    int32_t codePage;
    std::string stored, fetched;
  } cases[] = {
      {178, CHAR, 178, "Zo\xc3\xab", "Zo\xeb"},        // WE8MSWIN1252: narrow text in that code page
      {873, CHAR, 0, "Zo\xc3\xab", "Zo\xc3\xab"},      // AL32UTF8
      {1000, WCHAR, 0, "Zo\xc3\xab", ""},              // a UTF-16 database: every text column is wide
  };
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.charset);
    // makeDatabase replaces db_, so each case connects to its own database. The token is
    // disconnected at the end of each pass.
    makeDatabase(tc.charset);
    db_->exec("INSERT INTO CODES VALUES (9, '30000', '" + tc.stored + "', NULL, NULL, NULL)");
    const ZEMA_LDS_TOKEN token = connect();
    Columns search;
    search.add(U"ID", INTEGER, 4).setValue(int32_t{9});
    Rows rows;
    rows.add().add(U"NAME", tc.nameType == WCHAR ? WVARCHAR_SZ : VARCHAR_SZ, 40);
    describe(token, &search, rows, 1);
    // The description reports the type and code page of the database's character set.
    EXPECT_EQ(rows[0][0].lookup.sDataType, tc.nameType);
    EXPECT_EQ(rows[0][0].lookup.iCodePage, tc.codePage);
    int32_t fetched = 0;
    ASSERT_EQ(ZEMALDSGetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), 0);
    // For a wide column the value is compared as wide text, and the case's narrow fetched text
    // goes unused.
    if (tc.nameType == WCHAR) {
      EXPECT_EQ(rows[0][0].wide(), U"Zo\u00eb");
    } else {
      EXPECT_EQ(rows[0][0].text(), tc.fetched);
    }
    disconnect(token);
  }
}

}  // namespace
