// probe text ...: comparing and case-mapping 8-bit text in the engine code page.
#include <iostream>

#include "platform/text/case_mapping.h"
#include "platform/text/collation.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

// Two commands show how the platform layer orders and case-maps text once EngineArg has converted
// the arguments; mapped text is printed as hex, so each byte is visible.
const ProbeCommand kCompare("text", "compare", "[nocase] <a> <b>", [](const Args& args) -> int {
  auto sensitivity = platform::CaseSensitivity::Sensitive;
  size_t first = 0;
  // The word is an option only in front of two texts; with two arguments in all, "nocase" is
  // itself compared.
  if (args.size() == 3 && args[0] == "nocase") {
    sensitivity = platform::CaseSensitivity::Insensitive;
    first = 1;
  } else if (args.size() != 2) {
    throw UsageError();
  }
  int result = platform::CompareText(EngineArg(args[first]), EngineArg(args[first + 1]), sensitivity);
  // Only the sign is printed, so -7 appears as -1.
  std::cout << (result < 0 ? -1 : result > 0 ? 1 : 0) << '\n';
  return 0;
});

const ProbeCommand kCase("text", "case", "<text>", [](const Args& args) -> int {
  if (args.size() != 1) throw UsageError();
  std::string text = EngineArg(args[0]);
  std::cout << "cp=" << ToHex(text) << " upper=" << ToHex(platform::UpperCase(text))
            << " lower=" << ToHex(platform::LowerCase(text)) << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
