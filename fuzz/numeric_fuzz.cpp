// The numeric text parsers (wide and narrow text to every integer width, float, double, packed decimal
// and VARNUM), the packed and VARNUM decoders on fuzzed bytes, and the integer helpers. Every buffer
// is a heap block of exactly the size the call is told.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zema/cnv_numeric.h"
#include "zema/cnv_text.h"

namespace {

constexpr ZEMAConverter kFromWide[] = {
    ZEMACnvWVarcharSzToULONGLONG, ZEMACnvWVarcharSzToLongLong,   ZEMACnvWVarcharSzToUInt,
    ZEMACnvWVarcharSzToInt1,      ZEMACnvWVarcharSzToSmallInt,   ZEMACnvWVarcharSzToSmallUInt,
    ZEMACnvWVarcharSzToTinyInt,   ZEMACnvWVarcharSzToTinyUInt,   ZEMACnvWVarcharSzToDbl,
    ZEMACnvWVarcharSzToFlt,       ZEMACnvWVarcharSzToDecPKD,     ZEMACnvWVarcharSz_UnsignedToOraVarnum,
};
constexpr ZEMAConverter kFromNarrow[] = {
    ZEMACnvVarcharSzToULONGLONG, ZEMACnvVarcharSzToUInt, ZEMACnvVarcharSzToDecPKD,
    ZEMACnvVarcharSz_UnsignedToOraVarnum,
};
constexpr ZEMAConverter kDecoders[] = {
    ZEMACnvDecPKDToWVarcharSz, ZEMACnvDecPKDToWVarcharSzOut, ZEMACnvDecPKDToVarcharSz,
    ZEMACnvOraVarnumToWVarcharSz_Unsigned, ZEMACnvOraVarnumToVarcharSz_Unsigned,
};

template <size_t N>
ZEMAConverter Pick(FuzzedDataProvider &in, const ZEMAConverter (&table)[N]) {
  return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

void Convert(ZEMAConverter convert, const void *source, int32_t sourceLength, FuzzedDataProvider &in) {
  const auto capacity = in.ConsumeIntegralInRange<int32_t>(0, 400);
  std::unique_ptr<uint8_t[]> dest(new uint8_t[capacity > 0 ? capacity : 1]);
  int32_t out = 0;
  convert(source, &sourceLength, dest.get(), capacity, &out, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: {  // wide text
      std::vector<ZEMA_WCHAR> text = zema_fuzz::WideText(in, 200);
      text.push_back(0);
      auto block = zema_fuzz::Exact(text.data(), text.size());
      Convert(Pick(in, kFromWide), block.get(), 0, in);
      break;
    }
    case 1: {  // narrow text
      std::string text = in.ConsumeRandomLengthString(200);
      auto block = zema_fuzz::Exact(text.c_str(), text.size() + 1);
      Convert(Pick(in, kFromNarrow), block.get(), 0, in);
      break;
    }
    case 2: {  // packed decimal and VARNUM bytes; a VARNUM states its own length in its first byte
      const ZEMAConverter decode = Pick(in, kDecoders);
      const bool varnum = decode == ZEMACnvOraVarnumToWVarcharSz_Unsigned || decode == ZEMACnvOraVarnumToVarcharSz_Unsigned;
      std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 40));
      if (bytes.empty()) break;
      if (varnum) bytes.resize(static_cast<size_t>(bytes[0]) + 1);
      auto block = zema_fuzz::Exact(bytes.data(), bytes.size());
      Convert(decode, block.get(), varnum ? 0 : static_cast<int32_t>(bytes.size()), in);
      break;
    }
    case 3: {  // the wide integer helpers with a fuzzed start and count inside the text
      std::vector<ZEMA_WCHAR> text = zema_fuzz::WideText(in, 40);
      text.push_back(0);
      auto block = zema_fuzz::Exact(text.data(), text.size());
      const auto last = static_cast<int32_t>(text.size()) - 1;
      const auto start = in.ConsumeIntegralInRange<int32_t>(0, last);
      const auto count = in.ConsumeIntegralInRange<int32_t>(-1, last - start);
      int32_t value = 0;
      int32_t end = 0;
      ZEMACnvWVarcharSzToInt(block.get(), &value, start, count);
      ZEMACnvWVarcharSzToInt2(block.get(), &end, &value, start, count);
      break;
    }
    case 4: {  // the narrow integer helpers
      std::string text = in.ConsumeRandomLengthString(40);
      const auto bytes = static_cast<int32_t>(text.size());
      auto block = zema_fuzz::Exact(text.c_str(), text.size() + 1);
      const auto start = in.ConsumeIntegralInRange<int32_t>(0, bytes);
      const auto count = in.ConsumeIntegralInRange<int32_t>(-1, bytes - start);
      int32_t value = 0;
      ZEMACnvVarcharSzToInt(block.get(), &value, start, count, 0, 0);
      auto exact = zema_fuzz::Exact(text.data(), text.size());
      ZEMACnvCharToInt(exact.get(), bytes, &value);
      break;
    }
    case 5: {  // base-100 pairs to a VARNUM
      std::vector<uint8_t> pairs = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 30));
      auto block = zema_fuzz::Exact(pairs.data(), pairs.size());
      const auto fraction = in.ConsumeIntegral<int16_t>();
      uint8_t varnum[22];
      ConvertBCDToOraVarNum(varnum, block.get(), static_cast<int16_t>(pairs.size()), fraction,
                            in.ConsumeBool() ? '+' : '-');
      break;
    }
  }
  return 0;
}
