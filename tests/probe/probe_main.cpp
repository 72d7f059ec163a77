/*
 * Maps an area word and a command word to a handler and turns the outcome into text and an exit
 * code. ProbeCommand constructors fill one shared registry, so an object at namespace scope makes
 * its command available to RunCommandLine, which looks the pair up and hands over the remaining
 * words. A handler's own return value becomes the exit code; wrong usage gives 2, and the engine
 * and platform errors caught there print a line on stdout and give 1. The text helpers serve the
 * handlers, converting UTF-8 arguments for the engine and engine text for output.
 */
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/errors/error_description.h"
#include "platform/db/database_error.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"
#include "tests/probe/forked_runs.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

struct Entry {
  std::string usage;
  Handler handler;
};

// The map is a function-local static, built on the first call, so ProbeCommand objects in other
// source files can register in whatever order their initialisers run.
std::map<std::string, std::map<std::string, Entry>>& Registry() {
  static std::map<std::string, std::map<std::string, Entry>> registry;
  return registry;
}

int PrintUsage(const std::string& area = {}) {
  std::cerr << "usage: probe <area> <command> [args...]\n";
  for (const auto& [area_name, commands] : Registry()) {
    if (!area.empty() && area != area_name) continue;
    for (const auto& [command, entry] : commands) {
      std::cerr << "  probe " << area_name << ' ' << command << ' ' << entry.usage << '\n';
    }
  }
  return 2;
}

}  // namespace

ProbeCommand::ProbeCommand(const char* area, const char* command, const char* usage, Handler handler) {
  // Indexing creates the area on first use; registering the same pair again replaces the earlier
  // entry.
  Registry()[area][command] = Entry{usage, std::move(handler)};
}

std::string ToHex(const void* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high half comes first: byte 0x4f gives '4', then 'f'. Reading through unsigned char
    // keeps the index within 0 to 15.
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string ToHex(const std::string& bytes) { return ToHex(bytes.data(), bytes.size()); }

int64_t ParseInteger(const std::string& text) {
  try {
    size_t used = 0;
    // Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is 8 and "10" is 10.
    long long value = std::stoll(text, &used, 0);
    // Rejects trailing text: "12x" stops with used at 2 while the size is 3.
    if (used != text.size()) throw UsageError();
    return value;
  } catch (const std::logic_error&) {
    // The exceptions stoll throws for non-numeric and for out-of-range text both derive from
    // logic_error, so either becomes a usage error.
    throw UsageError();
  }
}

std::string EngineText(const std::string& engine_text) { return platform::EngineToUtf8(engine_text); }
std::string EngineArg(const std::string& utf8_argument) { return platform::Utf8ToEngine(utf8_argument); }

}  // namespace probe

namespace probe {
namespace {

// The error line of the shared error text; exit code 1.
int PrintError(const std::exception& error) {
  const roz::ErrorText text = roz::DescribeError(error);
  std::cout << "error " << text.code << ' ' << text.message << std::endl;
  return 1;
}

}  // namespace
}  // namespace probe

int probe::RunCommandLine(int argc, char** argv) {
  if (argc < 3) return PrintUsage();
  auto area = Registry().find(argv[1]);
  if (area == Registry().end()) return probe::PrintUsage();
  auto command = area->second.find(argv[2]);
  if (command == area->second.end()) return probe::PrintUsage(argv[1]);
  probe::Args args(argv + 3, argv + argc);
  try {
    int code = command->second.handler(args);
    std::cout.flush();
    return code;
  } catch (const probe::UsageError&) {
    // Output the handler already wrote goes out before the usage line, which keeps their order
    // when both streams share a terminal.
    std::cout.flush();
    std::cerr << "usage: probe " << argv[1] << ' ' << argv[2] << ' ' << command->second.usage << '\n';
    return 2;
  } catch (const platform::DatabaseError& error) {
    // The engine's record errors, and the dataset framework's (code 0).
    return PrintError(error);
  } catch (const roz::EABSException& error) {
    return PrintError(error);
  } catch (const platform::EMathError& error) {
    // The platform's arithmetic and conversion errors carry no code either.
    std::cout << "math error " << error.what() << std::endl;
    return 1;
  } catch (const platform::EConvertError& error) {
    std::cout << "convert error " << probe::EngineText(error.what()) << std::endl;
    return 1;
  } catch (const platform::EListError& error) {
    // A "?" mark beyond the parameters given fails with the list's error.
    return PrintError(error);
  }
}

int main(int argc, char** argv) {
  // The golden runners' mode: many commands from one start.
  if (argc == 2 && std::string(argv[1]) == "--serve") return probe::ServeForkedRuns(argv[0]);
  return probe::RunCommandLine(argc, argv);
}
