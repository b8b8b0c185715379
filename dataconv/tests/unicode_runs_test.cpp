// The UTF-8 transforms take runs of ASCII a byte a character. These tests hold them to the
// single-character functions, ConvertFrom8 and ConvertTo8, on random texts that mix ASCII with
// longer sequences, malformed and cut-off ones and zeros, into destinations of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "zema/cnv_text.h"
#include "zema/msgids.h"

namespace {

std::vector<char> RandomUtf8(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const std::vector<std::vector<unsigned char>> kPieces = {
      {'a'}, {'Z'}, {'.'}, {'@'}, {'7'}, {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80},
      {0xEF, 0xBF, 0xBD}, {0x80}, {0xFF}, {0xC3}, {0xC3, 0x41}, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {0x00},
      {0xC0, 0x80}};
  std::vector<char> text;
  const int pieces = pick(0, 24);
  for (int i = 0; i < pieces; ++i) {
    // Mostly ASCII, as real columns are.
    const auto &piece = kPieces[static_cast<size_t>(pick(0, 9) < 7 ? pick(0, 4) : pick(0, 15))];
    text.insert(text.end(), piece.begin(), piece.end());
  }
  return text;
}

struct Result {
  int status;
  int32_t count;
  std::vector<ZEMA_WCHAR> chars;
  bool operator==(const Result &) const = default;
};

// Convert8To32 by its rules, a sequence at a time through ConvertFrom8.
Result DecodeBySequence(const std::vector<char> &text, int32_t capacity) {
  Result r{0, 0, std::vector<ZEMA_WCHAR>(static_cast<size_t>(capacity) + 2, 0xEEEE)};
  const char *cursor = text.data();
  const char *end = text.data() + text.size();
  bool full = false;
  int32_t stored = 0;
  while (cursor < end) {
    ZEMA_WCHAR v = 0;
    int status = 0;
    int32_t consumed = 0;
    if (ConvertFrom8(&v, &cursor, static_cast<int32_t>(end - cursor), &status, &consumed) == 0) {
      r.status = status;
      break;
    }
    if (consumed <= 0) break;  // the end of the text, or a malformed sequence
    if (!full && stored < capacity) {
      r.chars[static_cast<size_t>(stored++)] = v;
    } else if (!full) {
      full = true;
      r.status = ZEMA_MSG_TRUNCATED;
    }
    ++r.count;
  }
  return r;
}

TEST(Utf8Runs, DecodingAgreesWithTheSequenceDecoder) {
  std::mt19937 rng(808);
  for (int i = 0; i < 20000; ++i) {
    const std::vector<char> text = RandomUtf8(rng);
    const int32_t capacity = std::uniform_int_distribution<int32_t>(0, 30)(rng);
    Result got{0, -1, std::vector<ZEMA_WCHAR>(static_cast<size_t>(capacity) + 2, 0xEEEE)};
    got.status = Convert8To32(got.chars.data(), capacity, text.data(), static_cast<int32_t>(text.size()), &got.count);
    ASSERT_EQ(got, DecodeBySequence(text, capacity)) << "case " << i << " capacity " << capacity;
  }
}

// UTF-16 takes one unit a character inside the Basic Multilingual Plane, where it must agree with the
// sequence decoder as UTF-32 does; texts with characters beyond it are left to the table tests.
TEST(Utf8Runs, DecodingToUtf16AgreesWithTheSequenceDecoderInsideTheBasicPlane) {
  std::mt19937 rng(707);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::vector<char> text = RandomUtf8(rng);
    const int32_t capacity = std::uniform_int_distribution<int32_t>(0, 30)(rng);
    const Result expected = DecodeBySequence(text, capacity);
    const Result whole = DecodeBySequence(text, static_cast<int32_t>(text.size()));
    if (std::any_of(whole.chars.begin(), whole.chars.begin() + whole.count, [](ZEMA_WCHAR c) { return c > 0xFFFF; })) {
      continue;
    }
    std::vector<uint16_t> units(static_cast<size_t>(capacity) + 2, 0xEEEE);
    int32_t count = -1;
    const int status = Convert8To16(units.data(), capacity, text.data(), static_cast<int32_t>(text.size()), &count);
    ASSERT_EQ(status, expected.status) << "case " << i;
    ASSERT_EQ(count, expected.count) << "case " << i;
    for (size_t k = 0; k < units.size(); ++k) {
      const ZEMA_WCHAR want = expected.chars[k] == 0xEEEE ? 0xEEEE : expected.chars[k];
      ASSERT_EQ(units[k], want) << "case " << i << " unit " << k;
    }
    ++compared;
  }
  EXPECT_GT(compared, 10000);
}

struct Bytes {
  int status;
  int32_t count;
  std::vector<char> bytes;
  bool operator==(const Bytes &) const = default;
};

// Convert32To8 by its rules, a character at a time through ConvertTo8.
Bytes EncodeByCharacter(const std::vector<ZEMA_WCHAR> &text, int32_t capacity) {
  Bytes r{0, 0, std::vector<char>(static_cast<size_t>(capacity) + 8, '#')};
  for (ZEMA_WCHAR v : text) {
    if (v == 0) break;
    char *cursor = r.bytes.data() + r.count;
    int status = 0;
    if (ConvertTo8(&cursor, capacity - r.count, v, &status, &r.count) == 0) r.status = status;
  }
  return r;
}

TEST(Utf8Runs, EncodingAgreesWithTheCharacterEncoder) {
  std::mt19937 rng(909);
  for (int i = 0; i < 20000; ++i) {
    const std::vector<char> utf8 = RandomUtf8(rng);
    std::vector<ZEMA_WCHAR> text(utf8.size() + 1);
    int32_t chars = 0;
    Convert8To32(text.data(), static_cast<int32_t>(text.size()), utf8.data(), static_cast<int32_t>(utf8.size()),
                 &chars);
    text.resize(static_cast<size_t>(chars));
    if (i % 5 == 0 && !text.empty()) text[text.size() / 2] = 0x80000000u;  // no UTF-8 form: skipped with 22
    if (i % 7 == 0 && !text.empty()) text[text.size() / 3] = 0;          // ends the text
    const int32_t capacity = std::uniform_int_distribution<int32_t>(0, 40)(rng);
    Bytes got{0, -1, std::vector<char>(static_cast<size_t>(capacity) + 8, '#')};
    got.status = Convert32To8(got.bytes.data(), capacity, text.data(), static_cast<int32_t>(text.size()), &got.count);
    Bytes expected = EncodeByCharacter(text, capacity);
    ASSERT_EQ(got, expected) << "case " << i << " capacity " << capacity;
  }
}

}  // namespace
