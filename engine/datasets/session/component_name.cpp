#include "engine/datasets/session/component_name.h"

#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace roz {

bool SameComponentName(std::string_view a, std::string_view b) {
  constexpr auto kInsensitive = platform::CaseSensitivity::Insensitive;
  // Asked at every open of a dataset, mostly of the very name. ASCII reads
  // the same in the engine's code page and needs no converted copies.
  if (a == b) return true;
  if (platform::IsAscii(a) && platform::IsAscii(b)) return platform::CompareText(a, b, kInsensitive) == 0;
  return platform::CompareText(platform::Utf8ToEngine(a), platform::Utf8ToEngine(b), kInsensitive) == 0;
}

}  // namespace roz
