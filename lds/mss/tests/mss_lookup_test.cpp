// Column information from the catalogue and lookups: the statement, the search values, the fetch loop
// and its statuses, the cursor across calls, and names that do not pass.
#include <algorithm>
#include <functional>
#include <set>

#include "mss_testing.h"
#include "zema/msgids.h"
#include "zema/os_testing.h"
#include "zema_testing/trace_capture.h"

namespace mss_testing {
namespace {

// Fixture that holds an open connection to app.codes with its four columns described. It keeps the
// token and the described column list so tests can build search and destination lists from the
// described field definitions.
class LookupTest : public MssTest {
 protected:
  // Connects to app.codes and describes its four columns.
  void SetUp() override {
    MssTest::SetUp();
    // A fatal failure in the base setup skips opening, so no connection is made on top of a broken
    // setup.
    if (HasFatalFailure()) return;
    token_ = Open(ops_, table_, {U"id", U"zip", U"name", U"city"});
  }
  // Returns the field definition of the i-th described column. Indices follow the name order given
  // in SetUp, so id() is 0, zip() 1, name() 2 and city() 3.
  MK_FIELD_DEF_I *field(size_t i) { return table_.at(i).pLookupCol; }
  MK_FIELD_DEF_I *id() { return field(0); }
  MK_FIELD_DEF_I *zip() { return field(1); }
  MK_FIELD_DEF_I *name() { return field(2); }
  MK_FIELD_DEF_I *city() { return field(3); }

  // Calls GetData on the fixture token with no operands (null pointer, count 0). A null search
  // list is passed on as a null column pointer, which the tests use to fetch without any search
  // terms.
  int GetData(Columns *search, Rows &rows, int32_t maxRows, uint8_t multiple, int32_t *fetched) {
    return lds().GetData(token_, search != nullptr ? search->first() : nullptr, rows.first(), nullptr, 0, maxRows,
                         multiple, fetched);
  }

