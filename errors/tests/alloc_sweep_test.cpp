// Capture, retrieval and formatting of errors over the process's failing heap: every allocation of a run
// fails in turn. A capture that cannot get its memory says so (-1) and the list stays one that reads back
// whole into the size it reports; what was kept formats as if the lost part had never been captured;
// nothing is leaked (the sanitizer build checks) and nothing is left behind: the same run unfailed gives
// the normal result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "error_test_support.h"
#include "zema/errors.h"
#include "zema_testing/allocation_exemption.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

namespace {

using zema::test::RecordBuilder;
using zema::test::Text;
using zema_testing::AllocationExemption;
using zema_testing::Failing;
using zema_testing::WithFailingAllocation;

using Bytes = std::vector<unsigned char>;

template <typename T>
Bytes Of(const T &value) {
  Bytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// Narrow text, with a 16-bit length prefix or a terminator as its type wants.
Bytes Narrow(std::string_view s, bool prefix, bool terminator) {
  Bytes b = prefix ? Of(static_cast<int16_t>(s.size())) : Bytes{};
  b.insert(b.end(), s.begin(), s.end());
  if (terminator) b.push_back(0);
  return b;
}

Bytes Wide(std::u32string_view s, bool prefix, bool terminator) {
  Bytes b = prefix ? Of(static_cast<int16_t>(s.size() * sizeof(ZEMA_WCHAR))) : Bytes{};
  for (char32_t c : s) {
    const Bytes unit = Of(static_cast<ZEMA_WCHAR>(c));
    b.insert(b.end(), unit.begin(), unit.end());
  }
  if (terminator) b.insert(b.end(), sizeof(ZEMA_WCHAR), 0);
  return b;
}

// One token as a capturer hands it over; a null value when `null` is set.
struct Token {
  uint32_t id;
  int16_t type;
  Bytes value;
  int32_t length = 0;
  bool null = false;
};

// One error: its record and its tokens, captured on the anchor or through a control block.
struct ErrorCase {
  int32_t msgId;
  int16_t declared;
  bool viaBlock;
  std::vector<Token> tokens;
};

constexpr uint32_t kDomainLen = ZEMA_TOKID_DOMAIN_LEN;

// A record of every kind of token text, each filling its record's slots, so that a token whose record was
// lost finds no free slot on the record before (2) rather than taking it.
const std::vector<ErrorCase> kErrors = {
    {5393,
     2,
     false,
     {{ZEMA_TOKID_COLINDEX, INTEGER, Of(int32_t{7})},
      {ZEMA_TOKID_ROWDEFINE_COUNT, VARCHAR_SZ, Narrow("5", false, true)}}},
    {96, 0, true, {}},
    {5388, 1, true, {{kDomainLen, CHAR, Narrow("caf\xC3\xA9", false, false), 5}}},
    {5388, 1, false, {{kDomainLen, VARCHAR, Narrow("abcd", true, false)}}},
    {5388, 1, true, {{kDomainLen, VARCHAR_SZ, Narrow("Gro\xC3\x9F", false, true)}}},
    {5388, 1, false, {{kDomainLen, WCHAR, Wide(U"wide", false, false), 16}}},
    {5388, 1, true, {{kDomainLen, WVARCHAR, Wide(U"wv\u540d", true, false)}}},
    {5388, 1, false, {{kDomainLen, WVARCHAR_SZ, Wide(U"\u00e9t\u00e9", false, true)}}},
    {5388, 1, true, {{kDomainLen, INTEGER, Of(int32_t{0})}}},
    {5388, 1, false, {{kDomainLen, U_INTEGER, Of(uint32_t{4000000000u})}}},
    {5388, 1, true, {{kDomainLen, SMALLINT, Of(int16_t{-7})}}},
    {5388, 1, false, {{kDomainLen, USMALLINT, Of(uint16_t{65535})}}},
    {5388, 1, true, {{kDomainLen, ODBC_TIMESTAMP, Of(s_odbc_timestamp{2024, 2, 29, 13, 45, 30, 0})}}},
    {5388, 1, false, {{kDomainLen, ODBC_DATE, Of(s_odbc_date{2024, 2, 29})}}},
    {5388, 1, true, {{kDomainLen, DATETIME_SZ, {}, 0, true}}},
};

// A record's formatted message line, wide and through each UTF-8 form of the multibyte output.
struct Rendering {
  std::string wide;
  std::vector<std::string> narrow;
};

struct NarrowForm {
  int32_t codePage;
  char dbmsType;
};
constexpr NarrowForm kNarrowForms[] = {{0, 0}, {1208, 'C'}};

ErrorMessageRequest RequestFor(const ErrorRecord *record, char form, void *buffers) {
  ErrorMessageRequest request{};
  zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
  request.pRecord = record;
  request.cOutputForm = form;
  request.pBuffers = buffers;
  return request;
}

// The caller's buffers sit on the stack, and the strings that describe the result are the test's own
// books: only the library's allocations are counted and failed.
Rendering Render(const ErrorRecord *record) {
  constexpr std::size_t kForms = std::size(kNarrowForms);
  ZEMA_WCHAR source[ZEMA_ERRMSG_SRC_BYTES / 4] = {};
  ZEMA_WCHAR text[ZEMA_ERRMSG_TEXT_BYTES / 4] = {};
  ZEMA_WCHAR body[ZEMA_ERRMSG_BODY_BYTES / 4] = {};
  ErrMsgBuffersW wide{ZEMA_ERRMSG_SRC_BYTES, ZEMA_ERRMSG_TEXT_BYTES, ZEMA_ERRMSG_BODY_BYTES, source, text, body};
  ErrorMessageRequest request = RequestFor(record, TEXT_FORM_WIDE, &wide);
  const int wideRc = GetFormattedErrorMsg(&request);
  char nsource[kForms][ZEMA_ERRMSG_SRC_BYTES] = {};
  char ntext[kForms][ZEMA_ERRMSG_TEXT_BYTES] = {};
  char nbody[kForms][ZEMA_ERRMSG_BODY_BYTES] = {};
  int narrowRc[kForms] = {};
  for (std::size_t i = 0; i < kForms; ++i) {
    ErrMsgBuffersM narrow{kNarrowForms[i].dbmsType,
                          kNarrowForms[i].codePage,
                          ZEMA_ERRMSG_SRC_BYTES,
                          ZEMA_ERRMSG_TEXT_BYTES,
                          ZEMA_ERRMSG_BODY_BYTES,
                          nsource[i],
                          ntext[i],
                          nbody[i]};
    request = RequestFor(record, TEXT_FORM_MULTIBYTE, &narrow);
    narrowRc[i] = GetFormattedErrorMsg(&request);
  }

  AllocationExemption exempt;
  Rendering out;
  out.wide = std::to_string(wideRc) + " " + Text(text) + " | " + Text(source) + " | " + Text(body);
  for (std::size_t i = 0; i < kForms; ++i) {
    out.narrow.push_back(std::to_string(narrowRc[i]) + " " + ntext[i] + " | " + nsource[i] + " | " + nbody[i]);
  }
  return out;
}

// What a record read back holds.
struct ReadRecord {
  int32_t msgId;
  int32_t row;
  std::vector<std::pair<int32_t, std::u32string>> tokens;  // a slot without text as "<none>"
  Rendering rendering;
};

std::u32string FromWide(const ZEMA_WCHAR *text) {
  if (text == nullptr) return U"<none>";
  std::u32string s;
  for (; *text != 0; ++text) s.push_back(static_cast<char32_t>(*text));
  return s;
}

// Every record of the list, moved out oldest first into a buffer of exactly the reported size, then
// formatted; and the count reported before.
struct ReadBack {
  int rc = 0;
  int16_t count = 0;
  std::vector<ReadRecord> records;
};

ReadBack ReadAll(ErrorAnchorBlock *anchor) {
  ReadBack out;
  int32_t largest = 0;
  out.rc = GetErrorCount(anchor, &out.count, &largest);
  std::unique_ptr<unsigned char[]> buffer;
  {
    AllocationExemption exempt;  // the caller's buffer, not the library's
    buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(largest));
  }
  auto *record = reinterpret_cast<ErrorRecord *>(buffer.get());
  for (int i = 0; i < out.count && out.rc == 0; ++i) {
    out.rc = GetError(anchor, record);
    if (out.rc != 0) break;
    Rendering rendering = Render(record);
    AllocationExemption exempt;  // the test's own books
    ReadRecord r{record->iMsgId, record->iRowNum, {}, std::move(rendering)};
    for (int t = 0; t < record->sTokenCount; ++t) {
      r.tokens.emplace_back(record->tokens[t].iTokenId, FromWide(record->tokens[t].pwszText));
    }
    out.records.push_back(std::move(r));
  }
  if (out.rc == 0) out.rc = GetError(anchor, record) == -1 ? 0 : -2;  // the list is empty now
  return out;
}

// The results of one run's captures: the record's, then each token's.
using Results = std::vector<std::vector<int>>;

// Sized before the captures run, so that only the library allocates while they do.
Results EmptyResults() {
  Results results;
  for (const ErrorCase &e : kErrors) results.emplace_back(e.tokens.size() + 1, 0);
  return results;
}

void CaptureAll(ErrorAnchorBlock *anchor, Results &results) {
  MK_BLK_DEF_I block{};
  block.pErrorAnchor = anchor;
  for (std::size_t i = 0; i < kErrors.size(); ++i) {
    const ErrorCase &e = kErrors[i];
    const auto row = static_cast<int32_t>(i + 1);
    results[i][0] =
        e.viaBlock ? ErrorCapture(&block, row, e.msgId, e.declared) : ErrorCaptureEAB(anchor, row, e.msgId, e.declared);
    for (std::size_t t = 0; t < e.tokens.size(); ++t) {
      const Token &k = e.tokens[t];
      const void *value = k.null ? nullptr : k.value.data();
      results[i][t + 1] = e.viaBlock ? TokenCapture(&block, value, k.type, k.id, k.length)
                                     : TokenCaptureEAB(anchor, value, k.type, k.id, k.length);
    }
  }
}

ErrorAnchorBlock *NewAnchor() { return static_cast<ErrorAnchorBlock *>(std::calloc(1, sizeof(ErrorAnchorBlock))); }

// A capture run with allocation `failAt` failing (0: none; with Failing::kFromOn every one from it on),
// and what reads back afterwards.
struct Captured {
  int allocations = 0;
  Results results;
  ReadBack read;
};

Captured CaptureRun(int failAt, Failing how = Failing::kOne) {
  Captured run;
  run.results = EmptyResults();
  ErrorAnchorBlock *anchor = NewAnchor();
  run.allocations = WithFailingAllocation(failAt, [&] { CaptureAll(anchor, run.results); }, how);
  run.read = ReadAll(anchor);
  EXPECT_EQ(TermErrors(anchor), 0);
  return run;
}

// What the kept records should read back as: the normal record of each kept error, with the texts of its
// failed tokens missing.
std::vector<ReadRecord> ExpectedRecords(const Captured &normal, const Results &results) {
  std::vector<ReadRecord> out;
  for (std::size_t i = 0; i < kErrors.size(); ++i) {
    if (results[i][0] != 0) continue;
    ReadRecord r = normal.read.records[i];
    std::vector<std::pair<int32_t, const char32_t *>> slots;
    for (std::size_t t = 0; t < r.tokens.size(); ++t) {
      if (results[i][t + 1] != 0) r.tokens[t].second = U"<none>";
      slots.emplace_back(r.tokens[t].first, results[i][t + 1] == 0 ? r.tokens[t].second.c_str() : nullptr);
    }
    RecordBuilder built(r.msgId, slots);
    r.rendering = Render(built.get());
    out.push_back(std::move(r));
  }
  return out;
}

void ExpectSameRecords(const std::vector<ReadRecord> &actual, const std::vector<ReadRecord> &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(actual[i].msgId, expected[i].msgId);
    EXPECT_EQ(actual[i].row, expected[i].row);
    EXPECT_EQ(actual[i].tokens, expected[i].tokens);
    EXPECT_EQ(actual[i].rendering.wide, expected[i].rendering.wide);
    EXPECT_EQ(actual[i].rendering.narrow, expected[i].rendering.narrow);
  }
}

