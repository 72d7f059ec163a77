// DROP TABLE [IF EXISTS] table and TRUNCATE [TABLE] table.
#pragma once

#include "engine/sql/statements/ddl/table_manipulation.h"

namespace roz {

// A table that is missing from a database that could be reached is no
// error; a database that cannot be reached (wrong password, file held by
// another program, damaged) is one, so nothing is reported as dropped that
// was not.
class TABSDDLDropTable : public TABSDDLTableManipulation {
 public:
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

 protected:
  friend class TABSSQLCommand;
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
};

// Works inside a transaction too: emptying is the one table operation a
// transaction allows.
class TABSDDLTruncateTable : public TABSDDLTableManipulation {
 public:
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

 protected:
  friend class TABSSQLCommand;
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
};

}  // namespace roz
