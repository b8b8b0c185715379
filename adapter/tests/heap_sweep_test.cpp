// The adapter as it ships over the process's failing heap: every allocation of a call, in the adapter and
// in each library below it (environment, conversion, code pages), fails in turn. A failed call returns a
// failure id with its lists released, a call that reports success has built all of it, and nothing is left
// behind: the same call unfailed gives the normal result (the sanitizer build finds any leak).
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "adapter_test_support.h"
#include "zema/env.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

using namespace adapter_test;
using zema_testing::Failing;
using zema_testing::WithFailingAllocation;

namespace {

// The ids a call may give when memory runs out.
const std::set<int32_t> kFailureIds = {
    ZEMA_MSG_ADP_FIELD_ALLOC,           ZEMA_MSG_ADP_NAME_HOLDER_ALLOC,    ZEMA_MSG_ADP_VALUE_HOLDER_ALLOC,
    ZEMA_MSG_ADP_VALUE_BUFFER_ALLOC,    ZEMA_MSG_ADP_OPERAND_ALLOC,        ZEMA_MSG_ADP_NAME_BUFFER_ALLOC,
    ZEMA_MSG_ADP_ANCHOR_ALLOC,          ZEMA_MSG_ADP_MB_NAME_HOLDER_ALLOC, ZEMA_MSG_ADP_MB_NAME_BUFFER_ALLOC,
    ZEMA_MSG_ADP_MB_VALUE_HOLDER_ALLOC, ZEMA_MSG_ADP_MB_VALUE_BUFFER_ALLOC};

int EnvironmentUses() {
  ZemaEnvCounts counts{};
  ZEMAEnvTest_GetCounts(&counts);
  return counts.iUses;
}

// The first start of a process creates the environment anchor itself, so the conversion library must not
// hold it: this test starts nothing else.
class AdapterFirstStartSweep : public ::testing::TestWithParam<Failing> {};

TEST_P(AdapterFirstStartSweep, EachFailedAllocationLeavesTheAdapterStopped) {
  ASSERT_EQ(EnvironmentUses(), 0) << "the anchor is already held: the sweep would count nothing";
  const int allocations = WithFailingAllocation(0, [] { ASSERT_EQ(ParmGen_Init(), 0); });
  ASSERT_EQ(ParmGen_Term(), 0);
  ASSERT_EQ(EnvironmentUses(), 0);
  ASSERT_GE(allocations, 1);  // the anchor at least

  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    int rc = -1;
    WithFailingAllocation(n, [&] { rc = ParmGen_Init(); }, GetParam());
    if (rc == 0) {
      EXPECT_EQ(EnvironmentUses(), 1);
      EXPECT_EQ(ParmGen_Term(), 0);
    } else {
      EXPECT_EQ(rc, ZEMA_ENV_ANCHOR_ALLOC_FAILED);
      EXPECT_EQ(ParmGen_Term(), 0);  // nothing outstanding to give back
    }
    EXPECT_EQ(EnvironmentUses(), 0);

    // The next start is a first start again, and the adapter serves.
    ASSERT_EQ(ParmGen_Init(), 0);
    EXPECT_EQ(EnvironmentUses(), 1);
    {
      Definition def({Provider(ZEMA_VAL_PRV_EML), ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"EMAIL")});
      EXPECT_EQ(def.Service(), 0);
    }
    EXPECT_EQ(ParmGen_Term(), 0);
    EXPECT_EQ(EnvironmentUses(), 0);
  }
  std::printf("[ alloc    ] ParmGen_Init, first start, failing %s: %d allocation points failed\n",
              zema_testing::NameOf(GetParam()), allocations);

  // The last stop takes no memory: a process that has run out can still stop the adapter.
  ASSERT_EQ(ParmGen_Init(), 0);
  {
    // An error list hangs on the thread.
    Definition def({Provider(ZEMA_VAL_PRV_EML), {58, ZEMA_VAL_INTEGER, U"x"}});
    ASSERT_EQ(def.Service(), ZEMA_MSG_ADP_NOT_INTEGER);
  }
  int rc = -1;
  EXPECT_EQ(WithFailingAllocation(1, [&] { rc = ParmGen_Term(); }), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(EnvironmentUses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failing, AdapterFirstStartSweep, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<Failing>>);

// How the parameter string was written: wide, or 8-bit in a code page, with a column-name piece that the
// code page can hold.
struct TextForm {
  const char *name;
  int32_t codePage;  // 0: wide
  char dbmsType;
  std::u32string sample;
};

const TextForm kTextForms[] = {
    {"wide", 0, 0, U"_\u00c4\u00df\u20ac"},
    {"UTF-8", 65001, 'N', U"_\u00c4\u00df\u20ac"},
    {"cp1252", 1252, 'S', U"_\u00c4\u00df\u20ac"},
    {"cp932", 932, 'S', U"_\u540d\u524d"},
};

// Secrets of the definitions below: no error token or message line may carry one.
const char *const kSecrets[] = {"1592911777", "k3ySecret", "Hunter2Pw"};

// A definition; the form's sample takes the place of each '~' in a value.
struct Shape {
  const char *name;
  int rc;  // of the unfailed call
  std::vector<Pair> pairs;
};

std::vector<Pair> InForm(std::vector<Pair> pairs, const std::u32string &sample) {
  for (Pair &p : pairs) {
    if (const std::size_t at = p.value.find(U'~'); at != std::u32string::npos) p.value.replace(at, 1, sample);
  }
  return pairs;
}

std::vector<Pair> FortyColumns() {
  std::vector<Pair> pairs = {Provider(ZEMA_VAL_PRV_HASH), {76, 237, U"1592911777"}};
  for (int i = 1; i <= 40; ++i) {
    const std::string digits = std::to_string(i);
    pairs.push_back(
        ColKey(i, ZEMA_KEY_COLDEF_NAME, 0, U"COLUMN_" + std::u32string(digits.begin(), digits.end()) + U"~"));
    pairs.push_back(ColKey(i, ZEMA_KEY_COLDEF_DATATYPE, VARCHAR_SZ));
    pairs.push_back(ColKey(i, ZEMA_KEY_COLDEF_LENGTH, 0, U"40"));
  }
  return pairs;
}

const Shape kShapes[] = {
    {"hash with an integer seed and an exclusion",
     0,
     {Provider(ZEMA_VAL_PRV_HASH),
      ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"FIRST~"),
      ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, VARCHAR_SZ),
      ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U"SECOND"),
      {76, 237, U"1592911777"},
      {59, 0, U"second"}}},
    {"hash with a key seed and HMAC",
     0,
     {Provider(ZEMA_VAL_PRV_HASH),
      ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"KEYED~"),
      {76, 234, U"#k3ySecret"},
      {76, 236, U"HMAC"},
      {52, 162, U"SHA256"}}},
    {"names method with a seed",
     0,
     {Provider(ZEMA_VAL_PRV_EML),
      ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"FIRST"),
      ColKey(2, ZEMA_KEY_COLDEF_NAME, 0, U"LAST"),
      ColKey(3, ZEMA_KEY_COLDEF_NAME, 0, U"EMAIL~"),
      {65, 0, U"(FIRST, LAST)"},
      {155, 207, U"YES"},
      {76, 237, U"Hunter2Pw"}}},
    {"age with its options",
     0,
     {Provider(ZEMA_VAL_PRV_AGE),
      ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"BORN~"),
      ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, DATETIME_SZ),
      {39, ZEMA_VAL_INTEGER, U"+5"},
      {40, ZEMA_VAL_INTEGER, U"2"},
      {43, ZEMA_VAL_INTEGER, U"3"},
      {45, ZEMA_VAL_INTEGER, U"1"},
      {41, ZEMA_VAL_INTEGER, U"50"},
      {44, 46, U"YES"},
      {88, 0, U"%DD/%MM/%YYYY"},
      {60, 0, U"%YYYY-%MM-%DD"}}},
    // The 8-bit values come before any column name, so that they open the code page's converter.
    {"lookup with a user and a password",
     0,
     {Provider(ZEMA_VAL_PRV_LKP),
      {176, 0, U"Hunter2Pw"},
      {177, 0, U"scott~"},
      ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"CITY"),
      {174, 0, U"SCHEMA.TABLE"},
      {80, 242, U"CITY"}}},
    {"column provider with a modifier, its indicators and a named operand",
     0,
     {Provider(ZEMA_VAL_PRV_COL),
      ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C~"),
      {72, 0, U"mod"},
      {53, 51, U"UPPER"},
      {92, 315, U"TRIM"},
      {52, 31, U"HMAC"},
      {ZEMA_KEY_NAMED_OPERAND, 0, U"value~", U"NAME"}}},
    {"user-written provider",
     0,
     {{ZEMA_KEY_LIBRARY, 0, U"mylib"}, {89, 0, U"SRC"}, ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"C~")}},
    {"forty columns", 0, FortyColumns()},
    {"an error limit that is no number",
     ZEMA_MSG_ADP_NOT_INTEGER,
     {Provider(ZEMA_VAL_PRV_EML),
      ColKey(1, ZEMA_KEY_COLDEF_NAME, 0, U"EMAIL~"),
      {76, 237, U"Hunter2Pw"},
      {58, ZEMA_VAL_INTEGER, U"x"}}},
    {"hash without a named column",
     ZEMA_MSG_ADP_NO_HASH_FIELDS,
     {Provider(ZEMA_VAL_PRV_HASH), {76, 237, U"1592911777"}, ColKey(1, ZEMA_KEY_COLDEF_DATATYPE, VARCHAR_SZ)}},
};

