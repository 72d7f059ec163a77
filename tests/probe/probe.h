// The probe: a small command-line door into the engine for golden tests.
//
//   probe <area> <command> [args...]
//
// Each area lives in its own file and registers its commands with a static
// ProbeCommand object. A command prints plain lines to stdout and returns
// the exit code; a UsageError prints the command's usage line on stderr and
// exits 2; an error prints "error <code> <message>" (UTF-8) and exits 1:
// EABSEngineError with its ErrorCode, the dataset framework's
// DatabaseError with 0, EABSException with its NativeError.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe {

using Args = std::vector<std::string>;  // the arguments after <area> <command>
using Handler = std::function<int(const Args&)>;

class UsageError : public std::runtime_error {
 public:
  UsageError() : std::runtime_error("usage") {}
};

struct ProbeCommand {
  ProbeCommand(const char* area, const char* command, const char* usage, Handler handler);
};

// Helpers shared by the areas.
std::string ToHex(const void* data, size_t size);
std::string ToHex(const std::string& bytes);
int64_t ParseInteger(const std::string& text);  // throws UsageError
// Writes an engine-code-page text as UTF-8.
std::string EngineText(const std::string& engine_text);
// Converts a UTF-8 argument to the engine code page.
std::string EngineArg(const std::string& utf8_argument);

}  // namespace probe
