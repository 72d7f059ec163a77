// probe const ...: the engine's constant tables.
#include <iostream>

#include "engine/sql/lexer/reserved_words.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

const ProbeCommand kReserved("const", "reserved", "<word>", [](const Args& args) -> int {
  if (args.size() != 1) throw UsageError();
  std::cout << roz::FindReservedWord(EngineArg(args[0])) << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
