// Typed values as the probe reads and prints them.
//
//   NULL:<TYPE>                 a null of that type
//   CHAR:.. STRING:.. MEMO:..   UTF-8 text (converted to the engine code page)
//   WIDE...:..                  UTF-8 text (converted to UTF-16)
//   integers                    decimal
//   SINGLE FLOAT EXTENDED CURRENCY  the shortest text that reads back
//   DATE                        yyyy-mm-dd for years 1-9999, else #<day number>
//   TIME                        hh:nn:ss.zzz for 0 <= ms < 86400000, else #<ms>
//   DATETIME                    the date part, a blank, the time part
//   LOGICAL                     true or false (input also takes a number)
//   BLOB BYTES VARBYTES         lowercase hex
//
// TYPE may be any SQL type name; the value is held in its base type, and
// printing names the base type. Input builds the raw bytes as they stand,
// so STRING: is an empty (not null) text.
#pragma once

#include <string>

#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"

namespace probe {

// An SQL type name's base type; UsageError for a name without one.
roz::TABSBaseType ParseTypeName(const std::string& name);
// Fills `value` from "TYPE:text" or "NULL:TYPE"; UsageError when malformed.
void ParseTypedValue(const std::string& argument, roz::TABSVariant& value);
// "TYPE:text" or "NULL:TYPE".
std::string FormatTypedValue(const roz::TABSVariant& value);
// A value's text without its type: as above (Typed), or as SQL rows print
// it (Sql: NULL, escaped texts, hh:nn:ss, BLOB:<hex>).
enum class ValueForm { Typed, Sql };
std::string ValueText(const roz::TABSVariant& value, ValueForm form);
// A text on one output line: backslash, tab, CR and LF written as two
// characters each (\\, \t, \r, \n), any other control byte (below 0x20,
// and 0x7f) as \xhh in lowercase hex.
std::string EscapedText(const std::string& text);

}  // namespace probe
