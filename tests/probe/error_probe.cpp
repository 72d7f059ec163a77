// probe error ...: raising engine errors.
#include <iostream>

#include "engine/core/errors/exception.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

// A typed value "TYPE:text" as a format argument.
roz::FormatArg TypedArg(const std::string& typed) {
  // The split is at the first colon, so the text may hold more of them: "STRING:a:b" gives type
  // "STRING" and text "a:b".
  auto colon = typed.find(':');
  if (colon == std::string::npos) throw UsageError();
  std::string type = typed.substr(0, colon);
  std::string text = typed.substr(colon + 1);
  if (type == "INTEGER") return roz::FormatArg(ParseInteger(text));
  if (type == "FLOAT") {
    // std::stod throws invalid_argument for text that is no number and out_of_range for one too
    // large; both derive from std::logic_error, so one handler turns either into a usage error.
    try {
      return roz::FormatArg(std::stod(text));
    } catch (const std::logic_error&) {
      throw UsageError();
    }
  }
  if (type == "STRING") return roz::FormatArg(EngineArg(text));
  throw UsageError();
}

const ProbeCommand kRaise("error", "raise", "<code> <format> [TYPE:value ...]", [](const Args& args) -> int {
  if (args.size() < 2) throw UsageError();
  auto code = static_cast<int32_t>(ParseInteger(args[0]));
  std::string format = EngineArg(args[1]);
  // Without values the exception is built from code and format alone, not with an empty value
  // list.
  if (args.size() == 2) throw roz::EABSException(code, format);
  std::vector<roz::FormatArg> values;
  for (size_t i = 2; i < args.size(); ++i) values.push_back(TypedArg(args[i]));
  throw roz::EABSException(code, format, values);
});

}  // namespace
}  // namespace probe
