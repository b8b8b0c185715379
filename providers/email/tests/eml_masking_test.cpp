// The provider as its callers see it through the framework: masked values, row errors, init refusals.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <set>
#include <string>

#include "eml_harness.h"
#include "zema/msgids.h"

namespace {

using namespace eml_testing;

// Wide zero-terminated columns of 8192 bytes, so the refusals below come from the 774-character
// limit of a masked address, not from the buffer.
const std::vector<Column> kEmail = {{WVARCHAR_SZ, 8192}};
const std::vector<Column> kEmailAndNames = {{WVARCHAR_SZ, 8192}, {WVARCHAR_SZ, 8192}, {WVARCHAR_SZ, 8192}};

using Operands = std::function<void(Definition &)>;

// Fields are declared in the order EMAIL, FIRST, LAST, which is why the name operands below use
// indexes 1 and 2. Only the first field takes the requested type, and the operands are added after
// all fields.
Definition Make(const Operands &ops, size_t fields = 1, int16_t type = WVARCHAR_SZ) {
  Definition def;
  const char32_t *names[] = {U"EMAIL", U"FIRST", U"LAST"};
  for (size_t i = 0; i < fields; ++i) def.Field(names[i], i == 0 ? type : static_cast<int16_t>(WVARCHAR_SZ));
  ops(def);
  return def;
}

// A flags operand is written only when flags is non-zero, so Names(x) alone carries no flags.
Operands Names(int32_t separator, int32_t flags = 0) {
  return [=](Definition &d) {
    d.Int(kOprName1Index, 1).Int(kOprName2Index, 2).Int(kOprSeparator, separator);
    if (flags != 0) d.Int(kOprFlags, flags);
  };
}

// A domainMode of 0 writes no hash-domain operand at all. The pinned cases show that this masks
// like kKeepDomain.
Operands Hashing(int32_t domainMode) {
  return [=](Definition &d) {
    d.Int(kOprFlags, kFlagHash);
    if (domainMode != 0) d.Int(kOprHashDomain, domainMode);
  };
}

// ---- SHA-256 through the hash library, against values computed here with libcrypto ----

uint32_t First4(const unsigned char *digest) {
  // The first four digest bytes read big-endian as one 32-bit number.
  return (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) | digest[3];
}

// The hash library's value of a text: its UTF-8 bytes, plain SHA-256 or HMAC-SHA-256 under `key`.
uint32_t Sha(const std::u32string &text, const std::string &key) {
  const std::string bytes = Utf8(text);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // An empty key means plain SHA-256 of the UTF-8 bytes. Any other key gives HMAC-SHA-256, with
  // the key bytes used exactly as given.
  if (key.empty()) {
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  } else {
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(bytes.data()),
         bytes.size(), digest, &n);
  }
  return First4(digest);
}

// The token of a text: letters from the decimal digits of its hash and from the bytes of its
// reverse's hash, then the suffix number.
std::u32string Token(const std::u32string &text, int suffix, const std::string &key) {
  std::u32string reversed(text.rbegin(), text.rend());
  const uint32_t h1 = Sha(text, key);
  const uint32_t h2 = Sha(reversed, key);
  std::u32string out;
  const std::string digits = h1 == 0 ? "" : std::to_string(h1);
  // Digit letters climb with position: 'a' + digit + i + i/2. A uint32_t has at most ten digits,
  // so the highest is digit 9 at i = 9, 9+9+4 = 22, or 'w'. A hash of 0 contributes no letters.
  for (size_t i = 0; i < digits.size(); ++i) out += static_cast<char32_t>('a' + (digits[i] - '0') + i + i / 2);
  // Each of the four low-to-high bytes of the reversed text's hash, taken modulo 25, gives a
  // letter from 'a' to 'y'.
  for (int b = 0; b < 4; ++b) out += static_cast<char32_t>('a' + ((h2 >> (8 * b)) & 0xFF) % 25);
  // The suffix keeps its own width up to three digits: 5 gives "5", 39 gives "39", and 1234 gives
  // width 3 and "234".
  const int width = suffix >= 0 && suffix <= 9 ? 1 : suffix <= 99 ? 2 : 3;
  char number[8];
  std::snprintf(number, sizeof number, "%0*d", width, suffix % 1000);
  for (const char *p = number; *p != 0; ++p) out += static_cast<char32_t>(*p);
  return out;
}

// The address with both the user part and the first domain label hashed.
std::u32string Expected(const std::u32string &user, const std::u32string &label, const std::u32string &rest,
                        const std::string &key) {
  // The suffix is the sum of each character modulo 17. For "jd", 106%17 = 4 and 100%17 = 15 give
  // 19, and the pinned token fjjhlhqwtoa19 ends in 19.
  int suffix = 0;
  for (char32_t c : user) suffix += static_cast<int>(c % 17);
  const std::u32string userToken = Token(user, suffix, key);
  // The label's suffix is the length of the user token, so a 15-character user token gives a label
  // token ending in 15.
  return userToken + U"@" + Token(label, static_cast<int>(userToken.size()), key) + U"." + rest;
}

Operands Sha256(const Operands &seed) {
  return [=](Definition &d) {
    d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Int(kOprAlgo, kSha256);
    seed(d);
  };
}

struct Pinned {
  const char *name;
  Operands ops;
  std::vector<Value> row;  // the address, then the names when the case has them
  std::u32string expected;
};

