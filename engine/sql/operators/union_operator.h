// TABSAOUnion: UNION, INTERSECT and EXCEPT of two query expressions, each
// with or without ALL, with columns paired by position, by name
// (CORRESPONDING) or by a name list (CORRESPONDING BY).
//
// Where rows must be compared both inputs are sorted on the paired columns
// and merged in one pass, in the order of their sort indexes
// (CompareTypedValuesSigned, NULL first, case-sensitive). Each column points
// at the input the current row comes from and reads it by visible position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

enum class TABSSetOperation : uint8_t { Union = 0, Intersect = 1, Except = 2 };

class TABSAOUnion final : public TABSAO {
 public:
  // corresponding_by: nil without BY. outer: the enclosing query's, used to
  // run the inputs.
  TABSAOUnion(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right, TABSSetOperation operation, bool distinct,
              bool corresponding, const TABSFields* corresponding_by, const TABSOuterContext& outer);
  ~TABSAOUnion() override;

  void First() override;
  void Next() override;
  bool Eof() override;
  void Execute(bool is_root, const TABSOuterContext& outer) override;
  bool IsSetOperator() const override { return true; }
  int32_t FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                     std::vector<int32_t>* result_list) override;

  TABSSetOperation Operation() const noexcept { return operation_; }
  bool IsDistinct() const noexcept { return distinct_; }
  // Paired fields as visible positions of each input's result table.
  const std::vector<int32_t>& LeftFields() const noexcept { return left_fields_; }
  const std::vector<int32_t>& RightFields() const noexcept { return right_fields_; }
  // Every column of both inputs is paired in place and has the output's
  // type and size: an input's rows are output rows as they stand.
  bool PairsInputsAsTheyStand() const noexcept { return inputs_as_they_stand_; }

 protected:
  void DatasetFieldAddress(const TABSFieldLink& link, int32_t& field_no, TFieldNumbering& numbering) const override;

 private:
  bool Sorted() const noexcept { return operation_ != TABSSetOperation::Union || distinct_; }
  void Pair(bool corresponding, const TABSFields* corresponding_by);
  void AddPair(int32_t left_column, int32_t right_column);
  int CompareRows();
  void PointAt(bool left);
  void Advance();

  TABSSetOperation operation_;
  bool distinct_;
  TABSOuterContext outer_;
  std::vector<int32_t> left_visible_;   // input columns in visible order
  std::vector<int32_t> right_visible_;
  std::vector<int32_t> left_fields_;
  std::vector<int32_t> right_fields_;
  std::string left_sort_;
  std::string right_sort_;
  std::unique_ptr<TABSVariant[]> left_values_;
  std::unique_ptr<TABSVariant[]> right_values_;
  bool inputs_as_they_stand_ = false;
  bool at_end_ = false;
  bool first_call_ = true;
  bool reading_left_ = true;
  bool pointed_ = false;
  bool pointing_left_ = true;
};

}  // namespace roz
