// Date aging parses and formats one timestamp per row: both directions through the default format.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "zema/cnv_datetime.h"

namespace {

constexpr char kDefaultFormat[] = "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF";
constexpr char kValue[] = "31/01/2024 10:20:30:123456";

std::vector<ZEMA_WCHAR> Wide(const char *text) {
  std::vector<ZEMA_WCHAR> wide;
  for (; *text != '\0'; ++text) wide.push_back(static_cast<unsigned char>(*text));
  wide.push_back(0);
  return wide;
}

// The column as the age provider sets it up: the format parsed once into its ConvertBlock.
struct Column {
  Column() : format(Wide(kDefaultFormat)), items(format.size()) {
    int32_t kind = 0;
    if (ZEMAGetFormatCodes(format.data(), items.data(), &kind) != 0) std::abort();
    block.pFormatItems = items.data();
    block.iFormatLength = static_cast<int32_t>(format.size() - 1);
    field.pConvertBlock = &block;
  }
  std::vector<ZEMA_WCHAR> format;
  std::vector<FormatItem> items;
  ConvertBlock block{};
  MK_FIELD_DEF_I field{};
};

void Report(benchmark::State &state) {
  state.counters["values"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The engine alone.
void BM_ParseAndFormat(benchmark::State &state) {
  const Column column;
  const std::vector<ZEMA_WCHAR> source = Wide(kValue);
  ZEMA_WCHAR text[64];
  for (auto _ : state) {
    ZEMATS ts;
    if (ZEMAWVarcharSzToTS(source.data(), static_cast<int32_t>(source.size() - 1), column.items.data(),
                           column.block.iFormatLength, &ts, ZEMA_DT_KIND_TIMESTAMP) != 0)
      std::abort();
    int32_t count = 0;
    if (ZEMATSToWVarcharSz(text, 64, column.items.data(), &ts, ZEMA_DT_KIND_TIMESTAMP, &count) != 0) std::abort();
    benchmark::DoNotOptimize(text);
  }
  Report(state);
}
BENCHMARK(BM_ParseAndFormat);

// The converter pair that the age provider keeps for a wide NUL-terminated column, with validation.
void BM_ConvertersRoundTrip(benchmark::State &state) {
  const Column column;
  const std::vector<ZEMA_WCHAR> source = Wide(kValue);
  ZEMA_WCHAR text[64];
  for (auto _ : state) {
    ZEMATS ts;
    int32_t out = 0;
    if (ZEMACnvDateTimeWSzToZEMATS(source.data(), nullptr, &ts, sizeof ts, &out, &column.field) != 0) std::abort();
    if (ZEMACnvZEMATSToWVarcharSzOut(&ts, nullptr, text, sizeof text, &out, &column.field) != 0) std::abort();
    benchmark::DoNotOptimize(text);
  }
  Report(state);
}
BENCHMARK(BM_ConvertersRoundTrip);

// The same for a narrow NUL-terminated UTF-8 column (DATETIME_SZ), whose ASCII text is read and
// written as bytes: in one pass when every field has its full width, else by the general walk.
void BM_NarrowConvertersRoundTrip(benchmark::State &state, const char *value) {
  const Column column;
  char text[64];
  for (auto _ : state) {
    ZEMATS ts;
    int32_t out = 0;
    if (ZEMACnvDateTimeSzToZEMATS(value, nullptr, &ts, sizeof ts, &out, &column.field) != 0) std::abort();
    if (ZEMACnvZEMATSToVarcharSz(&ts, nullptr, text, sizeof text, &out, &column.field) != 0) std::abort();
    benchmark::DoNotOptimize(text);
  }
  Report(state);
}
BENCHMARK_CAPTURE(BM_NarrowConvertersRoundTrip, full_width_fields, kValue);
BENCHMARK_CAPTURE(BM_NarrowConvertersRoundTrip, short_fields, "1/2/2024 3:4:5:6");

}  // namespace
