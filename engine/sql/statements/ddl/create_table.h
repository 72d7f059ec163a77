// CREATE TABLE [IF NOT EXISTS] table ( columns, keys and indexes ).
#pragma once

#include "engine/sql/statements/ddl/table_manipulation.h"

namespace roz {

class TABSDDLCreateTable : public TABSDDLTableManipulation {
 public:
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

 protected:
  friend class TABSSQLCommand;
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
};

}  // namespace roz