std::string Describe(const Column &c) {
  return std::to_string(c.dataType) + "/" + std::to_string(c.length) + "/" + std::to_string(c.codePage) + "/" +
         std::to_string(static_cast<int>(c.dbmsType)) + "/" + c.nameForm + "/" + std::to_string(c.nameBytes) + "/" +
         c.name;
}

// Everything a call leaves: its result, the service id, both lists and the thread's error list.
struct Outcome {
  int rc = 0;
  std::string result;
  std::vector<Captured> errors;
};

// With the thread's converters in place after a first call, or reopened inside the armed call: a restart
// of the conversion library closes every thread's converters, and the thread's next conversion opens its
// code page's converter again. The unfailed call that follows shows what a failure left.
class HeapSweepTest : public AdapterTest, public ::testing::WithParamInterface<std::tuple<bool, Failing>> {
 protected:
  bool Reopened() const { return std::get<0>(GetParam()); }

  void ReopenConverters() {
    if (!Reopened()) return;
    ASSERT_EQ(ZEMATermDataConversion(), 0);
    ASSERT_EQ(ZEMAInitDataConversion(), 0);
  }

  Outcome CallHere(const Shape &shape, const TextForm &form, int failAt, int *allocations = nullptr) {
    Definition def(InForm(shape.pairs, form.sample));
    if (form.codePage != 0) def.Multibyte(form.codePage, form.dbmsType);
    Outcome out;
    const int counted = WithFailingAllocation(failAt, [&] { out.rc = def.Service(); }, std::get<1>(GetParam()));
    if (allocations != nullptr) *allocations = counted;
    out.result = std::string(def.svcId) + ":" + std::to_string(def.svcIdLength);
    if (out.rc != 0) {
      // Released whole: the caller's clean-up finds nothing.
      EXPECT_EQ(def.svc.pOprList, nullptr);
      EXPECT_EQ(def.svc.pFieldList, nullptr);
    }
    for (const std::string &op : Operands(def.svc)) out.result += " " + op;
    out.result += " |";
    for (const Column &c : Columns(def.svc)) out.result += " " + Describe(c);
    out.errors = TakeErrors();
    for (const Captured &e : out.errors) {
      for (const char *secret : kSecrets) {
        EXPECT_EQ(e.line.find(secret), std::string::npos) << e.line;
        for (const std::string &token : e.tokens) EXPECT_EQ(token.find(secret), std::string::npos) << token;
      }
    }
    return out;
  }
};

