/*
 * Renders engine values and declared column types as the text that the SQL probe commands print,
 * leaving value formatting to ValueText.
 */
#include "tests/probe/sql_value.h"

#include "tests/probe/typed_value.h"

namespace probe {

std::string FormatSqlValue(const roz::TABSVariant& value) { return ValueText(value, ValueForm::Sql); }

std::string SqlTypeText(roz::TABSAdvancedType type, int32_t size) {
  std::string name(roz::AdvancedTypeName(type));
  for (const roz::TSQLFieldType& row : roz::kSQLFieldTypes) {
    // The first matching row replaces the engine's own type name, which stays as the fallback.
    if (row.AdvancedType == type) {
      name = std::string(row.Name);
      break;
    }
  }
  if (roz::IsSizedAdvancedType(type)) name += "(" + std::to_string(size) + ")";
  return name;
}

}  // namespace probe
