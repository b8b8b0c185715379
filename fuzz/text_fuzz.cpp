// The 21 converters between the six text forms, in every code page (the own UTF-8 engine and the ICU
// path), the blank trims, the code-page calls and the integer formatter. Sources and destinations are
// heap blocks of exactly the size the call is told; a destination may start at an odd address.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zema/cnv_text.h"

namespace {

using zema_fuzz::Form;
using zema_fuzz::Pick;

struct Converter {
  ZEMAConverter convert;
  int sourceForm;
};

const Converter kConverters[] = {
    {ZEMACnvCharToVarcharSz, zema_fuzz::kChar},
    {ZEMACnvCharToWVarcharSz, zema_fuzz::kChar},
    {ZEMACnvWCharToVarcharSz, zema_fuzz::kWChar},
    {ZEMACnvWCharToWVarcharSz, zema_fuzz::kWChar},
    {ZEMACnvVarcharToVarcharSz, zema_fuzz::kVarchar},
    {ZEMACnvVarcharToWVarcharSz, zema_fuzz::kVarchar},
    {ZEMACnvWVarcharToVarcharSz, zema_fuzz::kWVarchar},
    {ZEMACnvWVarcharToWVarcharSz, zema_fuzz::kWVarchar},
    {ZEMACnvVarcharSzToVarcharSz, zema_fuzz::kVarcharSz},
    {ZEMACnvVarcharSzToWVarcharSz, zema_fuzz::kVarcharSz},
    {ZEMACnvWVarcharSzToWVarcharSz, zema_fuzz::kWVarcharSz},
    {ZEMACnvWVarcharSzToWVarcharSzOut, zema_fuzz::kWVarcharSz},
    {ZEMACnvVarcharSzToChar, zema_fuzz::kVarcharSz},
    {ZEMACnvWVarcharSzToChar, zema_fuzz::kWVarcharSz},
    {ZEMACnvVarcharSzToWChar, zema_fuzz::kVarcharSz},
    {ZEMACnvWVarcharSzToWChar, zema_fuzz::kWVarcharSz},
    {ZEMACnvVarcharSzToVarchar, zema_fuzz::kVarcharSz},
    {ZEMACnvWVarcharSzToVarchar, zema_fuzz::kWVarcharSz},
    {ZEMACnvVarcharSzToWVarchar, zema_fuzz::kVarcharSz},
    {ZEMACnvWVarcharSzToWVarchar, zema_fuzz::kWVarcharSz},
    {ZEMACnvWVarcharSzToVarcharSz, zema_fuzz::kWVarcharSz},
};

// A destination of exactly `bytes` bytes, one byte into its block when `odd`.
struct Destination {
  std::unique_ptr<uint8_t[]> block;
  uint8_t *at;
  Destination(size_t bytes, bool odd)
      : block(new uint8_t[bytes + (odd ? 1 : 0) + 1]), at(block.get() + (odd ? 1 : 0)) {}
};

MK_FIELD_DEF_I Column(const zema_fuzz::CodePage &cp) {
  MK_FIELD_DEF_I field{};
  field.iCodePage = cp.page;
  field.cDBMSType = cp.dbms;
  return field;
}

void Convert(FuzzedDataProvider &in) {
  const Converter &c = Pick(in, kConverters);
  const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
  const bool withInfo = in.ConsumeIntegralInRange<int>(0, 7) != 0;
  const MK_FIELD_DEF_I field = Column(cp);
  const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(-1, 600);
  Destination dest(capacity > 0 ? static_cast<size_t>(capacity) : 0, in.ConsumeBool());
  const int lengthKind = in.ConsumeIntegralInRange<int>(0, 3);  // 0: no variable; 1: a stated size
  zema_fuzz::Value v = zema_fuzz::TextValue(in, c.sourceForm, 200);
  // Fixed forms state their byte length (the variable may be absent: an empty source); the other
  // forms get an output variable holding 0 (it receives the size read), one holding 7 (left alone),
  // or none.
  const bool fixed = c.sourceForm == zema_fuzz::kChar || c.sourceForm == zema_fuzz::kWChar;
  int32_t length = fixed ? v.stated : lengthKind == 1 ? 7 : 0;
  int32_t out = 0;
  c.convert(v.block.get(), lengthKind == 0 ? nullptr : &length,
            dest.at, capacity, &out, withInfo ? &field : nullptr);
}

void Trim(FuzzedDataProvider &in) {
  const auto leading = in.ConsumeIntegralInRange<uint8_t>(0, 2);
  const auto trailing = in.ConsumeIntegralInRange<uint8_t>(0, 2);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {  // narrow text in a code page; a length above 0 bounds the text, which then needs no end
      const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
      const bool bounded = in.ConsumeBool();
      std::vector<char> text = in.ConsumeBytes<char>(in.ConsumeIntegralInRange<size_t>(0, 120));
      int32_t length = bounded ? static_cast<int32_t>(text.size()) : 0;
      if (!bounded || text.empty()) text.push_back(0);
      auto block = zema_fuzz::Exact(text.data(), text.size());
      TrimSpaces(block.get(), &length, leading, trailing, cp.page, cp.dbms);
      break;
    }
    case 1: {
      std::string text = in.ConsumeRandomLengthString(120);
      const auto length = in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(text.size()));
      auto block = zema_fuzz::Exact(text.c_str(), text.size() + 1);
      int32_t n = length;
      TrimSpacesA(block.get(), &n, leading, trailing);
      break;
    }
    default: {  // wide: TrimSpacesW and TrimAllSpacesTabsW
      std::vector<ZEMA_WCHAR> text = zema_fuzz::WideText(in, 120);
      const auto length = in.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(text.size()));
      text.push_back(0);
      auto block = zema_fuzz::Exact(text.data(), text.size());
      int32_t n = length;
      if (in.ConsumeBool())
        TrimSpacesW(block.get(), &n, leading, trailing);
      else
        TrimAllSpacesTabsW(block.get(), &n);
    }
  }
}

