// The entry points against what a caller should never pass: unknown tokens, missing or malformed
// records, buffers that are null, empty, negative or differently sized from row to row. Each gives a
// clear id or a row status, and nothing is read or written outside the caller's buffers.
#include <algorithm>
#include <climits>
#include <functional>
#include <set>

#include "mss_testing.h"
#include "zema/msgids.h"
#include "zema_testing/trace_capture.h"

namespace mss_testing {
namespace {

// Each test gets a connection to app.codes with the columns id, zip, name and city described in
// that order, and the accessors below index table_ by that same order, so reordering the list at
// 325 means renumbering them.
class BadInputTest : public MssTest {
 protected:
  void SetUp() override {
    MssTest::SetUp();
    // After a fatal failure in the base SetUp the open is skipped and token_ stays 0.
    if (HasFatalFailure()) return;
    token_ = Open(ops_, table_, {U"id", U"zip", U"name", U"city"});
  }
  MK_FIELD_DEF_I *id() { return table_.at(0).pLookupCol; }
  MK_FIELD_DEF_I *zip() { return table_.at(1).pLookupCol; }
  MK_FIELD_DEF_I *name() { return table_.at(2).pLookupCol; }
  MK_FIELD_DEF_I *city() { return table_.at(3).pLookupCol; }