TEST_F(EmailTest, MaskedAddressesArePinned) {
  const std::string exitKey = "exit key of the test\n";
  // The seed text 1234567891 is expected to key HMAC through these four bytes. The exit key is
  // expected to key it with its trailing newline included.
  const std::string seedKey("\x49\x96\x02\xD3", 4);  // 1234567891, most significant byte first
  const ExitKeyFile keyFile(exitKey);
  const Operands none = [](Definition &) {};
  // "abc" gives a suffix of 12+13+14 = 39 and a 15-character user token, so the hashed label ends
  // in 15. Blanks around the address are dropped and the kept domain is lower-cased. A NULL first
  // name keeps the separator, and empty names fall back to the sequence number.
  const Pinned cases[] = {
      {"hash, domain label hashed", Hashing(kHashDomain), {U"abc@xyz.com"}, U"bkgiomsqplbll39@bkgjhiqtopbll15.com"},
      {"hash, domain from table", Hashing(kTableDomain), {U"abc@xyz.com"}, U"bkgiomsqplbll39@postal.test"},
      {"hash, domain kept", Hashing(kKeepDomain), {U"abc@xyz.com"}, U"bkgiomsqplbll39@xyz.com"},
      {"hash, no domain operand", Hashing(0), {U"abc@xyz.com"}, U"bkgiomsqplbll39@xyz.com"},
      {"hash lower-cases", Hashing(kKeepDomain), {U" abc@XYZ.Com "}, U"bkgiomsqplbll39@xyz.com"},
      {"names with dot", Names(kSepDot), {U"x@corp.example", U"Ann", U"Lee"}, U"Ann.Lee@corp.example"},
      {"names with underscore", Names(kSepUnderscore), {U"x@corp.example", U"Ann", U"Lee"}, U"Ann_Lee@corp.example"},
      {"first initial", Names(kSepDot, kFlagInitial), {U"x@corp.example", U"Ann", U"Lee"}, U"A.Lee@corp.example"},
      {"lower case", Names(kSepDot, kFlagLower), {U"x@Corp.EXAMPLE", U"Ann", U"Lee"}, U"ann.lee@corp.example"},
      {"upper case", Names(kSepDot, kFlagUpper), {U"x@corp.example", U"Ann", U"Lee"}, U"ANN.LEE@CORP.EXAMPLE"},
      {"no separator", Names(0), {U"x@corp.example", U"Ann", U"Lee"}, U"AnnLee@corp.example"},
      {"names trimmed", Names(kSepDot), {U"x@corp.example", U"  Ann ", U" Lee  "}, U"Ann.Lee@corp.example"},
      {"empty second name", Names(kSepDot), {U"x@corp.example", U"Ann", U""}, U"Ann1@corp.example"},
      {"both names empty", Names(kSepDot), {U"x@corp.example", U"", U""}, U"noname1@corp.example"},
      {"NULL first name", Names(kSepDot), {U"x@corp.example", std::nullopt, U"Lee"}, U".Lee@corp.example"},
      {"names by column name",
       [](Definition &d) { d.Text(kOprName1Name, U"first").Text(kOprName2Name, U"last").Int(kOprSeparator, kSepDot); },
       {U"x@corp.example", U"Ann", U"Lee"},
       U"Ann.Lee@corp.example"},
      {"default prefix", none, {U"someone@corp.example"}, U"email1@corp.example"},
      {"prefix", [](Definition &d) { d.Text(kOprPrefix, U" user "); }, {U"a@corp.example"}, U"user1@corp.example"},
      {"fixed domain",
       [](Definition &d) { d.Text(kOprDomain, U"  masked.example "); },
       {U"a@corp.example"},
       U"email1@masked.example"},
      {"SHA-256", Sha256(none), {U"abc@xyz.com"}, Expected(U"abc", U"xyz", U"com", "")},
      {"SHA-256 outside ASCII", Sha256(none), {U"Jörg.Smith@Corp.example.org"},
       Expected(U"Jörg.Smith", U"Corp", U"example.org", "")},
      {"SHA-256 seeded", Sha256([](Definition &d) { d.Text(kOprSeed, U"1234567891"); }), {U"abc@xyz.com"},
       Expected(U"abc", U"xyz", U"com", seedKey)},
      {"SHA-256 HMAC", Sha256([](Definition &d) { d.Int(kOprSeedHmac, 0); }), {U"abc@xyz.com"},
       Expected(U"abc", U"xyz", U"com", exitKey)},
      {"SHA-256 HMAC by seed text", Sha256([](Definition &d) { d.Text(kOprSeed, U"Hmac"); }),
       {U"Jörg.Smith@Corp.example.org"}, Expected(U"Jörg.Smith", U"Corp", U"example.org", exitKey)},
  };
  for (const Pinned &c : cases) {
    SCOPED_TRACE(c.name);
    // The definition declares as many fields as the row has values, while the row set always lays
    // out three columns.
    Definition def = Make(c.ops, c.row.size());
    Instance inst(def);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows(kEmailAndNames, {c.row}, true);
    EXPECT_EQ(inst.serve(rows), 0);
    EXPECT_EQ(rows.result(0, 0), c.expected);
    EXPECT_EQ(rows.field(0, 0).iRetCode, 0);
  }
}

// The sequence counter belongs to the instance, so the second call continues at 3 instead of
// starting over.
TEST_F(EmailTest, SequenceNumbersContinueAcrossCalls) {
  Definition def = Make([](Definition &) {});
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet first(kEmail, {{U"a@one.example"}, {U"b@two.example"}}, true);
  RowSet second(kEmail, {{U"c@three.example"}}, true);
  EXPECT_EQ(inst.serve(first), 0);
  EXPECT_EQ(inst.serve(second), 0);
  EXPECT_EQ(first.result(0, 0), U"email1@one.example");
  EXPECT_EQ(first.result(1, 0), U"email2@two.example");
  EXPECT_EQ(second.result(0, 0), U"email3@three.example");
}

