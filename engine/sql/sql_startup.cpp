#include "engine/sql/sql_startup.h"

#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/select/union_subquery.h"

namespace roz {

namespace {

// The query's view of a local processor.
class TLocalQueryProcessor final : public IQueryProcessor {
 public:
  explicit TLocalQueryProcessor(TABSDataSet& query) : processor_(&query) {}

  void SetStatementCreators(const TABSStatementCreators& creators) { processor_.SetStatementCreators(creators); }

  void SetSQL(std::string text) override { processor_.SetSQL(std::move(text)); }
  void SetRequestLive(bool request_live) override { processor_.RequestLive = request_live; }
  void ClearParams() override { processor_.Params().Clear(); }
  TABSVariant& AddParam(std::string_view name) override {
    TABSSQLParam& param = processor_.Params().Add();
    param.Name = std::string(name);
    return param;
  }
  TABSVariant* AddedParam(int32_t index) override {
    return index >= 0 && index < processor_.Params().Count() ? &processor_.Params().Items(index) : nullptr;
  }
  TABSCursor* ExecSQL() override { return processor_.ExecSQL(); }
  void Execute() override { processor_.Execute(); }
  int64_t RowsAffected() const override { return processor_.RowsAffected; }
  bool ReadOnly() const override { return processor_.ReadOnly; }
  void ReleaseRun() noexcept override {
    processor_.ClearCommands();
    // The parameters stay: the query sets the same names again in place,
    // or clears them.
    processor_.RowsAffected = 0;
    processor_.ReadOnly = false;
  }
  // The cut text stays with the processor, so running it again only binds
  // the new values.
  bool Reusable(std::string_view text) const override { return processor_.SQL() == text; }

 private:
  TABSLocalSQLProcessor processor_;
};

}  // namespace

void RegisterSQLLayer() noexcept {
  RegisterSQLExpressions();
  RegisterSubqueryParser(&ParseUnionSubquery);
  TABSEngineRuntime::SetDefaultQueryProcessors(&CreateLocalQueryProcessor);
}

std::unique_ptr<IQueryProcessor> CreateLocalQueryProcessor(TABSDataSet& query) {
  return std::make_unique<TLocalQueryProcessor>(query);
}

TABSQueryProcessorFactory LocalQueryProcessors(const TABSStatementCreators& creators) {
  return [creators](TABSDataSet& query) -> std::unique_ptr<IQueryProcessor> {
    auto processor = std::make_unique<TLocalQueryProcessor>(query);
    processor->SetStatementCreators(creators);
    return processor;
  };
}

}  // namespace roz
