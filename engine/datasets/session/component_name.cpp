#include "engine/datasets/session/component_name.h"

#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace roz {

bool SameComponentName(std::string_view a, std::string_view b) {
  return platform::CompareText(platform::Utf8ToEngine(a), platform::Utf8ToEngine(b),
                               platform::CaseSensitivity::Insensitive) == 0;
}

}  // namespace roz
