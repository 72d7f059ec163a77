// The database component: create, open with scripted prompts, list tables,
// transactions; and the prompts' wait-form timing.
//
//   probe database create <file> [--password <p> [--cipher <id>]] [--page-size <n>] [--extent <n>]
//                         [--max-connections <n>]
//   probe database open <file> [--password <p>] [--answer <p>]... [--confirm yes|no] [--silent]
//                       [--exclusive] [--read-only] [--multi-user <session name>]
//   probe database tables <file> [--password <p>]
//   probe database txn <file> <op>...       op: start commit commit-flush rollback exists:<table>
//   probe database unclean <file> [--version <v>]
//   probe database repair <file> [--password <p>] [--stop-at <k>]
//   probe prompts wait <ms>:<percent>... [finish:<ms>]
//
// The component is named "PROBE" in the default session (or in the session
// --multi-user names) and the engine runtime lives for the command.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/prompts/wait_controller.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/table/table.h"
#include "tests/probe/probe.h"
#include "tests/support/scripted_engine_prompts.h"

namespace probe {
namespace {

// These commands create, open, list, run transactions on and repair a database file through one
// component, mark a file as not cleanly closed, and step a wait controller on a clock set by hand.
// Where a component is used, the engine runtime is constructed before it and so outlives it. Open
// and Repair give scripted prompts to the runtime and keep a reference for filling in the answers
// while flags are parsed. Engine exceptions pass to the caller, except when Repair opens single
// tables.
constexpr const char* kComponentName = "PROBE";

// The value after a flag; throws UsageError when it is missing.
const std::string& ValueAfter(const Args& args, size_t& i) {
  if (i + 1 >= args.size()) throw UsageError();
  // Moves the caller's index onto the value, so the loop's own increment then lands on the next
  // flag.
  return args[++i];
}

int32_t IntegerArg(const Args& args, size_t& i) {
  const int64_t value = ParseInteger(ValueAfter(args, i));
  // The upper bound is tested on the 64-bit value, before the cast could wrap it.
  if (value < 0 || value > INT32_MAX) throw UsageError();
  return static_cast<int32_t>(value);
}

// Only names and the path are set here; callers apply their flags before they create or open the
// database. Repair later finds this component again by its name.
std::unique_ptr<roz::TABSDatabase> MakeDatabase(const std::string& file) {
  auto database = std::make_unique<roz::TABSDatabase>();
  database->SetName(kComponentName);
  database->SetDatabaseName(kComponentName);
  database->SetDatabaseFileName(file);
  return database;
}

// Prints each prompt as it is made, one line per line of its text.
void PrintCall(const roz::test::PromptCall& call) {
  using Kind = roz::test::PromptCall::Kind;
  // Kinds that print a fixed line return from inside the switch; the others set a prefix for the
  // loop below.
  const char* prefix = nullptr;
  switch (call.What) {
    case Kind::Password: std::cout << "password-prompt\n"; return;
    case Kind::Confirm: prefix = "confirm"; break;
    case Kind::Inform: prefix = "inform"; break;
    case Kind::Warn: prefix = "warn"; break;
    case Kind::Error: prefix = "error-report"; break;
    case Kind::Progress: prefix = "progress"; break;
    case Kind::Step: std::cout << "progress-step " << call.Percent << '\n'; return;
    case Kind::Finish: std::cout << "progress-finish\n"; return;
  }
  std::istringstream lines(call.Text);
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    // The repair's messages break their lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << prefix << ' ' << line << '\n';
    any = true;
  }
  // getline yields nothing for an empty text, so the bare prefix is printed to show that the
  // prompt was made.
  if (!any) std::cout << prefix << '\n';
}

int Create(const Args& args) {
  if (args.empty()) throw UsageError();
  const roz::TABSEngineRuntime runtime;
  auto database = MakeDatabase(args[0]);
  // Both flags are remembered and compared after the loop, because --password may come after
  // --cipher.
  bool cipher_given = false;
  bool password_given = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--password") {
      database->SetPassword(ValueAfter(args, i));
      password_given = true;
    } else if (args[i] == "--cipher") {
      const int32_t cipher = IntegerArg(args, i);
      // The setter takes one byte, and the cast would turn 256 into 0.
      if (cipher > 255) throw UsageError();
      database->SetEncryptionAlgorithm(static_cast<uint8_t>(cipher));
      cipher_given = true;
    } else if (args[i] == "--page-size") {
      database->SetPageSize(IntegerArg(args, i));
    } else if (args[i] == "--extent") {
      database->SetPagesPerExtent(IntegerArg(args, i));
    } else if (args[i] == "--max-connections") {
      database->SetMaxConnections(IntegerArg(args, i));
    } else {
      throw UsageError();
    }
  }
  // Tested before CreateDatabase, so a cipher without a password creates no file.
  if (cipher_given && !password_given) throw UsageError();
  database->CreateDatabase();
  std::cout << "created\n";
  return 0;
}

