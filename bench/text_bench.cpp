// Engine text costs: GBK to UTF-16 conversion and the pinyin collation of
// short ASCII and Han texts, with and without case; 8-bit upper case.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace {

using platform::CaseSensitivity;

// Utf8ToEngine is given no code page, so GBK has to be set before the first conversion.
std::string GbkText(const char* utf8, int repeat) {
  platform::SetEngineCodePage(platform::CodePage::Gbk);
  std::string text;
  for (int i = 0; i < repeat; ++i) text += platform::Utf8ToEngine(utf8);
  return text;
}

// The phrase has 14 characters of two GBK bytes each, so the arguments 1 and 40 give texts of 28
// and 1120 bytes.
void BM_GbkToUtf16_Han(benchmark::State& state) {
  std::string text = GbkText("电缆报价单铜芯交联聚乙烯绝缘", static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::EngineToUtf16(text));
  // Throughput counts the GBK bytes read, not the UTF-16 written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GbkToUtf16_Han)->Arg(1)->Arg(40);

// Here each of the 24 bytes is a character, so a byte yields twice as many UTF-16 units as in the
// Han case; compare the two rates with that in mind.
void BM_GbkToUtf16_Ascii(benchmark::State& state) {
  std::string text = GbkText("YJV22-0.6/1kV 3x95+1x50 ", static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::EngineToUtf16(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GbkToUtf16_Ascii)->Arg(1)->Arg(40);

// Two 20-byte texts that differ only in their last character.
void Collate(benchmark::State& state, const char* a_utf8, const char* b_utf8, CaseSensitivity sensitivity) {
  // Both texts are converted ahead of the loop, which leaves only the comparison in the timing.
  std::string a = GbkText(a_utf8, 1), b = GbkText(b_utf8, 1);
  for (auto _ : state) benchmark::DoNotOptimize(platform::CompareText(a, b, sensitivity));
}

void BM_CollateAscii(benchmark::State& state) {
  Collate(state, "Cable YJV 3x95 Cu 01", "Cable YJV 3x95 Cu 02", CaseSensitivity::Sensitive);
}
// The letters differ in case along the whole text, so the comparison has to fold them before the
// final 1 and 2 decide.
void BM_CollateAsciiNoCase(benchmark::State& state) {
  Collate(state, "Cable YJV 3x95 Cu 01", "CABLE yjv 3X95 cu 02", CaseSensitivity::Insensitive);
}
// Ten Han characters make 20 bytes, the same length as the ASCII pair.
void BM_CollateHan(benchmark::State& state) {
  Collate(state, "电缆报价铜芯交联绝甲", "电缆报价铜芯交联绝乙", CaseSensitivity::Sensitive);
}
// Han has no case, so the gap to BM_CollateHan is the cost of asking for insensitivity alone.
void BM_CollateHanNoCase(benchmark::State& state) {
  Collate(state, "电缆报价铜芯交联绝甲", "电缆报价铜芯交联绝乙", CaseSensitivity::Insensitive);
}
BENCHMARK(BM_CollateAscii);
BENCHMARK(BM_CollateAsciiNoCase);
BENCHMARK(BM_CollateHan);
BENCHMARK(BM_CollateHanNoCase);

// Mixes one-byte letters with two-byte Han and full-width letters. The second byte of a GBK
// character can equal an ASCII letter, so the mapping has to step by character, not by byte.
void BM_UpperCaseMixed(benchmark::State& state) {
  std::string text = GbkText("Cable 电缆 yjv 铜芯 ａｂｃ", 1);
  for (auto _ : state) {
    platform::UpperCaseInPlace(text.data(), text.size());
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_UpperCaseMixed);

}  // namespace
