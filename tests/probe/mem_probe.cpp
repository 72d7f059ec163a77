// probe mem ...: the memory manager's blocks.
#include <iostream>

#include "engine/core/memory/memory_manager.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

// Allocates a block, shows its header, tail guard and the bytes counted for
// it, then frees it; "overrun" first writes one byte past the end, so the
// free reports it.
const ProbeCommand kBlock("mem", "block", "<n> [overrun]", [](const Args& args) -> int {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "overrun")) throw UsageError();
  int64_t size = ParseInteger(args[0]);
  auto& manager = roz::MemoryManager();
  int64_t before = manager.AllocatedMemory;
  auto* data = static_cast<uint8_t*>(manager.GetMem(size));
  std::cout << "header=" << ToHex(data - 9, 9) << " tail=" << ToHex(data + size, 4)
            << " counted=" << manager.AllocatedMemory - before << '\n';
  if (args.size() == 2) data[size] = 0;
  manager.FreeMem(data);
  return 0;
});

}  // namespace
}  // namespace probe
