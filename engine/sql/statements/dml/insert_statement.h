// TABSSQLInsert: INSERT INTO [MEMORY] [database .] table [PASSWORD 'text']
// [(columns)] followed by VALUES rows, a SELECT, or a (SELECT ...). VALUES
// rows go in through a record appender on the target's cursor, kept with
// the target between runs; a SELECT's rows as they come where
// TABSSelectedRowsInsert takes them, else copied from its result (by the
// record copier, or the component's fields where a value is converted).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/datasets/records/record_values.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/statements/dml/kept_target.h"
#include "engine/sql/statements/dml/rerun_nodes.h"
#include "engine/sql/statements/select/union_statement.h"
#include "engine/sql/statements/sql_command.h"

namespace roz {

class TABSSQLInsert : public TABSSQLCommand {
 public:
  ~TABSSQLInsert() override;

  // Every VALUES row is checked against the column list here, so a wrong
  // row is refused before anything is inserted. The position is left after
  // the last row, or after the ")" of (SELECT ...).
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;
  // Kept where every parameter is a value of a constant of the VALUES rows
  // (none holding a subquery) or of the SELECT, which then plans from
  // copies.
  bool KeepParse() override;
  void PrepareRerun() override;

  // Fills the closed work table with every row of rows. A row the import
  // leaves out would make the INSERT report fewer rows as a success, so a
  // failed import raises, with the import's log.
  static void ImportRows(TABSTable& work, TABSDataSet& rows);

  std::string TableName;
  std::string DatabaseName;
  std::string Password;
  std::vector<std::string> Columns;  // engine code page; empty without a list
  std::vector<std::vector<std::unique_ptr<TABSExpression>>> Rows;
  std::unique_ptr<TABSSQLUnion> Select;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;

 private:
  [[noreturn]] void RaiseUnexpectedEnd(int32_t code) const;
  void ParseColumnList();
  void ParseValues();
  void ParseSelect();
  // The rows through a record appender on the target's cursor alone (open
  // by OpenTargetCursor, the component left closed), with the component's
  // errors where a value has no field or the table refuses changes. The
  // fields are described again where the target was opened for this run.
  void InsertValues(TABSTable& target, bool opened);
  // The SELECT's rows into the target: a join's as they come where
  // TABSSelectedRowsInsert takes them, else copied from the result.
  void InsertSelected(TABSDataSet& dataset, TABSExecuteArgs& args, TABSTable& target);
  // CopyRows under the target's write locks and deferred commit, or
  // alone inside a transaction.
  void CopyUnderLocks(TABSTable& source, TABSTable& target);
  // Each source row once into the target: through a record copier where
  // every value's field is of the value's own stored type; otherwise
  // through the component's insert state and fields, whose conversion
  // between two field types (CopyDataSetFieldValue) the record form does
  // not make.
  void CopyRows(TABSTable& source, TABSTable& target);
  // The rows through the record copier, raising the component's errors
  // for a read-only target and a value without a field; false, with
  // nothing stored, where a pair must be converted.
  bool CopyRecords(TABSTable& source, TABSTable& target);

  // The VALUES target of the query's own database, between runs, and its
  // fields.
  TABSKeptTarget kept_target_;
  // The VALUES nodes a rerun renews.
  TABSRerunNodes rerun_nodes_;
  std::vector<TABSRecordField> target_fields_;
  // The field of each value position (null where none), into target_fields_.
  std::vector<const TABSRecordField*> value_fields_;
};

}  // namespace roz