  // Kept as a member so a test can connect again with the same operands after a disconnect.
  Operands ops_ = Operands::For("app", "codes");
  // Zero until SetUp opens the connection; a test that reconnects replaces it.
  int32_t token_ = 0;
  Columns table_;
};

// Gathers the first column of the first count rows into a set, so checks ignore the order in which
// the database returns rows; equal names collapse into one entry.
std::set<std::u16string> Names(Rows &rows, size_t count) {
  std::set<std::u16string> out;
  for (size_t r = 0; r < count; ++r) out.insert(WideOf(rows.col(r, 0)));
  return out;
}

TEST_F(LookupTest, DescribesEachColumnFromTheCatalogue) {
  Columns cols;
  struct Case {
    const char32_t *name;
    int16_t dataType;
    int32_t length;
    int32_t precision;
    int16_t scale;
    int32_t fetchLength;
  };
  // Fetch lengths are fixed per C form, e.g. 4 for INTEGER, 8 for LONG_LONG and 16 for the
  // timestamp. Both wide columns fetch twice their length: 20 gives 40 and 5 gives 10.
  const Case cases[] = {
      {U"n", INTEGER, 0, 10, 0, 4},          {U"s", SMALLINT, 0, 5, 0, 2},
      {U"b", LONG_LONG, 0, 19, 0, 8},        {U"r", FLOAT, 0, 0, 0, 4},
      {U"f", DOUBLE, 0, 0, 0, 8},            {U"d", ODBC_DATE, 10, 0, 0, 6},
      {U"ts", ODBC_TIMESTAMP, 26, 0, 6, 16}, {U"num", VARCHAR_SZ, 0, 8, 2, 10},
      {U"w", WVARCHAR_SZ, 20, 0, 0, 40},     {U"c", WVARCHAR_SZ, 5, 0, 0, 10},
  };
  Operands ops = Operands::For("app", "typed");
  const int32_t token = Connect(ops);
  for (const Case &c : cases) cols.Add(c.name);
  // All ten names are described in a single call, with the count taken from the list size.
  ASSERT_EQ(lds().GetColInfo(token, cols.first(), static_cast<int16_t>(cols.size()), nullptr, 0), 0);
  for (size_t i = 0; i < cols.size(); ++i) {
    const Case &c = cases[i];
    const LDS_COL_DEF &col = cols.at(i);
    const MK_FIELD_DEF_I &f = *col.pLookupCol;
    // Narrows the UTF-32 name unit by unit into chars for the trace label, which only reads well
    // because every case name is ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char32_t>::length(c.name)).c_str());
    EXPECT_EQ(f.sDataType, c.dataType);
    EXPECT_EQ(f.iLength, c.length);
    // A zero precision in the table means "not checked", so FLOAT, DOUBLE, the date types and the
    // wide columns skip this comparison.
    if (c.precision != 0) {
      EXPECT_EQ(f.iPrecision, c.precision);
    }
    EXPECT_EQ(f.sScale, c.scale);
    EXPECT_EQ(col.iFetchLength, c.fetchLength);
    // Only checks that positions are 1 or above, not their exact values.
    EXPECT_GE(col.iColPosition, 1);
  }
}

TEST_F(LookupTest, ColumnInfoFailures) {
  struct Case {
    const char *what;
    std::string table;
    std::u32string column;
    int expected;
  };
  // Names holding _ or % are expected to be taken as plain names, so a pattern that would match a
  // real column or table still reports not found.
  const Case cases[] = {
      {"no such column", "codes", U"nope", ZEMA_MSG_MSS_FIELD_NOT_FOUND},
      {"no such table", "nope", U"name", ZEMA_MSG_MSS_FIELD_NOT_FOUND},
      {"a pattern that matches another column", "codes", U"na_e", ZEMA_MSG_MSS_FIELD_NOT_FOUND},
      {"a pattern that matches another table", "cod%", U"name", ZEMA_MSG_MSS_FIELD_NOT_FOUND},
      {"a byte-string column", "blobs", U"b", ZEMA_MSG_MSS_TYPE_NOT_SUPPORTED},
      {"a name of 65 units", "codes", std::u32string(65, U'n'), ZEMA_MSG_TRUNCATED},
      {"an empty name", "codes", U"", ZEMA_MSG_MSS_FIELD_NOT_FOUND},
  };
  for (const Case &c : cases) {
    // Each case connects anew because the table comes from the connection's operands.
    Operands ops = Operands::For("app", c.table);
    const int32_t token = Connect(ops);
    Columns cols;
    cols.Add(c.column);
    EXPECT_EQ(lds().GetColInfo(token, cols.first(), 1, nullptr, 0), c.expected) << c.what;
  }
  // A null list with count 0 gets its own message instead of being treated as an empty describe.
  EXPECT_EQ(lds().GetColInfo(token_, nullptr, 0, nullptr, 0), ZEMA_MSG_MSS_NULL_FIELDS);
}

TEST_F(LookupTest, UnsupportedColumnTypeClearsEveryDescribedColumn) {
  Columns blob;
  MK_FIELD_DEF_I &field = *blob.Add(U"b").pLookupCol;
  // A valid type is set first, so the check below shows that the failed describe overwrote it with
  // -1.
  field.sDataType = WVARCHAR_SZ;
  Operands ops = Operands::For("app", "blobs");
  const int32_t token = Connect(ops);
  EXPECT_EQ(lds().GetColInfo(token, blob.first(), 1, nullptr, 0), ZEMA_MSG_MSS_TYPE_NOT_SUPPORTED);
  EXPECT_EQ(field.sDataType, -1);

  // On the fixture's connection: a failure forgets the columns that an earlier call described.
  Columns bad;
  bad.Add(U"nope");
  ASSERT_EQ(lds().GetColInfo(token_, bad.first(), 1, nullptr, 0), ZEMA_MSG_MSS_FIELD_NOT_FOUND);
  // name() still points into table_, which SetUp described. After the failed describe on the same
  // token, fetching it reports not found, so the earlier description was dropped.
  Rows rows(1, {name()});
  EXPECT_EQ(GetData(nullptr, rows, 1, 0, nullptr), ZEMA_MSG_MSS_FIELD_NOT_FOUND);
}

TEST_F(LookupTest, TablesAndColumnsAreNamedAsTheCatalogueHasThem) {
  struct Case {
    const char *what;
    std::string schema;
    std::string table;
    const char32_t *search;
    const char32_t *output;
    std::u32string value;
    std::u16string expected;
  };
  // The first case gives an empty schema. The second puts a double quote inside both the table and
  // the column names, and the lookup must still reach them.
  const Case cases[] = {
      {"a table without a qualifier is found in any schema", "", "plain", U"k", U"v", U"a", u"alpha"},
      {"names are quoted identifiers", "app", "we\"ird", U"na\"me", U"na\"me", U"q", u"q"},
  };
  for (const Case &c : cases) {
    Columns cols;
    // Opens with the search column at index 0 and the output column at index 1 of cols.
    const int32_t token = Open(c.schema, c.table, cols, {c.search, c.output});
    Columns search;
    SetWide(search.AddFor(*cols.at(0).pLookupCol), c.value);
    Rows rows(1, {cols.at(1).pLookupCol});
    EXPECT_EQ(lds().GetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, nullptr), 0) << c.what;
    EXPECT_EQ(WideOf(rows.col(0, 0)), c.expected) << c.what;
  }
}

TEST_F(LookupTest, FetchesBySearchColumnAndRunsOutWith6030) {
  Columns search;
  SetWide(search.AddFor(*zip()), U"111");
  Rows rows(10, {name(), city()});
  int32_t fetched = -1;
  // Ten destination rows and a limit of ten leave room after the two matches, so the fetch runs
  // out and returns ZEMA_LDS_NO_DATA while still reporting 2 fetched.
  EXPECT_EQ(GetData(&search, rows, 10, 0, &fetched), ZEMA_LDS_NO_DATA);
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(Names(rows, 2), (std::set<std::u16string>{u"Ann", u"Bob"}));
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(rows.col(r, 0).bIsNull, 0);
    EXPECT_EQ(rows.row(r).iRowStatus, 0);
  }
  // The wide search value was converted in place to UTF-16 with its NUL unit.
  EXPECT_EQ(WideOf(search.at(0)), u"111");
}

