// The framework driving the test plug-in (libzema_testprov.so, service id "zema_testprov") by the
// calls the Java bindings make.
#include "zema/provider.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kept_records.h"
#include "zema/msgids.h"
#include "zema_testing/caller_form.h"
#include "zema_testing/trace_capture.h"

namespace {

using zema_testing::Definition;
using zema_testing::WideRows;

// Both ids must match the plug-in's own constants. Init finds them in the operand list, and 9001's
// integer value becomes Init's result.
constexpr uint16_t kOprFailInit = 9001;  // the test plug-in's Init fails with this operand's value
// With any value, this operand makes the plug-in's Init look up Provider_FrmwTerm and call it
// before returning.
constexpr uint16_t kOprStopFramework = 9002;  // the test plug-in's Init stops the framework
// The id has 13 characters, which is why several calls below pass 13 as its length.
const char kTestService[] = "zema_testprov";

// Each TEST_F starts the framework in SetUp and stops it in TearDown, so every test begins with no
// instance open. The FrameworkLifecycle tests manage the framework themselves.
class FrameworkTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp ends the test before its body runs when the framework cannot start.
  void SetUp() override { ASSERT_EQ(Provider_FrmwInit(nullptr), 0); }
  void TearDown() override { EXPECT_EQ(Provider_FrmwTerm(), 0); }

  static int Start(Definition &def, int32_t &token, uint8_t copyToDest = 1,
                   const char *service = kTestService) {
    // The token is set to -1 first, so a test can tell that Provider_Init wrote 0 into it on
    // failure.
    token = -1;
    // The length comes from strlen, so wrong lengths and embedded NULs are only sent through the
    // direct Provider_Init calls further down.
    return Provider_Init(&token, service, static_cast<int32_t>(std::strlen(service)),
                         def.get(copyToDest), 0);
  }
  // EXPECT rather than ASSERT: a failed start is recorded, and the test goes on with the token
  // that Start left.
  static int32_t StartOrFail(Definition &def, uint8_t copyToDest = 1) {
    int32_t token = 0;
    EXPECT_EQ(Start(def, token, copyToDest), 0);
    return token;
  }
  static int Serve(int32_t token, WideRows &rows) {
    return Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get());
  }
  // The message ids and row numbers on the instance's error list, oldest first; reading empties it.
  static std::vector<std::pair<int32_t, int32_t>> TakeErrors(int32_t token) {
    std::vector<std::pair<int32_t, int32_t>> out;
    int16_t count = 0;
    int32_t largest = 0;
    // The count and the largest record size are read once, up front. Each Provider_GetError then
    // takes the oldest record off the list.
    EXPECT_EQ(Provider_GetErrorCount(token, &count, &largest), 0);
    // uint64_t words keep the record aligned. For example, largest 100 gives 100/8+1 = 13 words
    // (104 bytes), which fits any record on the list, so one buffer serves every read.
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
    for (int i = 0; i < count; ++i) {
      auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
      EXPECT_EQ(Provider_GetError(token, record), 0);
      // Each pair is copied out before the next read overwrites the buffer.
      out.emplace_back(record->iMsgId, record->iRowNum);
    }
    return out;
  }
};

TEST_F(FrameworkTest, MasksInPlaceWhenTheCallerGivesNoDestinationBuffers) {
  Definition def;
  def.Field(U"EMAIL");
  const int32_t token = StartOrFail(def);
  // With false there are no destination buffers, so the plug-in writes the mask over each source.
  WideRows rows({{U"abc"}, {U"de"}}, false);
  EXPECT_EQ(Serve(token, rows), 0);
  // One '*' per character: three for "abc", two for "de".
  EXPECT_EQ(rows.source(0, 0), U"***");
  EXPECT_EQ(rows.source(1, 0), U"**");
  EXPECT_EQ(rows.processed(), (std::vector<int>{1, 1}));
  EXPECT_EQ(rows.get()->iCurrentRow, 1);
  EXPECT_EQ(Provider_Term(token), 0);
}

