// Shared helpers of the fuzz targets: wide texts and exact-size heap buffers, so that AddressSanitizer
// sees any read or write one element past what a caller handed in.
#ifndef ZEMA_FUZZ_FUZZ_SUPPORT_H
#define ZEMA_FUZZ_FUZZ_SUPPORT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zema/cnv_text.h"
#include "zema/types.h"

namespace zema_fuzz {

// Wide characters taken either one per byte (to reach the ASCII paths often) or four bytes each.
inline std::vector<ZEMA_WCHAR> WideText(FuzzedDataProvider &in, size_t maxChars) {
  const bool bytewise = in.ConsumeBool();
  const size_t chars = in.ConsumeIntegralInRange<size_t>(0, maxChars);
  std::vector<ZEMA_WCHAR> text;
  for (size_t i = 0; i < chars && in.remaining_bytes() > 0; ++i)
    text.push_back(bytewise ? in.ConsumeIntegral<uint8_t>() : in.ConsumeIntegral<uint32_t>());
  return text;
}

// A heap block of exactly n elements (at least one, so the pointer is never null).
template <class T>
std::unique_ptr<T[]> Exact(const T *data, size_t n) {
  std::unique_ptr<T[]> block(new T[n == 0 ? 1 : n]);
  if (n != 0) std::memcpy(block.get(), data, n * sizeof(T));
  return block;
}

}  // namespace zema_fuzz

// Every target starts the code-page machinery once, as a host process does before its first call.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  ZEMAInitDataConversion();
  return 0;
}

#endif