class ErrorAllocSweep : public ::testing::TestWithParam<Failing> {};

TEST_P(ErrorAllocSweep, CaptureSurvivesEachFailedAllocation) {
  const Captured normal = CaptureRun(0);
  ASSERT_EQ(normal.read.rc, 0);
  ASSERT_EQ(normal.read.records.size(), kErrors.size());
  for (const std::vector<int> &r : normal.results) {
    for (int rc : r) ASSERT_EQ(rc, 0);
  }
  // One allocation for each record and one for each token's text.
  std::size_t tokens = 0;
  for (const ErrorCase &e : kErrors) tokens += e.tokens.size();
  ASSERT_EQ(normal.allocations, static_cast<int>(kErrors.size() + tokens));
  // The null token of a text type shows as <NULL>; a zero integer as 0.
  EXPECT_EQ(normal.read.records.back().tokens[0].second, U"<NULL>");
  EXPECT_EQ(normal.read.records[8].tokens[0].second, U"0");

  for (int n = 1; n <= normal.allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const Captured failed = CaptureRun(n, GetParam());
    bool kept = false;  // whether a record before this one is on the list
    int failures = 0;
    for (std::size_t i = 0; i < kErrors.size(); ++i) {
      const std::vector<int> &r = failed.results[i];
      ASSERT_EQ(r.size(), normal.results[i].size());
      EXPECT_TRUE(r[0] == 0 || r[0] == -1) << r[0];
      failures += r[0] != 0;
      for (std::size_t t = 1; t < r.size(); ++t) {
        failures += r[t] != 0;
        if (r[0] == 0) {
          EXPECT_TRUE(r[t] == 0 || r[t] == -1) << r[t];
        } else {
          // The token goes to the newest kept record, whose slots are full.
          EXPECT_EQ(r[t], kept ? 2 : -1);
        }
      }
      kept = kept || r[0] == 0;
    }
    EXPECT_GT(failures, 0);  // every allocation is a record's or a token text's
    EXPECT_EQ(failed.read.rc, 0);
    ExpectSameRecords(failed.read.records, ExpectedRecords(normal, failed.results));
    EXPECT_EQ(failed.read.count, static_cast<int16_t>(failed.read.records.size()));

    // Nothing left behind.
    const Captured again = CaptureRun(0);
    EXPECT_EQ(again.results, normal.results);
    ExpectSameRecords(again.read.records, normal.read.records);
  }
  std::printf("[ alloc    ] ErrorCapture and TokenCapture, failing %s: %d allocation points failed\n",
              zema_testing::NameOf(GetParam()), normal.allocations);
}

