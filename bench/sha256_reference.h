// The libcrypto reference the hashing benchmarks measure against: SHA-256, or HMAC-SHA-256 under a
// key, from states computed once, so that a digest costs the compression of the text's blocks (and,
// keyed, of one more block) and nothing else.
#ifndef ZEMA_BENCH_SHA256_REFERENCE_H
#define ZEMA_BENCH_SHA256_REFERENCE_H

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level SHA-256 calls: the cheapest way to a digest
#endif
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace bench {

class Sha256Reference {
 public:
  // An empty key: plain SHA-256. Keys of the benchmarks are shorter than a block.
  explicit Sha256Reference(std::string_view key) : keyed_(!key.empty()) {
    SHA256_Init(&inner_);
    if (!keyed_) return;
    unsigned char pad[SHA256_CBLOCK] = {};
    std::memcpy(pad, key.data(), key.size());
    for (unsigned char &b : pad) b ^= 0x36;
    SHA256_Update(&inner_, pad, sizeof pad);
    for (unsigned char &b : pad) b ^= 0x36 ^ 0x5C;
    SHA256_Init(&outer_);
    SHA256_Update(&outer_, pad, sizeof pad);
  }

  // The hash library's value: the digest's first four bytes, most significant first.
  uint32_t Value(std::string_view text) const {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx = inner_;
    SHA256_Update(&ctx, text.data(), text.size());
    SHA256_Final(digest, &ctx);
    if (keyed_) {
      ctx = outer_;
      SHA256_Update(&ctx, digest, sizeof digest);
      SHA256_Final(digest, &ctx);
    }
    return (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) | digest[3];
  }

 private:
  bool keyed_;
  SHA256_CTX inner_{};
  SHA256_CTX outer_{};
};

}  // namespace bench

#endif
