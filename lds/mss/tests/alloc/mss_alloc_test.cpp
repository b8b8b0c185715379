// The entry points with each allocation of the library's own code failing in turn, k = 1, 2, ... until
// a call makes none; the driver manager and the driver allocate as usual (library_heap.h). A call whose
// allocation failed returns a failure id, never success with a missing or partial result, and leaves
// the caller's search values as they were; the same call unfailed afterwards gives the normal result;
// once the connection is closed no block of the library is left (the sanitizer build finds any other
// leak); and neither the password nor the data source reaches the trace on any of these paths. Each
// sweep fails one allocation, then every one from it on. Of the C++ runtime the library imports no
// function that allocates for it besides operator new, which the stand-ins see; of the C library only
// the time functions may (its time-zone data, once in the process, by the unfailed run before a sweep).
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <tuple>

#include "library_heap.h"
#include "mss_testing.h"
#include "secret_scan.h"
#include "zema/msgids.h"
#include "zema_testing/failing_mode.h"
#include "zema_testing/trace_capture.h"

namespace mss_testing {
namespace {

using lds_testing::LiveLibraryBlocks;
using lds_testing::WithFailingLibraryAllocation;

// What a caller sees after a step: the result of the lookup that the step ran or that followed it,
// the names in its rows, and the token of the connection (which tells that a failed connect left no
// node behind).
struct Seen {
  int rc = -1;
  int32_t fetched = -1;
  std::vector<std::u16string> names;
  int32_t token = 0;
  bool operator==(const Seen &) const = default;
};

void PrintTo(const Seen &s, std::ostream *out) {
  *out << "token " << s.token << ", rc " << s.rc << ", " << s.fetched << " rows:";
  for (const std::u16string &n : s.names) *out << " " << std::string(n.begin(), n.end());
}

constexpr size_t kZip = 0, kCity = 1, kName = 2;

// One connection to app.codes, its columns zip, city and name, a search on some of them and rows of
// names, and maybe another connection before it. Whatever the connections hold is ended with them.
class Lookup {
 public:
  explicit Lookup(const Lds &lds) : lds_(lds) {
    for (const char32_t *name : {U"zip", U"city", U"name"}) table_.Add(name);
  }
  ~Lookup() {
    if (token_ != 0) {
      lds_.CloseFetch(token_);
      Disconnect();
    }
    if (other_ != 0) lds_.Disconnect(other_);
  }
  Lookup(const Lookup &) = delete;
  Lookup &operator=(const Lookup &) = delete;

  int Connect() { return Connect(token_); }
  int ConnectAnother() { return Connect(other_); }
  int Describe() { return lds_.GetColInfo(token_, table_.first(), static_cast<int16_t>(table_.size()), nullptr, 0); }
  int CloseFetch() { return lds_.CloseFetch(token_); }
  int Disconnect() {
    const int rc = lds_.Disconnect(token_);
    if (rc == 0) token_ = 0;
    return rc;
  }
  // New search records, each of a described column with a wide value in a buffer of its own size.
  struct Term {
    size_t column;
    std::u32string value;
    int32_t capacity = 64;
  };
  void Search(std::initializer_list<Term> terms) {
    search_.emplace();
    for (const Term &t : terms) SetWide(search_->AddFor(*table_.at(t.column).pLookupCol, t.capacity), t.value);
  }
  int Fetch(uint8_t multiple, size_t count) {
    rows_.emplace(count, std::vector<MK_FIELD_DEF_I *>{table_.at(kName).pLookupCol});
    fetched_ = -1;
    return lds_.GetData(token_, search_ ? search_->first() : nullptr, rows_->first(), nullptr, 0,
                        static_cast<int32_t>(count), multiple, &fetched_);
  }
  Seen Result(int rc) {
    Seen s{rc, fetched_, {}, token_};
    for (int32_t r = 0; rows_ && r < fetched_; ++r) s.names.push_back(WideOf(rows_->col(static_cast<size_t>(r), 0)));
    return s;
  }
  // The usual lookup on this connection: the name by zip and city.
  Seen LookUp() {
    Search({{kZip, U"111"}, {kCity, U"Rome"}});
    return Result(Fetch(0, 3));
  }
  // The bytes of the search values, as the caller's buffers hold them.
  std::vector<std::vector<uint8_t>> SearchBytes() {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; search_ && i < search_->size(); ++i) {
      const auto *bytes = static_cast<const uint8_t *>(search_->at(i).pValue);
      out.emplace_back(bytes, bytes + search_->at(i).iValueCapacity);
    }
    return out;
  }