// Reading back and formatting, wide and multibyte, need no memory of their own: with any allocation armed
// to fail they give the normal result.
TEST_P(ErrorAllocSweep, RetrievalAndFormattingSurviveEachFailedAllocation) {
  const Captured normal = CaptureRun(0);
  ASSERT_EQ(normal.read.rc, 0);
  Results results = EmptyResults();
  ErrorAnchorBlock *anchor = NewAnchor();
  CaptureAll(anchor, results);
  ReadBack read;
  const int allocations = WithFailingAllocation(0, [&] { read = ReadAll(anchor); });
  TermErrors(anchor);
  ExpectSameRecords(read.records, normal.read.records);

  for (int n = 1; n <= std::max(allocations, 1); ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    anchor = NewAnchor();
    CaptureAll(anchor, results);
    WithFailingAllocation(n, [&] { read = ReadAll(anchor); }, GetParam());
    TermErrors(anchor);
    EXPECT_EQ(read.rc, 0);
    EXPECT_EQ(read.count, static_cast<int16_t>(kErrors.size()));
    ExpectSameRecords(read.records, normal.read.records);
  }
  std::printf("[ alloc    ] GetErrorCount, GetError, GetFormattedErrorMsg, failing %s: %d allocation points failed\n",
              zema_testing::NameOf(GetParam()), allocations);
}

INSTANTIATE_TEST_SUITE_P(Failing, ErrorAllocSweep, ::testing::ValuesIn(zema_testing::kFailings),
                         zema_testing::FailingName<::testing::TestParamInfo<Failing>>);

}  // namespace
