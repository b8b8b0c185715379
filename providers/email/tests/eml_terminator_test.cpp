// Values that end right before a page that cannot be read: the provider, its converters and its scans
// (the '@' and '.' searches, the ASCII run that SHA-256 hashing takes as bytes) read nothing past a
// NUL-terminated value's zero unit, for every method, and mask each value as they do where the memory
// after it can be read. Fixed and prefixed values, whose stated length is the caller's buffer, end
// at the page with their last character, or with a zero unit that ends their text early. The
// sanitizer build runs the same values at the ends of heap blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "eml_harness.h"
#include "zema_testing/guarded_page.h"

namespace {

using namespace eml_testing;
using Bytes = std::vector<unsigned char>;
using zema_testing::ExactBlock;
using zema_testing::FaultReport;
using zema_testing::GuardedPage;

constexpr int kMaxChars = 17;

struct Method {
  const char *name;
  bool names;
  std::function<void(Definition &)> operands;
};

const Method kMethods[] = {
    {"prefix", false, [](Definition &) {}},
    {"names", true, [](Definition &d) { d.Int(kOprName1Index, 1).Int(kOprName2Index, 2).Int(kOprSeparator, kSepDot); }},
    {"hash_keep", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kKeepDomain); }},
    {"hash_table", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kTableDomain); }},
    {"hash_label", false, [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain); }},
    {"sha256", false,
     [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Int(kOprAlgo, kSha256); }},
};

// The bytes of a value of the type and the source length to state: a NUL-terminated value with its
// zero unit; a fixed or prefixed one stating all its bytes, with a zero unit last when `zeroLast`.
Bytes ValueBytes(int16_t type, const std::u32string &text, bool zeroLast, int32_t &sourceLength) {
  Bytes out;
  auto put = [&](const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    out.insert(out.end(), b, b + n);
  };
  const std::string narrow = Utf8(text);
  const size_t narrowBytes = narrow.size() + (zeroLast ? 1 : 0);
  const size_t wideBytes = (text.size() + (zeroLast ? 1 : 0)) * 4;
  sourceLength = 0;
  switch (type) {
    case VARCHAR: {
      const auto prefix = static_cast<int16_t>(narrowBytes);
      put(&prefix, sizeof prefix);
      put(narrow.c_str(), narrowBytes);
      break;
    }
    case CHAR:
      sourceLength = static_cast<int32_t>(narrowBytes);
      put(narrow.c_str(), narrowBytes);
      break;
    case WCHAR:
      sourceLength = static_cast<int32_t>(wideBytes);
      put(text.c_str(), wideBytes);
      break;
    case VARCHAR_SZ:
      put(narrow.c_str(), narrow.size() + 1);
      break;
    default:  // WVARCHAR_SZ
      put(text.c_str(), (text.size() + 1) * 4);
      break;
  }
  return out;
}

// What a row gave: each field's code, output length and destination bytes.
struct Outcome {
  int serve = 0;
  std::vector<int32_t> codes;
  std::vector<int32_t> lengths;
  std::vector<Bytes> destinations;
  bool operator==(const Outcome &) const = default;
};

// Masks one row whose values sit where `place` puts them (it returns the address of a copy).
template <typename Place>
Outcome MaskRow(Instance &inst, int16_t type, const std::vector<std::u32string> &values, bool zeroLast, Place place) {
  std::vector<Column> columns(values.size(), Column{type, 512, 24});
  std::vector<Value> row(values.begin(), values.end());
  RowSet rows(columns, {row}, true);
  for (size_t c = 0; c < values.size(); ++c) {
    int32_t sourceLength = 0;
    const Bytes bytes = ValueBytes(type, values[c], zeroLast, sourceLength);
    MK_FIELD_DATA_DEF &f = rows.field(0, c);
    f.pSrcBuf = place(c, bytes);
    f.iSrcLen = sourceLength;
  }
  Outcome o;
  o.serve = inst.serve(rows);
  for (size_t c = 0; c < values.size(); ++c) {
    o.codes.push_back(rows.field(0, c).iRetCode);
    o.lengths.push_back(rows.field(0, c).iOutLen);
    o.destinations.push_back(rows.field(0, c).iOutLen > 0 ? rows.destinationBytes(0, c) : Bytes{});
  }
  return o;
}

// The first n characters of a text.
std::u32string Head(const std::u32string &text, int n) { return text.substr(0, static_cast<size_t>(n)); }

// Addresses whose parts have n characters: the whole text (most of them no address at all), the user
// part, the first label of the domain; ASCII and not.
std::vector<std::u32string> Addresses(int n) {
  return {Head(U"jane.doe@example.org", n),
          Head(U"jörg.müller@bü.de.example", n),
          Head(U"jane.doe.smithers", n) + U"@example.org",
          Head(U"jörg.müller.smith", n) + U"@bü.example",
          U"jo@" + Head(U"examplecorporate1", n) + U".org",
          U"jo@" + Head(U"bücherstraße.oben", n) + U".de"};
}

TEST_F(EmailTest, ValuesEndingBeforeAnUnreadablePage) {
  const std::u32string names[] = {U"Oluwaseun", U"Zoë"};
  FaultReport report;
  for (const Method &m : kMethods) {
    for (int16_t type : {VARCHAR_SZ, WVARCHAR_SZ, CHAR, VARCHAR, WCHAR}) {
      Definition defs[2];
      for (Definition &def : defs) {
        def.Field(U"EMAIL", type);
        if (m.names) def.Field(U"FIRST", type).Field(U"LAST", type);
        m.operands(def);
      }
      // One instance for the values under test, one for the same values in roomy buffers: the prefix
      // method numbers its addresses, and both count the same rows.
      Instance tested(defs[0]);
      Instance reference(defs[1]);
      ASSERT_EQ(tested.init(), 0);
      ASSERT_EQ(reference.init(), 0);
      std::deque<GuardedPage> pages(3);
      std::deque<ExactBlock> blocks;
      const bool terminated = type == VARCHAR_SZ || type == WVARCHAR_SZ;
      for (bool zeroLast : {true, false}) {
        if (terminated && !zeroLast) continue;
        for (int n = 0; n <= kMaxChars; ++n) {
          for (const std::u32string &address : Addresses(n)) {
            for (size_t shift = 0; shift < 4; ++shift) {
              for (bool heap : {false, true}) {
                std::vector<std::u32string> values{address};
                if (m.names) values.insert(values.end(), {Head(names[0], n % 10), Head(names[1], n % 4)});
                const std::string what = std::string(m.name) + ", type " + std::to_string(type) +
                                         (zeroLast ? ", zero last, " : ", no zero, ") + "parts of " +
                                         std::to_string(n) + " characters, " +
                                         (heap ? "at the end of a heap block, offset " : "before the unreadable page, gap ") +
                                         std::to_string(shift);
                SCOPED_TRACE(what);
                FaultReport::Name(what);
                blocks.clear();
                const Outcome got = MaskRow(tested, type, values, zeroLast, [&](size_t c, const Bytes &bytes) -> void * {
                  if (heap) return blocks.emplace_back(bytes.data(), bytes.size(), shift).get();
                  return pages[c].AtEnd(bytes.data(), bytes.size(), shift);
                });
                std::deque<Bytes> roomy;
                const Outcome expected =
                    MaskRow(reference, type, values, zeroLast, [&](size_t, const Bytes &bytes) -> void * {
                      Bytes &copy = roomy.emplace_back(bytes);
                      copy.insert(copy.end(), 256, GuardedPage::kFill);
                      return copy.data();
                    });
                ASSERT_EQ(got, expected);
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
