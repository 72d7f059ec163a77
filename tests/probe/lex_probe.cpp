// probe lex tokens: SQL text cut into commands and tokens, with parameter
// values given as --param <name>=<TYPE:text> (by name for :name, in order
// for ?).
// probe lex dispatch: the statement class each command's first keyword
// calls for, and the token its parse starts at.
// probe lex tableref: the table reference read from the first token of the
// first command, and how many tokens of the command are left.
//
// One line per token: "<command> <line>:<column> <kind> <id> <text>", and
// for a parameter a tab and its typed value; then "commands <n>". Printed
// texts write \, tab, CR and LF as \\, \t, \r and \n. The list index error
// of a "?" beyond the list prints "error list <message>" and exits 1.
#include <iostream>
#include <string>

#include <algorithm>

#include "engine/sql/lexer/lexer.h"
#include "engine/sql/processor/statement_dispatch.h"
#include "engine/sql/statements/sql_command.h"
#include "platform/os/errors.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

const ProbeCommand kTokens("lex", "tokens", "[--param <name>=<TYPE:text>]... <sql text>", [](const Args& args) -> int {
  roz::TABSSQLParams params;
  size_t i = 0;
  for (; i + 1 < args.size() && args[i] == "--param"; i += 2) {
    const std::string& param = args[i + 1];
    const size_t equals = param.find('=');
    if (equals == std::string::npos) throw UsageError();
    roz::TABSSQLParam& item = params.Add();
    item.Name = EngineArg(param.substr(0, equals));
    ParseTypedValue(param.substr(equals + 1), item);
  }
  if (i + 1 != args.size()) throw UsageError();
  try {
    roz::TABSLexer lexer(EngineArg(args[i]), &params);
    for (int32_t c = 0; c < lexer.CommandCount(); ++c) {
      for (const roz::TToken& token : lexer.Commands(c).Tokens) {
        std::cout << c + 1 << ' ' << token.Line << ':' << token.Column << ' ' << roz::TokenTypeName(token.TokenType)
                  << ' ' << token.ReservedWord << ' ' << EscapedText(EngineText(token.Text));
        if (token.ParamValue != nullptr) std::cout << '\t' << EscapedText(FormatTypedValue(*token.ParamValue));
        std::cout << '\n';
      }
    }
    std::cout << "commands " << lexer.CommandCount() << '\n';
  } catch (const platform::EListError& error) {
    std::cout << "error list " << error.what() << '\n';
    return 1;
  }
  return 0;
});

// With an empty parameter list, as the processor passes when the query has
// none.
const ProbeCommand kDispatch("lex", "dispatch", "<sql text>", [](const Args& args) -> int {
  if (args.size() != 1) throw UsageError();
  const roz::TABSSQLParams params;
  roz::TABSLexer lexer(EngineArg(args[0]), &params);
  roz::CheckCommandsPresent(lexer);
  for (int32_t n = 1; lexer.GetNextCommand(); ++n) {
    const roz::TABSStatementClass statement_class = roz::DispatchCommand(lexer);
    std::cout << n << ' ' << roz::StatementClassName(statement_class) << ' ' << lexer.GetCurrentTokenNo() << '\n';
  }
  return 0;
});

// A statement that is only a table reference.
class TableReferenceReader : public roz::TABSSQLCommand {
 public:
  void Parse() override {
    GetCurrentToken();
    Reference = ParseTableName();
  }
  void Execute(roz::TABSDataSet*, roz::TABSExecuteArgs&) override {}

  roz::TABSParsedTableName Reference;

 protected:
  friend class roz::TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
};

const ProbeCommand kTableRef("lex", "tableref", "<sql text>", [](const Args& args) -> int {
  if (args.size() != 1) throw UsageError();
  const roz::TABSSQLParams params;
  roz::TABSLexer lexer(EngineArg(args[0]), &params);
  lexer.GetNextCommand();
  const auto reader = roz::TABSSQLCommand::Create<TableReferenceReader>(lexer, nullptr);
  const roz::TABSParsedTableName& reference = reader->Reference;
  const int32_t left = std::max(0, lexer.TokenCount() - lexer.GetCurrentTokenNo());
  std::cout << "memory=" << (reference.InMemory ? 1 : 0) << " database=" << EscapedText(EngineText(reference.DatabaseName))
            << " table=" << EscapedText(EngineText(reference.TableName))
            << " alias=" << EscapedText(EngineText(reference.Pseudonym))
            << " password=" << EscapedText(EngineText(reference.Password)) << " left=" << left << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
