// IAlgebraOperator: what expression nodes ask of a query plan's operator.
// The plan operators implement it; field nodes resolve and read their
// columns through it, so that nodes and operators can be built apart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/services/sql_services.h"
#include "engine/core/values/data_types.h"

namespace roz {

class TABSCursor;
class TABSExpression;
class TABSVariant;

// The kind of join an operator makes; None for an operator that joins
// nothing.
enum class TABSJoinKind : uint8_t { None, Inner, Cross, Left, Right, Full };

// Qualified column names, in order, as equi-join keys are taken out of a
// condition.
struct TABSFields {
  struct Item {
    std::string TableName;
    std::string FieldName;
  };
  void Add(std::string table_name, std::string field_name) {
    Items.push_back({std::move(table_name), std::move(field_name)});
  }
  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
  std::vector<Item> Items;
};

// FindFields: whether hidden columns are passed over, kept hidden, or
// unhidden when found. PreferName takes a column by its own name before
// another column whose display name (an alias) is the same text.
// PreferDisplayName, the other way round, puts an output column whose display
// name is the text first, before any column of that own name: ORDER BY names
// the result's columns.
struct TFindFieldsOptions {
  bool SkipHidden = false;
  bool KeepHidden = false;
  bool Unhide = false;
  bool PreferName = false;
  bool PreferDisplayName = false;
};

// An expression context: a condition tested inside a table's scan reads
// the enclosing query's row from the operator it is given.
class IAlgebraOperator : public IExpressionContext {
 public:
  ~IAlgebraOperator() override = default;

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

  // ---- the plan around the operator ----
  // The inputs of a join or of a one-input operator; nil when absent.
  virtual IAlgebraOperator* LeftInput() const { return nullptr; }
  virtual IAlgebraOperator* RightInput() const { return nullptr; }
  // The cursor over the operator's own materialized result, when it has
  // one: its current record is the operator's current row.
  virtual TABSCursor* ResultCursor() const { return nullptr; }
  virtual TABSJoinKind JoinKind() const { return TABSJoinKind::None; }
  // A grouping operator: the only one where aggregates are evaluated.
  virtual bool IsGrouping() const { return false; }
  // An operator that passes on only a window of its rows: a condition from
  // above must not filter the rows it counts.
  virtual bool HasRowWindow() const { return false; }
  // A set operator: a condition placed in one input only would leave the
  // other input's rows unfiltered.
  virtual bool IsSetOperator() const { return false; }
  // Takes over a condition to test on the operator's rows.
  virtual void AddCondition(std::unique_ptr<TABSExpression> condition) = 0;
};

}  // namespace roz
