// TABSAOGroupBy: GROUP BY and aggregates over one input.
//
// The input is sorted on the GROUP BY columns and read once through its own
// cursor. A group ends at the first row whose key differs, and the cursor
// steps back one row there: the input stays on the group's last row while
// the output row is copied. The aggregates are reset at the start of each
// group and accumulated row by row. Without GROUP BY columns the whole
// input is one group.
//
// Groups are told apart in the order the sort uses (case-sensitive, NULL
// first), so NULL keys form one group, which comes first.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

class TABSAOGroupBy final : public TABSAO {
 public:
  // group_by: the GROUP BY names; nil or empty for one group over the whole
  // input. Raises 20245 for a name that is neither a column nor the alias
  // of a plain select item.
  TABSAOGroupBy(std::unique_ptr<TABSAO> input, std::span<TABSSelectListItem> items, const TABSFields* group_by);
  ~TABSAOGroupBy() override;

  void First() override;
  void Next() override;
  bool Eof() override { return AtEnd; }
  int64_t GetRecordCount() override;
  void Execute(bool is_root, const TABSOuterContext& outer) override;
  // Checks the select list against the grouping: 20269, 10341, 10342.
  // DISTINCT is applied to the groups here.
  void SetResultFields(std::span<TABSSelectListItem> items, bool distinct) override;
  // The walk needs its look-ahead until the input ends; a window is applied
  // by the operator above.
  void SetRowWindow(int64_t /*first_row*/, int64_t /*row_count*/) override {}
  bool IsGrouping() const override { return true; }
  // A GROUP BY column of a group whose input is read as it comes gives the
  // group's key, kept apart.
  void GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) override;
  bool ServesKeptValues() const override { return !WholeInput && Left != nullptr && !Left->Materialized; }

  bool FirstCall = false;
  bool WholeInput = true;
  std::vector<int32_t> GroupColumns;
  uint8_t CompareResult = 0;
  bool AtEnd = false;
  std::string GroupFieldsText;

 protected:
  // Finds the GROUP BY columns in the input's result table.
  void AfterInputsExecuted(const TABSOuterContext& outer) override;

 private:
  bool ReadsJoinAsItComes(const TABSAO& join);
  // Whether the group's values come out the same in any order of its rows.
  bool IgnoresRowOrder();
  bool ReadsGroupKeysAlone();
  bool ReadsGroupColumnsOutsideAggregates(TABSExprNode* node);
  void CollectAggregates();
  void ResetAggregates();
  void AccumulateAggregates();
  void ReadGroupKey(std::vector<std::unique_ptr<TABSVariant>>& values);
  // CompareResult: 0 when the two keys read are equal.
  void CompareGroup();
  // The bytes of the group columns in the record the input holds (null
  // bits, then values); false where no record is held. Equal bytes are
  // equal keys, so a row whose bytes match the group's first row is in
  // the group without its values being read and compared; other rows are
  // compared as values (a text may differ after its end, yet be equal).
  bool TakeKeyImage(std::string& image);
  bool MatchesKeyImage(const std::string& image);
  // The input's record when the group columns can be read as bytes.
  const uint8_t* HeldRecord();
  // The GROUP BY columns' places in the input table's records.
  void CollectImageFields();
  void GroupStep();
  // The COUNT(*) shortcut: every aggregate column is COUNT(*), nothing in a
  // Condition needs the rows, and the input's count is its row count.
  bool CountsWithoutReading();
  // Tells the input's cursor which of its fields the groups read (GROUP BY
  // columns and the columns inside the expressions), so that an index
  // whose keys hold them spares reading the records. Nothing is told where
  // that cannot be made sure of.
  void OfferKeyOnlyRead();

  // The expressions reset and accumulated per group, gathered at First.
  std::vector<TABSExprNode*> aggregates_;
  bool condition_has_aggregates_ = false;
  // Per GROUP BY column: its column in the input.
  std::vector<int32_t> input_columns_;
  // The keys of the group's first row and of the row read after it,
  // reused from row to row.
  std::vector<std::unique_ptr<TABSVariant>> current_values_;
  std::vector<std::unique_ptr<TABSVariant>> next_values_;
  // Per GROUP BY column with a byte image: its field in the input's table.
  struct TKeyImageField {
    int32_t FieldNo = 0;
    int32_t Offset = 0;
    int32_t Size = 0;
  };
  // Empty unless every GROUP BY column can be told apart by its bytes.
  std::vector<TKeyImageField> image_fields_;
  std::vector<int32_t> image_field_nos_;  // image_fields_' FieldNo, for the reader
  std::string group_image_;
  // Every aggregate is COUNT(*): the rows are counted, not accumulated.
  bool counts_rows_only_ = false;
  // Read as it comes, the input is on the next group's first row already.
  bool next_group_held_ = false;
};

}  // namespace roz