  Operands ops_ = Operands::For("app", "codes");
  int32_t token_ = 0;
  Columns table_;
};

// The names the good row at 445 may hold; any row of the table may come first, so the check asks
// only that the name is one of these, the empty name included.
const std::set<std::u16string> kNames = {u"Ann", u"Bob", u"Cid", u""};

// One lookup by zip "111" into one row of names, spoiled in one way; the call's result.
TEST_F(BadInputTest, GetDataRefusesWhatItCannotUse) {
  // The state one case may spoil: first is kept apart from rows so a case can null the row pointer
  // itself or reach through it to the row's first column.
  struct Lookup {
    Columns search;
    Rows rows;
    int32_t token;
    LDS_ROW_DEF *first;
  };
  // Each case starts from a lookup that succeeds ("as given" expects 0), changes one thing, and
  // names the id GetData must return for it.
  const struct {
    const char *name;
    std::function<void(Lookup &)> spoil;
    int expected;
  } cases[] = {
      {"as given", [](Lookup &) {}, 0},
      {"forged token", [](Lookup &l) { l.token += 1000; }, ZEMA_MSG_MSS_TOKEN_NOT_FOUND},
      {"negative token", [](Lookup &l) { l.token = -1; }, ZEMA_MSG_MSS_TOKEN_NOT_FOUND},
      {"no destination rows", [](Lookup &l) { l.first = nullptr; }, ZEMA_MSG_MSS_BAD_BUFFER},
      {"first row without columns", [](Lookup &l) { l.first->pFirstCol = nullptr; }, ZEMA_MSG_MSS_BAD_BUFFER},
      {"search value without buffer", [](Lookup &l) { l.search.at(0).pValue = nullptr; }, ZEMA_MSG_MSS_BIND},
      {"search buffer of 0 bytes", [](Lookup &l) { l.search.at(0).iValueCapacity = 0; }, ZEMA_MSG_MSS_BIND},
      {"search buffer of -16 bytes", [](Lookup &l) { l.search.at(0).iValueCapacity = -16; }, ZEMA_MSG_MSS_BIND},
      // The value length is not this library's field: the buffer alone bounds the read.
      {"negative search length is not read", [](Lookup &l) { l.search.at(0).iValueLength = -1; }, 0},
      {"search length beyond its buffer is not read", [](Lookup &l) { l.search.at(0).iValueLength = 17; }, 0},
      {"null search value needs no buffer",
       [](Lookup &l) {
         // With bIsNull set the buffer is not checked: a null pointer and a capacity of -1 give no
         // bind error, and the lookup then returns ZEMA_LDS_NO_DATA.
         l.search.at(0).bIsNull = 1;
         l.search.at(0).pValue = nullptr;
         l.search.at(0).iValueCapacity = -1;
       },
       ZEMA_LDS_NO_DATA},
      {"search column without definition", [](Lookup &l) { l.search.at(0).pLookupCol = nullptr; },
       ZEMA_MSG_MSS_FIELD_NOT_FOUND},
      {"output column without definition", [](Lookup &l) { l.first->pFirstCol->pLookupCol = nullptr; },
       ZEMA_MSG_MSS_FIELD_NOT_FOUND},
  };
  // Every case builds its lookup anew, so a spoil never carries into the next case.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Lookup l{Columns(), Rows(1, {name()}), token_, nullptr};
    SetWide(l.search.AddFor(*zip(), 16), U"111");
    // Taken after construction so that spoils through l.first edit the row that Rows itself holds.
    l.first = l.rows.first();
    c.spoil(l);
    int32_t fetched = -1;
    // One row at most, multiple 0; the result is compared only with the case's expected id.
    EXPECT_EQ(lds().GetData(l.token, l.search.first(), l.first, nullptr, 0, 1, 0, &fetched), c.expected);
    // Ends whatever statement the case left open, so the next case starts without one; the result
    // is not checked, since a refused call may have opened nothing.
    lds().CloseFetch(token_);
  }
}

TEST_F(BadInputTest, RefusedSearchValueIsTracedWithItsColumnName) {
  zema_testing::TraceCapture capture(false, 0);  // error records are written untraced too
  Columns search;
  search.AddFor(*id(), 2);  // an integer needs 4 bytes
  Rows rows(1, {name()});
  // A null row counter is accepted; the refusal comes from the 2-byte buffer alone.
  EXPECT_EQ(lds().GetData(token_, search.first(), rows.first(), nullptr, 0, 1, 0, nullptr), ZEMA_MSG_MSS_BIND);
  bool named = false;
  for (const auto &r : capture.records()) {
    // Records without a ColumnName slot are passed over; one record naming "id" is enough.
    if (const auto *slot = r.slot("ColumnName")) named = named || slot->wtext() == U"id";
  }
  EXPECT_TRUE(named);
}

TEST_F(BadInputTest, TokenOfAClosedConnectionIsUnknown) {
  Columns other;
  const int32_t second = Open(ops_, other, {U"name"});
  ASSERT_EQ(lds().Disconnect(second), 0);
  // The token is already disconnected, so it is taken out of open_ to keep the fixture from
  // treating it as open.
  open_.erase(std::remove(open_.begin(), open_.end(), second), open_.end());
  Rows rows(1, {name()});
  // token_ is still connected, so each of the four entry points reports the closed token as not
  // found, not as no connection (compare 821, where none is open).
  EXPECT_EQ(lds().GetData(second, nullptr, rows.first(), nullptr, 0, 1, 0, nullptr), ZEMA_MSG_MSS_TOKEN_NOT_FOUND);
  EXPECT_EQ(lds().GetColInfo(second, other.first(), 1, nullptr, 0), ZEMA_MSG_MSS_TOKEN_NOT_FOUND);
  EXPECT_EQ(lds().CloseFetch(second), ZEMA_MSG_MSS_TOKEN_NOT_FOUND);
  EXPECT_EQ(lds().Disconnect(second), ZEMA_MSG_MSS_TOKEN_NOT_FOUND);
}

// Destination buffers that cannot take a value mark their row; the fetch goes on and never writes
// outside a buffer (the sanitizer build checks the odd sizes).
TEST_F(BadInputTest, DestinationBuffersThatCannotTakeAValueMarkTheirRow) {
  // Row 0 gets the spoiled name buffer and row 1 a usable one; status is what both the row and its
  // column must report.
  const struct {
    const char *name;
    int32_t capacity;
    bool nullBuffer;
    int status;
  } cases[] = {
      {"no buffer", 16, true, ZEMA_MSG_MSS_BAD_BUFFER},
      {"0 bytes", 0, false, ZEMA_MSG_MSS_BAD_BUFFER},
      {"-8 bytes", -8, false, ZEMA_MSG_MSS_BAD_BUFFER},
      {"1 byte of wide text", 1, false, ZEMA_MSG_MSS_READ_VALUE},
      {"3 bytes of wide text", 3, false, ZEMA_MSG_MSS_READ_VALUE},
      {"2 bytes: room for the NUL unit only", 2, false, ZEMA_MSG_MSS_READ_VALUE},
  };
  // The 1- and 3-byte cases are odd sizes for wide text, and 2 bytes holds only the terminator, so
  // each gives ZEMA_MSG_MSS_READ_VALUE rather than a buffer error.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Columns bad, good;
    LDS_COL_DEF &col = bad.AddFor(*name(), c.capacity);
    if (c.nullBuffer) col.pValue = nullptr;
    good.AddFor(*name());
    LDS_ROW_DEF rows[2] = {};
    rows[0].pFirstCol = bad.first();
    // The two rows are chained through pNext; row 1 ends the chain, since rows is
    // zero-initialised.
    rows[0].pNext = &rows[1];
    rows[1].pFirstCol = good.first();
    int32_t fetched = 0;
    // A fresh statement for each case: the destination columns differ from the previous case's.
    lds().CloseFetch(token_);
    // The call still succeeds and fetches both rows; the failure shows only in row 0's status, and
    // row 1 is filled normally.
    EXPECT_EQ(lds().GetData(token_, nullptr, rows, nullptr, 0, 2, 0, &fetched), 0);
    EXPECT_EQ(fetched, 2);
    EXPECT_EQ(rows[0].iRowStatus, c.status);
    EXPECT_EQ(col.iStatus, c.status);
    EXPECT_EQ(rows[1].iRowStatus, 0);
    EXPECT_EQ(kNames.count(WideOf(good.at(0))), 1u);
  }
}