TEST_F(LookupTest, SearchTermsJoinWithAndOrOr) {
  struct Case {
    int32_t conjunction;  // 0: no operand
    std::set<std::u16string> names;
  };
  // Zip 111 with city Rome matches only Ann. The case without a conjunction operand gives the same
  // result as AND, which shows AND is the default. OR widens the result to Ann, Bob and Cid.
  const Case cases[] = {
      {0, {u"Ann"}},
      {ZEMA_LDS_CONJ_AND, {u"Ann"}},
      {ZEMA_LDS_CONJ_OR, {u"Ann", u"Bob", u"Cid"}},
  };
  for (const Case &c : cases) {
    Operands ops = Operands::For("app", "codes");
    // Set only when the case names a conjunction, so the first case runs on the default.
    if (c.conjunction != 0) ops.Int(ZEMA_OPR_LDS_CONJUNCTION, c.conjunction);
    Columns cols;
    const int32_t token = Open(ops, cols, {U"zip", U"city", U"name"});
    Columns search;
    SetWide(search.AddFor(*cols.at(0).pLookupCol), U"111");
    SetWide(search.AddFor(*cols.at(1).pLookupCol), U"Rome");
    Rows rows(5, {cols.at(2).pLookupCol});
    int32_t fetched = 0;
    EXPECT_EQ(lds().GetData(token, search.first(), rows.first(), nullptr, 0, 5, 0, &fetched), ZEMA_LDS_NO_DATA);
    EXPECT_EQ(Names(rows, static_cast<size_t>(fetched)), c.names) << c.conjunction;
  }
}

// A column searched twice is two parameters: a NULL for one (its buffer still holding a value) and a
// value for the other each reach the statement as given.
TEST_F(LookupTest, AColumnSearchedTwiceBindsEachValueOnItsOwn) {
  struct Case {
    bool firstIsNull, secondIsNull;
    std::set<std::u16string> names;
  };
  const Case cases[] = {
      {true, false, {u"Cid"}},
      {false, true, {u"Ann", u"Bob"}},
      {false, false, {u"Ann", u"Bob", u"Cid"}},
  };
  // One statement serves all cases. Fetch multiple is 0 in each call, so each call executes with
  // its own bound values.
  Operands ops = Operands::For("app", "codes");
  ops.Int(ZEMA_OPR_LDS_CONJUNCTION, ZEMA_LDS_CONJ_OR);
  Columns cols;
  const int32_t token = Open(ops, cols, {U"zip", U"name"});
  for (const Case &c : cases) {
    Columns search;
    // Both search entries refer to the zip field, so the statement gets two markers for the same
    // column.
    LDS_COL_DEF &first = search.AddFor(*cols.at(0).pLookupCol);
    SetWide(first, U"111");
    // The flag is set after SetWide, so a NULL entry still has 111 or 222 in its buffer. When the
    // first is NULL only the 222 match, Cid, is returned, which shows the flag wins over the
    // buffer.
    first.bIsNull = c.firstIsNull ? 1 : 0;
    LDS_COL_DEF &second = search.AddFor(*cols.at(0).pLookupCol);
    SetWide(second, U"222");
    second.bIsNull = c.secondIsNull ? 1 : 0;
    Rows rows(5, {cols.at(1).pLookupCol});
    int32_t fetched = 0;
    EXPECT_EQ(lds().GetData(token, search.first(), rows.first(), nullptr, 0, 5, 0, &fetched), ZEMA_LDS_NO_DATA);
    EXPECT_EQ(Names(rows, static_cast<size_t>(fetched)), c.names) << c.firstIsNull << c.secondIsNull;
  }
}

TEST_F(LookupTest, WithoutSearchColumnsEveryRowIsFetched) {
  Rows rows(10, {city()});
  int32_t fetched = 0;
  EXPECT_EQ(GetData(nullptr, rows, 10, 0, &fetched), ZEMA_LDS_NO_DATA);
  // app.codes holds four rows here; the test that inserts a fifth deletes it again.
  EXPECT_EQ(fetched, 4);
}

TEST_F(LookupTest, RowLimitAndDestinationRowsEndTheFetch) {
  struct Case {
    size_t rows;
    int32_t maxRows;
    int expected;
    int32_t fetched;
  };
  const Case cases[] = {
      {3, 3, ZEMA_LDS_NO_DATA, 2},  // two matches for three rows
      {3, 2, 0, 2},                 // the limit is reached first
      {1, 10, 0, 1},                // no destination row left
      {3, 0, 0, 1},                 // the first fetch is made even below 1
      {3, 1, 0, 1},
  };
  // Each case gets a fresh search list and destination rows, and fetch multiple is 0, so no cursor
  // carries over between cases.
  for (const Case &c : cases) {
    Columns search;
    SetWide(search.AddFor(*zip()), U"111");
    Rows rows(c.rows, {name()});
    int32_t fetched = -1;
    EXPECT_EQ(GetData(&search, rows, c.maxRows, 0, &fetched), c.expected) << c.rows << " " << c.maxRows;
    EXPECT_EQ(fetched, c.fetched) << c.rows << " " << c.maxRows;
  }
}

