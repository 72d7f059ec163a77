// probe lex tokens: SQL text cut into commands and tokens, with parameter
// values given as --param <name>=<TYPE:text> (by name for :name, in order
// for ?).
//
// One line per token: "<command> <line>:<column> <kind> <id> <text>", and
// for a parameter a tab and its typed value; then "commands <n>". Printed
// texts write \, tab, CR and LF as \\, \t, \r and \n. The list index error
// of a "?" beyond the list prints "error list <message>" and exits 1.
#include <iostream>
#include <string>

#include "engine/sql/lexer/lexer.h"
#include "platform/os/errors.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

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
                  << ' ' << token.ReservedWord << ' ' << Escaped(EngineText(token.Text));
        if (token.ParamValue != nullptr) std::cout << '\t' << Escaped(FormatTypedValue(*token.ParamValue));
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

}  // namespace
}  // namespace probe
