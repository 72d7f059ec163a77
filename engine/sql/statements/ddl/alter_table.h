// ALTER TABLE table ADD | DROP | MODIFY | RENAME ..., and RENAME [TABLE]
// a TO b, which runs as ALTER TABLE's RENAME TO.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/statements/ddl/table_manipulation.h"

namespace roz {

class TABSDDLAlterTable : public TABSDDLTableManipulation {
 public:
  enum Operation : uint8_t { kAdd = 0, kDrop = 1, kModify = 2, kRenameColumn = 3, kRenameTo = 4 };

  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

  std::vector<std::string> DropFields;
  std::vector<std::string> OldFieldNames;
  std::vector<std::string> NewFieldNames;
  std::string NewTableName;

 protected:
  friend class TABSSQLCommand;
  using TABSDDLTableManipulation::TABSDDLTableManipulation;

  // The current token as the new name of a RENAME, which it reads; at the
  // end of the command `end_code`, for a token that is no name `kind_code`.
  std::string ReadNewName(int32_t end_code, int32_t kind_code, TFoundTokenText kind_text);

 private:
  void ApplyOperation(TABSTable& table);
};

class TABSDDLRenameTable : public TABSDDLAlterTable {
 public:
  void Parse() override;

 protected:
  friend class TABSSQLCommand;
  using TABSDDLAlterTable::TABSDDLAlterTable;
};

}  // namespace roz
