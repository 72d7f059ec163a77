// START TRANSACTION, COMMIT [FLUSH] and ROLLBACK, run on the query's
// database component.
#pragma once

#include "engine/sql/statements/sql_command.h"

namespace roz {

class TABSSQLStartTransaction : public TABSSQLCommand {
 public:
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
};

// Reads every token of its command; FLUSH among them makes the commit
// flush ("commit work" and "commit flush" are both accepted).
class TABSSQLCommit : public TABSSQLCommand {
 public:
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

  bool Flush = false;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
};

// Ignores the tokens after ROLLBACK.
class TABSSQLRollback : public TABSSQLCommand {
 public:
  void Parse() override;
  void Execute(TABSDataSet* dataset, TABSExecuteArgs& args) override;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
};

}  // namespace roz
