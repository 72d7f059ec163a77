// TABSSQLDelete: DELETE FROM [MEMORY] [database .] table [pseudonym]
// [PASSWORD 'text'] [WHERE ...]. The command's tokens after DELETE are
// read as the query SELECT * FROM ..., run live; its rows are deleted
// through the scanning table itself when the scan keeps a record bitmap,
// else through a second table component by their positions.
#pragma once

#include <memory>

#include "engine/sql/statements/select/union_statement.h"
#include "engine/sql/statements/sql_command.h"

namespace roz {

class TABSLocalCursor;

class TABSSQLDelete : public TABSSQLCommand {
 public:
  ~TABSSQLDelete() override;

  // The rewritten command is a private one whose tokens keep their places;
  // a token its query leaves over raises 20260.
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

  std::unique_ptr<TABSLexer> QueryLexer;
  std::unique_ptr<TABSSQLUnion> Query;
  // How the last Execute deleted: through the record bitmap of the scan.
  bool UsedRecordBitmap = false;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;

 private:
  void DeleteThroughBitmap(TABSTable& source, TABSLocalCursor& cursor, bool deferred);
  void DeleteByPositions(TABSTable& source, bool deferred);
};

}  // namespace roz
