// Test support: values in the six text forms, and destination buffers that show every byte written.
#ifndef ZEMA_DATACONV_TESTS_TEXT_FORMS_H
#define ZEMA_DATACONV_TESTS_TEXT_FORMS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zema/cnv_text.h"
#include "zema/env.h"
#include "zema/icu.h"

namespace zema_test {

using Bytes = std::vector<unsigned char>;

enum class Form { kChar, kVarchar, kVarcharSz, kWChar, kWVarchar, kWVarcharSz };

inline bool IsWide(Form f) { return f == Form::kWChar || f == Form::kWVarchar || f == Form::kWVarcharSz; }
inline bool IsPrefixed(Form f) { return f == Form::kVarchar || f == Form::kWVarchar; }
inline bool IsTerminated(Form f) { return f == Form::kVarcharSz || f == Form::kWVarcharSz; }
inline int UnitBytes(Form f) { return IsWide(f) ? 4 : 1; }

inline void AppendPrefix(Bytes &out, int16_t prefix) {
  unsigned char raw[2];
  std::memcpy(raw, &prefix, 2);
  out.insert(out.end(), raw, raw + 2);
}

inline void AppendWide(Bytes &out, std::u32string_view text) {
  for (char32_t c : text) {
    const auto v = static_cast<uint32_t>(c);
    unsigned char raw[4];
    std::memcpy(raw, &v, 4);
    out.insert(out.end(), raw, raw + 4);
  }
}

// The bytes of a value of form f whose narrow form is `narrow` and whose wide form is `wide`; the
// terminator is added when `terminated` (by default for the NUL-terminated forms).
inline Bytes Value(Form f, std::string_view narrow, std::u32string_view wide, bool terminated) {
  Bytes out;
  if (IsWide(f)) {
    if (IsPrefixed(f)) AppendPrefix(out, static_cast<int16_t>(wide.size() * 4));
    AppendWide(out, wide);
    if (terminated) AppendWide(out, std::u32string_view(U"\0", 1));
  } else {
    if (IsPrefixed(f)) AppendPrefix(out, static_cast<int16_t>(narrow.size()));
    out.insert(out.end(), narrow.begin(), narrow.end());
    if (terminated) out.push_back(0);
  }
  return out;
}

// An ASCII text in form f.
inline Bytes Ascii(Form f, std::string_view text, bool terminated) {
  return Value(f, text, std::u32string(text.begin(), text.end()), terminated);
}
inline Bytes Ascii(Form f, std::string_view text) { return Ascii(f, text, IsTerminated(f)); }

inline Bytes Wide(std::u32string_view text, bool terminated = true) {
  return Value(Form::kWVarcharSz, {}, text, terminated);
}
inline Bytes Narrow(std::string_view text, bool terminated = true) {
  return Value(Form::kVarcharSz, text, {}, terminated);
}

// A destination of `capacity` bytes followed by guard bytes, all set to a pattern that no converter
// writes by itself.
class Dest {
 public:
  static constexpr unsigned char kPattern = 0xAA;
  static constexpr int32_t kGuard = 16;

  explicit Dest(int32_t capacity) : capacity_(capacity), bytes_(static_cast<size_t>(capacity + kGuard), kPattern) {}

  void *data() { return bytes_.data(); }
  int32_t capacity() const { return capacity_; }
  template <typename T>
  T *as() { return reinterpret_cast<T *>(bytes_.data()); }

  // The bytes written: the first `expected.size()` bytes equal it and every later byte, guard
  // included, still holds the pattern.
  ::testing::AssertionResult Holds(const Bytes &expected) const {
    if (expected.size() > bytes_.size()) return ::testing::AssertionFailure() << "expectation longer than buffer";
    for (size_t i = 0; i < bytes_.size(); ++i) {
      const unsigned want = i < expected.size() ? expected[i] : kPattern;
      if (bytes_[i] != want) {
        return ::testing::AssertionFailure() << "byte " << i << " is 0x" << std::hex << unsigned{bytes_[i]}
                                             << ", expected 0x" << want << std::dec
                                             << (i >= expected.size() ? " (untouched)" : "");
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  int32_t capacity_;
  Bytes bytes_;
};

// A column definition as conversion information.
inline MK_FIELD_DEF_I Column(int32_t codePage, char dbmsType) {
  MK_FIELD_DEF_I info{};
  info.iCodePage = codePage;
  info.cDBMSType = dbmsType;
  return info;
}

inline ZemaIcuCounts IcuCounts() {
  ZemaIcuCounts c{};
  ZEMAIcuTest_GetCounts(&c);
  return c;
}

inline ZemaEnvCounts EnvCounts() {
  ZemaEnvCounts c{};
  ZEMAEnvTest_GetCounts(&c);
  return c;
}

// Tests whose conversions take the code-page path: the library is started around each.
class StartedLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZEMAInitDataConversion(), 0); }
  void TearDown() override { EXPECT_EQ(ZEMATermDataConversion(), 0); }
};

}  // namespace zema_test

#endif