TEST_F(FrameworkTest, CopiesToDestinationBuffersWhenGiven) {
  Definition def;
  def.Field(U"EMAIL");
  const int32_t token = StartOrFail(def);
  // With true the rows get destination buffers; with copyToDest 1 from StartOrFail, the source
  // stays as it was.
  WideRows rows({{U"abc"}}, true);
  EXPECT_EQ(Serve(token, rows), 0);
  EXPECT_EQ(rows.source(0, 0), U"abc");
  EXPECT_EQ(rows.destination(0, 0), U"***");
  EXPECT_EQ(Provider_Term(token), 0);
}

TEST_F(FrameworkTest, AnyRowNotMaskedMakesTheResultMinusTwo) {
  Definition def;
  def.Field(U"EMAIL");
  // copyToDest 0 makes the plug-in mask in place.
  const int32_t token = StartOrFail(def, 0);
  // Traced through the plug-in: "abc" is masked; nullopt is a null source (5417, informational);
  // "" is empty (74, informational); "!x" starts with '!' (5419, row error); "z" is masked.
  WideRows rows({{U"abc"}, {std::nullopt}, {U""}, {U"!x"}, {U"z"}}, false);
  EXPECT_EQ(Serve(token, rows), -2);
  // codes(0) holds each row's code for column 0; masked rows keep 0.
  EXPECT_EQ(rows.codes(0), (std::vector<int32_t>{0, 5417, 74, 5419, 0}));
  // Informational ends leave the has-error flag 0; only the row error sets it.
  EXPECT_EQ(rows.hasError(), (std::vector<int>{0, 0, 0, 1, 0}));
  // Row numbers are one-based: the nullopt row is the second, hence {5417, 2}.
  EXPECT_EQ(TakeErrors(token),
            (std::vector<std::pair<int32_t, int32_t>>{{5417, 2}, {74, 3}, {5419, 4}}));
  EXPECT_EQ(Provider_Term(token), 0);
}