TEST_F(LookupTest, FetchMultipleDeliversTheRowsOneByOne) {
  Columns search;
  SetWide(search.AddFor(*city()), U"Rome");
  Rows rows(1, {name()});
  std::set<std::u16string> seen;
  int32_t fetched = -1;
  // Fetch multiple with a single destination row: each call delivers one of the two Rome rows, in
  // no fixed order.
  ASSERT_EQ(GetData(&search, rows, 1, 1, &fetched), 0);
  EXPECT_EQ(fetched, 1);
  seen.insert(WideOf(rows.col(0, 0)));
  // The open cursor is read on: this call's search value is not used.
  SetWide(search.at(0), U"Oslo");
  ASSERT_EQ(GetData(&search, rows, 1, 1, &fetched), 0);
  seen.insert(WideOf(rows.col(0, 0)));
  EXPECT_EQ(seen, (std::set<std::u16string>{u"Ann", u"Cid"}));
  // The third call reads the same cursor, finds no row left, and reports 0 fetched along with
  // ZEMA_LDS_NO_DATA.
  EXPECT_EQ(GetData(&search, rows, 1, 1, &fetched), ZEMA_LDS_NO_DATA);
  EXPECT_EQ(fetched, 0);

  // The next call executes again, with its own search value.
  SetWide(search.at(0), U"Oslo");
  // Oslo matches only Bob.
  EXPECT_EQ(GetData(&search, rows, 1, 1, &fetched), 0);
  EXPECT_EQ(WideOf(rows.col(0, 0)), u"Bob");
}

TEST_F(LookupTest, FetchMultipleWithSeveralRowsEndsInTheSecondCall) {
  Columns search;
  SetWide(search.AddFor(*city()), U"Rome");
  Rows two(1, {name()});
  Rows rows(2, {name()});
  int32_t fetched = 0;
  // Three matches: Rome twice and the added one.
  Sql("insert into app.codes values (9, '999', 'Dan', 'Rome')");
  // Two destination rows and a limit of ten: this call fills both rows and returns 0 because the
  // rows ran out before the matches did.
  EXPECT_EQ(GetData(&search, rows, 10, 1, &fetched), 0);
  EXPECT_EQ(fetched, 2);
  // Reads on with the same cursor, delivers the third match and then runs out.
  EXPECT_EQ(GetData(&search, rows, 10, 1, &fetched), ZEMA_LDS_NO_DATA);
  EXPECT_EQ(fetched, 1);
  // Removes the inserted row so later tests again see the four rows they count on.
  Sql("delete from app.codes where id = 9");
}

TEST_F(LookupTest, CloseFetchEndsAnOpenCursor) {
  Columns search;
  SetWide(search.AddFor(*city()), U"Rome");
  Rows rows(1, {name()});
  ASSERT_EQ(GetData(&search, rows, 1, 1, nullptr), 0);
  const std::u16string first = WideOf(rows.col(0, 0));
  // Ends the cursor that the fetch-multiple call left open, so the next call prepares and executes
  // again instead of reading on.
  ASSERT_EQ(lds().CloseFetch(token_), 0);
  SetWide(search.at(0), U"Rome");
  ASSERT_EQ(GetData(&search, rows, 1, 1, nullptr), 0);
  EXPECT_EQ(WideOf(rows.col(0, 0)), first) << "a new statement starts at the first row again";
}

TEST_F(LookupTest, CallWithoutFetchMultipleRunsAnewWhileACursorIsOpen) {
  Columns search;
  SetWide(search.AddFor(*city()), U"Rome");
  Rows rows(1, {name()});
  ASSERT_EQ(GetData(&search, rows, 1, 1, nullptr), 0);
  SetWide(search.at(0), U"Oslo");
  int32_t fetched = 0;
  // Without fetch multiple the open Rome cursor is not read; the call executes with Oslo. One
  // match fills the single row, so it returns 0 like the {1, 10} row-limit case.
  EXPECT_EQ(GetData(&search, rows, 5, 0, &fetched), 0);
  EXPECT_EQ(WideOf(rows.col(0, 0)), u"Bob");
}

TEST_F(LookupTest, NullValues) {
  // A null search value matches nothing in SQL; the other parameter keeps its value.
  Columns search;
  LDS_COL_DEF &zipValue = search.AddFor(*zip());
  SetWide(zipValue, U"111");
  LDS_COL_DEF &cityValue = search.AddFor(*city());
  // The city buffer is left empty and only the flag marks it NULL. Under the default AND, the zip
  // term cannot rescue the row, so nothing matches.
  cityValue.bIsNull = 1;
  Rows rows(2, {name()});
  int32_t fetched = -1;
  EXPECT_EQ(GetData(&search, rows, 2, 0, &fetched), ZEMA_LDS_NO_DATA);
  EXPECT_EQ(fetched, 0);
  // Ends the statement on the fixture token before the next lookup, which searches a different
  // column.
  ASSERT_EQ(lds().CloseFetch(token_), 0);

  // A fetched NULL sets the flag and leaves the buffer cleared.
  Columns byId;
  SetValue(byId.AddFor(*id()), int32_t{4});
  Rows one(1, {name(), city()});
  // Fills the first 8 bytes of the name buffer with 0x55, so the zero check below shows the
  // library cleared the buffer for the NULL.
  std::memset(one.col(0, 0).pValue, 0x55, 8);
  EXPECT_EQ(lds().GetData(token_, byId.first(), one.first(), nullptr, 0, 1, 0, &fetched), 0);
  EXPECT_EQ(one.col(0, 0).bIsNull, 1);
  EXPECT_EQ(ValueOf<uint32_t>(one.col(0, 0)), 0u);
  EXPECT_EQ(one.col(0, 1).bIsNull, 0);
  EXPECT_EQ(WideOf(one.col(0, 1)), u"Nice");
}