int Open(const Args& args) {
  if (args.empty()) throw UsageError();
  const roz::TABSEngineRuntime runtime;
  auto owned = std::make_unique<roz::test::ScriptedPrompts>();
  // Taken before the pointer is moved away. The runtime owns the object from then on, so the
  // reference must not be used after the runtime is gone.
  roz::test::ScriptedPrompts& prompts = *owned;
  prompts.OnCall = PrintCall;
  roz::TABSEngineRuntime::InstallPrompts(std::move(owned));
  // Declared before the database, so the database that names this session is destroyed first.
  std::unique_ptr<roz::TABSSession> session;
  auto database = MakeDatabase(args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--password") {
      database->SetPassword(ValueAfter(args, i));
    } else if (args[i] == "--answer") {
      // Answers are appended in the order given on the command line, one for each --answer.
      prompts.Passwords.emplace_back(ValueAfter(args, i));
    } else if (args[i] == "--confirm") {
      const std::string& answer = ValueAfter(args, i);
      if (answer != "yes" && answer != "no") throw UsageError();
      prompts.DefaultConfirm = answer == "yes";
    } else if (args[i] == "--silent") {
      database->SetSilentMode(true);
    } else if (args[i] == "--exclusive") {
      database->SetExclusive(true);
    } else if (args[i] == "--read-only") {
      database->SetReadOnly(true);
    } else if (args[i] == "--multi-user") {
      const std::string& name = ValueAfter(args, i);
      // One session serves the whole command; a repeated --multi-user only renames it.
      if (session == nullptr) session = std::make_unique<roz::TABSSession>();
      session->SetSessionName(name);
      database->SetSessionName(name);
      database->SetMultiUser(true);
    } else {
      throw UsageError();
    }
  }
  // Comes after all flags are applied. Prompts made while connecting print through PrintCall, so
  // their lines stand before the "connected" line.
  database->SetConnected(true);
  // The braces widen the one-byte cipher id to int, which would otherwise print as a character.
  std::cout << "connected read-only=" << database->ReadOnly() << " cipher=" << int{database->EncryptionAlgorithm()}
            << " page-size=" << database->PageSize() << " extent=" << database->PagesPerExtent()
            << " max-connections=" << database->MaxConnections() << '\n';
  database->Close();
  return 0;
}

int Tables(const Args& args) {
  if (args.empty()) throw UsageError();
  const roz::TABSEngineRuntime runtime;
  auto database = MakeDatabase(args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--password") throw UsageError();
    database->SetPassword(ValueAfter(args, i));
  }
  std::vector<std::string> tables;
  database->GetTablesList(tables);
  for (const std::string& table : tables) std::cout << table << '\n';
  // The database is never opened explicitly here, so the connected value shows the state that
  // GetTablesList left behind.
  std::cout << "count " << tables.size() << " connected=" << database->Connected() << '\n';
  return 0;
}

