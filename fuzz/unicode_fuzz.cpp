// The Unicode transforms with fuzzed text, source counts and destination capacities. Every buffer is
// a heap block of exactly the stated size; a null destination is tried where the routine allows one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "zema/cnv_text.h"

namespace {

template <class T>
std::vector<T> Units(FuzzedDataProvider &in) {
  std::vector<T> units(in.ConsumeIntegralInRange<size_t>(0, 256));
  for (T &unit : units) unit = in.ConsumeIntegral<T>();
  return units;
}

// Source count and capacity both fuzzed: a count beyond the block is the caller's fault, so it
// stays within it; a capacity may be anything, with the block matching a positive one.
template <class Src, class Dst, class Call>
void Run(FuzzedDataProvider &in, Call call) {
  const std::vector<Src> source = Units<Src>(in);
  auto block = zema_fuzz::Exact(source.data(), source.size());
  const auto count = in.ConsumeIntegralInRange<int32_t>(-1, static_cast<int32_t>(source.size()));
  const auto capacity = in.ConsumeIntegralInRange<int32_t>(-1, 1100);
  const bool nullDest = in.ConsumeBool();
  std::unique_ptr<Dst[]> dest(new Dst[capacity > 0 ? capacity : 1]);
  int32_t out = 0;
  call(nullDest ? nullptr : dest.get(), capacity, block.get(), count, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: Run<char, uint16_t>(in, Convert8To16); break;
    case 1: Run<char, ZEMA_WCHAR>(in, Convert8To32); break;
    case 2: Run<uint16_t, char>(in, Convert16To8); break;
    case 3: Run<ZEMA_WCHAR, char>(in, Convert32To8); break;
    case 4:
      Run<uint16_t, ZEMA_WCHAR>(in, [](ZEMA_WCHAR *d, int32_t cap, const uint16_t *s, int32_t n, int32_t *o) {
        return Convert16To32(s, n, d, cap, o);
      });
      break;
    case 5:
      Run<ZEMA_WCHAR, uint16_t>(in, [](uint16_t *d, int32_t cap, const ZEMA_WCHAR *s, int32_t n, int32_t *o) {
        return Convert32To16(s, n, d, cap, o);
      });
      break;
    case 6: {  // one sequence at a time
      const std::vector<char> source = Units<char>(in);
      auto block = zema_fuzz::Exact(source.data(), source.size());
      const char *cursor = block.get();
      const char *end = block.get() + source.size();
      while (cursor < end) {
        ZEMA_WCHAR cp = 0;
        int status = 0;
        int32_t used = 0;
        // The end of the text, a cut-off sequence or no progress ends the walk.
        const char *before = cursor;
        if (ConvertFrom8(&cp, &cursor, static_cast<int32_t>(end - cursor), &status, &used) == 0 || cursor == before)
          break;
      }
      break;
    }
    case 7: {
      const auto room = in.ConsumeIntegralInRange<int32_t>(0, 8);
      std::unique_ptr<char[]> dest(new char[room > 0 ? room : 1]);
      char *cursor = dest.get();
      int status = 0;
      int32_t count = 0;
      ConvertTo8(&cursor, room, in.ConsumeIntegral<uint32_t>(), &status, &count);
      break;
    }
  }
  return 0;
}
