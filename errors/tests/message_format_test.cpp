// Formatting catalogue messages: message lines, tokens, capacities and requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "error_test_support.h"
#include "zema/errors.h"

namespace {

using zema::test::FormatRecord;
using zema::test::MessageLine;
using zema::test::RecordBuilder;
using zema::test::Text;

// A fill value no formatted text produces, so any element still equal to it was never written.
constexpr ZEMA_WCHAR kSentinel = 0xA5A5A5A5u;

// Checks that the catalogue's message ids are in strictly ascending order.
TEST(Catalogue, IdsAscendStrictly) { EXPECT_EQ(0, ValidateErrorArrayOrder()); }

struct LineCase {
  int32_t id;
  const char *line;
};

// Lets gtest name a failing case by its id instead of dumping the struct's bytes.
void PrintTo(const LineCase &c, std::ostream *os) { *os << "id " << c.id; }

class MessageLineById : public testing::TestWithParam<LineCase> {};

// MessageLine builds a record with no token slots, so any placeholder in the text comes out as
// [UNKNOWN TOKEN].
TEST_P(MessageLineById, ShowsPrefixPaddedNumberSeverityAndText) {
  EXPECT_EQ(GetParam().line, MessageLine(GetParam().id));
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, MessageLineById,
    testing::Values(LineCase{96, "KYVMK1187E: Invalid structure version"},
                    LineCase{30, "KYVMK0020E: Source data length for conversion is zero"},
                    LineCase{1, "KYVMK0001E: Provider initialization failed"},
                    LineCase{8486, "KYVMK5004E: Failed to allocate memory for DBCS search data buffer."},
                    LineCase{1282, "KYVMK0048E: Failed to load library [UNKNOWN TOKEN]"},
                    LineCase{7102, "KYVMK30176E: Missing opening parenthesis for keyword [UNKNOWN TOKEN]"},
                    LineCase{7189, "KYVMK3104E: An error message corresponding to the error code was not found"},
                    LineCase{74, "KYVMK0294I: The source value is of zero length and has been copied to the destination."},
                    LineCase{8468, "KYVMK4986W: LDS node list is not empty."},
                    LineCase{82, "KYVMK1173E: Parameter value buffer length is less then zero"},
                    // Trailing blanks of a text are part of it.
                    LineCase{100, "KYVMK1191E: Failed to allocate memory for source field [UNKNOWN TOKEN] "}),
    [](const testing::TestParamInfo<LineCase> &info) { return "Id" + std::to_string(info.param.id); });

TEST(Catalogue, FullRecordGivesSourceAndBody) {
  RecordBuilder record(96, {});
  // FormatRecord's buffers are large enough that no text in these tests is cut.
  const auto f = FormatRecord(*record.get());
  EXPECT_EQ(0, f.rc);
  EXPECT_EQ("ZEMA Provider Manager", f.source);
  EXPECT_EQ("The structure version member for the supplied structure holds an invalid version number.\n"
            "Provider exits.\n"
            "Look into the development guide for setting the correct structure version numbers.",
            f.body);
}

TEST(Catalogue, RecordWithoutBodyGivesTwoNewlines) {
  RecordBuilder record(50, {});
  // A message without body text still yields a body of two newlines.
  EXPECT_EQ("\n\n", FormatRecord(*record.get()).body);
}

TEST(Catalogue, ComponentNamesAreShownAsStored) {
  RecordBuilder hash(6456, {}), noName(7230, {});
  // The source is shown exactly as stored, here with two blanks inside the name.
  EXPECT_EQ("ZEMAHASH  Service Provider", FormatRecord(*hash.get()).source);
  EXPECT_EQ(0, FormatRecord(*noName.get()).rc);
  // An id whose component has no name still formats with rc 0 and an empty source.
  EXPECT_EQ("", FormatRecord(*noName.get()).source);
}

TEST(Catalogue, IdsWithoutRecordGive7189AndLeaveBuffersUntouched) {
  // Gaps in the catalogue, zero, a negative id and one past the end all return 7189, the
  // catalogue's "error message corresponding to the error code was not found" line, and write
  // nothing: 32 bytes is 8 wide characters, the whole of each buffer.
  for (int32_t id : {7052, 7053, 7054, 7055, 7056, 7057, 6157, 29, 0, -1, 8487}) {
    RecordBuilder record(id, {});
    std::vector<ZEMA_WCHAR> source(8, kSentinel), text(8, kSentinel), body(8, kSentinel);
    EXPECT_EQ(7189, GetErrorMsg(record.get(), 0, source.data(), 32, text.data(), 32, body.data(), 32)) << id;
    for (const auto *buffer : {&source, &text, &body}) {
      EXPECT_TRUE(std::all_of(buffer->begin(), buffer->end(), [](ZEMA_WCHAR c) { return c == kSentinel; })) << id;
    }
  }
}

TEST(Tokens, PlaceholdersTakeTheCapturedValues) {
  EXPECT_EQ("KYVMK0123E: Source field index=7 exceeds the data field count 5",
            MessageLine(5393, {{8, U"7"}, {9, U"5"}}));
  // Slot order does not matter; the token id does.
  EXPECT_EQ("KYVMK0123E: Source field index=7 exceeds the data field count 5",
            MessageLine(5393, {{9, U"5"}, {8, U"7"}}));
}

TEST(Tokens, MissingTokenShowsUnknownAndKeepsTheRestOfTheText) {
  EXPECT_EQ("KYVMK0123E: Source field index=7 exceeds the data field count [UNKNOWN TOKEN]",
            MessageLine(5393, {{8, U"7"}}));
  EXPECT_EQ("KYVMK0123E: Source field index=[UNKNOWN TOKEN] exceeds the data field count 5",
            MessageLine(5393, {{9, U"5"}}));
}

TEST(Tokens, SlotWithIdButNoTextShowsUnknown) {
  EXPECT_EQ("KYVMK0123E: Source field index=[UNKNOWN TOKEN] exceeds the data field count 5",
            MessageLine(5393, {{8, nullptr}, {9, U"5"}}));
}

TEST(Tokens, NamesMatchWhateverTheirCase) {
  // The text names %ZEMA_TOKID_ICU_MB_AORE%; the token's own name is ZEMA_TOKID_ICU_MB_AorE.
  EXPECT_EQ("KYVMK1142E: Failed to open the ASCII ICU converter ibm-1047 for code page 1047",
            MessageLine(7014, {{ZEMA_TOKID_ICU_CODEPAGE, U"1047"},
                               {ZEMA_TOKID_ICU_MB_AorE, U"ASCII"},
                               {ZEMA_TOKID_ICU_CNV_NAME, U"ibm-1047"}}));
}

TEST(Tokens, TokenNamedTwiceShowsBothValues) {
  // Two slots with the same id fill the repeated placeholder in slot order; a single slot fills
  // both.
  EXPECT_EQ("KYVMK0112E: Incompatible flags ZEMA_EML_FLAG_LOWER and ZEMA_EML_FLAG_UPPER specified together.",
            MessageLine(5378, {{26, U"ZEMA_EML_FLAG_LOWER"}, {26, U"ZEMA_EML_FLAG_UPPER"}}));
  // With a single value both placeholders show it.
  EXPECT_EQ("KYVMK0112E: Incompatible flags ZEMA_EML_FLAG_LOWER and ZEMA_EML_FLAG_LOWER specified together.",
            MessageLine(5378, {{26, U"ZEMA_EML_FLAG_LOWER"}}));
}

TEST(Tokens, EmailFieldCountTokenIsTheCapturedOne) {
  EXPECT_EQ("KYVMK0117E: Name1 field index 4 is invalid or greater then field count 3",
            MessageLine(5383, {{ZEMA_TOKID_NAME1_COLINDEX, U"4"}, {ZEMA_TOKID_COL_COUNT, U"3"}}));
}

TEST(Tokens, SlotsWithIdsOutsideTheTokenRangeAreIgnored) {
  // A caller-built record can hold anything; ids outside 1 to 90 never select a name.
  EXPECT_EQ("KYVMK0123E: Source field index=7 exceeds the data field count 5",
            MessageLine(5393, {{-1000000, U"x"}, {0, U"y"}, {91, U"z"}, {1000, U"w"}, {8, U"7"}, {9, U"5"}}));
}

TEST(Tokens, NegativeTokenCountMeansNoSlots) {
  RecordBuilder record(5393, {{8, U"7"}});
  // A negative token count reads as zero slots, so the slot set up with id 8 is ignored.
  record.get()->sTokenCount = -3;
  EXPECT_EQ("KYVMK0123E: Source field index=[UNKNOWN TOKEN] exceeds the data field count [UNKNOWN TOKEN]",
            FormatRecord(*record.get()).text);
}

TEST(Capacity, FortyByteBuffersHoldNineCharactersAndATerminator) {
  RecordBuilder record(96, {});
  std::vector<ZEMA_WCHAR> source(16, kSentinel), text(16, kSentinel), body(16, kSentinel);
  // 40 bytes is 10 wide characters of 4 bytes: 9 characters of text plus the terminator, and
  // element 10 is never touched.
  ASSERT_EQ(0, GetErrorMsg(record.get(), 0, source.data(), 40, text.data(), 40, body.data(), 40));
  EXPECT_EQ("ZEMA Prov", Text(source.data()));
  EXPECT_EQ("KYVMK1187", Text(text.data()));
  EXPECT_EQ("The struc", Text(body.data()));
  for (const auto *buffer : {&source, &text, &body}) {
    EXPECT_EQ(0u, (*buffer)[9]);
    EXPECT_EQ(kSentinel, (*buffer)[10]);
  }
}

TEST(Capacity, PaddingZerosAreCutLikeAnyPiece) {
  RecordBuilder record(30, {});
  std::vector<ZEMA_WCHAR> text(8, kSentinel);
  // 28 bytes is 7 characters: 6 of text and a terminator, so the cut falls inside the zero-padded
  // number "0020". Null buffers with zero capacity are skipped.
  ASSERT_EQ(0, GetErrorMsg(record.get(), 0, nullptr, 0, text.data(), 28, nullptr, 0));
  EXPECT_EQ("KYVMK0", Text(text.data()));
}

TEST(Capacity, TokenTextIsCutAtTheBufferEnd) {
  RecordBuilder record(5393, {{8, U"123456789"}});
  std::vector<ZEMA_WCHAR> text(64, kSentinel);
  // 160 bytes is 40 characters, 39 of text: the 31-character prefix "KYVMK0123E: Source field
  // index=" leaves room for 8 characters of the token, and element 40 stays untouched.
  ASSERT_EQ(0, GetErrorMsg(record.get(), 0, nullptr, 0, text.data(), 40 * 4, nullptr, 0));
  EXPECT_EQ("KYVMK0123E: Source field index=12345678", Text(text.data()));
  EXPECT_EQ(kSentinel, text[40]);
}

TEST(Capacity, BuffersWithoutRoomForATerminatorAreLeftAlone) {
  RecordBuilder record(96, {});
  ZEMA_WCHAR one[2] = {kSentinel, kSentinel};
  // Capacity 3 is below one 4-byte character, so nothing is written; a null text buffer with a
  // large capacity is accepted too.
  EXPECT_EQ(0, GetErrorMsg(record.get(), 0, one, 3, nullptr, 4000, one, 0));
  EXPECT_EQ(kSentinel, one[0]);
  // 4 bytes holds only the terminator, which is written as an empty string.
  EXPECT_EQ(0, GetErrorMsg(record.get(), 0, one, 4, nullptr, 0, nullptr, 0));
  EXPECT_EQ(0u, one[0]);
  EXPECT_EQ(kSentinel, one[1]);
}

TEST(Capacity, NullRecordIsRefused) {
  ZEMA_WCHAR text[8];
  EXPECT_EQ(-1, GetErrorMsg(nullptr, 0, nullptr, 0, text, sizeof text, nullptr, 0));
}

// Requests through GetFormattedErrorMsg.
class Request : public testing::Test {
 protected:
  // The byte counts are the element counts times 4: 523, 1075 and 1587 wide characters.
  Request() : source(523, kSentinel), text(1075, kSentinel), body(1587, kSentinel) {
    zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
    request.cOutputForm = TEXT_FORM_WIDE;
    request.pBuffers = &buffers;
    buffers = {2092, 4300, 6348, source.data(), text.data(), body.data()};
  }
  // True only when no element of the three buffers was written.
  bool Untouched() const {
    for (const auto *buffer : {&source, &text, &body}) {
      if (!std::all_of(buffer->begin(), buffer->end(), [](ZEMA_WCHAR c) { return c == kSentinel; })) return false;
    }
    return true;
  }