TEST_F(EmailTest, HashingIsDeterministicAndKeyedBySeed) {
  auto mask = [](const Operands &ops) {
    Definition def = Make(ops);
    Instance inst(def);
    EXPECT_EQ(inst.init(), 0);
    RowSet rows(kEmail, {{U"someone@corp.example"}, {U"someone@corp.example"}}, true);
    EXPECT_EQ(inst.serve(rows), 0);
    // Two equal sources in one call must mask alike, which shows the hash takes no state from row
    // to row.
    EXPECT_EQ(rows.result(0, 0), rows.result(1, 0));
    return rows.result(0, 0);
  };
  const std::u32string plain = mask(Hashing(kHashDomain));
  const std::u32string seeded = mask([](Definition &d) {
    d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Text(kOprSeed, U"pepper");
  });
  EXPECT_NE(plain, seeded);
  // A seed text comes down to a 32-bit number: texts of the same number mask alike.
  auto withSeed = [&](const std::u32string &seed) {
    return mask([=](Definition &d) {
      d.Int(kOprFlags, kFlagHash).Int(kOprHashDomain, kHashDomain).Text(kOprSeed, seed);
    });
  };
  // Both seed texts come to the same DJB2 value, since 97*33+66 = 98*33+33 = 3267. Equal masked
  // values then show that only the number keys the hash.
  ASSERT_EQ(DerivedSeed(U"aB"), DerivedSeed(U"b!"));
  EXPECT_EQ(withSeed(U"aB"), withSeed(U"b!"));
  EXPECT_NE(withSeed(U"aB"), plain);
  // Letters never pass 'y'; the digits are the suffix number.
  for (char32_t c : plain + seeded) {
    // Letters stop at 'y' because the digit letters reach 'w' at most and the byte letters are
    // taken modulo 25.
    EXPECT_TRUE((c >= U'a' && c <= U'y') || (c >= U'0' && c <= U'9') || c == U'@' || c == U'.') << int(c);
  }
}

// ---- Rows that are not masked ----

struct RowCase {
  const char *name;
  Column column;
  Value value;
  int32_t code;
  // Options value 2 makes a refused row's source be copied to its destination, but only for these
  // ids.
  bool copyOption;   // the copy-source option applies to this id
  // An informational code leaves bHasError at 0.
  bool informational;
};

TEST_F(EmailTest, RowsThatAreNotMaskedWithAndWithoutCopyingTheSource) {
  // The part after '@' has 253 + 4 = 257 characters, and the whole address has 259.
  const std::u32string longDomain = U"a@" + std::u32string(253, U'd') + U".com";  // 257 characters
  const RowCase cases[] = {
      {"NULL", {WVARCHAR_SZ, 256}, std::nullopt, ZEMA_MSG_EML_SOURCE_NULL, false, true},
      {"blank CHAR", {CHAR, 0, 30}, U"   ", ZEMA_MSG_EML_ALL_SPACES, false, true},
      {"two @", {WVARCHAR_SZ, 256}, U"a@b@c", ZEMA_MSG_EML_MANY_AT, true, false},
      {"no @", {WVARCHAR_SZ, 256}, U"ab.com", ZEMA_MSG_EML_NO_AT, true, false},
      {"long domain", {WVARCHAR_SZ, 4096}, longDomain, ZEMA_MSG_EML_SOURCE_DOMAIN_LENGTH, true, false},
  };
  for (const RowCase &c : cases) {
    for (int32_t options : {0, 2}) {
      SCOPED_TRACE(std::string(c.name) + " options " + std::to_string(options));
      Definition def = Make([&](Definition &d) { d.Int(kOprOptions, options); }, 1, c.column.type);
      Instance inst(def);
      ASSERT_EQ(inst.init(), 0);
      RowSet rows({c.column}, {{c.value}, {U"ok@corp.example"}}, true);
      // Any row with a non-zero code makes the call return -2, even when that code is only
      // informational.
      EXPECT_EQ(inst.serve(rows), -2);
      const MK_FIELD_DATA_DEF &f = rows.field(0, 0);
      EXPECT_EQ(f.iRetCode, c.code);
      const bool copied = c.copyOption && options == 2;
      // A row stays free of the error flag when its code is informational or its source was
      // copied.
      EXPECT_EQ(rows.row(0).bHasError, c.informational || copied ? 0 : 1);
      if (copied || c.code == ZEMA_MSG_EML_ALL_SPACES) {
        EXPECT_EQ(rows.destinationBytes(0, 0), rows.sourceBytes(0, 0));
      }
      // A row that is neither copied nor informational reports no output bytes.
      if (!copied && !c.informational) {
        EXPECT_EQ(f.iOutLen, 0);
      }
      EXPECT_EQ(f.bDstNull, c.code == ZEMA_MSG_EML_SOURCE_NULL ? 1 : 0);
      std::u32string next = rows.result(1, 0);
      next.erase(next.find_last_not_of(U' ') + 1);
      // The refused first row used no sequence number, so the second row still gets 1.
      EXPECT_EQ(next, U"email1@corp.example");  // the walk goes on
      // Captured errors number rows from 1, while whole-call refusals carry row 0.
      std::vector<Captured> expected = {{c.code, 1, {}}};
      // The domain-length error carries the offending domain as its only token.
      if (c.code == ZEMA_MSG_EML_SOURCE_DOMAIN_LENGTH) expected[0].tokens = {longDomain};
      EXPECT_EQ(inst.errors(), expected);
    }
  }
}

