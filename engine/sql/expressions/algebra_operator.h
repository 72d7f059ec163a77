// IAlgebraOperator: what expression nodes ask of a query plan's operator.
// The plan operators implement it; field nodes resolve and read their
// columns through it, so that nodes and operators can be built apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/data_types.h"

namespace roz {

class TABSVariant;

// FindFields: whether hidden columns are passed over, kept hidden, or
// unhidden when found.
struct TFindFieldsOptions {
  bool SkipHidden = false;
  bool KeepHidden = false;
  bool Unhide = false;
};

class IAlgebraOperator {
 public:
  virtual ~IAlgebraOperator() = default;

  // The number of columns named field_name (qualified by table_name when it
  // is not empty); their numbers are appended to result_list when given.
  virtual int32_t FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                             std::vector<int32_t>* result_list) = 0;
  // The column's name at this operator.
  virtual std::string GetLinkName(int32_t field_no) const = 0;
  virtual TABSAdvancedType GetFieldType(int32_t field_no) const = 0;
  virtual int32_t GetFieldSize(int32_t field_no) const = 0;
  virtual int32_t GetFieldPrecision(int32_t field_no) const = 0;
  // The column's value in the current row.
  virtual void GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) = 0;
};

}  // namespace roz
