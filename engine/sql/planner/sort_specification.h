// TABSSortSpecification: one ORDER BY entry as written.
#pragma once

#include <string>

namespace roz {

struct TABSSortSpecification {
  std::string TableName;  // the qualifier before "."; may be empty
  std::string FieldName;  // a column name, or a column number as written
  bool Descending = false;
};

}  // namespace roz
