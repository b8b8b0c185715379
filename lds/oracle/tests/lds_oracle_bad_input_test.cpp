// The Oracle lookup entry points on malformed arguments: each gives an id, never touches memory
// outside what the caller described, and leaves the connection usable.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "lds_test_support.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"

namespace {

using lds_testing::Columns;
using lds_testing::ControlBlock;
using lds_testing::Operands;
using lds_testing::Rows;
using zema_oci_testing::TestDatabase;

// Each test gets one open connection, token_, to a CODES table whose ZIP 10001 matches only Ann
// and ZIP 10002 only Bob. TearDown disconnects it, so every refused call must leave that
// connection able to serve the next lookup.
class LdsOracleBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZEMAInitDataConversion(), 0);
    ASSERT_EQ(ZEMALDSEnvInit(), 0);
    db_ = std::make_unique<TestDatabase>("scott", "tiger", 0);
    db_->exec(
        "CREATE TABLE CODES(ZIP VARCHAR2(5), NAME VARCHAR2(20), CITY NVARCHAR2(20));"
        "INSERT INTO CODES VALUES ('10001', 'Ann', 'Paris');"
        "INSERT INTO CODES VALUES ('10002', 'Bob', 'Lyon')");
    ops_.text(ZEMA_OPR_LDS_TABLE, U"CODES").text(ZEMA_OPR_LDS_USER, U"scott");
    ops_.text(ZEMA_OPR_LDS_PASSWORD, U"tiger");
    ops_.text(ZEMA_OPR_LDS_CONNSTR, std::u32string(db_->path().begin(), db_->path().end()));
    ASSERT_EQ(ZEMALDSConnect(&ctrl_.blk, &token_, ops_.first(), ops_.count()), 0);
  }
  void TearDown() override {
    // Disconnect has to come before EnvTerm, because EnvTerm answers ZEMA_MSG_ORA_CONNECTIONS_OPEN
    // while any connection is still open.
    EXPECT_EQ(ZEMALDSDisconnect(token_), 0);
    EXPECT_EQ(ZEMALDSEnvTerm(), 0);
    ZEMATermDataConversion();
  }

  // A described lookup of NAME and CITY by ZIP into two destination rows.
  struct Lookup {
    Columns search;
    Rows rows;
  };
  // Only row 0 goes through GetColInfo. Row 1 copies its description, which is the same order a
  // caller uses before its first fetch.
  std::unique_ptr<Lookup> lookup(const std::string &zip = "10001") {
    auto l = std::make_unique<Lookup>();
    // The buffer of 8 is wider than the VARCHAR2(5) column, so a good value always fits.
    l->search.add(U"ZIP", VARCHAR_SZ, 8).setText(zip);
    for (int i = 0; i < 2; ++i) {
      Columns &cols = l->rows.add();
      cols.add(U"NAME", VARCHAR_SZ, 20);
      cols.add(U"CITY", WVARCHAR_SZ, 80);
    }
    EXPECT_EQ(ZEMALDSGetColInfo(token_, l->search.first(), 0, nullptr, 0), 0);
    EXPECT_EQ(ZEMALDSGetColInfo(token_, l->rows[0].first(), 0, nullptr, 0), 0);
    l->rows[1].copyDescription(l->rows[0]);
    return l;
  }
  // The 0 after the row limit is the fetch-multiple flag. With 0, each call executes the statement
  // again rather than continuing an open cursor.
  int getData(Lookup &l, int32_t maxRows = 1, int32_t *fetched = nullptr) {
    return ZEMALDSGetData(token_, l.search.first(), l.rows.first(), nullptr, 0, maxRows, 0, fetched);
  }
  // The connection still serves a good lookup after whatever went before.
  void expectUsable() {
    // Closing the fetch first means a cursor left open by a refused call cannot carry over into
    // this lookup.
    ASSERT_EQ(ZEMALDSCloseFetch(token_), 0);
    // Searching 10002 rather than the default 10001 means a stale Ann left by an earlier fetch
    // cannot pass for the expected Bob.
    auto l = lookup("10002");
    int32_t fetched = 0;
    // One match and a limit of 1 returns 0, not ZEMA_LDS_NO_DATA, because the limit is reached
    // before the rows run out.
    EXPECT_EQ(getData(*l, 1, &fetched), 0);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(l->rows[0][0].text(), "Bob");
    EXPECT_EQ(l->rows[0][1].wide(), U"Lyon");
  }

  std::unique_ptr<TestDatabase> db_;
  ControlBlock ctrl_;
  Operands ops_;
  ZEMA_LDS_TOKEN token_ = 0;
};

