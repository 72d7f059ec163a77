/*
 * Overwrites the caller's string with the prefix and a newly made GUID's text.
 */
#include "engine/core/containers/unique_name.h"

#include "platform/os/guid.h"

namespace roz {

void GenerateUniqueName(std::string_view prefix, std::string& name) {
  name = std::string(prefix) + platform::GuidToString(platform::NewGuid());
}

}  // namespace roz