TEST_F(EmailTest, EmptySourceIsCopiedAsItIs) {
  Definition def = Make([](Definition &) {}, 1, VARCHAR_SZ);
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows({{VARCHAR_SZ, 64}}, {{U""}}, true);
  EXPECT_EQ(inst.serve(rows), -2);
  // An empty source is reported with its own code but is not an error row, and the call still
  // returns -2.
  EXPECT_EQ(rows.field(0, 0).iRetCode, ZEMA_MSG_ZERO_LENGTH);
  EXPECT_EQ(rows.row(0).bHasError, 0);
}

TEST_F(EmailTest, MissingDestinationBufferIsARowError) {
  Definition def = Make([](Definition &) {});
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows(kEmail, {{U"a@corp.example"}, {U"b@corp.example"}}, true);
  // Only the second row loses its destination, so the first row is masked normally before the
  // second is refused.
  rows.field(1, 0).pDstBuf = nullptr;
  EXPECT_EQ(inst.serve(rows), -2);
  EXPECT_EQ(rows.field(0, 0).iRetCode, 0);
  EXPECT_EQ(rows.field(1, 0).iRetCode, ZEMA_MSG_EML_DEST_NULL);
  EXPECT_EQ(rows.row(1).bHasError, 1);
}

TEST_F(EmailTest, ErrorLimitStopsTheWalk) {
  // An error limit of 1 ends the walk at the first refused row.
  Definition def = Make([](Definition &d) { d.Int(kOprErrorLimit, 1); });
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows(kEmail, {{U"a@corp.example"}, {U"no-at"}, {U"b@corp.example"}}, true);
  EXPECT_EQ(inst.serve(rows), -2);
  EXPECT_EQ(rows.row(0).bProcessed, 1);
  EXPECT_EQ(rows.row(1).bProcessed, 1);
  EXPECT_EQ(rows.row(2).bProcessed, 0);
  // iCurrentRow is left at the index, counted from 0, of the row where the walk stopped.
  EXPECT_EQ(rows.get()->iCurrentRow, 1);
}

TEST_F(EmailTest, ProcessedRowsArePassedOver) {
  Definition def = Make([](Definition &) {});
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows(kEmail, {{U"a@corp.example"}, {U"b@corp.example"}}, true);
  EXPECT_EQ(inst.serve(rows), 0);
  // The second call finds every row processed and masks nothing. Row 1 keeps email2 and no number
  // is used.
  EXPECT_EQ(inst.serve(rows), 0);
  EXPECT_EQ(rows.result(1, 0), U"email2@corp.example");
  EXPECT_EQ(rows.get()->iCurrentRow, 1);
  // After the reset, the rows are masked again with numbers 3 and 4, so row 1 now reads email4.
  rows.reset();
  EXPECT_EQ(inst.serve(rows), 0);
  EXPECT_EQ(rows.result(1, 0), U"email4@corp.example");
}

// ---- Masked addresses that would not fit the output area ----