// Each case spoils one field of a described lookup, and the id names the kind of fault. A column
// record with a bad position or without its lookup column gives COLUMN_NOT_FOUND. An unusable
// search value gives BIND. An unusable output buffer gives DEFINE.
TEST_F(LdsOracleBadInput, GetDataRefusesWhatItCannotUse) {
  const struct {
    const char *name;
    std::function<void(Lookup &)> spoil;
    int expected;
  } cases[] = {
      {"output column never described", [](Lookup &l) { l.rows[0][0].def.iColPosition = 0; },
       ZEMA_MSG_ORA_COLUMN_NOT_FOUND},
      {"output position beyond the table", [](Lookup &l) { l.rows[0][1].def.iColPosition = 99; },
       ZEMA_MSG_ORA_COLUMN_NOT_FOUND},
      {"search column without its lookup column", [](Lookup &l) { l.search[0].def.pLookupCol = nullptr; },
       ZEMA_MSG_ORA_COLUMN_NOT_FOUND},
      {"later row column never described", [](Lookup &l) { l.rows[1][1].def.iColPosition = -5; },
       ZEMA_MSG_ORA_COLUMN_NOT_FOUND},
      {"search value longer than its buffer",
       [](Lookup &l) { l.search[0].def.iValueLength = 4096; }, ZEMA_MSG_ORA_BIND},
      {"negative search value length", [](Lookup &l) { l.search[0].def.iValueLength = -1; },
       ZEMA_MSG_ORA_BIND},
      {"search value without a buffer", [](Lookup &l) { l.search[0].def.pValue = nullptr; },
       ZEMA_MSG_ORA_BIND},
      {"zero-capacity output buffer", [](Lookup &l) { l.rows[0][0].def.iValueCapacity = 0; },
       ZEMA_MSG_ORA_DEFINE},
      {"negative output capacity", [](Lookup &l) { l.rows[0][0].def.iValueCapacity = INT_MIN; },
       ZEMA_MSG_ORA_DEFINE},
      {"output column without a buffer", [](Lookup &l) { l.rows[0][1].def.pValue = nullptr; },
       ZEMA_MSG_ORA_DEFINE},
  };
  // A fresh lookup per case keeps one spoiled field at a time. expectUsable after each case shows
  // the refusal left the connection serving lookups.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto l = lookup();
    c.spoil(*l);
    int32_t fetched = -1;
    EXPECT_EQ(getData(*l, 2, &fetched), c.expected);
    expectUsable();
  }
}

TEST_F(LdsOracleBadInput, GetDataRefusesTokensThatNameNoConnection) {
  auto l = lookup();
  // The forged tokens include both neighbours of the valid token and the integer extremes; none of
  // them names an open connection.
  for (ZEMA_LDS_TOKEN forged : {0, -1, INT_MIN, INT_MAX, token_ + 1, token_ - 1}) {
    int32_t fetched = -1;
    EXPECT_EQ(ZEMALDSGetData(forged, l->search.first(), l->rows.first(), nullptr, 0, 1, 0, &fetched),
              ZEMA_MSG_ORA_TOKEN_NOT_FOUND)
        << forged;
    // A refused fetch must not write the fetched count, so the -1 set just before survives.
    EXPECT_EQ(fetched, -1);
    EXPECT_EQ(ZEMALDSCloseFetch(forged), ZEMA_MSG_ORA_TOKEN_NOT_FOUND);
    EXPECT_EQ(ZEMALDSGetColInfo(forged, l->search.first(), 1, nullptr, 0), ZEMA_MSG_ORA_TOKEN_NOT_FOUND);
    EXPECT_EQ(ZEMALDSDisconnect(forged), ZEMA_MSG_ORA_TOKEN_NOT_FOUND);
  }
  // A null row array and a zero-initialised row definition both count as no output columns.
  EXPECT_EQ(ZEMALDSGetData(token_, l->search.first(), nullptr, nullptr, 0, 1, 0, nullptr),
            ZEMA_MSG_LKP_NO_OUTPUT_COLUMNS);
  LDS_ROW_DEF noColumns{};
  EXPECT_EQ(ZEMALDSGetData(token_, l->search.first(), &noColumns, nullptr, 0, 1, 0, nullptr),
            ZEMA_MSG_LKP_NO_OUTPUT_COLUMNS);
  // A null count of fetched rows is not written.
  EXPECT_EQ(ZEMALDSGetData(token_, l->search.first(), l->rows.first(), nullptr, 0, 1, 0, nullptr), 0);
  // The fetch with a null fetched count still filled row 0.
  EXPECT_EQ(l->rows[0][0].text(), "Ann");
}

