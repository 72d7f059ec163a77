// The page-type checks every reader of a typed page makes.
#include "engine/storage/pages/page_type_names.h"

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

constexpr int32_t kUnknownPageTypeCode = 30382;

}  // namespace

std::string_view GetPageTypeName(int32_t type) {
  if (type < 0 || type >= kPageTypeCount) throw EABSException(kUnknownPageTypeCode, "Unknown Page Type: (%d)", {type});
  return kPageTypeNames[type];
}

void CheckPageType(uint16_t found, uint16_t wanted, int32_t code) {
  if (found != wanted) {
    throw EABSException(code, "Wrong page type. Found '%s', but wanted: '%s'",
                        {PageTypeName(found), PageTypeName(wanted)});
  }
}

}  // namespace roz