 private:
  const Lds &lds_;
  Operands ops_ = Operands::For("app", "codes");
  Columns table_;
  std::optional<Columns> search_;
  std::optional<mss_testing::Rows> rows_;
  int32_t fetched_ = -1;
  int32_t token_ = 0;
  int32_t other_ = 0;

  int Connect(int32_t &token) {
    int32_t given = 0;
    const int rc = lds_.Connect(nullptr, &given, ops_.first(), ops_.count());
    if (rc == 0) token = given;
    return rc;
  }
};

// One entry point under the sweep: what is done (unfailed) to come to the call, the call, and what
// the caller then sees (unfailed).
struct Step {
  const char *id;
  std::function<void(Lookup &)> arrange;
  std::function<int(Lookup &)> call;
  std::function<Seen(Lookup &)> seen;
};

void PrintTo(const Step &step, std::ostream *out) { *out << step.id; }

void Connected(Lookup &l) { ASSERT_EQ(l.Connect(), 0); }
void Described(Lookup &l) {
  Connected(l);
  ASSERT_EQ(l.Describe(), 0);
}
// A lookup ran to its end, and the next one searches for another row, with a city of `capacity` bytes.
void LookedUp(Lookup &l, int32_t capacity) {
  Described(l);
  ASSERT_EQ(l.LookUp().rc, ZEMA_LDS_NO_DATA);
  l.Search({{kZip, U"222"}, {kCity, U"Rome", capacity}});
}
// A lookup with several rows fetched one by one has its cursor open.
void CursorOpen(Lookup &l) {
  Described(l);
  l.Search({{kCity, U"Rome"}});
  ASSERT_EQ(l.Fetch(1, 1), 0);
}
int Describe(Lookup &l) { return l.Describe(); }
int FetchAll(Lookup &l) { return l.Fetch(0, 3); }
Seen LookUp(Lookup &l) { return l.LookUp(); }
Seen RowsOfTheCall(Lookup &l) { return l.Result(0); }
int Connect(Lookup &l) { return l.Connect(); }
Seen DescribedAndLookedUp(Lookup &l) { return l.Describe() == 0 ? l.LookUp() : Seen{}; }
Seen ConnectedAndLookedUp(Lookup &l) {
  Connected(l);
  return DescribedAndLookedUp(l);
}

const Step kSteps[] = {
    {"EnvInit", [](Lookup &) { ASSERT_EQ(Library().EnvTerm(), 0); }, [](Lookup &) { return Library().EnvInit(); },
     ConnectedAndLookedUp},
    {"Connect", [](Lookup &) {}, Connect, DescribedAndLookedUp},
    // The node is appended to a list that holds one, and a failed connect takes it out again.
    {"ConnectAfterAnother", [](Lookup &l) { ASSERT_EQ(l.ConnectAnother(), 0); }, Connect, DescribedAndLookedUp},
    {"GetColInfo", Connected, Describe, LookUp},
    // The node's SQL-type array grows.
    {"GetColInfoAgain", Described, Describe, LookUp},
    // A failure forgets the described columns while the lookup statement stays prepared.
    {"GetColInfoAfterALookup", [](Lookup &l) { LookedUp(l, 64); }, Describe, LookUp},
    {"FirstGetData",
     [](Lookup &l) {
       Described(l);
       l.Search({{kZip, U"111"}, {kCity, U"Rome"}});
     },
     FetchAll, RowsOfTheCall},
    {"LaterGetData", [](Lookup &l) { LookedUp(l, 64); }, FetchAll, RowsOfTheCall},
    // The work buffer of the search values grows for the second search value, after the first.
    {"LaterGetDataWithALargerSearchValue", [](Lookup &l) { LookedUp(l, 256); }, FetchAll, RowsOfTheCall},
    {"GetDataOnAnOpenCursor", CursorOpen, [](Lookup &l) { return l.Fetch(1, 1); }, RowsOfTheCall},
    {"CloseFetch", CursorOpen, [](Lookup &l) { return l.CloseFetch(); }, LookUp},
    // The open lookup ends with the connection: no connection is left, nor any block of the library.
    {"Disconnect", CursorOpen, [](Lookup &l) { return l.Disconnect(); },
     [](Lookup &) {
       return Seen{Library().CloseFetch(kFirstToken), static_cast<int32_t>(LiveLibraryBlocks()), {}};
     }},
    {"EnvTerm", [](Lookup &) {}, [](Lookup &) { return Library().EnvTerm(); },
     [](Lookup &l) {
       EXPECT_EQ(Library().EnvInit(), 0);
       return ConnectedAndLookedUp(l);
     }},
};

class AllocTest : public MssTest {
 protected:
  void SetUp() override {
    ASSERT_NE(Library().Connect, nullptr) << "the library or one of its entry points is missing";
    std::string error;
    ASSERT_TRUE(lds_testing::AttachLibraryHeap(reinterpret_cast<const void *>(Library().Connect), &error)) << error;
    ASSERT_EQ(lds_testing::UnredirectedAllocators(), std::vector<std::string>{})
        << "the library allocates through functions that the sweep does not fail";
    MssTest::SetUp();
    blocks_ = LiveLibraryBlocks();
  }
  void TearDown() override {
    MssTest::TearDown();
    EXPECT_EQ(LiveLibraryBlocks(), blocks_) << "blocks of the library left behind";
  }