TEST_F(EmailTest, AddressesBeyondTheOutputAreaAreRefused) {
  // The sum 400 + '.' + 360 + "@corp.example" (13) gives 774 characters, and one more b gives 775.
  // A user part or label taken into the hash is refused above 772 characters, even when its token
  // or table name would be short.
  struct Case {
    const char *name;
    Operands ops;
    std::vector<Value> row;
    int32_t code;
  } cases[] = {
      {"774 characters", Names(kSepDot), {U"x@corp.example", std::u32string(400, U'a'), std::u32string(360, U'b')}, 0},
      {"775 characters", Names(kSepDot), {U"x@corp.example", std::u32string(400, U'a'), std::u32string(361, U'b')},
       ZEMA_MSG_TRUNCATED},
      {"long names", Names(kSepDot), {U"x@corp.example", std::u32string(700, U'a'), std::u32string(700, U'b')},
       ZEMA_MSG_TRUNCATED},
      {"long first name", Names(kSepDot), {U"x@corp.example", std::u32string(1000, U'a'), U""}, ZEMA_MSG_TRUNCATED},
      {"hashed user part of 772", Hashing(kKeepDomain), {std::u32string(772, U'u') + U"@corp.example"}, 0},
      {"hashed user part of 773", Hashing(kKeepDomain), {std::u32string(773, U'u') + U"@corp.example"},
       ZEMA_MSG_TRUNCATED},
      {"hashed label of 773", Hashing(kHashDomain), {U"a@" + std::u32string(773, U'l') + U".example"},
       ZEMA_MSG_TRUNCATED},
      {"table label of 772", Hashing(kTableDomain), {U"a@" + std::u32string(772, U'l') + U".example"}, 0},
      {"table label of 773", Hashing(kTableDomain), {U"a@" + std::u32string(773, U'l') + U".example"},
       ZEMA_MSG_TRUNCATED},
      {"kept long domain", Hashing(kKeepDomain), {U"a@" + std::u32string(800, U'd') + U".example"},
       ZEMA_MSG_TRUNCATED},
      // The user part "jd" hashes to a token of 13 characters (fjjhlhqwtoa19): with '@' and a kept
      // domain of 760 the masked address has 774 characters.
      {"kept domain of 760", Hashing(kKeepDomain), {U"jd@" + std::u32string(756, U'd') + U".com"}, 0},
      {"kept domain of 761", Hashing(kKeepDomain), {U"jd@" + std::u32string(757, U'd') + U".com"},
       ZEMA_MSG_TRUNCATED},
      // The limit counts characters: 772 of four UTF-8 bytes each are hashed as 3,088 bytes.
      {"SHA-256 user part of 772", Sha256([](Definition &) {}), {std::u32string(772, U'\U0001F600') + U"@corp.example"},
       0},
      {"SHA-256 user part of 773", Sha256([](Definition &) {}), {std::u32string(773, U'\U0001F600') + U"@corp.example"},
       ZEMA_MSG_TRUNCATED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Definition def = Make(c.ops, c.row.size());
    Instance inst(def);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows(kEmailAndNames, {c.row}, true);
    // -2 only when the row is refused.
    EXPECT_EQ(inst.serve(rows), c.code == 0 ? 0 : -2);
    EXPECT_EQ(rows.field(0, 0).iRetCode, c.code);
    if (c.code != 0) {
      EXPECT_EQ(rows.row(0).bHasError, 1);
      // A refused row writes nothing, so its result reads empty.
      EXPECT_EQ(rows.result(0, 0), U"");
      EXPECT_EQ(inst.errors(), (std::vector<Captured>{{c.code, 1, {}}}));
    } else {
      // Accepted addresses never exceed the 774-character limit.
      EXPECT_LE(rows.result(0, 0).size(), 774u);
    }
  }
}

// As a C caller masks in place: UTF-8 addresses in buffers of 2,048 bytes. Hashing takes a user part
// of up to 772 characters, whatever its bytes; the prefix method does not read the user part.
TEST_F(EmailTest, HashingInPlaceTakesAUserPartOf772CharactersWhateverItsBytes) {
  // 772 'a' + "@example.com" (12) gives 784 characters. 772 two-byte é give 1556 bytes, still
  // under 2048, so only the character count decides.
  const Operands none = [](Definition &) {};
  const Operands sha256 = [](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprAlgo, kSha256); };
  const struct {
    const char *name;
    Operands ops;
    std::u32string address;
    int32_t code;
  } cases[] = {
      {"784 characters", Hashing(0), std::u32string(772, U'a') + U"@example.com", 0},
      {"785 characters", Hashing(0), std::u32string(773, U'a') + U"@example.com", ZEMA_MSG_TRUNCATED},
      {"772 characters of 2 bytes", Hashing(0), std::u32string(772, U'é') + U"@example.com", 0},
      {"773 characters of 2 bytes", Hashing(0), std::u32string(773, U'é') + U"@example.com", ZEMA_MSG_TRUNCATED},
      {"SHA-256, 784 characters", sha256, std::u32string(772, U'a') + U"@example.com", 0},
      {"SHA-256, 785 characters", sha256, std::u32string(773, U'a') + U"@example.com", ZEMA_MSG_TRUNCATED},
      {"SHA-256, 772 characters of 2 bytes", sha256, std::u32string(772, U'é') + U"@example.com", 0},
      {"prefix, 2,000 characters", none, std::u32string(1988, U'a') + U"@example.com", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(Utf8(c.address).size(), 2048u);
    Definition def = Make(c.ops, 1, VARCHAR_SZ);
    // A copyToDest of 0 masks in place, into the source buffer.
    Instance inst(def, 0);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows({{VARCHAR_SZ, 2048}}, {{c.address}}, false);
    const std::vector<uint8_t> before = rows.sourceBytes(0, 0);
    EXPECT_EQ(inst.serve(rows), c.code == 0 ? 0 : -2);
    EXPECT_EQ(rows.field(0, 0).iRetCode, c.code);
    if (c.code == 0) {
      const std::u32string out = rows.source(0, 0);
      // The 17 comes from Token: ten digit letters at most, four byte letters and a three-digit
      // suffix. "@example.com" adds 12.
      EXPECT_LE(out.size(), 17u + 12u);  // a token of at most 17 characters, or email1
      EXPECT_EQ(out.substr(out.find(U'@')), U"@example.com");
    } else {
      // A refused row leaves the caller's bytes exactly as they were handed in.
      EXPECT_EQ(rows.sourceBytes(0, 0), before);
    }
  }
}

// ---- A C caller's NULL, and what iOutLen holds ----

// A NULL is handed in with bSrcNull set, with or without a buffer: the service passes it over with
// 5417 and touches neither buffer nor iOutLen; into a destination it sets bDstNull.
TEST_F(EmailTest, ANullIsHandedInWithBSrcNull) {
  for (const zema_testing::NullHanding &c : zema_testing::kNullHandings) {
    SCOPED_TRACE(c.name);
    Definition def = Make(Hashing(0), 1, VARCHAR_SZ);
    Instance inst(def, c.destination ? 1 : 0);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows({{VARCHAR_SZ, 64}}, {{U"jd@example.com"}, {U"jd@example.com"}}, c.destination);
    MK_FIELD_DATA_DEF &f = rows.field(0, 0);
    zema_testing::HandInNull(f, c);
    // Preset values that the service would overwrite if it touched the NULL row: 77 in iOutLen and
    // 0xAA in every destination byte.
    f.iOutLen = 77;
    const std::vector<uint8_t> source = c.buffer ? rows.sourceBytes(0, 0) : std::vector<uint8_t>{};
    if (c.destination) std::fill(rows.destinationBuffer(0, 0).begin(), rows.destinationBuffer(0, 0).end(), 0xAA);
    EXPECT_EQ(inst.serve(rows), -2);
    EXPECT_EQ(f.iRetCode, ZEMA_MSG_EML_SOURCE_NULL);
    EXPECT_EQ(rows.row(0).bHasError, 0);
    EXPECT_EQ(f.bDstNull, c.destination ? 1 : 0);
    EXPECT_EQ(f.iOutLen, 77);
    if (c.buffer) {
      EXPECT_EQ(rows.sourceBytes(0, 0), source);
    }
    if (c.destination) {
      for (uint8_t b : rows.destinationBuffer(0, 0)) ASSERT_EQ(b, 0xAA);
    }
    EXPECT_EQ(rows.field(1, 0).iRetCode, 0);
    EXPECT_EQ(rows.result(1, 0), U"fjjhlhqwtoa19@example.com");
    EXPECT_EQ(inst.errors(), (std::vector<Captured>{{ZEMA_MSG_EML_SOURCE_NULL, 1, {}}}));
  }
}

// After a service a masked field's iOutLen holds the bytes of the masked value in its column's form,
// in place as into a destination: a VARCHAR's count included, a VARCHAR_SZ's terminator not, and a
// CHAR's whole buffer. A VARCHAR_SZ value that fills its room exactly gets no terminator; a
// destination too small gets 1609 and the masked value cut to its size, with no terminator.
TEST_F(EmailTest, WhatIOutLenHoldsAfterAService) {
  // The token is 13 characters and "@example.com" is 12, so the value is 25 bytes. A VARCHAR count
  // of 25 is written as the 2 bytes 0x19 0x00, giving 27. A CHAR of 30 is padded with 5 blanks.
  const std::string masked = "fjjhlhqwtoa19@example.com";  // jd@example.com, built-in hash, no seed
  const struct {
    const char *name;
    Column column;
    bool destination;
    int32_t room;  // the source's iSrcLen in place, the destination's size otherwise
    int32_t code;
    std::string bytes;  // what the buffer then holds, from its start, up to the fill
    int32_t outLen;
  } cases[] = {
      {"VARCHAR_SZ in place", {VARCHAR_SZ, 64}, false, 64, 0, masked + '\0', 25},
      {"VARCHAR_SZ into a destination", {VARCHAR_SZ, 64}, true, 64, 0, masked + '\0', 25},
      {"VARCHAR_SZ in place, room of 25", {VARCHAR_SZ, 64}, false, 25, 0, masked, 25},
      {"VARCHAR_SZ, destination of 25", {VARCHAR_SZ, 64}, true, 25, 0, masked, 25},
      {"VARCHAR_SZ, destination of 20", {VARCHAR_SZ, 64}, true, 20, ZEMA_MSG_TRUNCATED, masked.substr(0, 20), -1},
      {"VARCHAR in place", {VARCHAR, 64}, false, 64, 0, std::string("\x19\0", 2) + masked, 27},
      {"VARCHAR into a destination", {VARCHAR, 64}, true, 64, 0, std::string("\x19\0", 2) + masked, 27},
      {"CHAR in place", {CHAR, 0, 30}, false, 30, 0, masked + "     ", 30},
      {"CHAR into a destination", {CHAR, 0, 30}, true, 30, 0, masked + "     ", 30},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Definition def = Make(Hashing(0), 1, c.column.type);
    Instance inst(def, c.destination ? 1 : 0);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows({c.column}, {{U"jd@example.com"}}, c.destination);
    MK_FIELD_DATA_DEF &f = rows.field(0, 0);
    // Every byte that the service does not write reads as the fill.
    std::span<uint8_t> buffer = c.destination ? rows.destinationBuffer(0, 0) : rows.sourceBuffer(0, 0);
    if (c.destination) {
      std::fill(buffer.begin(), buffer.end(), 0xAA);
      f.iDstBufLen = c.room;
    } else if (c.column.type == VARCHAR_SZ) {
      std::fill(buffer.begin() + 15, buffer.end(), 0xAA);  // after "jd@example.com" and its terminator
      f.iSrcLen = c.room;
    }
    EXPECT_EQ(inst.serve(rows), c.code == 0 ? 0 : -2);
    EXPECT_EQ(f.iRetCode, c.code);
    // In the case of a destination of 20, iOutLen is not checked.
    if (c.outLen >= 0) {
      EXPECT_EQ(f.iOutLen, c.outLen);
    }
    const std::string held(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.bytes.size()));
    EXPECT_EQ(held, c.bytes);
    // The fill after the written bytes shows whether a terminator was added. With a room of
    // exactly 25, none may be.
    if (c.column.type == VARCHAR_SZ && buffer.size() > c.bytes.size()) {
      EXPECT_EQ(buffer[c.bytes.size()], 0xAA) << "the byte after what was written";
    }
  }
}

