// IQueryProcessor: what a query needs of the SQL processor that runs its
// text. The processor lives in the SQL layer above this library; the SQL
// layer registers a factory with the engine runtime at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace roz {

class TABSCursor;
class TABSDataSet;
class TABSVariant;

class IQueryProcessor {
 public:
  virtual ~IQueryProcessor() = default;

  // The text in the engine code page.
  virtual void SetSQL(std::string text) = 0;
  virtual void SetRequestLive(bool request_live) = 0;
  // The parameters the lexer takes its values from; names in the engine
  // code page, colon markers by name and "?" by position.
  virtual void ClearParams() = 0;
  virtual TABSVariant& AddParam(std::string_view name) = 0;
  // The value of the index-th parameter added since the last ClearParams,
  // for a run that passes the same names again; nil where the processor
  // does not keep its parameters from one run to the next.
  virtual TABSVariant* AddedParam(int32_t /*index*/) { return nullptr; }
  // Runs every command; the last one's result cursor on its first record,
  // or nil. The cursor is borrowed until the next run or the end of the
  // processor.
  virtual TABSCursor* ExecSQL() = 0;
  // Runs every command for its effect.
  virtual void Execute() = 0;
  // Summed over the commands of the last run.
  virtual int64_t RowsAffected() const = 0;
  // Whether the last run's result must not be edited.
  virtual bool ReadOnly() const = 0;

  // A query that unprepares keeps its processor for the next prepare of
  // the same text. ReleaseRun frees what the last run left (statements,
  // result tables and cursors) and forgets its count and read-only flag,
  // keeping the parameters for the query to set again or clear;
  // Reusable tells whether the processor was made for `text`.
  virtual void ReleaseRun() noexcept {}
  virtual bool Reusable(std::string_view /*text*/) const { return false; }
};

// Makes the processor for one query (the statements' owning dataset).
using TABSQueryProcessorFactory = std::function<std::unique_ptr<IQueryProcessor>(TABSDataSet& query)>;

}  // namespace roz