// The first row's buffers size nothing: a later, wider row takes its whole value.
TEST_F(BadInputTest, LaterRowWithAWiderBufferGetsItsWholeValue) {
  // Row 9 is the only row with zip 999 until 469; both added rows are removed at 486.
  Sql("insert into app.codes values (9, '999', 'Bartholomew', 'Reykjavik')");
  Columns search;
  SetWide(search.AddFor(*zip(), 16), U"999");
  Columns narrow, wide;
  // 4 bytes cannot hold "Reykjavik", so the first call marks its row with ZEMA_MSG_MSS_READ_VALUE
  // while still returning 0.
  narrow.AddFor(*city(), 4);
  wide.AddFor(*city(), 64);
  LDS_ROW_DEF row = {};
  row.pFirstCol = narrow.first();
  EXPECT_EQ(lds().GetData(token_, search.first(), &row, nullptr, 0, 1, 0, nullptr), 0);
  EXPECT_EQ(row.iRowStatus, ZEMA_MSG_MSS_READ_VALUE);
  // Reset so the first call's row status cannot carry into the second.
  row = {};
  row.pFirstCol = wide.first();
  SetWide(search.at(0), U"999");
  EXPECT_EQ(lds().GetData(token_, search.first(), &row, nullptr, 0, 1, 0, nullptr), 0);
  EXPECT_EQ(row.iRowStatus, 0);
  // The whole value arrives: the 4-byte buffer of the earlier call fixed no size for later ones.
  EXPECT_EQ(WideOf(wide.at(0)), u"Reykjavik");

  // Within one call: a wider second row after a narrow first.
  Sql("insert into app.codes values (10, '999', 'Maximiliana', 'Reykjavik')");
  // Name buffers of 8 and 64 bytes; neither 11-letter name fits the first, both fit the second.
  Columns first, second;
  first.AddFor(*name(), 8);
  second.AddFor(*name(), 64);
  LDS_ROW_DEF rows[2] = {};
  rows[0].pFirstCol = first.first();
  rows[0].pNext = &rows[1];
  rows[1].pFirstCol = second.first();
  SetWide(search.at(0), U"999");
  lds().CloseFetch(token_);  // other output columns: a statement of its own
  int32_t fetched = 0;
  EXPECT_EQ(lds().GetData(token_, search.first(), rows, nullptr, 0, 2, 0, &fetched), 0);
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(rows[0].iRowStatus, ZEMA_MSG_MSS_READ_VALUE);
  EXPECT_EQ(rows[1].iRowStatus, 0);
  const std::u16string whole = WideOf(second.at(0));
  // Both rows share zip 999 and may come in either order, so the wide row may hold either name.
  EXPECT_TRUE(whole == u"Bartholomew" || whole == u"Maximiliana") << std::string(whole.begin(), whole.end());
  Sql("delete from app.codes where id in (9, 10)");
}

TEST_F(BadInputTest, RowLimitBelowOneFetchesOneRow) {
  // 0, -1 and INT32_MIN are all treated as a limit of one: three rows are offered and one is
  // fetched.
  for (const int32_t limit : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(limit);
    Rows rows(3, {name()});
    int32_t fetched = -1;
    // Each limit starts its own statement, so the count is not a continuation of the previous
    // fetch.
    lds().CloseFetch(token_);
    EXPECT_EQ(lds().GetData(token_, nullptr, rows.first(), nullptr, 0, limit, 0, &fetched), 0);
    EXPECT_EQ(fetched, 1);
  }
}