// ---- Column types ----

TEST_F(EmailTest, EachTextTypeIsWrittenBackInItsOwnForm) {
  const Column columns[] = {{CHAR, 0, 30}, {VARCHAR, 128}, {VARCHAR_SZ, 128},
                            {WCHAR, 0, 30}, {WVARCHAR, 512}, {WVARCHAR_SZ, 512}};
  for (const Column &col : columns) {
    SCOPED_TRACE(col.type);
    Definition def = Make([](Definition &) {}, 1, col.type);
    Instance inst(def);
    ASSERT_EQ(inst.init(), 0);
    RowSet rows({col}, {{U"jörg@bücher.example"}}, true);
    EXPECT_EQ(inst.serve(rows), 0);
    std::u32string out = rows.result(0, 0);
    if (col.type == CHAR || col.type == WCHAR) {
      // Fixed forms report their whole buffer as output, and the padding is trimmed before
      // comparing.
      EXPECT_EQ(rows.field(0, 0).iOutLen, rows.field(0, 0).iDstBufLen);
      out.erase(out.find_last_not_of(U' ') + 1);
    }
    // The non-ASCII domain comes back unchanged in every form, single-byte columns included.
    EXPECT_EQ(out, U"email1@bücher.example");
  }
}

// With no destination buffers, the masked value replaces the source itself.
TEST_F(EmailTest, MasksInPlaceWithoutDestinationBuffers) {
  Definition def = Make([](Definition &) {}, 1, VARCHAR_SZ);
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows({{VARCHAR_SZ, 64}}, {{U"someone@corp.example"}}, false);
  EXPECT_EQ(inst.serve(rows), 0);
  EXPECT_EQ(rows.source(0, 0), U"email1@corp.example");
}