  ErrorMessageRequest request{};
  ErrMsgBuffersW buffers{};
  std::vector<ZEMA_WCHAR> source, text, body;
};

TEST_F(Request, ById) {
  request.iMsgId = 96;
  ASSERT_EQ(0, GetFormattedErrorMsg(&request));
  EXPECT_EQ("KYVMK1187E: Invalid structure version", Text(text.data()));
  EXPECT_EQ("ZEMA Provider Manager", Text(source.data()));
  // The last element of the text buffer ends up zero, so the space after the terminator is written
  // as well, not just up to it.
  EXPECT_EQ(0u, text.back());
}

TEST_F(Request, ByIdShowsEveryTokenAsUnknown) {
  // A request by id alone has no token values, so each placeholder shows [UNKNOWN TOKEN].
  request.iMsgId = 5388;
  ASSERT_EQ(0, GetFormattedErrorMsg(&request));
  EXPECT_EQ("KYVMK0168E: Supplied domain length [UNKNOWN TOKEN] exceeds the maximum domain length", Text(text.data()));
}

TEST_F(Request, ByRecordUsesTheRecordAndNotTheId) {
  RecordBuilder record(5393, {{8, U"7"}, {9, U"5"}});
  request.iMsgId = 96;
  // When a record is given, its id 5393 and its tokens are formatted, and the request's own id 96
  // is ignored.
  request.pRecord = record.get();
  ASSERT_EQ(0, GetFormattedErrorMsg(&request));
  EXPECT_EQ("KYVMK0123E: Source field index=7 exceeds the data field count 5", Text(text.data()));
}

TEST_F(Request, VersionTwentyIsRefusedWithNoOutput) {
  request.iMsgId = 96;
  request.hdr.sVersion = 20;
  // The refusal code 96 is the catalogue's "Invalid structure version" message; nothing is
  // written. Version 21 is accepted.
  EXPECT_EQ(96, GetFormattedErrorMsg(&request));
  EXPECT_TRUE(Untouched());
  request.hdr.sVersion = 21;
  EXPECT_EQ(0, GetFormattedErrorMsg(&request));
}

TEST_F(Request, UnknownIdGives7189WithNoOutput) {
  request.iMsgId = 7052;
  // 7052 has no catalogue record, so the request returns the not-found code 7189 and writes
  // nothing.
  EXPECT_EQ(7189, GetFormattedErrorMsg(&request));
  EXPECT_TRUE(Untouched());
}

TEST_F(Request, WideBufferOfFortyBytesTakesNineCharacters) {
  request.iMsgId = 96;
  buffers.iSrcBytes = 40;
  ASSERT_EQ(0, GetFormattedErrorMsg(&request));
  EXPECT_EQ("ZEMA Prov", Text(source.data()));
  // Element 9 holds the terminator and element 10 keeps the sentinel.
  EXPECT_EQ(kSentinel, source[10]);
}

TEST_F(Request, OddCapacitiesAndMissingBuffersWriteNothingOutside) {
  request.iMsgId = 96;
  // Odd byte counts are rounded down to whole characters: 10 bytes gives 2, and 2 bytes gives
  // none, so the text buffer is left alone.
  buffers.iSrcBytes = 10;  // two and a half characters: one character and the terminator
  buffers.iTextBytes = 2;
  buffers.pwszBody = nullptr;
  ASSERT_EQ(0, GetFormattedErrorMsg(&request));
  EXPECT_EQ("Z", Text(source.data()));
  EXPECT_EQ(kSentinel, source[2]);
  EXPECT_EQ(kSentinel, text[0]);
}

TEST_F(Request, NullRequestOrBuffersAreRefused) {
  // Neither a null request nor a request without buffers is formatted; both give -1.
  EXPECT_EQ(-1, GetFormattedErrorMsg(nullptr));
  request.iMsgId = 96;
  request.pBuffers = nullptr;
  EXPECT_EQ(-1, GetFormattedErrorMsg(&request));
}

// Multibyte requests: UTF-8 output (code page 0).
class NarrowRequest : public testing::Test {
 protected:
  // Each buffer is filled with its own letter so writes past a terminator or into an unwritten
  // buffer show up.
  NarrowRequest() : source(64, 'S'), text(128, 'T'), body(256, 'B') {
    zema::InitHeader(request.hdr, "EMSG", ERROR_MESSAGE_REQUEST_LEN);
    request.cOutputForm = TEXT_FORM_MULTIBYTE;
    request.pBuffers = &buffers;
    request.iMsgId = 96;
    buffers.iSrcBytes = static_cast<int32_t>(source.size());
    buffers.iTextBytes = static_cast<int32_t>(text.size());
    buffers.iBodyBytes = static_cast<int32_t>(body.size());
    buffers.pszSrc = source.data();
    buffers.pszText = text.data();
    buffers.pszBody = body.data();
  }

