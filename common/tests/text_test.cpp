/*
 * Tests the narrow and wide text helpers: in-place case mapping, list element scanning with quotes
 * and escapes, delimiter trimming, column-name normalization, case-insensitive compares, including
 * from several threads at once, key/value extraction, string and digit reversal, and half
 * swapping. Inputs are written as ASCII std::string and widened unit by unit with W. Results are
 * narrowed back with N, so expectations read as plain text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "zema/common.h"

namespace {

using WString = std::basic_string<ZEMA_WCHAR>;

// Each char becomes one wide unit. The inputs here are ASCII, so each unit equals its byte.
WString W(const std::string &s) { return WString(s.begin(), s.end()); }
// Reads up to the first zero unit and truncates each unit to a char, so it only reports ASCII
// results faithfully.
std::string N(const ZEMA_WCHAR *w) {
  std::string s;
  for (; *w != 0; ++w) s.push_back(static_cast<char>(*w));
  return s;
}

TEST(Case, InPlaceNarrowAndWide) {
  char narrow[] = "abC1-z";
  // The converters change the text in place and return their argument. A null argument returns
  // null.
  EXPECT_EQ(ZEMA_StrToUpper(narrow), narrow);
  EXPECT_STREQ(narrow, "ABC1-Z");
  EXPECT_STREQ(ZEMA_StrToLower(narrow), "abc1-z");

  WString wide = W("MiXed 9");
  EXPECT_EQ(ZEMA_StrToWUpper(wide.data()), wide.data());
  EXPECT_EQ(N(wide.c_str()), "MIXED 9");
  EXPECT_EQ(N(ZEMA_StrToWLower(wide.data())), "mixed 9");
  EXPECT_EQ(ZEMA_StrToWUpper(nullptr), nullptr);
}

// Only a to z and A to Z change. The neighbours '`', '{', '@' and '[', and 0xE9, pass through
// unchanged.
TEST(Case, AsciiOnlySingleCharacters) {
  struct Case {
    ZEMA_WCHAR in, upper, lower;
  } cases[] = {{'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'M', 'M', 'm'}, {'`', '`', '`'},
               {'{', '{', '{'}, {'@', '@', '@'}, {'[', '[', '['}, {0xE9, 0xE9, 0xE9}};
  for (const Case &c : cases) {
    EXPECT_EQ(tohnxwupper(c.in), c.upper) << c.in;
    EXPECT_EQ(tohnxwlower(c.in), c.lower) << c.in;
  }
}

struct Element {
  std::string text;
  int32_t result;
};

// Walks a list from position 0 the way callers do, collecting each element and result.
std::vector<Element> Elements(const std::string &list, ZEMA_WCHAR separator) {
  const WString text = W(list);
  std::vector<Element> out;
  int32_t pos = 0;
  while (pos >= 0) {
    // Prefilled with 0xFFFF, and length starts at -9, so a missing terminator or an unwritten
    // length shows up in the length check below.
    std::vector<ZEMA_WCHAR> element(text.size() + 1, 0xFFFF);
    int32_t length = -9;
    const int32_t next = ZEMA_GetNextElement(text.c_str(), element.data(), &length, separator, nullptr, pos);
    // Only results of -1 or above mean an element was written. The loop ends after any negative
    // result: -1 for the last element, or -2 and -3 when nothing was found.
    if (next >= -1) {
      EXPECT_EQ(static_cast<size_t>(length), N(element.data()).size());
    }
    out.push_back({next >= -1 ? N(element.data()) : "", next});
    pos = next;
  }
  return out;
}

TEST(NextElement, WalksAListOfPlainAndQuotedElements) {
  // The first element is uppercased with its trailing blank dropped. Its result, 5, is the
  // position just past the comma at index 4. The quoted element keeps its quotes and its case.
  const auto got = Elements(R"(abc , "De f",x)", ',');
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "ABC");
  EXPECT_EQ(got[0].result, 5);
  EXPECT_EQ(got[1].text, R"("De f")");
  EXPECT_EQ(got[2].text, "X");
  EXPECT_EQ(got[2].result, -1);
}

TEST(NextElement, QuotesEscapesAndBlanks) {
  struct Case {
    std::string list;
    std::string first;
    int32_t result;
  } cases[] = {
      {R"(ab"c,d)", "", -3},                // a quote inside an unquoted element
      {R"("ab" "c",d)", "", -3},            // a second quote after the closing one
      {R"(a\"b,c)", R"(A"B)", 5},           // an escaped quote is a plain character
      {R"(a\\b)", R"(A\B)", -1},            // so is an escaped backslash
      {R"(ab\,cd)", "AB", 4},               // an escape does not protect the separator
      {R"("a,b\"c",d)", R"("a,b"c")", 9},   // inside quotes the separator is text
      {R"("x" junk ,y)", R"("x")", 10},     // after the closing quote the rest is skipped
      {R"(  "open end  )", R"("open end)", -1},  // no closing quote: trailing blanks go
      {"    ", "", -2},
      {"", "", -2},
  };
  for (const Case &c : cases) {
    const WString text = W(c.list);
    std::vector<ZEMA_WCHAR> out(text.size() + 1, 0);
    int32_t length = 0;
    // Each case scans from position 0. -3 reports bad quoting and -2 an empty or all-blank list.
    // For example, the quoted "a,b\"c" case returns 9, one past its comma at index 8.
    EXPECT_EQ(ZEMA_GetNextElement(text.c_str(), out.data(), &length, ',', nullptr, 0), c.result) << c.list;
    if (c.result >= -1) {
      EXPECT_EQ(N(out.data()), c.first) << c.list;
    }
  }
}

TEST(NextElement, BadArgumentsFindNothing) {
  const WString text = W("ab");
  ZEMA_WCHAR out[8];
  int32_t length = 0;
  // Null text or a null output gives -2, as do the start positions -1, 3 (past the two units) and
  // 2 (exactly at the end).
  EXPECT_EQ(ZEMA_GetNextElement(nullptr, out, &length, ',', nullptr, 0), -2);
  EXPECT_EQ(ZEMA_GetNextElement(text.c_str(), nullptr, &length, ',', nullptr, 0), -2);
  EXPECT_EQ(ZEMA_GetNextElement(text.c_str(), out, &length, ',', nullptr, -1), -2);
  EXPECT_EQ(ZEMA_GetNextElement(text.c_str(), out, &length, ',', nullptr, 3), -2);
  EXPECT_EQ(ZEMA_GetNextElement(text.c_str(), out, &length, ',', nullptr, 2), -2);
}

TEST(TrimSource, JoinsThePiecesBetweenDelimiters) {
  const WString delims = W(",;");
  WString text = W(";a,,b;c");
  WString work(text.size() + 1, 0xFFFF);
  int32_t length = -1;
  // Mode 0 gathers the pieces between delimiters into work as "abc", cuts text at its first
  // delimiter (index 0 here, leaving it empty) and leaves length untouched.
  ASSERT_EQ(TrimSourceW(text.data(), &length, delims.c_str(), work.data(), 0), 0);
  EXPECT_EQ(N(work.c_str()), "abc");
  EXPECT_EQ(N(text.c_str()), "");  // cut at the first delimiter
  EXPECT_EQ(length, -1);

  text = W("a,,b;c ");
  // Mode 1 rewrites text itself without the delimiters, keeps the trailing blank and stores the
  // new length, 4.
  ASSERT_EQ(TrimSourceW(text.data(), &length, delims.c_str(), work.data(), 1), 0);
  EXPECT_EQ(N(text.c_str()), "abc ");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(TrimSourceW(nullptr, &length, delims.c_str(), work.data(), 1), -1);
}

TEST(NormalizeColName, UpperCasesUnlessQuoted) {
  struct Case {
    std::string name;
    int32_t max;
    std::string out;
  } cases[] = {
      {R"("Mixed Case")", 30, R"("Mixed Case")"},
      {"plain_name", 30, "PLAIN_NAME"},
      {R"("open only)", 30, R"("OPEN ONLY)"},
      {R"("ab"c)", 3, R"("AB"C)"},  // the closing quote lies beyond the maximum length
      {R"("ab"c)", 4, R"("ab"c)"},
  };
  for (const Case &c : cases) {
    WString name = W(c.name);
    // A name stays as written only when its closing quote lies within max units. For "ab"c the
    // closing quote is at index 3, outside max 3, so the name is uppercased. With max 4 it is left
    // alone. A name with an opening quote only is uppercased.
    EXPECT_EQ(NormalizeColName(name.data(), c.max), 0);
    EXPECT_EQ(N(name.c_str()), c.out) << c.name;
  }
}

TEST(CaseCompare, DifferenceOfTheLoweredCharacters) {
  struct Case {
    std::string a, b;
    int32_t n;  // -1: the unbounded compare
    int sign;
  } cases[] = {
      {"", "x", -1, -1},     {"ABC", "abc", -1, 0},  {"abd", "ABC", -1, 1},  {"abc", "abcd", -1, -1},
      {"abcX", "ABCy", 3, 0}, {"abcX", "ABCy", 4, -1}, {"q", "z", 0, 0},
  };
  for (const Case &c : cases) {
    const WString a = W(c.a), b = W(c.b);
    // Only the sign is checked. n = 0 compares nothing and gives 0, and n = 3 stops before X and y
    // differ.
    const int r = c.n < 0 ? StringWCaseCompare(a.c_str(), b.c_str()) : StringWNCaseCompare(a.c_str(), b.c_str(), c.n);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  const WString x = W("x");
  // The exact value is 'd' - 'c' = 1, the difference of the lowered characters.
  EXPECT_EQ(StringWCaseCompare(W("abd").c_str(), W("ABC").c_str()), 1);
  // A null first argument ranks below any text.
  EXPECT_LT(StringWCaseCompare(nullptr, x.c_str()), 0);
}

// The compares share nothing between threads: each thread's answers are its own.
TEST(CaseCompare, ConcurrentCallersGetTheirOwnResults) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      // In thread t the 41st units are '1' and '1' + t, so both compares must return exactly -t. A
      // count of 41 reaches that last unit.
      const WString a = W(std::string(40, static_cast<char>('a' + t)) + "1");
      const WString b = W(std::string(40, static_cast<char>('A' + t)) + std::string(1, static_cast<char>('1' + t)));
      for (int i = 0; i < 20000; ++i) {
        // Each thread writes only its own slot of wrong. The threads are joined before wrong is
        // read.
        if (StringWCaseCompare(a.c_str(), b.c_str()) != -t) ++wrong[static_cast<size_t>(t)];
        if (StringWNCaseCompare(a.c_str(), b.c_str(), 41) != -t) ++wrong[static_cast<size_t>(t)];
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(KeyValue, TextAfterTheSeparator) {
  struct Case {
    const char *text;
    int32_t max;
    int result;
    const char *value;
    int32_t count;
  } cases[] = {
      {"key=  value  ", 20, 0, "value", 7}, {"k=  ab cd ", 4, 0, "ab c", 4}, {"k=abc", 2, 0, "ab", 2},
      {"no separator", 20, -1, "", -5},      {"k=   ", 20, -1, "", -5},     {"k=", 20, -1, "", -5},
  };
  for (const Case &c : cases) {
    char out[32] = {};
    int32_t count = -5;
    EXPECT_EQ(GetKeyValue(c.text, out, c.max, &count, '='), c.result) << c.text;
    EXPECT_STREQ(out, c.value);
    EXPECT_EQ(count, c.count);
  }
  char out[4];
  // A null count pointer is accepted.
  EXPECT_EQ(GetKeyValue(nullptr, out, 3, nullptr, '='), -1);
  EXPECT_EQ(GetKeyValue("a=b", out, 3, nullptr, '='), 0);
}

TEST(Reverse, StringsAndNumbers) {
  char narrow[] = "abcdef";
  // Reverses only the first 3 characters, in place, and returns the buffer.
  EXPECT_EQ(ZEMARevString(narrow, 3), narrow);
  EXPECT_STREQ(narrow, "cbadef");
  WString wide = W("abcd");
  EXPECT_EQ(ZEMARevStringW(wide.data()), 0);
  EXPECT_EQ(N(wide.c_str()), "dcba");

  struct Case {
    uint64_t in;
    int result;
    uint64_t out;
  } cases[] = {
      {1230, 0, 321},
      {0, 0, 0},
      {1000000000000000000ull, 0, 1},
      {10000000000000000001ull, 0, 10000000000000000001ull},
      {18446744073709551615ull, -1, 18446744073709551615ull},  // the reversal needs more than 64 bits
  };
  for (const Case &c : cases) {
    uint64_t value = c.in;
    EXPECT_EQ(ZEMAReverseNum(&value), c.result) << c.in;
    EXPECT_EQ(value, c.out);
  }
}

TEST(Shuffle, SwapsTheHalves) {
  struct Case {
    std::string in, out;
  } cases[] = {{"abcde", "cdabe"}, {"abcd", "cdab"}, {"a", "a"}, {"", ""}};
  for (const Case &c : cases) {
    WString text = W(c.in);
    EXPECT_EQ(ZEMAShuffle(text.data()), 0);
    EXPECT_EQ(N(text.c_str()), c.out);
  }
}

}  // namespace
