// TABSSQLUpdate: UPDATE [MEMORY] [database .] table [[AS] pseudonym]
// [PASSWORD 'text'] SET column = value {, column = value} [WHERE ...], or
// the row form SET (columns) = (subquery). The rows are found through the
// table's own cursor where the WHERE reads that table alone and the values
// hold no subquery (target_rows.h), else by an internal SELECT * FROM the
// table with the WHERE tail, run live; they are changed record by record
// through a TABSRecordEditor on the table's cursor, which raises the table
// component's own errors where its fields would (a column the table lacks,
// a read-only table).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/values/record_address.h"
#include "engine/datasets/records/record_values.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/statements/dml/kept_target.h"
#include "engine/sql/statements/dml/target_rows.h"
#include "engine/sql/statements/dml/rerun_nodes.h"
#include "engine/sql/statements/select/union_statement.h"
#include "engine/sql/statements/sql_command.h"

namespace roz {

class TABSLocalCursor;
class TABSRecordEditor;
class TABSRowSource;

// The target's fields as the record level sees them, and the field of
// each SET column.
struct TABSRecordTargets {
  static constexpr size_t kMissing = static_cast<size_t>(-1);
  std::vector<TABSRecordField> All;
  std::vector<size_t> Columns;  // positions in All, one per SET column; kMissing where none
  bool ReadOnly = false;
};

class TABSSQLUpdate : public TABSSQLCommand {
 public:
  ~TABSSQLUpdate() override;

  // The internal SELECT is parsed from a private command whose tokens keep
  // their places in the text; a token it leaves over raises 20260. The
  // statement's own command counts as read to its end.
  void Parse() override;
  // Outside a transaction, an attempt that meets another process's lock
  // or change on a disk table is rolled back and tried again (up to 15
  // attempts); any other error is raised at once after the rollback.
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;
  void AddScopeNames(std::vector<std::string>& names) const override;
  // Kept where every parameter is a value of a constant of the SET values
  // or of the internal SELECT, which then plans from copies.
  bool KeepParse() override;
  void PrepareRerun() override;

  static constexpr int32_t kAttempts = 15;
  static constexpr int32_t kAttemptPauseMs = 100;

  TABSParsedTableName Table;  // the target as written
  std::vector<std::string> Columns;  // engine code page
  std::vector<std::unique_ptr<TABSExpression>> Values;
  bool RowForm = false;
  std::unique_ptr<TABSExpression> RowSource;
  std::unique_ptr<TABSLexer> QueryLexer;
  std::unique_ptr<TABSSQLUnion> Query;
  // Whether the last Execute found its rows through the target's cursor
  // instead of planning the internal SELECT.
  bool FoundThroughCursor = false;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;

 private:
  std::unique_ptr<TABSExpression> NewExpression() const;
  // A column name of the SET clause, with the table name allowed as its
  // qualifier; Token is left after it.
  void ParseSetColumn();
  void ParseRowForm();
  void ParseListForm();
  void BuildQueryLexer(const TToken& update_token);
  // The new values of the row the target's edit holds, copied before the
  // first assignment.
  void TakeRowValues(TABSLocalCursor& cursor, TABSVariant* taken);
  // editor is nil where the table refuses changes.
  void UpdateRecords(const std::vector<RecordID>& rows, const TABSTable& target,
                     TABSRecordEditor* editor, const TABSRecordTargets& targets);
  // Describes the fields of the target (open by its cursor alone) and the
  // SET columns'.
  void DescribeRecordTarget(const TABSTable& target, TABSRecordTargets& targets) const;
  // Whether the values let the rows be found through the target's cursor
  // (the WHERE decides the rest).
  bool CursorPathAllowed();
  // Whether a SET value or the row form holds a subquery.
  bool ValuesHoldSubquery();
  // The rows' changes, under the statement's locks (retried where another
  // process's lock or change met them).
  void ChangeRows(TABSRowSource& rows_from);

  // The cursor path's target between runs, and its fields.
  TABSKeptTarget kept_target_;
  // The WHERE of the cursor path between runs.
  TABSKeptWhere kept_where_;
  // The SET values' nodes a rerun renews.
  TABSRerunNodes rerun_nodes_;
  bool keeps_parse_ = false;
  TABSRecordTargets record_targets_;
  std::optional<bool> values_hold_subquery_;
  // The new values of one row, one per SET column.
  std::unique_ptr<TABSVariant[]> taken_;
};

}  // namespace roz