  long blocks_ = 0;
};

using zema_testing::Failing;

class EntryPointAllocTest : public AllocTest, public ::testing::WithParamInterface<std::tuple<Step, Failing>> {};

TEST_P(EntryPointAllocTest, SurvivesEachFailedAllocationOfTheLibrarysOwn) {
  const auto &[step, how] = GetParam();
  zema_testing::TraceCapture capture(true, 0xFFFFFFFFu);
  int normalRc = -1;
  Seen normal;
  {
    Lookup l(lds());
    step.arrange(l);
    normalRc = step.call(l);
    normal = step.seen(l);
  }
  ASSERT_FALSE(HasFailure());
  int points = 0;
  for (int k = 1; !HasFailure(); ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    {
      Lookup l(lds());
      step.arrange(l);
      if (HasFatalFailure()) return;
      const auto search = l.SearchBytes();
      int rc = -1;
      if (WithFailingLibraryAllocation(k, [&] { rc = step.call(l); }, how) < k) {
        // None failed: the call as it normally goes.
        EXPECT_EQ(rc, normalRc);
        EXPECT_EQ(step.seen(l), normal);
        break;
      }
      points = k;
      EXPECT_NE(rc, 0) << "a failed allocation reported as success";
      EXPECT_NE(rc, ZEMA_LDS_NO_DATA) << "a failed allocation reported as the end of the rows";
      EXPECT_EQ(l.SearchBytes(), search) << "a failed call changed the caller's search values";
      EXPECT_EQ(step.call(l), normalRc) << "the same call unfailed";
      EXPECT_EQ(step.seen(l), normal) << "the same call unfailed";
    }
    EXPECT_EQ(LiveLibraryBlocks(), blocks_) << "blocks of the library left behind";
  }
  std::printf("[ alloc    ] %s, failing %s: %d allocation points failed\n", step.id, zema_testing::NameOf(how), points);
  const std::vector<zema_testing::TraceRecord> records = capture.records();
  for (const std::string &secret : {Server()->password(), Server()->dataSource()}) {
    EXPECT_EQ(lds_secret::FoundIn(records, secret), "") << secret;
  }
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, EntryPointAllocTest,
                         ::testing::Combine(::testing::ValuesIn(kSteps), ::testing::ValuesIn(zema_testing::kFailings)),
                         [](const ::testing::TestParamInfo<std::tuple<Step, Failing>> &info) {
                           return std::string(std::get<0>(info.param).id) +
                                  zema_testing::NameOf(std::get<1>(info.param));
                         });

// The sweep's stand-ins see the library's own calls, and only those: a lookup's allocations are
// counted, while the driver manager and the driver, which allocate on every connect, add none.
TEST_F(AllocTest, OnlyTheLibrarysOwnAllocationsAreCounted) {
  Lookup l(lds());
  EXPECT_EQ(WithFailingLibraryAllocation(0, [&] { ASSERT_EQ(l.Connect(), 0); }), 1) << "the node alone";
  ASSERT_EQ(l.Describe(), 0);
  EXPECT_GT(WithFailingLibraryAllocation(0, [&] { l.LookUp(); }), 0);
}

}  // namespace
}  // namespace mss_testing