TEST_F(LookupTest, ValueThatCannotBeDeliveredMarksItsRowAndTheFetchGoesOn) {
  // Row 0: a buffer too small for either name (three characters and a NUL unit need 8 bytes).
  // Row 1: no buffer at all for the first column.
  Columns small, none, fine;
  // The second AddFor argument is the buffer capacity: 6 is short of the 8 bytes named above, and
  // 0 gives no buffer at all.
  small.AddFor(*name(), 6);
  small.AddFor(*city());
  none.AddFor(*name(), 0);
  none.AddFor(*city());
  fine.AddFor(*name());
  fine.AddFor(*city());
  // Rows are chained by hand through pNext because each row has its own column list. Zero
  // initialisation leaves the last pNext null, which ends the chain.
  LDS_ROW_DEF rows[3] = {};
  rows[0].pFirstCol = small.first();
  rows[1].pFirstCol = none.first();
  rows[2].pFirstCol = fine.first();
  rows[0].pNext = &rows[1];
  rows[1].pNext = &rows[2];
  int32_t fetched = 0;
  // With no search list and three rows under a limit of three, all three rows are fetched despite
  // the per-row failures, and the call still returns 0.
  EXPECT_EQ(lds().GetData(token_, nullptr, rows, nullptr, 0, 3, 0, &fetched), 0);
  EXPECT_EQ(fetched, 3);
  EXPECT_EQ(rows[0].iRowStatus, ZEMA_MSG_MSS_READ_VALUE);
  EXPECT_EQ(small.at(0).iStatus, ZEMA_MSG_MSS_READ_VALUE);
  EXPECT_EQ(small.at(1).iStatus, 0) << "the rest of the row is not read";
  EXPECT_EQ(rows[1].iRowStatus, ZEMA_MSG_MSS_BAD_BUFFER);
  EXPECT_EQ(none.at(0).iStatus, ZEMA_MSG_MSS_BAD_BUFFER);
  EXPECT_EQ(rows[2].iRowStatus, 0);
  EXPECT_EQ(fine.at(1).iStatus, 0);
  EXPECT_FALSE(WideOf(fine.at(1)).empty());
}

TEST_F(LookupTest, FixedSizeValueNeverOverrunsASmallBuffer) {
  Columns search;
  SetWide(search.AddFor(*name()), U"Ann");
  Rows rows(1, {id()}, 2);  // an integer needs 4 bytes
  // The call succeeds; the short buffer is reported only in the column status.
  EXPECT_EQ(GetData(&search, rows, 1, 0, nullptr), 0);
  EXPECT_EQ(rows.col(0, 0).iStatus, ZEMA_MSG_MSS_READ_VALUE);
}

TEST_F(LookupTest, TypedValuesAreBoundAndFetchedInTheirOdbcForms) {
  Columns cols;
  // Describes ten columns of app.typed. Column t is fetched here although the describe test does
  // not list it.
  const int32_t token = Open("app", "typed", cols, {U"n", U"s", U"b", U"r", U"f", U"d", U"t", U"ts", U"num", U"w"});
  std::vector<MK_FIELD_DEF_I *> fields;
  for (size_t i = 0; i < cols.size(); ++i) fields.push_back(cols.at(i).pLookupCol);

  struct Search {
    size_t column;
    std::function<void(LDS_COL_DEF &)> set;
  };
  // Each entry binds one typed search column, and every search must find the same single row, so
  // the checks after the fetch are the same for every case. Columns r (3) and t (6) are never
  // searched. The numeric text is copied as 7 bytes: six characters and their NUL.
  const std::vector<Search> searches = {
      {0, [](LDS_COL_DEF &c) { SetValue(c, int32_t{7}); }},
      {1, [](LDS_COL_DEF &c) { SetValue(c, int16_t{-3}); }},
      {2, [](LDS_COL_DEF &c) { SetValue(c, int64_t{9000000000}); }},
      {4, [](LDS_COL_DEF &c) { SetValue(c, 2.25); }},
      {5, [](LDS_COL_DEF &c) { SetValue(c, s_odbc_date{2021, 3, 4}); }},
      {7, [](LDS_COL_DEF &c) { SetValue(c, s_odbc_timestamp{2021, 3, 4, 5, 6, 7, 500000000}); }},
      {8, [](LDS_COL_DEF &c) { std::memcpy(c.pValue, "123.45", 7); }},
      {9, [](LDS_COL_DEF &c) { SetWide(c, U"Ünï"); }},
  };
  for (const Search &s : searches) {
    // Each search uses a different column, so the previous case's statement is closed before this
    // one is built; the first close has nothing to end.
    ASSERT_EQ(lds().CloseFetch(token), 0);
    Columns search;
    s.set(search.AddFor(*fields[s.column]));
    // All ten described fields are fetched into a single destination row.
    Rows rows(1, fields);
    int32_t fetched = 0;
    ASSERT_EQ(lds().GetData(token, search.first(), rows.first(), nullptr, 0, 1, 0, &fetched), 0) << s.column;
    ASSERT_EQ(fetched, 1);
    EXPECT_EQ(rows.row(0).iRowStatus, 0);
    EXPECT_EQ(ValueOf<int32_t>(rows.col(0, 0)), 7);
    EXPECT_EQ(ValueOf<int16_t>(rows.col(0, 1)), -3);
    EXPECT_EQ(ValueOf<int64_t>(rows.col(0, 2)), 9000000000);
    // The float value comes from the stored row; it is never part of a search.
    EXPECT_EQ(ValueOf<float>(rows.col(0, 3)), 1.5f);
    EXPECT_EQ(ValueOf<double>(rows.col(0, 4)), 2.25);
    const auto d = ValueOf<s_odbc_date>(rows.col(0, 5));
    EXPECT_EQ((std::vector<int>{d.year, d.month, d.day}), (std::vector<int>{2021, 3, 4}));
    const auto t = ValueOf<s_odbc_time>(rows.col(0, 6));
    EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second}), (std::vector<int>{5, 6, 7}));
    const auto ts = ValueOf<s_odbc_timestamp>(rows.col(0, 7));
    EXPECT_EQ((std::vector<int>{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second}),
              (std::vector<int>{2021, 3, 4, 5, 6, 7}));
    EXPECT_EQ(ts.fraction, 500000000u);
    EXPECT_STREQ(static_cast<const char *>(rows.col(0, 8).pValue), "123.45");
    EXPECT_EQ(WideOf(rows.col(0, 9)), u"Ünï");
  }
}

