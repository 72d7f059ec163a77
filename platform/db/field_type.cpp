// Names and kinds of the dataset field types.
#include "platform/db/field_type.h"

#include <array>

namespace platform {
namespace {

// Maps field types to their names through a table and sorts them into kinds through stateless
// predicates. The table is indexed by ordinal, so entry n must name the type whose value is n:
// ftGuid is 35 and sits at index 35. Too many entries fail to compile, but a missing one shifts
// the names after it and leaves the last one empty.
constexpr std::array<std::string_view, kLastFieldType + 1> kFieldTypeNames = {
    "ftUnknown",    "ftString",   "ftSmallint", "ftInteger",    "ftWord",      "ftBoolean",  "ftFloat",
    "ftCurrency",   "ftBCD",      "ftDate",     "ftTime",       "ftDateTime",  "ftBytes",    "ftVarBytes",
    "ftAutoInc",    "ftBlob",     "ftMemo",     "ftGraphic",    "ftFmtMemo",   "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor",  "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",      "ftArray",
    "ftReference",  "ftDataSet",  "ftOraBlob",  "ftOraClob",    "ftVariant",   "ftInterface", "ftIDispatch",
    "ftGuid",       "ftTimeStamp", "ftFMTBcd",
};

}  // namespace

std::string_view FieldTypeName(FieldType type) {
  auto code = static_cast<uint8_t>(type);
  // The enum's uint8_t storage can hold codes past the last type, so the bound is tested before
  // indexing: 37 gives "ftFMTBcd", 38 an empty view.
  return code <= kLastFieldType ? kFieldTypeNames[code] : std::string_view();
}

bool IsBlobFieldType(FieldType type) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return true;
    default:
      return false;
  }
}

bool IsIntegerFieldType(FieldType type) {
  return type == ftSmallint || type == ftWord || type == ftInteger || type == ftAutoInc || type == ftLargeint;
}

bool IsFloatFieldType(FieldType type) {
  return type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd;
}

bool IsDateTimeFieldType(FieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool IsTextFieldType(FieldType type) { return type == ftString || type == ftFixedChar || type == ftGuid; }

bool IsFixedSizeFieldType(FieldType type) {
  // Built on the other predicates, so a type added to one of them counts as fixed-size too.
  return IsIntegerFieldType(type) || IsFloatFieldType(type) || IsDateTimeFieldType(type) || IsTextFieldType(type) ||
         type == ftBoolean || type == ftWideString || type == ftBytes || type == ftVarBytes;
}

}  // namespace platform