// Written over its source, a masked value longer than the source's buffer is refused as truncated,
// and the caller still has the value it handed in, neither a cut masked value nor blanks.
TEST_F(EmailTest, ValueThatDoesNotFitInPlaceLeavesTheSourceAsItWas) {
  // Each buffer holds "a@b.cd" with its prefix or terminator and nothing more.
  const Column columns[] = {{CHAR, 0, 6},  {VARCHAR, 8},   {VARCHAR_SZ, 7},
                            {WCHAR, 0, 6}, {WVARCHAR, 26}, {WVARCHAR_SZ, 28}};
  const struct {
    const char *name;
    Operands ops;
  } methods[] = {
      {"prefix", [](Definition &) {}},
      {"hash", Hashing(kTableDomain)},
      {"random", [](Definition &d) { d.Int(kOprMethod, ZEMA_METHOD_RANDOM); }},
  };
  for (const auto &m : methods) {
    for (const Column &col : columns) {
      for (bool odd : {false, true}) {
        SCOPED_TRACE(::testing::Message() << m.name << ", type " << col.type << (odd ? ", odd address" : ""));
        Definition def = Make(m.ops, 1, col.type);
        Instance inst(def, 0);
        ASSERT_EQ(inst.init(), 0);
        RowSet rows({col}, {{U"a@b.cd"}}, false);
        MK_FIELD_DATA_DEF &f = rows.field(0, 0);
        std::deque<std::vector<uint8_t>> keep;
        // pSrcBuf is pointed at a copy held in keep, which must outlive the service.
        if (odd) f.pSrcBuf = zema_testing::OddCopy(rows.sourceBuffer(0, 0), keep);
        const auto *bytes = static_cast<const uint8_t *>(f.pSrcBuf);
        const std::vector<uint8_t> before(bytes, bytes + f.iSrcLen);
        EXPECT_EQ(inst.serve(rows), -2);
        EXPECT_EQ(f.iRetCode, ZEMA_MSG_TRUNCATED);
        EXPECT_EQ(rows.row(0).bHasError, 1);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + before.size()), before);
        EXPECT_EQ(inst.errors(), (std::vector<Captured>{{ZEMA_MSG_TRUNCATED, 1, {}}}));
      }
    }
  }
}

// ---- The random method ----

const std::set<std::u32string> kTableDomains = {U"inbox.example", U"mail.test",     U"mailer.test", U"mymail.test",
                                                U"postal.test",   U"email.invalid", U"post.test"};

// Everything after the first '@'.
std::u32string DomainOf(const std::u32string &address) { return address.substr(address.find(U'@') + 1); }

TEST_F(EmailTest, RandomMethodDrawsEveryDomainOfTheTable) {
  Definition def = Make([](Definition &d) { d.Int(kOprMethod, ZEMA_METHOD_RANDOM); });
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  // With 300 rows, every one of the seven table domains is expected to be drawn.
  std::vector<std::vector<Value>> values(300, std::vector<Value>{U"a@corp.example"});
  values[0][0] = std::nullopt;  // a NULL source is masked too
  RowSet rows(kEmail, values, true);
  EXPECT_EQ(inst.serve(rows), 0);
  std::set<std::u32string> seen;
  for (size_t i = 0; i < rows.size(); ++i) seen.insert(DomainOf(rows.result(i, 0)));
  EXPECT_EQ(seen, kTableDomains);
  // A NULL source is masked too, and takes the first sequence number.
  EXPECT_EQ(rows.result(0, 0).substr(0, 7), U"email1@");
}

// The loop searches for a C library seed whose first rand() has low 16 bits 0x8000, which is
// -32768 read as a signed 16-bit number. Reseeding just before serving relies on the service's
// draw being the next rand() call, and this value is expected to give mail.test.
TEST_F(EmailTest, RandomValueWhoseLowBitsAreMinus32768PicksTheSecondDomain) {
  unsigned seed = 1;
  for (;; ++seed) {
    srand(seed);
    if ((rand() & 0xFFFF) == 0x8000) break;
  }
  Definition def = Make([](Definition &d) { d.Int(kOprMethod, ZEMA_METHOD_RANDOM); });
  Instance inst(def);
  ASSERT_EQ(inst.init(), 0);
  RowSet rows(kEmail, {{U"a@corp.example"}}, true);
  srand(seed);
  EXPECT_EQ(inst.serve(rows), 0);
  EXPECT_EQ(rows.result(0, 0), U"email1@mail.test");
}

// ---- Init refusals ----

struct Refusal {
  const char *name;
  Operands ops;
  int32_t expected;
  int16_t type = WVARCHAR_SZ;
};