TEST_F(LookupTest, WideSearchValueBecomesUtf16InPlace) {
  struct Case {
    std::u32string text;
    int32_t capacity;
    std::u16string expected;
  };
  // Each capacity fits the text exactly with four bytes per unit: four units plus a terminator
  // make 20, and five make 24. The emoji case is also four code points (20 bytes) but becomes five
  // UTF-16 units.
  const Case cases[] = {
      {U"Rome", 20, u"Rome"},  // four characters: four units and a NUL unit
      {U"Romeo", 24, u"Romeo"},
      {U"Rom\U0001F600", 20, u"Rom\U0001F600"},  // a surrogate pair
  };
  for (const Case &c : cases) {
    Columns search;
    LDS_COL_DEF &value = search.AddFor(*city(), c.capacity);
    SetWide(value, c.text);
    Rows rows(5, {name()});
    // Return values are ignored here: the close only ensures each case executes afresh, and only
    // the converted buffer is checked.
    lds().CloseFetch(token_);
    GetData(&search, rows, 5, 0, nullptr);
    const std::u16string converted = WideOf(value);
    EXPECT_EQ(converted, c.expected);
    const auto *units = static_cast<const char16_t *>(value.pValue);
    // The converted text must be followed directly by a NUL unit in the same buffer.
    EXPECT_EQ(units[converted.size()], u'\0');
  }
}

TEST_F(LookupTest, InvalidWideSearchValueEndsTheCallAndTheStatement) {
  Columns search;
  LDS_COL_DEF &value = search.AddFor(*city(), 16);
  // A lone high surrogate after 'R' cannot be converted to UTF-16.
  const ZEMA_WCHAR invalid[] = {'R', 0xD800, 0};
  std::memcpy(value.pValue, invalid, sizeof invalid);
  Rows rows(1, {name()});
  // The failed conversion ends the call with this plain return code rather than a message id.
  EXPECT_EQ(GetData(&search, rows, 1, 0, nullptr), 22);
  SetWide(value, U"Oslo");
  EXPECT_EQ(GetData(&search, rows, 1, 0, nullptr), 0) << "the next call builds the statement anew";
  EXPECT_EQ(WideOf(rows.col(0, 0)), u"Bob");
}

TEST_F(LookupTest, SearchValueWithoutABufferIsRefused) {
  Columns search;
  // Capacity 0 gives no buffer, so binding refuses the search value before any execution.
  search.AddFor(*zip(), 0);
  Rows rows(1, {name()});
  EXPECT_EQ(GetData(&search, rows, 1, 0, nullptr), ZEMA_MSG_MSS_BIND);
  Columns tooSmall;
  tooSmall.AddFor(*id(), 2);  // an integer needs 4 bytes
  EXPECT_EQ(GetData(&tooSmall, rows, 1, 0, nullptr), ZEMA_MSG_MSS_BIND);
}

