// CompareTypedValues on the pairs that B-tree keys and sorting meet most,
// and TABSVariant set/get round trips on its fast path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/core/values/variant.h"
#include "engine/core/values/variant_compare.h"
#include "platform/text/code_page.h"

namespace {

using platform::CaseSensitivity;
using roz::TypedValueRef;

// The refs hold pointers and are built once, so the values behind them must outlive the loop, and
// only the comparison itself is timed.
void Compare(benchmark::State& state, TypedValueRef a, TypedValueRef b, CaseSensitivity sensitivity) {
  for (auto _ : state) {
    // Marks the result as used; without this the compiler could drop the comparison.
    benchmark::DoNotOptimize(roz::CompareTypedValues(a, b, -1, sensitivity));
  }
}

void BM_CompareIntegerInteger(benchmark::State& state) {
  int32_t a = 12345;
  int32_t b = 12346;
  // The 4 is the byte width of an int32_t and has to match the type given beside it.
  Compare(state, {&a, 4, roz::btInteger, false}, {&b, 4, roz::btInteger, false}, CaseSensitivity::Sensitive);
}
BENCHMARK(BM_CompareIntegerInteger);

void BM_CompareFloatInteger(benchmark::State& state) {
  // The two values differ only in the fraction, so a comparison that cut the double to an integer
  // would find them equal.
  double a = 12345.5;
  int32_t b = 12345;
  Compare(state, {&a, 8, roz::btFloat, false}, {&b, 4, roz::btInteger, false}, CaseSensitivity::Sensitive);
}
BENCHMARK(BM_CompareFloatInteger);

// 20 bytes of text plus the terminator, as a CHAR key holds them.
void CompareChars(benchmark::State& state, const std::string& a, const std::string& b, CaseSensitivity sensitivity) {
  // The length counts the terminator that c_str() supplies, so 20 bytes of text are passed as 21.
  Compare(state, {a.c_str(), static_cast<int32_t>(a.size() + 1), roz::btChar, false},
          {b.c_str(), static_cast<int32_t>(b.size() + 1), roz::btChar, false}, sensitivity);
}

void BM_CompareAsciiChar20(benchmark::State& state) {
  // The first 19 characters match, so the difference is met only at the 20th.
  CompareChars(state, "YJV22-0.6/1KV-3x120a", "YJV22-0.6/1KV-3x120b", CaseSensitivity::Sensitive);
}
BENCHMARK(BM_CompareAsciiChar20);

void BM_CompareHanChar20(benchmark::State& state) {
  // Converted before the loop, so the conversion is not timed. The texts first differ at the
  // eighth character.
  std::string a = platform::Utf8ToEngine("交联聚乙烯绝缘电力电缆");  // 10 characters, 20 bytes
  std::string b = platform::Utf8ToEngine("交联聚乙烯绝缘控制电缆");
  CompareChars(state, a, b, CaseSensitivity::Sensitive);
}
BENCHMARK(BM_CompareHanChar20);

void BM_CompareAsciiChar20IgnoreCase(benchmark::State& state) {
  // The texts differ only in letter case, so no early difference can end the comparison.
  CompareChars(state, "yjv22-0.6/1kv-3x120a", "YJV22-0.6/1KV-3X120A", CaseSensitivity::Insensitive);
}
BENCHMARK(BM_CompareAsciiChar20IgnoreCase);

void BM_VariantSetGetInteger(benchmark::State& state) {
  roz::TABSVariant value;
  int32_t i = 0;
  for (auto _ : state) {
    // The value changes on each pass, while the variant is reused so that its construction is not
    // timed.
    value.SetAsInt32(++i);
    benchmark::DoNotOptimize(value.GetAsInt32());
  }
}
BENCHMARK(BM_VariantSetGetInteger);

void BM_VariantSetGetDouble(benchmark::State& state) {
  roz::TABSVariant value;
  double x = 0;
  for (auto _ : state) {
    value.SetAsDouble(x += 0.5);
    benchmark::DoNotOptimize(value.GetAsDouble());
  }
}
BENCHMARK(BM_VariantSetGetDouble);

void BM_VariantSetGetString(benchmark::State& state) {
  roz::TABSVariant value;
  const std::string text = "YJV22-0.6/1KV-3x120";
  for (auto _ : state) {
    value.SetAsString(text);
    benchmark::DoNotOptimize(value.GetAsString());
  }
}
BENCHMARK(BM_VariantSetGetString);

// Across types: an INTEGER value set from a text and read as a double.
void BM_VariantSetGetConverted(benchmark::State& state) {
  roz::TABSVariant value(roz::btInteger);
  for (auto _ : state) {
    value.SetAsString("12345");
    benchmark::DoNotOptimize(value.GetAsDouble());
  }
}
BENCHMARK(BM_VariantSetGetConverted);

}  // namespace
