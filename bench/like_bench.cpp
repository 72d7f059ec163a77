// LIKE over 100k texts of 40 bytes with everyday patterns, and a pattern of
// many '%' against a long run of 'a', which a plain recursive matcher takes
// exponential time over.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/values/like_match.h"
#include "platform/text/code_page.h"

namespace {

constexpr int kTexts = 100'000;

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    // Cable model names: ASCII letters and digits mixed with Han characters.
    const std::vector<std::string> pieces = {"YJV", "22", "电力", "电缆", "-", "0.6/1kV", "3x", "240", "铜芯", "ZR"};
    std::mt19937 random(3);
    std::vector<std::string> made;
    made.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
      std::string text;
      while (text.size() < 40) text += platform::Utf8ToEngine(pieces[random() % pieces.size()]);
      text.resize(40);  // may cut a character; the matcher copes
      made.push_back(std::move(text));
    }
    return made;
  }();
  return texts;
}

void RunPatterns(benchmark::State& state, const std::string& utf8_pattern, platform::CaseSensitivity sensitivity) {
  const auto& texts = Texts();
  const std::string pattern = platform::Utf8ToEngine(utf8_pattern);
  const auto escape = roz::TLikeEscape8::None();
  for (auto _ : state) {
    int matches = 0;
    for (const std::string& text : texts) matches += roz::LikeMatch(text, pattern, escape, sensitivity);
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_LikePrefix(benchmark::State& state) { RunPatterns(state, "YJV%", platform::CaseSensitivity::Sensitive); }
BENCHMARK(BM_LikePrefix);

void BM_LikeInfix(benchmark::State& state) { RunPatterns(state, "%电缆%240%", platform::CaseSensitivity::Sensitive); }
BENCHMARK(BM_LikeInfix);

void BM_LikeUnderscores(benchmark::State& state) {
  RunPatterns(state, "%3x_4_%", platform::CaseSensitivity::Sensitive);
}
BENCHMARK(BM_LikeUnderscores);

void BM_LikeInfixIgnoreCase(benchmark::State& state) {
  RunPatterns(state, "%yjv%kv%", platform::CaseSensitivity::Insensitive);
}
BENCHMARK(BM_LikeInfixIgnoreCase);

void BM_LikeManyWildcardsOnARun(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  const auto escape = roz::TLikeEscape8::None();
  for (auto _ : state) {
    benchmark::DoNotOptimize(roz::LikeMatch(text, "%a%a%a%a%b", escape, platform::CaseSensitivity::Sensitive));
  }
}
BENCHMARK(BM_LikeManyWildcardsOnARun)->Arg(1000)->Arg(100'000);

}  // namespace