// The value length of a search value is the caller's own field, which this library neither reads
// nor sets: whatever it holds, a value is read within its buffer (its capacity, and for text up to a
// terminator within it).
TEST_F(LookupTest, SearchValueLengthIsNotRead) {
  struct Case {
    const char *what;
    MK_FIELD_DEF_I *field;
    int32_t capacity;
    std::function<void(LDS_COL_DEF &)> set;
    std::u16string name;
  };
  // Capacity 12 holds exactly three units and a terminator at four bytes each, so the text fills
  // its buffer. The integer buffer is exactly 4 bytes. Zip 222 matches Cid and id 2 matches Bob.
  const Case cases[] = {
      {"wide text", zip(), 64, [](LDS_COL_DEF &c) { SetWide(c, U"222"); }, u"Cid"},
      {"wide text filling its buffer", zip(), 12, [](LDS_COL_DEF &c) { SetWide(c, U"222"); }, u"Cid"},
      {"integer", id(), 4, [](LDS_COL_DEF &c) { SetValue(c, int32_t{2}); }, u"Bob"},
  };
  for (const Case &c : cases) {
    // The lengths cover negatives, zero, one past the capacity and both integer extremes; none may
    // change the result.
    for (const int32_t length : {-1, 0, c.capacity + 1, INT32_MAX, INT32_MIN}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(length));
      Columns search;
      LDS_COL_DEF &value = search.AddFor(*c.field, c.capacity);
      c.set(value);
      value.iValueLength = length;
      Rows rows(1, {name()});
      EXPECT_EQ(GetData(&search, rows, 1, 0, nullptr), 0);
      EXPECT_EQ(WideOf(rows.col(0, 0)), c.name);
      EXPECT_EQ(value.iValueLength, length) << "the library leaves the value length as it was";
      // Closed after each run so the next iteration, which may search another column, builds its
      // statement anew.
      ASSERT_EQ(lds().CloseFetch(token_), 0);
    }
  }
}

TEST_F(LookupTest, LaterCallWithFewerSearchValuesFailsCleanly) {
  Columns two;
  SetWide(two.AddFor(*zip()), U"111");
  SetWide(two.AddFor(*city()), U"Rome");
  Rows rows(1, {name()});
  // This execution leaves a statement with two markers, for zip and for city.
  ASSERT_EQ(GetData(&two, rows, 1, 0, nullptr), 0);
  // The statement still has two markers; nothing of the last call stays bound to them.
  Columns one;
  SetWide(one.AddFor(*zip()), U"111");
  // The kept statement is executed with only one value bound, and the call is expected to fail at
  // execution.
  EXPECT_EQ(GetData(&one, rows, 1, 0, nullptr), ZEMA_MSG_MSS_EXECUTE);
}

TEST_F(LookupTest, ListLongerThanItsCountIsDescribedWhole) {
  Columns cols;
  for (const char32_t *n : {U"id", U"zip", U"name", U"city"}) cols.Add(n);
  // The count says 1, yet the fourth entry is typed afterwards, so the library follows the list
  // past the count.
  ASSERT_EQ(lds().GetColInfo(token_, cols.first(), 1, nullptr, 0), 0);
  EXPECT_EQ(cols.at(3).pLookupCol->sDataType, WVARCHAR_SZ);
}

TEST_F(LookupTest, DestinationRowsWithoutColumnsAreRefused) {
  LDS_ROW_DEF empty = {};
  // A row with no first column, and no row list at all, are both refused as bad buffers.
  EXPECT_EQ(lds().GetData(token_, nullptr, &empty, nullptr, 0, 1, 0, nullptr), ZEMA_MSG_MSS_BAD_BUFFER);
  EXPECT_EQ(lds().GetData(token_, nullptr, nullptr, nullptr, 0, 1, 0, nullptr), ZEMA_MSG_MSS_BAD_BUFFER);
}

TEST_F(LookupTest, HostileNamesNeverReachTheDatabase) {
  // The table name carries a separator and a second statement. The test expects a not-found result
  // and an unchanged app.victim.
  const std::string hostile = "codes; delete from app.victim; --";
  Operands ops = Operands::For("app", hostile);
  const int32_t token = Connect(ops);
  Columns cols;
  cols.Add(U"name");
  EXPECT_EQ(lds().GetColInfo(token, cols.first(), 1, nullptr, 0), ZEMA_MSG_MSS_FIELD_NOT_FOUND);

  Columns hostileColumn;
  // This column name tries to end the quoted identifier early with a double quote.
  hostileColumn.Add(U"name\" from app.codes; delete from app.victim; --");
  EXPECT_EQ(lds().GetColInfo(token_, hostileColumn.first(), 1, nullptr, 0), ZEMA_MSG_MSS_FIELD_NOT_FOUND);

  // A column that was never described is not put into a statement, whatever its name.
  Describe(token_, table_);
  Columns undescribed;
  undescribed.Add(U"name from app.codes; delete from app.victim; select name");
  // The field of a column that was never described is used as a destination here, and below as a
  // search column.
  Rows rows(1, {undescribed.first()->pLookupCol});
  EXPECT_EQ(GetData(nullptr, rows, 1, 0, nullptr), ZEMA_MSG_MSS_FIELD_NOT_FOUND);
  Columns search;
  search.AddFor(*undescribed.first()->pLookupCol);
  Rows names(1, {name()});
  EXPECT_EQ(GetData(&search, names, 1, 0, nullptr), ZEMA_MSG_MSS_FIELD_NOT_FOUND);

  std::string count;
  // app.victim must still hold one row; the check looks for a space-padded 1 on its own line in
  // the server's text output.
  ASSERT_TRUE(Server()->Run("select count(*) from app.victim", &count));
  EXPECT_NE(count.find(" 1\n"), std::string::npos) << count;
}