TEST_F(BadInputTest, GetColInfoRefusesWhatItCannotDescribe) {
  const std::u32string longName(200, U'x');
  const struct {
    const char *name;
    std::function<void(Columns &, int16_t &, int32_t &)> spoil;
    int expected;
  } cases[] = {
      {"as given", [](Columns &, int16_t &, int32_t &) {}, 0},
      {"negative count", [](Columns &, int16_t &count, int32_t &) { count = -5; }, 0},
      {"count beyond the list", [](Columns &, int16_t &count, int32_t &) { count = 30000; }, 0},
      {"forged token", [](Columns &, int16_t &, int32_t &token) { token += 1000; }, ZEMA_MSG_MSS_TOKEN_NOT_FOUND},
      {"no definition", [](Columns &c, int16_t &, int32_t &) { c.at(0).pLookupCol = nullptr; },
       ZEMA_MSG_MSS_FIELD_NOT_FOUND},
      {"no name", [](Columns &c, int16_t &, int32_t &) { c.at(0).pLookupCol->pwszName = nullptr; },
       ZEMA_MSG_MSS_FIELD_NOT_FOUND},
      {"negative name bytes", [](Columns &c, int16_t &, int32_t &) { c.at(0).pLookupCol->iWideNameBytes = -4; },
       ZEMA_MSG_MSS_FIELD_NOT_FOUND},
      {"name of 200 characters",
       [&](Columns &c, int16_t &, int32_t &) {
         // longName lives outside the case table and is captured by reference, so the pointer
         // stays valid during the call; its byte count is 200 × 4 + 4 = 804, the characters with
         // their terminator.
         MK_FIELD_DEF_I &f = *c.at(0).pLookupCol;
         f.pwszName = const_cast<ZEMA_WCHAR *>(reinterpret_cast<const ZEMA_WCHAR *>(longName.c_str()));
         f.iWideNameBytes = static_cast<int32_t>(longName.size() * 4 + 4);
       },
       1609},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Columns cols;
    cols.Add(U"zip");
    int16_t count = 1;
    int32_t token = token_;
    // Each spoil may change the list, the count or the token; unspoiled they are one column, count
    // 1 and token_.
    c.spoil(cols, count, token);
    EXPECT_EQ(lds().GetColInfo(token, cols.first(), count, nullptr, 0), c.expected);
  }
  // A null list is refused with its own id, apart from the field errors above.
  EXPECT_EQ(lds().GetColInfo(token_, nullptr, 1, nullptr, 0), ZEMA_MSG_MSS_NULL_FIELDS);
}

TEST_F(BadInputTest, ConnectWithMalformedOperandsFailsWithoutANode) {
  const std::u32string huge(5000, U'p');
  const struct {
    const char *name;
    std::function<void(Operands &)> add;
  } cases[] = {
      {"password of 5000 characters", [&](Operands &o) { o.Text(ZEMA_OPR_LDS_PASSWORD, huge); }},
      {"user of 5000 characters", [&](Operands &o) { o.Text(ZEMA_OPR_LDS_USER, huge); }},
      {"data source of 5000 characters", [&](Operands &o) { o.Text(ZEMA_OPR_LDS_CONNSTR, huge); }},
  };
  // Each case adds one 5000-character operand to a valid set; the connect must fail and leave
  // token at 0, the value it was given.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Operands ops = Operands::For("app", "codes");
    c.add(ops);
    ZEMA_LDS_TOKEN token = 0;
    EXPECT_NE(lds().Connect(nullptr, &token, ops.first(), ops.count()), 0);
    EXPECT_EQ(token, 0);
  }
  ZEMA_LDS_TOKEN token = 0;
  Operands ops = Operands::For("app", "codes");
  // A null token pointer is refused before anything else with ZEMA_MSG_MSS_NULL_TOKEN.
  EXPECT_EQ(lds().Connect(nullptr, nullptr, ops.first(), ops.count()), ZEMA_MSG_MSS_NULL_TOKEN);
  // No operands, or a negative count: no data source to log on to.
  EXPECT_NE(lds().Connect(nullptr, &token, nullptr, 5), 0);
  // token is shared by both calls above; still 0 shows that neither wrote it.
  EXPECT_NE(lds().Connect(nullptr, &token, ops.first(), -3), 0);
  EXPECT_EQ(token, 0);
}

}  // namespace
}  // namespace mss_testing
