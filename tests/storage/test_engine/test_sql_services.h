// The SQL-layer services for the test engine: a registry of open databases
// (TABSDatabaseRegistry), and expressions that are either a constant or a
// counter that gives 1, 2, 3... (a default such as a sequence). A text
// default is an expression when it starts with "=": "=COUNTER" or "=<text>"
// for the constant text.
#pragma once

#include <memory>
#include <string>

#include "engine/core/services/sql_services.h"
#include "engine/core/values/variant.h"
#include "engine/storage/table/database_registry.h"

namespace roz::test {

class TestExpression : public IExpression {
 public:
  bool ParseValueExpression(std::string_view text) override;
  TABSVariant* GetValue(KeepNull keep_null) override;
  bool GetBooleanValue() override;
  void AssignRecordBuffer(const uint8_t*, int32_t) override {}
  bool IsEmpty() const override { return !parsed_; }
  void BindToCursor(TABSCursor&, IExpressionContext*, TABSCursor*) override {}
  void CollectScanConditions(const TABSIndexDefs&, TABSScanSearchConditionArray&, int32_t) override {}
  bool ExtractScanCondition(TABSScanSearchCondition&, const TABSIndexDef&) override { return false; }
  void RemoveScanConditions(const TABSScanSearchConditionArray&, int32_t, int32_t) override {}
  void ReserveConditions(int32_t) override {}
  void AddCondition(IExpressionNode&) noexcept override {}

 private:
  bool parsed_ = false;
  bool counter_ = false;
  int64_t next_ = 0;
  std::string text_;
  TABSVariant value_;
};

class TestSQLServices : public ISQLServices {
 public:
  std::unique_ptr<IExpression> CreateExpression() override { return std::make_unique<TestExpression>(); }
  bool IsDefaultValueExpression(const TABSVariant& value) override;
  std::unique_ptr<TABSCursor> CreateLocalCursor() override;
  void OpenOnTableData(TABSCursor& cursor, TABSTableData& table_data) override;
  std::unique_ptr<ILocalBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream>, int32_t, uint8_t,
                                                          TABSCursor&) override;
  platform::ReentrantLock& DatabaseRegistryLock() override { return Registry.Lock(); }
  void RemoveDatabaseData(TABSDatabaseData& database) noexcept override { Registry.Remove(database); }

  TABSDatabaseRegistry Registry;
};

}  // namespace roz::test