TEST_F(LookupTest, NameOutsideTheBasicMultilingualPlaneDoesNotFitTheStatementCopy) {
  Columns cols;
  // The emoji is a single character that takes two UTF-16 units in the column name.
  const int32_t token = Open("app", "we\"ird", cols, {U"x\U0001F600"});
  Rows rows(1, {cols.at(0).pLookupCol});
  EXPECT_EQ(lds().GetData(token, nullptr, rows.first(), nullptr, 0, 1, 0, nullptr), ZEMA_MSG_TRUNCATED);
}

TEST_F(LookupTest, NameBytesWithTheTerminatorDoNotCutTheStatement) {
  // Writers give name bytes with the terminator (and the copiers add one more): the name ends at it.
  table_.at(2).pLookupCol->iWideNameBytes += 8;
  Columns search;
  SetWide(search.AddFor(*zip()), U"222");
  Rows rows(1, {name(), city()});
  EXPECT_EQ(GetData(&search, rows, 1, 0, nullptr), 0);
  // Zip 222 belongs to Cid, whose city is Rome.
  EXPECT_EQ(WideOf(rows.col(0, 1)), u"Rome");
}

TEST_F(LookupTest, DisconnectAndReconnectWithoutClosingTheLookup) {
  Columns search;
  SetWide(search.AddFor(*city()), U"Rome");
  Rows rows(1, {name()});
  ASSERT_EQ(GetData(&search, rows, 1, 1, nullptr), 0);
  // The open lookup is ended with the connection.
  ASSERT_EQ(lds().Disconnect(token_), 0);
  token_ = Connect(ops_);
  // The new token starts with no described columns, so the fixture list is described again before
  // its fields are used.
  Describe(token_, table_);
  SetWide(search.at(0), U"Oslo");
  // Fetch multiple is 0, so the call executes afresh on the new connection, and Oslo yields Bob.
  EXPECT_EQ(GetData(&search, rows, 1, 0, nullptr), 0);
  EXPECT_EQ(WideOf(rows.col(0, 0)), u"Bob");
}

TEST_F(LookupTest, FailedExecutionTracesTheDiagnosticsAndKeepsTheStatement) {
  zema_testing::TraceCapture capture(false, 0);
  Columns search;
  SetWide(search.AddFor(*zip()), U"111");
  Rows rows(1, {name()});
  // Renaming the table makes the lookup fail. It is renamed back right after the call so the rest
  // of the test and later tests find app.codes.
  Sql("alter table app.codes rename to codes_moved");
  const int rc = GetData(&search, rows, 1, 0, nullptr);
  Sql("alter table app.codes_moved rename to codes");
  // psqlODBC prepares on the server at the first execution.
  EXPECT_TRUE(rc == ZEMA_MSG_MSS_EXECUTE || rc == ZEMA_MSG_MSS_PREPARE) << rc;
  bool traced = false;
  // Searches the diagnostic trace records for one whose event equals the returned code.
  for (const auto &r : capture.ofFunction(ZEMA_FUNCTION_ID(ZEMA_FC_MSS_DIAG, 1))) traced = traced || r.event == rc;
  EXPECT_TRUE(traced);
  SetWide(search.at(0), U"111");  // the last call left it in UTF-16
  // The same lookup works once the table is back, so the failure left the token usable and the
  // statement in place.
  EXPECT_EQ(GetData(&search, rows, 1, 0, nullptr), 0);
  EXPECT_EQ(WideOf(rows.col(0, 0)), u"Ann");
}

TEST_F(LookupTest, EntryAndDumpRecordsOfGetData) {
  zema_testing::TraceCapture capture(true, KNL_TRC_ENTRYEXIT | KNL_TRC_DUMP);
  Columns search;
  SetWide(search.AddFor(*zip()), U"111");
  Rows rows(2, {name()});
  ASSERT_EQ(GetData(&search, rows, 2, 0, nullptr), 0);
  // Takes the trace records of this GetData function id. An entry record, two dump records and a
  // final exit record make at least four.
  const auto records = capture.ofFunction(ZEMA_FUNCTION_ID(ZEMA_FC_MSS, 4));
  ASSERT_GE(records.size(), 4u);
  std::vector<std::string> names;
  // The entry record names the eight parameters in call order.
  for (const auto &s : records[0].slots) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"iLdsToken", "pSearchCols", "pDstRows", "pOperands", "sOprCount",
                                             "iMaxRows", "bFetchMultiple", "pRowsFetched"}));
  // The first dump holds one struct slot and the second holds two. Type codes and the size are
  // compared as given.
  EXPECT_EQ(records[1].slots.size(), 1u);
  EXPECT_EQ(records[1].slots[0].type, ZEMA_TRC_T_STRUCT(0xB9001));
  EXPECT_EQ(records[1].slots[0].size, 80u);
  EXPECT_EQ(records[2].slots.size(), 2u);
  EXPECT_EQ(records[2].slots[0].type, ZEMA_TRC_T_STRUCT(0xB9002));
  EXPECT_EQ(records.back().event, KNL_EVT_EXIT);
}

}  // namespace
}  // namespace mss_testing
