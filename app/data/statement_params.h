// SqlParams: the values of a statement's ":name" markers. Every value the
// program puts into SQL travels this way, never inside the text.
//
//   frmData().Open(QueryRole::Q2, "select * from lxunit where FName=:name",
//                  {{"name", std::string("米")}});
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/db/field_type.h"
#include "platform/text/date_time.h"

namespace app {

// A NULL of a given type (ftString, ftInteger, ftFloat, ftDate ...).
struct SqlNull {
  platform::FieldType type = platform::ftString;
};

// A date (day number; the time part is ignored).
struct SqlDate {
  platform::TDateTime value = 0;
};

// Text is UTF-8; an empty text is stored as NULL, as the dialect does.
using SqlValue = std::variant<std::string, int64_t, long double, SqlDate, SqlNull>;

struct SqlParam {
  std::string name;  // without the colon; compared without regard to case
  SqlValue value;
};

using SqlParams = std::vector<SqlParam>;

}  // namespace app