  ErrorMessageRequest request{};
  ErrMsgBuffersM buffers{};
  std::vector<char> source, text, body;
};

constexpr const char *kLine96 = "KYVMK1187E: Invalid structure version";  // 37 bytes

TEST_F(NarrowRequest, ConvertsAllThreeTexts) {
  RecordBuilder record(5393, {{8, U"\u00e9"}, {9, U"5"}});
  request.pRecord = record.get();
  ASSERT_EQ(0, GetFormattedErrorMsg(&request));
  EXPECT_STREQ("ZEMA Email Service Provider", source.data());
  // The wide é comes out as its two UTF-8 bytes C3 A9.
  EXPECT_STREQ("KYVMK0123E: Source field index=\xC3\xA9 exceeds the data field count 5", text.data());
  EXPECT_STREQ("\n\n", body.data());
}

TEST_F(NarrowRequest, TextThatFitsWithItsTerminatorGivesZero) {
  // 37 bytes of text plus one for the terminator fits exactly.
  buffers.iTextBytes = 38;
  ASSERT_EQ(0, GetFormattedErrorMsg(&request));
  EXPECT_STREQ(kLine96, text.data());
}

TEST_F(NarrowRequest, TextWithoutRoomForItsTerminatorIsCutAndReported) {
  buffers.iTextBytes = 37;
  // One byte short: 36 bytes and a terminator are written, byte 37 keeps its fill, and the call
  // returns 1609.
  EXPECT_EQ(1609, GetFormattedErrorMsg(&request));
  EXPECT_EQ(std::string(kLine96, 36), text.data());
  EXPECT_EQ('T', text[37]);
  // The first failing text stops the work: the body is not written.
  EXPECT_EQ('B', body[0]);
}

TEST_F(NarrowRequest, CutNeverSplitsACharacter) {
  RecordBuilder record(5393, {{8, U"\u00e9\u00e9"}});
  request.pRecord = record.get();
  // 31 + 2 bytes for the first é + 1 terminator = 34, so the second é, needing 2 more, is left out
  // whole.
  buffers.iTextBytes = 34;  // "KYVMK0123E: Source field index=" is 31 bytes; room for one more character
  EXPECT_EQ(1609, GetFormattedErrorMsg(&request));
  EXPECT_STREQ("KYVMK0123E: Source field index=\xC3\xA9", text.data());
}

TEST(Threads, ConcurrentFormattingGivesTheSameMessages) {
  // The catalogue is shared read-only: threads formatting at once see exactly what one thread sees.
  const std::vector<int32_t> ids = {96, 30, 5393, 7189, 1282, 8486};
  std::vector<std::string> expected;
  // Expected lines are produced on one thread before any worker starts.
  for (int32_t id : ids) expected.push_back(MessageLine(id, {{8, U"7"}, {9, U"5"}}));
  std::vector<std::thread> threads;
  // One counter per thread, so the workers never write to the same element.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
          if (MessageLine(ids[i], {{8, U"7"}, {9, U"5"}}) != expected[i]) ++mismatches[t];
        }
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(4, 0), mismatches);
}

}  // namespace