void CodePages(FuzzedDataProvider &in) {
  const zema_fuzz::CodePage cp = zema_fuzz::PickCodePage(in);
  const MK_FIELD_DEF_I field = Column(cp);
  const auto capacity = in.ConsumeIntegralInRange<int32_t>(0, 400);
  Destination dest(static_cast<size_t>(capacity), in.ConsumeBool());
  int32_t out = 0;
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
      const std::vector<char> text = in.ConsumeBytes<char>(in.ConsumeIntegralInRange<size_t>(0, 200));
      auto block = zema_fuzz::Exact(text.data(), text.size());
      ZEMA_MultiByteToWideChar(&field, block.get(), static_cast<int32_t>(text.size()),
                               reinterpret_cast<ZEMA_WCHAR *>(dest.at), capacity, &out);
      break;
    }
    case 1: {
      const std::vector<ZEMA_WCHAR> text = zema_fuzz::WideText(in, 100);
      auto block = zema_fuzz::Exact(text.data(), text.size());
      ZEMA_WideCharToMultiByte(&field, block.get(), static_cast<int32_t>(text.size() * 4),
                               reinterpret_cast<char *>(dest.at), capacity, &out);
      break;
    }
    case 2:
      InitializeCharBufferWithSpaces(reinterpret_cast<char *>(dest.at), capacity, &field);
      break;
    case 3: {
      int32_t page = cp.page;
      char dbms = Pick(in, "2CIOSTZN");
      VerifyCodePageInfo(&page, &dbms);
      break;
    }
    default: {  // a printf-style format of the caller's choosing, checked before it is used
      const std::string format = in.ConsumeRandomLengthString(24);
      ZEMACnvIntToUni(reinterpret_cast<ZEMA_WCHAR *>(dest.at), capacity, format.c_str(),
                      in.ConsumeIntegral<int32_t>(), &out);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
    case 1: Convert(in); break;
    case 2: Trim(in); break;
    default: CodePages(in);
  }
  return 0;
}
