// probe types ...: the type tables and sizes.
#include <iostream>

#include "engine/core/values/data_types.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

// Follows one SQL type name through the engine's tables, from declared type to base type and field
// type, and prints each with the size computed for the base type.
const ProbeCommand kInfo("types", "info", "<SQL type name> [<declared size>]", [](const Args& args) -> int {
  if (args.empty() || args.size() > 2) throw UsageError();
  // An omitted size is passed on as 0.
  auto declared_size = args.size() == 2 ? static_cast<int32_t>(ParseInteger(args[1])) : 0;
  roz::TABSAdvancedType declared = roz::SQLTypeNameToAdvancedType(EngineArg(args[0]));
  roz::TABSBaseType base = roz::AdvancedTypeToBaseType(declared);
  platform::FieldType field = roz::AdvancedTypeToFieldType(declared);
  int32_t size = roz::GetBaseTypeSize(base, declared_size);
  // The codes are widened to int because a uint8_t would be streamed as a character.
  std::cout << "declared=" << int{static_cast<uint8_t>(declared)} << ' ' << roz::AdvancedTypeName(declared)
            << " base=" << int{static_cast<uint8_t>(base)} << ' ' << roz::BaseTypeName(base)
            << " field=" << platform::FieldTypeName(field) << " size=" << size << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
