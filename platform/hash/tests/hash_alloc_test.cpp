// Every allocation of opening a hash service and of hashing one value failing in turn: the call
// returns, a service that opens anyway hashes as it should, and nothing leaks (the sanitizer build
// checks the last part).
#include <string>

#include "hash_test_support.h"
#include "zema/msgids.h"
#include "zema_testing/failing_alloc.h"
#include "zema_testing/failing_mode.h"

namespace {

using namespace hash_testing;
using zema_testing::Failing;
using zema_testing::WithFailingAllocation;

struct SeedCase {
  const char *name;
  uint32_t seed;  // 0: none
  bool exitKey;
};

constexpr SeedCase kSeeds[] = {{"no key", 0, false}, {"integer seed", 5381, false}, {"exit key", 0, true}};

class HashAllocTest : public HashLibraryTest {
 protected:
  // Builds the operand in the fixture's seed_, so the pointer it returns stays with the fixture
  // while the call uses it; null when the case asks for neither an exit key nor a non-zero seed,
  // so "no key" opens an unkeyed service.
  const MK_INIT_OP_DEF *Seed(const SeedCase &c) {
    seed_ = c.exitKey ? SeedOperand::Text(kHmacText, 20) : SeedOperand::Integer(c.seed);
    return c.exitKey || c.seed != 0 ? seed_.get() : nullptr;
  }
  // Hashes with no call seed and the widest maximum, giving the full 32-bit value; a failed call
  // fails the test and yields 0.
  uint32_t HashOf(uint32_t token, const std::string &text) {
    uint32_t value = 0;
    EXPECT_EQ(api_.mod_hash_algorithm(token, text.data(), text.size(), 0, 0xFFFFFFFFu, &value), 0);
    return value;
  }
  SeedOperand seed_;
};

TEST_F(HashAllocTest, OpeningAServiceSurvivesEachFailedAllocation) {
  for (const SeedCase &c : kSeeds) {
    SCOPED_TRACE(c.name);
    const uint32_t warm = Open(Seed(c));  // the crypto library starts once, outside the count
    ASSERT_NE(warm, 0u);
    // The value every service opened under a failing allocation must reproduce.
    const uint32_t expected = HashOf(warm, "john.doe");
    ASSERT_EQ(api_.mod_hash_term(warm), 0);

    uint32_t token = 0, info = 0;
    // With 0 nothing fails, and the returned count of allocations the open makes bounds the sweep
    // below.
    const int allocations = WithFailingAllocation(0, [&] { api_.mod_hash_init(&token, Seed(c), &info); });
    ASSERT_EQ(api_.mod_hash_term(token), 0);
    ASSERT_GT(allocations, 0);
    for (const Failing how : zema_testing::kFailings) {
      // Each allocation point, 1 to the count, is failed alone under each failing mode, on a fresh
      // token each round.
      for (int n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + ", failing " +
                     zema_testing::NameOf(how));
        token = 0;
        int rc = -1;
        WithFailingAllocation(n, [&] { rc = api_.mod_hash_init(&token, Seed(c), &info); }, how);
        // A failed allocation the open got past must still leave a service that hashes like the
        // warm one and closes.
        if (rc == 0) {
          EXPECT_EQ(HashOf(token, "john.doe"), expected);
          EXPECT_EQ(api_.mod_hash_term(token), 0);
          continue;
        }
        // Otherwise the open must report a known failure id.
        EXPECT_TRUE(rc == ZEMA_MSG_HASH_NO_MEMORY || rc == ZEMA_MSG_HASH_DIGEST_FAILED ||
                    rc == ZEMA_MSG_HASH_HMAC_FAILED || rc == ZEMA_MSG_HASH_NO_EXIT_KEY)
            << rc;
      }
    }
    std::printf("[ alloc    ] mod_hash_init, %s: %d allocation points failed\n", c.name, allocations);
  }
}

TEST_F(HashAllocTest, HashingAValueSurvivesEachFailedAllocation) {
  for (const SeedCase &c : kSeeds) {
    SCOPED_TRACE(c.name);
    // One service serves the whole sweep, so any damage a failed call leaves would show in the
    // final check.
    const uint32_t token = Open(Seed(c));
    ASSERT_NE(token, 0u);
    const uint32_t expected = HashOf(token, "john.doe");
    uint32_t value = 0;
    const std::string text = "john.doe";
    // When hashing takes no memory, as the last test requires, this count is 0 and the sweep below
    // runs no rounds.
    const int allocations = WithFailingAllocation(0, [&] {
      api_.mod_hash_algorithm(token, text.data(), text.size(), 0, 0xFFFFFFFFu, &value);
    });
    for (const Failing how : zema_testing::kFailings) {
      for (int n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + ", failing " + zema_testing::NameOf(how));
        int rc = -1;
        WithFailingAllocation(
            n, [&] { rc = api_.mod_hash_algorithm(token, text.data(), text.size(), 0, 0xFFFFFFFFu, &value); }, how);
        if (rc == 0) {
          EXPECT_EQ(value, expected);
        } else {
          // A failed hash may report only a digest or HMAC failure.
          EXPECT_TRUE(rc == ZEMA_MSG_HASH_DIGEST_FAILED || rc == ZEMA_MSG_HASH_HMAC_FAILED) << rc;
        }
      }
    }
    // After every failed round the service still gives the value it gave before the sweep.
    EXPECT_EQ(HashOf(token, "john.doe"), expected);
    EXPECT_EQ(api_.mod_hash_term(token), 0);
    std::printf("[ alloc    ] mod_hash_algorithm, %s: %d allocation points failed\n", c.name, allocations);
  }
}

}  // namespace

namespace {

// A value is hashed from states prepared at open: the per-value call takes no memory at all, with the
// service's key or with a seed of the call's own.
TEST_F(HashAllocTest, HashingAValueTakesNoMemory) {
  for (const SeedCase &c : kSeeds) {
    SCOPED_TRACE(c.name);
    const uint32_t token = Open(Seed(c));
    ASSERT_NE(token, 0u);
    const std::string text = "john.doe@example.org";
    // A call seed of 0 uses the service's own key; 5381 keys this one value by the call's seed.
    for (uint32_t callSeed : {0u, 5381u}) {
      uint32_t value = 0;
      int rc = -1;
      // The count must be 0: not a single allocation happens during the call.
      EXPECT_EQ(WithFailingAllocation(0, [&] {
                  rc = api_.mod_hash_algorithm(token, text.data(), text.size(), callSeed, 0xFFFFFFFFu, &value);
                }),
                0);
      EXPECT_EQ(rc, 0);
    }
    EXPECT_EQ(api_.mod_hash_term(token), 0);
  }
}

}  // namespace
