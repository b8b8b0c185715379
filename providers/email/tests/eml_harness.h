// Driving the e-mail provider: through the framework as its callers do, or, for the faults that only
// show on a control block that the framework never builds, through its entry points directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "eml_rows.h"
#include "zema/convert.h"
#include "zema/errors.h"
#include "zema/plugin.h"
#include "zema_testing/provider_exports.h"

namespace eml_testing {

struct Captured {
  int32_t id;
  int32_t row;
  std::vector<std::u32string> tokens;
  bool operator==(const Captured &) const = default;
};

// Starts the framework for each test.
class EmailTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// One instance of the provider, started through the framework and ended with the object.
class Instance {
 public:
  explicit Instance(Definition &def, uint8_t copyToDest = 1);
  ~Instance();
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  int init() const { return init_; }
  int32_t token() const { return token_; }
  int serve(RowSet &rows, int16_t method = ZEMA_METHOD_DEFAULT);
  // The errors captured so far, oldest first; reading takes them off the list.
  std::vector<Captured> errors();

 private:
  int32_t token_ = 0;
  int init_;
};

// The exit key that HMAC hashing reads, in a file of its own while the object lives.
class ExitKeyFile {
 public:
  explicit ExitKeyFile(const std::string &key);
  ~ExitKeyFile();
  ExitKeyFile(const ExitKeyFile &) = delete;
  ExitKeyFile &operator=(const ExitKeyFile &) = delete;

 private:
  char path_[32] = "/tmp/eml_exit_keyXXXXXX";
};

// The built-in hash's seed value for a seed text (DJB2 over its characters).
uint32_t DerivedSeed(const std::u32string &seed);

// The provider's exports, bound from the library file.
struct Plugin : zema_testing::ProviderExports {
  static const Plugin &Get();
  static void *Handle();
};

// A control block and service definition built by hand, as the framework would build them, with
// linked field definitions whose count the caller may set beyond the list.
class DirectInstance {
 public:
  DirectInstance &Int(uint16_t id, int32_t value);
  DirectInstance &Text(uint16_t id, const std::u32string &value);
  DirectInstance &Field(const std::u32string &name, int16_t type = WVARCHAR_SZ);
  // Starts the instance with `fieldCount` (default: the fields given) and the method.
  int init(int16_t fieldCount = -1, uint16_t method = ZEMA_METHOD_MASK);
  MK_BLK_DEF_I &ctrl() { return ctrl_; }
  ErrorAnchorBlock &anchor() { return *anchor_; }
  ~DirectInstance();

 private:
  MK_OPR_DEF_I &NewOperand(uint16_t id);
  std::deque<MK_OPR_DEF_I> operands_;
  std::deque<MK_FIELD_DEF_I> fields_;
  std::deque<ConvertBlock> blocks_;
  std::deque<std::vector<ZEMA_WCHAR>> texts_;
  MK_SVC_DEF_I svc_{};
  MK_BLK_DEF_I ctrl_{};
  ErrorAnchorBlock *anchor_ = nullptr;
  bool live_ = false;
};

}  // namespace eml_testing