// A row limit below 1 still makes the first fetch; a limit beyond the rows given stops at the last.
TEST_F(LdsOracleBadInput, GetDataKeepsToTheRowsItWasGiven) {
  const struct {
    int32_t maxRows;
    int expected;
    int32_t fetched;
  } cases[] = {{0, 0, 1}, {-1, 0, 1}, {INT_MIN, 0, 1}, {INT_MAX, 0, 2}};
  // This extra row gives ZIP 10001 two matches, Ann and Cid. Limits of 0, -1 and INT_MIN still
  // fetch one row. INT_MAX stops after the two destination rows lookup() builds, and returns 0
  // rather than ZEMA_LDS_NO_DATA.
  db_->exec("INSERT INTO CODES VALUES ('10001', 'Cid', 'Nice')");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.maxRows);
    // Closing before each case makes every case execute anew instead of continuing the previous
    // cursor.
    ASSERT_EQ(ZEMALDSCloseFetch(token_), 0);
    auto l = lookup();
    int32_t fetched = -1;
    EXPECT_EQ(getData(*l, c.maxRows, &fetched), c.expected);
    EXPECT_EQ(fetched, c.fetched);
  }
  expectUsable();
}

// A later row may give a wider buffer than the first: its value arrives whole, not cut to the first
// row's width.
TEST_F(LdsOracleBadInput, ALaterRowsWiderBufferGetsTheWholeValue) {
  // The first destination row's 16-byte wide buffer holds Pau. The 17-character city only fits the
  // second row's 400-byte buffer, so cutting it to row 0's width would show.
  db_->exec("INSERT INTO CODES VALUES ('30000', 'Eve', 'Pau');"
            "INSERT INTO CODES VALUES ('30000', 'Cid', 'Saint-Jean-de-Luz')");
  Columns search;
  search.add(U"ZIP", VARCHAR_SZ, 8).setText("30000");
  Rows rows;
  rows.add().add(U"CITY", WVARCHAR_SZ, 16);
  rows.add().add(U"CITY", WVARCHAR_SZ, 400);
  ASSERT_EQ(ZEMALDSGetColInfo(token_, search.first(), 0, nullptr, 0), 0);
  ASSERT_EQ(ZEMALDSGetColInfo(token_, rows[0].first(), 0, nullptr, 0), 0);
  rows[1].copyDescription(rows[0]);
  int32_t fetched = 0;
  ASSERT_EQ(ZEMALDSGetData(token_, search.first(), rows.first(), nullptr, 0, 2, 0, &fetched), 0);
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(rows[0][0].wide(), U"Pau");
  EXPECT_EQ(rows[1][0].wide(), U"Saint-Jean-de-Luz");
  // A row status of 0 shows row 1 was not marked as truncated or failed.
  EXPECT_EQ(rows.row(1).iRowStatus, 0);
}

TEST_F(LdsOracleBadInput, OtherEntryPointsRefuseMissingArguments) {
  ZEMA_LDS_TOKEN other = 0;
  // A null token pointer is refused with its own id before the operands are looked at.
  EXPECT_EQ(ZEMALDSConnect(&ctrl_.blk, nullptr, ops_.first(), ops_.count()), ZEMA_MSG_ORA_NULL_TOKEN);
  // A null operand array, a negative count, or a null control block with no operands each yield
  // NO_TABLE, since no table operand can be read. other stays 0, so nothing was written.
  EXPECT_EQ(ZEMALDSConnect(&ctrl_.blk, &other, nullptr, 4), ZEMA_MSG_LKP_NO_TABLE);
  EXPECT_EQ(ZEMALDSConnect(&ctrl_.blk, &other, ops_.first(), -3), ZEMA_MSG_LKP_NO_TABLE);
  EXPECT_EQ(ZEMALDSConnect(nullptr, &other, nullptr, 0), ZEMA_MSG_LKP_NO_TABLE);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(ZEMALDSGetColInfo(token_, nullptr, 3, nullptr, 0), ZEMA_MSG_ORA_NO_FIELDS);

  // A column record without its lookup column, or whose name is none of the table's.
  Columns cols;
  cols.add(U"NAME").def.pLookupCol = nullptr;
  EXPECT_EQ(ZEMALDSGetColInfo(token_, cols.first(), 1, nullptr, 0), ZEMA_MSG_ORA_COLUMN_NOT_FOUND);
  Columns unnamed;
  unnamed.add(U"NAME").lookup.pwszName = nullptr;
  // For a null name and for a 5000-character name, only a nonzero return is required, not a
  // particular id.
  EXPECT_NE(ZEMALDSGetColInfo(token_, unnamed.first(), 1, nullptr, 0), 0);
  const std::u32string longName(5000, U'N');
  Columns overLong;
  overLong.add(longName);
  EXPECT_NE(ZEMALDSGetColInfo(token_, overLong.first(), 1, nullptr, 0), 0);
  expectUsable();
}

}  // namespace