TEST_F(EmailTest, InitRefusesBadOperands) {
  const auto text = [](uint16_t id, size_t n) { return [=](Definition &d) { d.Text(id, std::u32string(n, U'x')); }; };
  const auto random = [](const Operands &more) {
    return [=](Definition &d) {
      d.Int(kOprMethod, ZEMA_METHOD_RANDOM);
      more(d);
    };
  };
  const auto sha = [](const std::u32string &seed) {
    return [=](Definition &d) { d.Int(kOprFlags, kFlagHash).Int(kOprAlgo, kSha256).Text(kOprSeed, seed); };
  };
  // Limits checked at their edge: a prefix of 512, a domain of 256, a seed of 31 characters. Lower
  // and upper conflict only within one flags operand. An unquoted name is matched against
  // EMAIL/FIRST/LAST regardless of case, and HMAC is recognised in any case. A SHA-256 seed must
  // be decimal, from 1 to 2000000000, with any number of leading zeros. The random method accepts
  // none of the hash operands.
  const Refusal cases[] = {
      {"prefix of 512", text(kOprPrefix, 512), 0},
      {"prefix of 513", text(kOprPrefix, 513), ZEMA_MSG_EML_PREFIX_LENGTH},
      {"domain of 256", text(kOprDomain, 256), 0},
      {"domain of 257", text(kOprDomain, 257), ZEMA_MSG_EML_DOMAIN_LENGTH},
      {"seed of 31", text(kOprSeed, 31), 0},
      {"seed of 32", text(kOprSeed, 32), ZEMA_MSG_EML_SEED_LENGTH},
      {"lower and upper together", [](Definition &d) { d.Int(kOprFlags, kFlagLower | kFlagUpper); },
       ZEMA_MSG_EML_FLAGS_CONFLICT},
      {"lower, then upper", [](Definition &d) { d.Int(kOprFlags, kFlagLower).Int(kOprFlags, kFlagUpper); }, 0},
      {"prefix and names", [](Definition &d) { d.Text(kOprPrefix, U"p").Int(kOprName1Index, 0); },
       ZEMA_MSG_EML_PREFIX_AND_NAMES},
      {"first name index beyond the fields", [](Definition &d) { d.Int(kOprName1Index, 1); }, ZEMA_MSG_EML_NAME1_INDEX},
      {"negative first name index", [](Definition &d) { d.Int(kOprName1Index, -1); }, ZEMA_MSG_EML_NAME1_INDEX},
      {"second name index equal to the first",
       [](Definition &d) { d.Int(kOprName1Index, 0).Int(kOprName2Index, 0); }, ZEMA_MSG_EML_NAME2_INDEX},
      {"second name index beyond the fields",
       [](Definition &d) { d.Int(kOprName1Index, 0).Int(kOprName2Index, 1); }, ZEMA_MSG_EML_NAME2_INDEX},
      {"unknown first name column", [](Definition &d) { d.Text(kOprName1Name, U"nosuch"); },
       ZEMA_MSG_EML_FIELD_NOT_FOUND},
      {"quoted name keeps its case", [](Definition &d) { d.Text(kOprName1Name, U"\"email\""); },
       ZEMA_MSG_EML_FIELD_NOT_FOUND},
      {"empty first name column", [](Definition &d) { d.Text(kOprName1Name, U""); }, ZEMA_MSG_EML_NAME1_MISSING},
      {"empty second name column", [](Definition &d) { d.Text(kOprName2Name, U""); }, ZEMA_MSG_EML_NAME2_MISSING},
      {"unknown name column while hashing",
       [](Definition &d) { d.Int(kOprFlags, kFlagHash).Text(kOprName1Name, U"nosuch"); },
       ZEMA_MSG_EML_FIELD_NOT_FOUND},
      {"seed, then HMAC", [](Definition &d) { d.Text(kOprSeed, U"1").Int(kOprSeedHmac, 0); },
       ZEMA_MSG_EML_MULTIPLE_SEEDS},
      {"HMAC, then seed", [](Definition &d) { d.Int(kOprSeedHmac, 0).Text(kOprSeed, U"1"); },
       ZEMA_MSG_EML_MULTIPLE_SEEDS},
      {"HMAC with the built-in hash", [](Definition &d) { d.Int(kOprFlags, kFlagHash).Text(kOprSeed, U"hMaC"); },
       ZEMA_MSG_EML_HMAC_NATIVE},
      {"SHA-256 seed at the limit", sha(U"2000000000"), 0},
      {"SHA-256 seed above the limit", sha(U"2000000001"), ZEMA_MSG_EML_SHA256_SEED},
      {"SHA-256 seed beyond 32 bits", sha(U"4294967296"), ZEMA_MSG_EML_SHA256_SEED},
      {"SHA-256 seed of many digits", sha(U"00000000000000000000000000001"), 0},
      {"SHA-256 seed with a letter", sha(U"12a"), ZEMA_MSG_EML_SHA256_SEED},
      // The hash library reads a seed of 0 as none.
      {"SHA-256 seed of zero", sha(U"0"), ZEMA_MSG_EML_SHA256_SEED},
      {"SHA-256 seed of zeros", sha(U"0000"), ZEMA_MSG_EML_SHA256_SEED},
      {"SHA-256 seed empty", sha(U""), ZEMA_MSG_EML_SHA256_SEED},
      {"random with hashing", random([](Definition &d) { d.Int(kOprFlags, kFlagHash); }), ZEMA_MSG_EML_RANDOM_HASH},
      {"random with a hash domain", random([](Definition &d) { d.Int(kOprHashDomain, kKeepDomain); }),
       ZEMA_MSG_EML_RANDOM_HASHDOMAIN},
      {"random with a domain", random([](Definition &d) { d.Text(kOprDomain, U"x.example"); }),
       ZEMA_MSG_EML_RANDOM_DOMAIN},
      {"random with a seed", random([](Definition &d) { d.Text(kOprSeed, U"1"); }), ZEMA_MSG_EML_RANDOM_SEED},
      {"random with an algorithm", random([](Definition &d) { d.Int(kOprAlgo, kSha256); }), ZEMA_MSG_EML_RANDOM_ALGO},
      {"INTEGER column", [](Definition &) {}, ZEMA_MSG_EML_DATATYPE, INTEGER},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case declares one field of the case's type, and only the start's return code is
    // compared.
    Definition def = Make(c.ops, 1, c.type);
    Instance inst(def);
    EXPECT_EQ(inst.init(), c.expected);
  }
}

}  // namespace
