// Search support of the test engine: a filter that is a conjunction of
// comparisons on fields (and IS [NOT] NULL) and offers its conjuncts to the
// indexes as scan conditions, the way the SQL layer's expressions do; the
// minimal cursor that index builds read a table with; and SQL services
// that hand out that cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/services/sql_services.h"
#include "tests/core/fixtures/fake_cursor.h"
#include "tests/storage/test_engine/test_sql_services.h"

namespace roz {
class TABSFieldDefs;
class TABSTableData;
}  // namespace roz

namespace roz::test {

enum class TestOp : uint8_t { Equal, Less, Greater, LessOrEqual, GreaterOrEqual, IsNull, NotNull };

struct TestConjunct : IExpressionNode {
  int32_t FieldNo = 0;
  TestOp Op = TestOp::Equal;
  std::vector<uint8_t> Value;  // the field's DataSize bytes
};

// Comparisons are false for a null operand, as in SQL. Text compares with
// case, so a case-insensitive index serves none of its text conjuncts.
class TestFilter : public IExpression {
 public:
  explicit TestFilter(const TABSFieldDefs& fields) : fields_(fields) {}

  // The value is read from the field in a record buffer; IsNull and NotNull
  // take none.
  void Add(int32_t field_no, TestOp op, const uint8_t* record_buffer);
  // Every conjunct's value read again from the record buffer, in place, as
  // a parameter bound to a new value changes a kept expression.
  // Only the conjunct at `conjunct_no` (in the order added) when given.
  void Rebind(const uint8_t* record_buffer, int32_t conjunct_no = -1);
  // Lets a kept search have the keys written anew from the values bound
  // (off: every search from an end collects its conditions again).
  void AllowKeyRefresh() { refresh_keys_ = true; }
  // The conjuncts the filter holds now (those not taken out for a scan).
  int32_t ActiveCount() const { return static_cast<int32_t>(active_.size()); }
  // Evaluates on a record buffer, whatever is bound.
  bool Matches(const uint8_t* record_buffer) const;

  bool ParseValueExpression(std::string_view) override { return false; }
  TABSVariant* GetValue(KeepNull) override { return nullptr; }
  bool GetBooleanValue() override { return Matches(buffer_); }
  void AssignRecordBuffer(const uint8_t* record_buffer, int32_t) override { buffer_ = record_buffer; }
  bool IsEmpty() const override { return active_.empty(); }
  void BindToCursor(TABSCursor&, IExpressionContext*, TABSCursor*) override {}
  void CollectScanConditions(const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                             int32_t session_id) override;
  bool ExtractScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def) override;
  bool RefreshScanConditionKeys(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                                int32_t session_id) override;
  void RemoveScanConditions(const TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) override;
  void ReserveConditions(int32_t count) override { active_.reserve(active_.size() + static_cast<size_t>(count)); }
  void AddCondition(IExpressionNode& node) noexcept override { active_.push_back(static_cast<TestConjunct*>(&node)); }

 private:
  bool Holds(const TestConjunct& conjunct, const uint8_t* record_buffer) const;
  // Whether the index column can answer the conjunct.
  bool Serves(const TestConjunct& conjunct, const TABSIndexColumn& column) const;
  // Writes the conjunct's value into the key and its kind.
  void WriteKey(const TestConjunct& conjunct, const TABSIndexColumn& column, TABSScanSearchCondition& condition) const;
  // Writes the conjunct into a condition's key and sets its kind.
  void Apply(const TestConjunct& conjunct, const TABSIndexColumn& column, TABSScanSearchCondition& condition);

  const TABSFieldDefs& fields_;
  std::vector<std::unique_ptr<TestConjunct>> owned_;
  std::vector<TestConjunct*> active_;
  const uint8_t* buffer_ = nullptr;
  bool refresh_keys_ = false;
};

// A cursor bound straight to a table data, reading through its GetRecord.
class TableReadingCursor : public roz::testing::FakeCursor {
 public:
  void Bind(TABSTableData& table_data);
  TABSGetRecordResult GetRecord(TABSGetRecordMode mode) override;

 private:
  TABSTableData* table_ = nullptr;
};

class SearchSQLServices : public TestSQLServices {
 public:
  std::unique_ptr<TABSCursor> CreateLocalCursor() override;
  void OpenOnTableData(TABSCursor& cursor, TABSTableData& table_data) override;
};

}  // namespace roz::test