TEST_F(FrameworkTest, ErrorLimitStopsTheWalkAndCountsEarlierRecords) {
  Definition def;
  // The limit counts the records on the instance's error list, informational ones included.
  def.Field(U"EMAIL").Int(ZEMA_OPR_ERROR_LIMIT, 2);
  const int32_t token = StartOrFail(def, 0);
  // "!a" writes the first record, "b" is masked, and the null third row writes the second record,
  // reaching the limit.
  WideRows rows({{U"!a"}, {U"b"}, {std::nullopt}, {U"d"}, {U"!e"}}, false);
  EXPECT_EQ(Serve(token, rows), -2);
  // The second record (an informational one) reaches the limit: the rows after it stay unprocessed.
  EXPECT_EQ(rows.processed(), (std::vector<int>{1, 1, 1, 0, 0}));
  // Row 3 was never reached, so its source is untouched.
  EXPECT_EQ(rows.source(3, 0), U"d");

  // The two records are still on the list, so the next failing row stops the walk again.
  EXPECT_EQ(Serve(token, rows), -2);
  // This time "d" in row 3 is masked, and "!e", the next failing row, stops the walk. It is the
  // last row, so every flag ends at 1.
  EXPECT_EQ(rows.processed(), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(rows.source(3, 0), U"*");
  EXPECT_EQ(Provider_Term(token), 0);
}

TEST_F(FrameworkTest, ErrorLimitOfOneStopsAtTheFirstFailingRow) {
  Definition def;
  def.Field(U"EMAIL").Int(ZEMA_OPR_ERROR_LIMIT, 1);
  const int32_t token = StartOrFail(def, 0);
  // "a" is masked; "!b" writes the one allowed record and the walk stops there.
  WideRows rows({{U"a"}, {U"!b"}, {U"c"}, {U"d"}}, false);
  EXPECT_EQ(Serve(token, rows), -2);
  // The failing row itself counts as processed; the two rows after it do not.
  EXPECT_EQ(rows.processed(), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(rows.source(2, 0), U"c");
  EXPECT_EQ(Provider_Term(token), 0);
}

TEST_F(FrameworkTest, DefaultServesTheMethodChosenAtInitialisation) {
  const struct {
    int32_t methodOperand;  // 0: none given
    int16_t callMethod;
    const char32_t *masked;
  } cases[] = {
      {0, ZEMA_METHOD_DEFAULT, U"**"},
      {ZEMA_METHOD_RANDOM, ZEMA_METHOD_DEFAULT, U"??"},
      {ZEMA_METHOD_MASK, ZEMA_METHOD_DEFAULT, U"**"},
      {ZEMA_METHOD_RANDOM, ZEMA_METHOD_MASK, U"**"},
  };
  for (const auto &c : cases) {
    Definition def;
    def.Field(U"EMAIL");
    // A method operand is sent only when the case gives one. With none, DEFAULT masks with '*'.
    if (c.methodOperand != 0) def.Int(ZEMA_OPR_METHOD, c.methodOperand);
    const int32_t token = StartOrFail(def, 0);
    WideRows rows({{U"ab"}}, false);
    // A method given in the call overrides the operand, as the last case shows: random at Init,
    // mask in the call, "**" out.
    EXPECT_EQ(Provider_Service(token, c.callMethod, nullptr, rows.get()), 0);
    EXPECT_EQ(rows.source(0, 0), c.masked) << c.methodOperand << " " << c.callMethod;
    EXPECT_EQ(Provider_Term(token), 0);
  }
}

TEST_F(FrameworkTest, SourceColumnByNameOrIndex) {
  const struct {
    bool byName;
    std::u32string name;
    int32_t index;
    int expected;  // result of Provider_Init
    size_t maskedColumn;
  } cases[] = {
      {false, U"", 1, 0, 1},
      {true, U"SECOND", 0, 0, 1},
      {true, U"FIRST", 1, 0, 0},  // a name wins over an index
      {false, U"", 2, ZEMA_MSG_FRMW_BAD_OPERAND, 0},
      {false, U"", -1, ZEMA_MSG_FRMW_BAD_OPERAND, 0},
      {true, U"second", 0, ZEMA_MSG_FRMW_BAD_OPERAND, 0},
  };
  // Indexes 2 and -1 lie outside the two fields, and "second" matches no field because names are
  // compared with case, so those three Init calls are refused.
  for (const auto &c : cases) {
    Definition def;
    // The index operand is always sent. A name is added only in byName cases, and when both are
    // given the name decides.
    def.Field(U"FIRST").Field(U"SECOND").Int(ZEMA_OPR_SRC_COLINDEX, c.index);
    if (c.byName) def.Text(ZEMA_OPR_SRC_COLNAME, c.name);
    int32_t token = 0;
    // ASSERT ends the whole test on an unexpected result, since the later steps rely on the
    // instance.
    ASSERT_EQ(Start(def, token, 0), c.expected);
    if (c.expected != 0) {
      // A refused Init leaves the token at 0.
      EXPECT_EQ(token, 0);
      continue;
    }
    WideRows rows({{U"ab", U"cd"}}, false);
    EXPECT_EQ(Serve(token, rows), 0);
    EXPECT_EQ(rows.source(0, c.maskedColumn), U"**");
    // The other column must stay unchanged, so only the chosen source is written.
    EXPECT_EQ(rows.source(0, 1 - c.maskedColumn), c.maskedColumn == 0 ? U"cd" : U"ab");
    EXPECT_EQ(Provider_Term(token), 0);
  }
}

TEST_F(FrameworkTest, ARowShorterThanTheSourceIndexIsARowError) {
  Definition def;
  def.Field(U"A").Field(U"B").Int(ZEMA_OPR_SRC_COLINDEX, 1);
  const int32_t token = StartOrFail(def, 0);
  // The middle row has a single field, so there is no field at index 1. The test expects kNoField
  // (5381) as a row error for row 2.
  WideRows rows({{U"a", U"b"}, {U"c"}, {U"d", U"e"}}, false);
  EXPECT_EQ(Serve(token, rows), -2);
  EXPECT_EQ(rows.hasError(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(rows.source(1, 0), U"c");  // the short row's only field is left alone
  // The third row is still walked and masked after the row error.
  EXPECT_EQ(rows.source(2, 1), U"*");
  EXPECT_EQ(TakeErrors(token), (std::vector<std::pair<int32_t, int32_t>>{{5381, 2}}));
  EXPECT_EQ(Provider_Term(token), 0);
}

// A service id whose library cannot be loaded or bound: the result, and the names that its error
// record of the trace carries (library file and entry; an empty entry when none is named).
TEST_F(FrameworkTest, LoadAndBindFailuresAreReportedWithTheirNames) {
  const struct {
    const char *service;
    int expected;
    const char *libraryFile;
    const char *entry;
  } cases[] = {
      {"zema_testprov_noinfo", ZEMA_OS_PROC_NOT_FOUND, "libzema_testprov_noinfo.so", "GetInfo"},
      {"no_such_provider", ZEMA_OS_LOAD_LIBRARY_FAILED, "libno_such_provider.so", ""},
  };
  for (const auto &c : cases) {
    // A fresh capture for each case, so only that case's trace records are searched.
    zema_testing::TraceCapture capture;
    Definition def;
    def.Field(U"EMAIL");
    int32_t token = -1;
    // The library file is "lib" plus the id plus ".so". The noinfo build loads but lacks GetInfo,
    // while no_such_provider has no library to load.
    EXPECT_EQ(Start(def, token, 1, c.service), c.expected);
    EXPECT_EQ(token, 0);
    int found = 0;
    for (const auto &r : capture.records()) {
      const zema_testing::TraceSlot *library = r.slot("pszLibName");
      // Only records whose event equals the expected result and that carry a library name are
      // counted.
      if (r.event != c.expected || library == nullptr) continue;
      ++found;
      const std::string path = library->text();
      // Only the part after the last '/' is compared. With no '/', rfind gives npos, and npos+1
      // wraps to 0, so the whole text is compared.
      EXPECT_EQ(path.substr(path.rfind('/') + 1), c.libraryFile);
      const zema_testing::TraceSlot *entry = r.slot("pszProcName");
      EXPECT_EQ(entry != nullptr ? entry->text() : "", c.entry);
    }
    EXPECT_EQ(found, 1) << c.service;
  }
}

TEST_F(FrameworkTest, FailedInitLeavesNoInstance) {
  Definition def;
  // The plug-in's Init captures the operand's value (here 5442) as an error for row 0 and returns
  // it.
  def.Field(U"EMAIL").Int(kOprFailInit, 5442);
  int32_t token = -1;
  EXPECT_EQ(Start(def, token), 5442);
  EXPECT_EQ(token, 0);
  // The plug-in was unloaded with everything the instance held.
  EXPECT_EQ(dlopen(ZEMA_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr);
  // The token 0 names no instance; the error that Init captured is kept under it for this thread.
  WideRows rows({{U"ab"}}, false);
  EXPECT_EQ(Serve(token, rows), ZEMA_MSG_FRMW_BAD_TOKEN);
  EXPECT_EQ(Provider_Term(token), ZEMA_MSG_FRMW_BAD_TOKEN);
  // The captured record is still readable under token 0 although no instance exists: 5442 at row
  // 0.
  EXPECT_EQ(TakeErrors(token), (std::vector<std::pair<int32_t, int32_t>>{{5442, 0}}));
}

TEST_F(FrameworkTest, StaleAndUnknownTokensAreRefused) {
  Definition def;
  def.Field(U"EMAIL");
  const int32_t token = StartOrFail(def);
  // A started instance has a positive token.
  ASSERT_GT(token, 0);
  EXPECT_EQ(Provider_Term(token), 0);

  // A new instance may take the same slot; the ended token still names nothing.
  const int32_t next = StartOrFail(def);
  // The same slot gets a different token, so the ended token cannot reach the new instance.
  EXPECT_NE(next, token);
  WideRows rows({{U"ab"}}, false);
  int16_t count = 0;
  int32_t largest = 0;
  std::vector<uint64_t> record(8);
  // The candidates are the ended token, 0, -1, one past the live token, and the live token with
  // bit 0x400 flipped; none of them may reach the live instance.
  for (int32_t stale : {token, 0, -1, next + 1, next ^ 0x400}) {
    EXPECT_EQ(Serve(stale, rows), ZEMA_MSG_FRMW_BAD_TOKEN) << stale;
    EXPECT_EQ(Provider_Term(stale), ZEMA_MSG_FRMW_BAD_TOKEN) << stale;
    if (stale == 0) continue;  // the error calls read the thread's failed-start records under 0
    EXPECT_EQ(Provider_GetErrorCount(stale, &count, &largest), ZEMA_MSG_FRMW_BAD_TOKEN);
    EXPECT_EQ(Provider_GetError(stale, reinterpret_cast<ErrorRecord *>(record.data())),
              ZEMA_MSG_FRMW_BAD_TOKEN);
  }
  // No refused Serve touched the row.
  EXPECT_EQ(rows.processed(), (std::vector<int>{0}));
  EXPECT_EQ(Provider_Term(next), 0);
}

TEST_F(FrameworkTest, ServiceIdsThatNameNoLibraryAreRefused) {
  Definition def;
  def.Field(U"EMAIL");
  const std::string tooLong(65, 'a');
  // Cases: a relative path, an absolute path, an id with a space, an empty id, the right id with
  // lengths 12 and 14 instead of its 13, an embedded NUL within the given length, and 65
  // characters.
  const struct {
    const char *id;
    int32_t length;
  } cases[] = {
      {"../zema_testprov", 16}, {"/tmp/x", 6},         {"a b", 3},     {"", 0},
      {"zema_testprov", 12},    {"zema_testprov", 14}, {"zema\0x", 6}, {tooLong.c_str(), 65},
  };
  for (const auto &c : cases) {
    int32_t token = -1;
    EXPECT_EQ(Provider_Init(&token, c.id, c.length, def.get(), 0), ZEMA_MSG_FRMW_BAD_PROVIDER)
        << c.id;
    // Every refusal leaves the token at 0.
    EXPECT_EQ(token, 0);
  }
}

TEST_F(FrameworkTest, BadArgumentsAndDefinitionsAreRefused) {
  Definition def;
  def.Field(U"EMAIL");
  int32_t token = 0;
  // A null token pointer is refused with -1 rather than with a message id.
  EXPECT_EQ(Provider_Init(nullptr, kTestService, 13, def.get(), 0), -1);
  EXPECT_EQ(Provider_Init(&token, nullptr, 13, def.get(), 0), ZEMA_MSG_FRMW_BAD_PROVIDER);
  EXPECT_EQ(Provider_Init(&token, kTestService, 13, nullptr, 0), ZEMA_MSG_FRMW_NULL_SVCDEF);

  const struct {
    int16_t oprCount;
    int16_t fieldCount;
    bool dropFields;
    int expected;
  } definitions[] = {
      {-1, 1, false, ZEMA_MSG_FRMW_BAD_OPERAND_COUNT},
      {0, -1, false, ZEMA_MSG_FRMW_BAD_FIELD_COUNT},
      {2, 1, false, ZEMA_MSG_FRMW_NULL_OPERANDS},  // a count without its list
      {0, 1, true, ZEMA_MSG_FRMW_NULL_FIELDS},
  };
  for (const auto &d : definitions) {
    MK_SVC_DEF *raw = def.get();
    raw->sOprCount = d.oprCount;
    raw->sFieldCount = d.fieldCount;
    if (d.dropFields) raw->pFieldList = nullptr;
    EXPECT_EQ(Provider_Init(&token, kTestService, 13, raw, 0), d.expected);
    EXPECT_EQ(token, 0);
  }

  Definition textMethod;
  textMethod.Field(U"EMAIL").Text(ZEMA_OPR_METHOD, U"MASK");
  // The method operand must be an integer; given as text, it is refused as a bad operand.
  EXPECT_EQ(Start(textMethod, token), ZEMA_MSG_FRMW_BAD_OPERAND);

  const int32_t live = StartOrFail(def);
  EXPECT_EQ(Provider_Service(live, ZEMA_METHOD_DEFAULT, nullptr, nullptr),
            ZEMA_MSG_FRMW_NULL_ROWSET);
  // Null output pointers give -1.
  EXPECT_EQ(Provider_GetErrorCount(live, nullptr, nullptr), -1);
  EXPECT_EQ(Provider_GetError(live, nullptr), -1);
  EXPECT_EQ(Provider_GetFormattedErrorMsg(nullptr), -1);
  EXPECT_EQ(Provider_Term(live), 0);
}

TEST_F(FrameworkTest, CapturedErrorsAreFormattedThroughTheFramework) {
  Definition def;
  def.Field(U"EMAIL");
  const int32_t token = StartOrFail(def, 0);
  WideRows rows({{U"!x"}}, false);
  // "!x" is a single row error, so one record is on the list.
  ASSERT_EQ(Serve(token, rows), -2);
  int16_t count = 0;
  int32_t largest = 0;
  ASSERT_EQ(Provider_GetErrorCount(token, &count, &largest), 0);
  ASSERT_EQ(count, 1);
  std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 1);
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.data());
  ASSERT_EQ(Provider_GetError(token, record), 0);
  // The plug-in's GetErrorMsg always returns -1, so this line does not come from the plug-in.
  EXPECT_EQ(zema_testing::FormattedLine(record), U"KYVMK0127E: Row Skipped. Input Email address did not contain @.");
  // Reading the single record emptied the list.
  EXPECT_EQ(Provider_GetErrorCount(token, &count, &largest), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Provider_Term(token), 0);
}

// There is no fixture here, so the framework is stopped when the test begins.
TEST(FrameworkLifecycle, InstancesStartOnlyWhileTheFrameworkIs) {
  Definition def;
  def.Field(U"EMAIL");
  int32_t token = -1;
  // An instance cannot start before the framework, and a stop without a start is refused the same
  // way.
  EXPECT_EQ(Provider_Init(&token, kTestService, 13, def.get(), 0), ZEMA_MSG_FRMW_NOT_STARTED);
  EXPECT_EQ(Provider_FrmwTerm(), ZEMA_MSG_FRMW_NOT_STARTED);

  // The last stop ends the instances still open; their tokens are refused afterwards.
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  // Two starts need two stops, so the first stop below leaves the framework and its instance
  // running.
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  ASSERT_EQ(Provider_Init(&token, kTestService, 13, def.get(), 0), 0);
  EXPECT_EQ(Provider_FrmwTerm(), 0);
  WideRows rows({{U"ab"}}, false);
  // The instance still serves after the first of the two stops.
  EXPECT_EQ(Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get()), 0);
  // The second stop is the last one and ends the open instance.
  EXPECT_EQ(Provider_FrmwTerm(), 0);
  EXPECT_EQ(Provider_Service(token, ZEMA_METHOD_DEFAULT, nullptr, rows.get()),
            ZEMA_MSG_FRMW_BAD_TOKEN);
  // Ending the instance also unloaded the plug-in.
  EXPECT_EQ(dlopen(ZEMA_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(FrameworkLifecycle, AnInstanceWhoseInitOutlastsTheLastStopIsEnded) {
  // This is the only start, so the stop made inside the plug-in's Init is the last one.
  ASSERT_EQ(Provider_FrmwInit(nullptr), 0);
  Definition def;
  def.Field(U"EMAIL").Int(kOprStopFramework, 1);
  int32_t token = -1;
  // Init reports the framework as not started and hands out no token.
  EXPECT_EQ(Provider_Init(&token, kTestService, 13, def.get(), 0), ZEMA_MSG_FRMW_NOT_STARTED);
  EXPECT_EQ(token, 0);
  // The stop made during Init was the last, and a stopped framework holds no instance.
  EXPECT_EQ(Provider_FrmwTerm(), ZEMA_MSG_FRMW_NOT_STARTED);
  EXPECT_EQ(dlopen(ZEMA_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
