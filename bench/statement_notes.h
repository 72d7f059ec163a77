// What the program's benchmarks print about the statements a case runs:
// a query processor that notes every text the engine runs while a
// recording is on, and the texts of one call of a case with their counts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/datasets/runtime/engine_runtime.h"

namespace roz::bench {

// Notes the text it runs (UTF-8), then runs it with the SQL layer's own
// processor; give it to the runtime's QueryProcessors.
class NotingProcessor : public IQueryProcessor {
 public:
  explicit NotingProcessor(TABSDataSet& query);
  void SetSQL(std::string text) override;
  void SetRequestLive(bool request_live) override { inner_->SetRequestLive(request_live); }
  void ClearParams() override { inner_->ClearParams(); }
  TABSVariant& AddParam(std::string_view name) override { return inner_->AddParam(name); }
  TABSCursor* ExecSQL() override;
  void Execute() override;
  int64_t RowsAffected() const override { return inner_->RowsAffected(); }
  bool ReadOnly() const override { return inner_->ReadOnly(); }

 private:
  void Note() const;
  std::unique_ptr<IQueryProcessor> inner_;
  std::string text_;
};

// Each case's statements of one call, by text with their counts in order.
std::map<std::string, std::vector<std::pair<std::string, int>>>& Statements();

// Runs `work` once, noting the statements under `name`.
void RecordStatements(const std::string& name, const std::function<void()>& work);

// "statements <case> <n>" and "  <count> <text>" per text, for every case.
void PrintStatements();

}  // namespace roz::bench
