// Hashed addresses against the hashing rules worked out here, the plain way (every part re-encoded,
// the whole result lower-cased by the locale), on random addresses in and outside ASCII and in every
// text column type: the provider's short cuts must never change a masked value.
#include <openssl/evp.h>

#include <clocale>
#include <cwctype>
#include <random>
#include <string>
#include <vector>

#include "eml_harness.h"

namespace {

using namespace eml_testing;

uint32_t Djb2(const std::u32string &s, uint32_t seed = 5381) {
  uint32_t h = seed;
  for (char32_t c : s) h = h * 33u + static_cast<uint32_t>(c);
  return h;
}

uint32_t Sha256Value(const std::u32string &s) {
  const std::string bytes = Utf8(s);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) | digest[3];
}

// The token of a text: letters from the decimal digits of its hash, letters from the bytes of the
// hash of its reverse, and the suffix number.
std::u32string Token(const std::u32string &text, int suffix, bool sha) {
  auto hash = [&](const std::u32string &s) { return sha ? Sha256Value(s) : Djb2(s); };
  const uint32_t h1 = hash(text);
  const uint32_t h2 = hash(std::u32string(text.rbegin(), text.rend()));
  std::u32string token;
  const std::string digits = h1 == 0 ? "" : std::to_string(h1);
  for (size_t i = 0; i < digits.size(); ++i) token += static_cast<char32_t>(digits[i] + i + i / 2 + 0x31);
  for (int b = 0; b < 4; ++b) token += static_cast<char32_t>(U'a' + ((h2 >> (8 * b)) & 0xFF) % 25);
  const int width = suffix <= 9 ? 1 : suffix <= 99 ? 2 : 3;
  std::string number = std::to_string(suffix % 1000);
  number.insert(0, static_cast<size_t>(width) - std::min<size_t>(number.size(), static_cast<size_t>(width)), '0');
  for (char c : number.substr(number.size() - static_cast<size_t>(width))) token += static_cast<char32_t>(c);
  return token;
}

std::u32string Lower(std::u32string s) {
  for (char32_t &c : s) c = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

std::u32string Expected(const std::u32string &address, int32_t mode, bool sha) {
  static const char32_t *const kTable[] = {U"inbox.example", U"mail.test",   U"mailer.test",
                                           U"mymail.test",   U"postal.test", U"email.invalid"};
  const size_t at = address.find(U'@');
  const std::u32string user = address.substr(0, at);
  const std::u32string domain = address.substr(at + 1);
  const size_t dot = domain.find(U'.');
  const std::u32string label = domain.substr(0, dot);
  const std::u32string rest = domain.substr(dot + 1);
  int suffix = 0;
  for (char32_t c : user) suffix += static_cast<int>(c % 17);
  const std::u32string userToken = Token(user, suffix, sha);
  if (mode == kTableDomain) {
    return userToken + U"@" + kTable[((sha ? Sha256Value(label) : Djb2(label)) & 0xFF) % 6];
  }
  if (mode == kHashDomain) {
    return Lower(userToken + U"@" + Token(label, static_cast<int>(userToken.size()), sha) + U"." + rest);
  }
  return Lower(userToken + U"@" + label + U"." + rest);
}

// Mostly ASCII, with letters of both cases, and now and then a character beyond it.
std::u32string RandomPart(std::mt19937 &rng, int minChars, int maxChars) {
  static const std::u32string kAscii = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  static const std::u32string kOther = U"öÖéÉßüÜçÇñİıЖж中😀";
  std::u32string part;
  const int n = std::uniform_int_distribution<int>(minChars, maxChars)(rng);
  for (int i = 0; i < n; ++i) {
    const bool other = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
    const std::u32string &from = other ? kOther : kAscii;
    part += from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  }
  return part;
}

// Under a UTF-8 locale, so that letters beyond ASCII have a lower case (the "C" locale maps ASCII only).
class EmailCrossCheck : public EmailTest {
 protected:
  void SetUp() override {
    EmailTest::SetUp();
    previous_ = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ASSERT_EQ(std::towlower(0xD6), 0xF6u);  // Ö
  }
  void TearDown() override {
    std::setlocale(LC_CTYPE, previous_.c_str());
    EmailTest::TearDown();
  }

 private:
  std::string previous_;
};

TEST_F(EmailCrossCheck, HashedAddressesFollowTheRulesInEveryColumnType) {
  std::mt19937 rng(4711);
  std::vector<std::u32string> addresses;
  for (int i = 0; i < 300; ++i) {
    std::u32string user = RandomPart(rng, 1, 24);
    if (i % 3 == 0) user += U"." + RandomPart(rng, 1, 12);
    std::u32string rest = RandomPart(rng, 2, 6);
    if (i % 4 == 0) rest += U"." + RandomPart(rng, 2, 3);
    addresses.push_back(user + U"@" + RandomPart(rng, 1, 20) + U"." + rest);
  }
  addresses.push_back(U"ABC@XYZ.COM");
  addresses.push_back(U"abc@xyz.com");

  const struct {
    int16_t type;
    int32_t width;
  } columns[] = {{WVARCHAR_SZ, 0}, {VARCHAR_SZ, 0}, {WVARCHAR, 0}, {VARCHAR, 0}, {CHAR, 200}, {WCHAR, 100}};
  for (const bool sha : {false, true}) {
    for (const int32_t mode : {kKeepDomain, kTableDomain, kHashDomain}) {
      for (const auto &column : columns) {
        SCOPED_TRACE(testing::Message() << "type " << column.type << " mode " << mode << (sha ? " SHA-256" : ""));
        Definition def;
        def.Field(U"EMAIL", column.type).Int(kOprFlags, kFlagHash).Int(kOprHashDomain, mode);
        if (sha) def.Int(kOprAlgo, kSha256);
        Instance inst(def);
        ASSERT_EQ(inst.init(), 0);
        std::vector<std::vector<Value>> rows;
        for (const std::u32string &a : addresses) rows.push_back({a});
        RowSet set({{column.type, 4096, column.width}}, rows, true);
        ASSERT_EQ(inst.serve(set), 0);
        for (size_t i = 0; i < addresses.size(); ++i) {
          std::u32string got = set.result(i, 0);
          while (!got.empty() && got.back() == U' ') got.pop_back();  // the fixed forms' padding
          ASSERT_EQ(Utf8(got), Utf8(Expected(addresses[i], mode, sha))) << Utf8(addresses[i]);
        }
      }
    }
  }
}

}  // namespace