std::vector<std::string> Lines(const std::vector<Captured> &errors) {
  std::vector<std::string> lines;
  for (const Captured &e : errors) lines.push_back(e.line);
  return lines;
}

TEST_P(HeapSweepTest, ServiceSurvivesEachFailedAllocation) {
  int armed = 0;
  for (const TextForm &form : kTextForms) {
    for (const Shape &shape : kShapes) {
      SCOPED_TRACE(std::string(shape.name) + ", " + form.name);
      CallHere(shape, form, 0);
      ReopenConverters();
      int allocations = 0;
      const Outcome expected = CallHere(shape, form, 0, &allocations);
      ASSERT_GT(allocations, 0);
      ASSERT_EQ(expected.rc, shape.rc) << ::testing::PrintToString(Lines(expected.errors));
      const bool malformed = expected.rc != 0;
      if (malformed) {
        ASSERT_FALSE(expected.errors.empty());
      }
      armed += allocations;

      for (int n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ReopenConverters();
        const Outcome failed = CallHere(shape, form, n);
        const Outcome again = CallHere(shape, form, 0);
        if (failed.rc == expected.rc) {
          // The normal result, whole; a malformed definition may have lost part of its error record (a
          // token's text), never the record of another error.
          EXPECT_EQ(failed.result, expected.result);
          if (!malformed) {
            EXPECT_TRUE(failed.errors.empty());
          }
          for (const Captured &e : failed.errors) EXPECT_EQ(e.msgId, expected.rc);
        } else if (Reopened() && form.codePage != 0 &&
                   (failed.rc == ZEMA_MSG_ADP_NAME_CODEPAGE || failed.rc == ZEMA_MSG_NO_ICU_CONVERTER)) {
          // No memory for the code page's converter: the conversion failed. A column name records it
          // (unless every allocation from then on fails, the record's too); a value passes the
          // converter's own id on and records nothing.
          const size_t records = failed.rc == ZEMA_MSG_ADP_NAME_CODEPAGE ? 1u : 0u;
          if (std::get<1>(GetParam()) == Failing::kOne) {
            ASSERT_EQ(failed.errors.size(), records);
          }
          ASSERT_LE(failed.errors.size(), records);
          for (const Captured &e : failed.errors) EXPECT_EQ(e.msgId, failed.rc);
        } else {
          EXPECT_EQ(kFailureIds.count(failed.rc), 1u) << failed.rc;
          EXPECT_NE(failed.rc, 0);
          // At most the one record that says so (none when memory failed for it, or for the list).
          EXPECT_LE(failed.errors.size(), 1u);
          for (const Captured &e : failed.errors) EXPECT_EQ(e.msgId, failed.rc);
        }
        // Nothing left behind: the same call unfailed.
        EXPECT_EQ(again.rc, expected.rc);
        EXPECT_EQ(again.result, expected.result);
        EXPECT_EQ(Lines(again.errors), Lines(expected.errors));
      }
    }
  }
  std::printf("[ alloc    ] ParmGen_Service%s, failing %s: %d allocation points failed\n",
              Reopened() ? ", converters reopened" : "", zema_testing::NameOf(std::get<1>(GetParam())), armed);
}

INSTANTIATE_TEST_SUITE_P(Converters, HeapSweepTest,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(zema_testing::kFailings)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Failing>> &info) {
                           return std::string(std::get<0>(info.param) ? "Reopened" : "Open") +
                                  zema_testing::NameOf(std::get<1>(info.param));
                         });

}  // namespace