int Txn(const Args& args) {
  if (args.size() < 2) throw UsageError();
  // All operations are checked before the database is opened, so a misspelled one at the end does
  // not leave the earlier ones carried out.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& op = args[i];
    if (op != "start" && op != "commit" && op != "commit-flush" && op != "rollback" && op.rfind("exists:", 0) != 0) {
      throw UsageError();
    }
  }
  const roz::TABSEngineRuntime runtime;
  auto database = MakeDatabase(args[0]);
  database->Open();
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& op = args[i];
    if (op == "start") {
      database->StartTransaction();
    } else if (op == "commit") {
      database->Commit(roz::TFlushOnCommit::No);
    } else if (op == "commit-flush") {
      database->Commit(roz::TFlushOnCommit::Yes);
    } else if (op == "rollback") {
      database->Rollback();
    } else {
      // Drops the seven characters of the prefix: "exists:t1" asks for table t1.
      const std::string table = op.substr(std::strlen("exists:"));
      std::cout << "exists " << table << ' ' << database->TableExists(table) << '\n';
      continue;
    }
    // Printed only after the call has returned. An exception ends the command, so the last "ok"
    // line shows how far the list got.
    std::cout << "ok " << op << '\n';
  }
  return 0;
}

// A fixture step: the file looks as if it was not closed cleanly (header
// state 1, no journal), optionally of another format version.
int Unclean(const Args& args) {
  if (args.empty()) throw UsageError();
  // Stays empty without --version, and the version bytes in the file are then left alone.
  std::optional<double> version;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--version") throw UsageError();
    try {
      version = std::stod(ValueAfter(args, i));
    } catch (const std::logic_error&) {
      throw UsageError();
    }
  }
  // Opening for both in and out keeps the existing content and fails when the file is missing; out
  // alone would truncate it.
  std::fstream file(args[0], std::ios::in | std::ios::out | std::ios::binary);
  if (!file) throw UsageError();
  file.seekp(42);
  file.put(1);
  if (version) {
    uint8_t bytes[8];
    std::memcpy(bytes, &*version, sizeof bytes);  // stored little-endian, as on this machine
    // The eight bytes cover offsets 18 to 25 and do not touch the state byte at 42.
    file.seekp(18);
    file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  file.close();
  // A journal that does not exist is no error for remove, which then just returns false.
  std::filesystem::remove(args[0] + "-journal");
  std::cout << "unclean\n";
  return 0;
}

// The file's inode, 0 when there is none: a replaced file has another.
ino_t InodeOf(const std::string& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Repairs the file on a closed component; the k-th progress step asks to
// stop. Prints the steps, the messages, whether the file was replaced and
// whether a copy was left, then the tables of the file now at the path.
int Repair(const Args& args) {
  if (args.empty()) throw UsageError();
  const roz::TABSEngineRuntime runtime;
  auto owned = std::make_unique<roz::test::ScriptedPrompts>();
  roz::test::ScriptedPrompts& prompts = *owned;
  prompts.OnCall = [](const roz::test::PromptCall& call) {
    // Only steps are printed from here; the text of the repair comes back through the messages
    // string.
    if (call.What == roz::test::PromptCall::Kind::Step) std::cout << "progress " << call.Percent << '\n';
  };
  roz::TABSEngineRuntime::InstallPrompts(std::move(owned));
  auto database = MakeDatabase(args[0]);
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--password") {
      database->SetPassword(ValueAfter(args, i));
    } else if (args[i] == "--stop-at") {
      prompts.AbortAtStep = IntegerArg(args, i);
      // Steps are counted from 1, so 0 would name no step.
      if (prompts.AbortAtStep == 0) throw UsageError();
    } else {
      throw UsageError();
    }
  }
  // Has to be taken before the repair, since it is compared with the inode found at the same path
  // afterwards.
  const ino_t before = InodeOf(args[0]);
  std::string messages;
  database->RepairDatabase(messages);
  std::istringstream lines(messages);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << "message " << line << '\n';
  }
  std::cout << "replaced " << (InodeOf(args[0]) != before) << '\n';
  std::error_code ignored;
  // With the error_code overload a failed lookup prints 0 instead of throwing.
  std::cout << "leftover " << std::filesystem::exists(roz::TABSDatabase::RepairCopyFileName(args[0]), ignored)
            << '\n';
  // Set only after the repair, which therefore ran without silent mode.
  database->SetSilentMode(true);
  database->Open();
  std::vector<std::string> tables;
  database->GetTablesList(tables);
  for (const std::string& name : tables) {
    // A new table object for each name, so one that failed to open carries nothing over to the
    // next.
    roz::TABSTable table;
    // The table reaches the open database by this name, which must match the one MakeDatabase gave
    // it.
    table.SetDatabaseName(kComponentName);
    table.SetTableName(name);
    try {
      table.Open();
    } catch (const roz::EABSException& error) {
      // A damaged table that stayed as it was.
      std::cout << "table " << name << " unreadable " << error.NativeError() << '\n';
      // One unreadable table does not stop the listing; its line carries the native error code in
      // place of a record count.
      continue;
    }
    std::cout << "table " << name << ' ' << table.RecordCount() << '\n';
  }
  return 0;
}

