// Values as the SQL probe commands print them: NULL, texts as escaped
// UTF-8, numbers in decimal or their shortest round-trip form, dates as
// yyyy-mm-dd, times as hh:nn:ss, logicals as true or false, and binary
// values as BLOB:<lowercase hex>.
#pragma once

#include <string>

#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"

namespace probe {

std::string FormatSqlValue(const roz::TABSVariant& value);
// The first SQL name of the declared type, with "(<size>)" for sized types.
std::string SqlTypeText(roz::TABSAdvancedType type, int32_t size);

}  // namespace probe
