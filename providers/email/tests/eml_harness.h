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

namespace eml_testing {

// Operand ids the framework reads.
constexpr uint16_t kOprOptions = 4106;
constexpr uint16_t kOprMethod = 4107;
constexpr uint16_t kOprErrorLimit = 4115;

// Operand ids of the e-mail provider.
constexpr uint16_t kOprAlgo = 4128;
constexpr uint16_t kOprSeedHmac = 4129;
constexpr uint16_t kOprFlags = 6534;
constexpr uint16_t kOprDomain = 6535;
constexpr uint16_t kOprName1Index = 6536;
constexpr uint16_t kOprName2Index = 6537;
constexpr uint16_t kOprPrefix = 6538;
constexpr uint16_t kOprSeparator = 6539;
constexpr uint16_t kOprSeed = 6540;
constexpr uint16_t kOprHashDomain = 6541;
constexpr uint16_t kOprName1Name = 6542;
constexpr uint16_t kOprName2Name = 6543;

constexpr int32_t kFlagInitial = 1, kFlagLower = 2, kFlagUpper = 4, kFlagHash = 8;
constexpr int32_t kSepDot = 4, kSepUnderscore = 32;
constexpr int32_t kKeepDomain = 6566, kTableDomain = 6567, kHashDomain = 6568;
constexpr int32_t kSha256 = 5151;

struct Captured {
  int32_t id;
  int32_t row;
  std::vector<std::u32string> tokens;
  bool operator==(const Captured &) const = default;
};

// Starts the framework for each test.
class FrameworkTest : public ::testing::Test {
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
  int serve(RowSet &rows, int16_t method = ZEMA_METHOD_DEFAULT);
  // The errors captured so far, oldest first; reading takes them off the list.
  std::vector<Captured> errors();

 private:
  int32_t token_ = 0;
  int init_;
};

// The provider's exports, bound from the library file.
struct Plugin {
  ZEMAProviderInit Init;
  ZEMAProviderService Service;
  ZEMAProviderTerminate Terminate;
  ZEMAProviderGetDetails GetDetails;
  ZEMAProviderGetInfo GetInfo;
  ZEMAProviderGetErrorMsg GetErrorMsg;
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
