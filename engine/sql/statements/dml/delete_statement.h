// TABSSQLDelete: DELETE FROM [MEMORY] [database .] table [pseudonym]
// [PASSWORD 'text'] [WHERE ...]. The command's tokens after DELETE are
// read as the query SELECT * FROM ...; where its WHERE reads the table
// alone the rows are found through the table's own cursor
// (target_rows.h), else the query is run live. Their positions are
// collected first, then each record is deleted through a record editor on
// the table's cursor: no component of the statement has events to see.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/values/record_address.h"
#include "engine/sql/statements/dml/kept_target.h"
#include "engine/sql/statements/dml/target_rows.h"
#include "engine/sql/statements/select/union_statement.h"
#include "engine/sql/statements/sql_command.h"

namespace roz {

class TABSLocalCursor;
class TABSRowSource;

class TABSSQLDelete : public TABSSQLCommand {
 public:
  ~TABSSQLDelete() override;

  // The rewritten command is a private one whose tokens keep their places;
  // a token its query leaves over raises 20260.
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;
  // Kept where every parameter is a value of a constant of the internal
  // SELECT, which then plans from copies.
  bool KeepParse() override;
  void PrepareRerun() override;

  std::unique_ptr<TABSLexer> QueryLexer;
  std::unique_ptr<TABSSQLUnion> Query;
  // Whether the last Execute found its rows through the table's cursor
  // instead of running the internal SELECT.
  bool FoundThroughCursor = false;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;

 private:
  // Deletes the records at the positions through the target's cursor.
  void DeleteRecords(const std::vector<RecordID>& rows, TABSTable& target);
  // The rows' deletes, under the statement's locks.
  void DeleteRows(TABSRowSource& rows_from);

  // The cursor path's target between runs.
  TABSKeptTarget kept_target_;
  // The WHERE of the cursor path between runs.
  TABSKeptWhere kept_where_;
};

}  // namespace roz
