// The Oracle lookup entry points over a general heap whose n-th allocation fails: connect, column
// information and fetch with every allocation failing in turn. Every call returns with the list's
// mutex released (the next connect would otherwise wait for ever), a later call works as if nothing
// had failed, and nothing leaks (the sanitizer build checks the last part).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lds_test_support.h"
#include "zema/cnv_text.h"
#include "zema/msgids.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

namespace {

using lds_testing::Columns;
using lds_testing::ControlBlock;
using lds_testing::Operands;
using lds_testing::Rows;
using zema_oci_testing::TestDatabase;
using zema_testing::Failing;
using zema_testing::WithFailingAllocation;

// Search by ZIP (narrow) and CITY (wide) for NAME (narrow) and CITY (wide), two rows.
struct Lookup {
  Lookup() {
    search.add(U"ZIP", VARCHAR_SZ, 20).setText("10001");
    search.add(U"CITY", WVARCHAR_SZ, 80).setWide(U"Paris");
    for (int i = 0; i < 2; ++i) {
      Columns &cols = rows.add();
      cols.add(U"NAME", VARCHAR_SZ, 20);
      cols.add(U"CITY", WVARCHAR_SZ, 80);
    }
  }
  Columns search;
  Rows rows;
};

class OracleAllocTest : public ::testing::TestWithParam<Failing> {
 public:
  void SetUp() override {
    ASSERT_EQ(ZEMAInitDataConversion(), 0);
    ASSERT_EQ(ZEMALDSEnvInit(), 0);
    db_ = std::make_unique<TestDatabase>("scott", "tiger");
    db_->exec(
        "CREATE TABLE CODES(ID NUMBER(10), ZIP VARCHAR2(5), NAME VARCHAR2(20), CITY NVARCHAR2(20));"
        "INSERT INTO CODES VALUES (1, '10001', 'Ann', 'Paris');"
        "INSERT INTO CODES VALUES (2, '10002', 'Bob', 'Lyon')");
    ops_.text(ZEMA_OPR_LDS_TABLE, U"CODES").text(ZEMA_OPR_LDS_USER, U"scott");
    ops_.text(ZEMA_OPR_LDS_PASSWORD, U"tiger");
    const std::string path = db_->path();
    ops_.text(ZEMA_OPR_LDS_CONNSTR, std::u32string(path.begin(), path.end()));
  }
  void TearDown() override {
    EXPECT_EQ(ZEMALDSEnvTerm(), 0);  // every connection was given back
    ZEMATermDataConversion();
  }

  int Connect(ZEMA_LDS_TOKEN *token) { return ZEMALDSConnect(&ctrl_.blk, token, ops_.first(), ops_.count()); }
  ZEMA_LDS_TOKEN Connected() {
    ZEMA_LDS_TOKEN token = 0;
    EXPECT_EQ(Connect(&token), 0);
    return token;
  }
  // Describes the lookup's columns, as a caller does before the first fetch.
  static void Describe(ZEMA_LDS_TOKEN token, Lookup &l) {
    ASSERT_EQ(ZEMALDSGetColInfo(token, l.search.first(), 0, nullptr, 0), 0);
    ASSERT_EQ(ZEMALDSGetColInfo(token, l.rows[0].first(), 0, nullptr, 0), 0);
    l.rows[1].copyDescription(l.rows[0]);
  }
  static int Fetch(ZEMA_LDS_TOKEN token, Lookup &l, int32_t *fetched) {
    return ZEMALDSGetData(token, l.search.first(), l.rows.first(), nullptr, 0, 2, 0, fetched);
  }
  // A fresh lookup on the connection finds the one row.
  static void ExpectLookupWorks(ZEMA_LDS_TOKEN token) {
    Lookup l;
    Describe(token, l);
    int32_t fetched = -1;
    EXPECT_EQ(Fetch(token, l, &fetched), ZEMA_LDS_NO_DATA);
    ASSERT_EQ(fetched, 1);
    EXPECT_EQ(l.rows[0][0].text(), "Ann");
    EXPECT_EQ(l.rows[0][1].wide(), U"Paris");
  }

  std::unique_ptr<TestDatabase> db_;
  ControlBlock ctrl_;
  Operands ops_;
};

TEST_P(OracleAllocTest, ConnectSurvivesEachFailedAllocationAndTheNextConnectWorks) {
  ZEMA_LDS_TOKEN token = 0;
  const int allocations = WithFailingAllocation(0, [&] { Connect(&token); });
  ASSERT_EQ(ZEMALDSDisconnect(token), 0);
  ASSERT_GT(allocations, 0);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    token = 0;
    int rc = -1;
    WithFailingAllocation(n, [&] { rc = Connect(&token); }, GetParam());
    if (rc == 0) {
      ExpectLookupWorks(token);
      EXPECT_EQ(ZEMALDSDisconnect(token), 0);
    }
    const ZEMA_LDS_TOKEN next = Connected();
    EXPECT_EQ(next, ZEMA_LDS_FIRST_TOKEN);  // a failed connect left no node behind
    ExpectLookupWorks(next);
    EXPECT_EQ(ZEMALDSDisconnect(next), 0);
  }
  std::printf("[ alloc    ] ZEMALDSConnect: %d allocation points failed\n", allocations);
}

// For each allocation of `call` on a fresh connection, that allocation failing: the call returns, and
// a fresh lookup on the same connection and a second connect work. Returns the allocations counted.
template <typename Call>
int FailEachAllocationOn(OracleAllocTest &test, Call &&call) {
  int allocations = 0;
  {
    const ZEMA_LDS_TOKEN token = test.Connected();
    allocations = call(token, 0);
    EXPECT_EQ(ZEMALDSDisconnect(token), 0);
  }
  EXPECT_GT(allocations, 0);
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const ZEMA_LDS_TOKEN token = test.Connected();
    call(token, n);
    OracleAllocTest::ExpectLookupWorks(token);
    EXPECT_EQ(ZEMALDSDisconnect(token), 0);
    const ZEMA_LDS_TOKEN next = test.Connected();  // the list's mutex was released
    EXPECT_EQ(ZEMALDSDisconnect(next), 0);
  }
  return allocations;
}

TEST_P(OracleAllocTest, ColumnInfoSurvivesEachFailedAllocation) {
  const int allocations = FailEachAllocationOn(*this, [this](ZEMA_LDS_TOKEN token, int n) {
    Lookup l;
    return WithFailingAllocation(n, [&] { ZEMALDSGetColInfo(token, l.search.first(), 0, nullptr, 0); }, GetParam());
  });
  std::printf("[ alloc    ] ZEMALDSGetColInfo: %d allocation points failed\n", allocations);
}

TEST_P(OracleAllocTest, FetchSurvivesEachFailedAllocationAndTheNextFetchBuildsAnew) {
  const int allocations = FailEachAllocationOn(*this, [this](ZEMA_LDS_TOKEN token, int n) {
    Lookup l;
    Describe(token, l);
    int32_t fetched = 0;
    int rc = -1;
    const int counted = WithFailingAllocation(n, [&] { rc = Fetch(token, l, &fetched); }, GetParam());
    if (rc == ZEMA_LDS_NO_DATA && fetched == 1) {
      EXPECT_EQ(l.rows[0][0].text(), "Ann");
    }
    return counted;
  });
  std::printf("[ alloc    ] ZEMALDSGetData: %d allocation points failed\n", allocations);
}

INSTANTIATE_TEST_SUITE_P(Failing, OracleAllocTest, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<Failing>>);

}  // namespace