class FakeClock final : public roz::WaitClock {
 public:
  uint64_t NowMs() override { return now; }
  // Time stands still until Wait assigns this field, which makes the output independent of the
  // machine's speed.
  uint64_t now = 0;
};

int Wait(const Args& args) {
  if (args.empty()) throw UsageError();
  FakeClock clock;
  roz::WaitController wait(clock);
  // Started while the clock reads 0, so the times in the arguments are milliseconds since the
  // start and not gaps between steps.
  wait.Start();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& step = args[i];
    const size_t colon = step.find(':');
    if (colon == std::string::npos) throw UsageError();
    if (step.compare(0, colon, "finish") == 0) {
      // Finish must be the last argument. Steps before it have already run and printed by the time
      // a misplaced one is refused.
      if (i + 1 != args.size()) throw UsageError();
      clock.now = static_cast<uint64_t>(ParseInteger(step.substr(colon + 1)));
      wait.Finish();
      std::cout << "finish " << clock.now << " visible=" << wait.Visible() << '\n';
      continue;
    }
    const int64_t ms = ParseInteger(step.substr(0, colon));
    const int64_t percent = ParseInteger(step.substr(colon + 1));
    if (ms < 0 || percent < 0 || percent > 100) throw UsageError();
    // The clock is moved before the step is reported: "500:20" sets it to 500 and then reports 20
    // percent, so the controller sees the new time.
    clock.now = static_cast<uint64_t>(ms);
    wait.Step(static_cast<int32_t>(percent));
    std::cout << "step " << ms << ' ' << percent << " visible=" << wait.Visible() << '\n';
  }
  return 0;
}

const ProbeCommand kCreate("database", "create",
                           "<file> [--password <p> [--cipher <id>]] [--page-size <n>] [--extent <n>] "
                           "[--max-connections <n>]",
                           Create);
const ProbeCommand kOpen("database", "open",
                         "<file> [--password <p>] [--answer <p>]... [--confirm yes|no] [--silent] [--exclusive] "
                         "[--read-only] [--multi-user <session name>]",
                         Open);
const ProbeCommand kTables("database", "tables", "<file> [--password <p>]", Tables);
const ProbeCommand kTxn("database", "txn", "<file> <op>...  (start commit commit-flush rollback exists:<table>)", Txn);
// Works on the raw file, with no engine runtime or component.
const ProbeCommand kUnclean("database", "unclean", "<file> [--version <v>]", Unclean);
const ProbeCommand kRepair("database", "repair", "<file> [--password <p>] [--stop-at <k>]", Repair);
// Listed under "prompts" and not "database": it needs no file and creates no engine runtime.
const ProbeCommand kWait("prompts", "wait", "<ms>:<percent>... [finish:<ms>]", Wait);

}  // namespace
}  // namespace probe
