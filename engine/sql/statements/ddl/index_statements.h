// CREATE [UNIQUE] INDEX name ON table ( field [ASC|DESC] [CASE|NOCASE], ... )
// and DROP INDEX [database .] table . index [PASSWORD 'text'].
#pragma once

#include <string>
#include <vector>

#include "engine/sql/statements/ddl/column_definitions.h"
#include "engine/sql/statements/sql_command.h"

namespace roz {

class TABSDDLCreateIndex : public TABSSQLCommand {
 public:
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

  bool Unique = false;
  std::string IndexName;
  TABSParsedTableName Table;  // the table ON names
  std::vector<ddl::TABSIndexField> Fields;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;

 private:
  void ParseFieldList();
};

class TABSDDLDropIndex : public TABSSQLCommand {
 public:
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

  std::string IndexName;
  TABSParsedTableName Table;  // the table the index is dropped from

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
};

}  // namespace roz
