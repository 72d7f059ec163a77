// The database component's copy of a whole database and the repair built on
// it: every table copied into a fresh file, which takes the file's place
// only when it is complete and reads back whole.
#include <atomic>
#include <filesystem>
#include <system_error>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/prompts/engine_prompts.h"
#include "engine/datasets/repair/database_file_swap.h"
#include "engine/datasets/repair/repair_copy.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/session/session.h"
#include "engine/storage/file/journal.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kCreateDatabaseErrorCode = 30449;
constexpr int32_t kCopyTableErrorCode = 20199;
constexpr const char* kRepairCaption = "Repairing Database...";
constexpr const char* kTerminatedLine = "Terminated by User.";
constexpr const char* kNotReplacedLine = "The database file was not replaced and stays as it was.";

void AddLine(std::string& messages, const std::string& line) { messages += line + kRepairLineBreak; }

// A database name no component of the session has.
std::string UniqueTempName() {
  // The counter is shared by the whole process and atomic, so two threads get different numbers;
  // the first name is TempDatabase1. The fresh database of a copy and the check in RepairDatabase
  // both draw from it.
  static std::atomic<uint64_t> counter{0};
  return "TempDatabase" + std::to_string(++counter);
}

void RemoveWithJournal(const std::string& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::filesystem::remove(TABSJournal::PathFor(file), ignored);
}

// Opens the database exclusively and without prompts; the guard returned
// puts both flags back however the caller's work ends.
template <typename OpenFn>
auto OpenedAlone(bool& exclusive, bool& silent, OpenFn open) {
  // The flags are captured by reference and their former values by copy, so the guard must not
  // outlive the object that owns the flags.
  auto restore = [&exclusive, &silent, was_exclusive = exclusive, was_silent = silent] {
    exclusive = was_exclusive;
    silent = was_silent;
  };
  exclusive = true;
  silent = true;
  try {
    open();
  } catch (...) {
    // No guard exists yet when open throws, so the flags are put back by hand before the error
    // goes on.
    restore();
    throw;
  }
  return ScopeGuard<decltype(restore)>(restore);
}

}  // namespace

TABSDatabase::FileSettings TABSDatabase::ReadFileSettings() {
  // The values come from the connection of an open file, so the database is opened for a moment,
  // four values are copied out, and it is closed again. The guard runs after Close, so the flags
  // return on a closed database.
  CheckNameGiven();
  SetSession(true);
  CheckClosed();
  auto restore = OpenedAlone(exclusive_, silent_mode_, [this] { Open(); });
  const FileSettings settings{connection_->PasswordRecord().Algorithm, connection_->PageSize,
                              connection_->PagesPerExtent, connection_->MaxConnections};
  Close();
  return settings;
}

void TABSDatabase::RepairBefore() {
  if (BeforeRepair) {
    BeforeRepair(*this);
  } else if (!silent_mode_) {
    repair_progress_ = TABSEngineRuntime::Prompts().StartProgress(kRepairCaption);
  }
}

void TABSDatabase::RepairProgress(int32_t percent, bool& continue_) {
  // With neither a handler nor a progress display, continue_ keeps the value the caller gave it.
  // CopyDatabaseCounting passes true, so such a repair is not stopped from here.
  if (OnRepairProgress) {
    OnRepairProgress(*this, percent, continue_);
  } else if (repair_progress_ != nullptr) {
    continue_ = repair_progress_->Step(percent);
  }
}

void TABSDatabase::RepairAfter() {
  if (AfterRepair) {
    AfterRepair(*this);
  } else if (repair_progress_ != nullptr) {
    // The pointer is moved out before Finish, so the member is already empty if Finish throws.
    std::unique_ptr<EngineProgress> progress = std::move(repair_progress_);
    progress->Finish();
  }
}

bool TABSDatabase::CopyDatabase(const std::string& new_file_name, std::string& messages,
                                const NotifyEvent& before_event, const ProgressEvent& progress_event,
                                const NotifyEvent& after_event, int32_t max_connections, int32_t pages_per_extent,
                                int32_t page_size, uint8_t algorithm, std::string_view password,
                                bool continue_on_errors) {
  std::vector<TABSRepairTableCopy> copied;
  return CopyDatabaseCounting(new_file_name, messages, before_event, progress_event, after_event,
                              FileSettings{algorithm, page_size, pages_per_extent, max_connections}, password,
                              continue_on_errors, copied);
}

// Makes the new file first, then opens this database, copies table after table and closes both. It
// returns true only when the table list was read, no table raised and no message was left. With
// continue_on_errors off, a failed creation, table list or table raises after its line is added.
bool TABSDatabase::CopyDatabaseCounting(const std::string& new_file_name, std::string& messages,
                                        const NotifyEvent& before_event, const ProgressEvent& progress_event,
                                        const NotifyEvent& after_event, const FileSettings& settings,
                                        std::string_view password, bool continue_on_errors,
                                        std::vector<TABSRepairTableCopy>& copied) {
  CheckNameGiven();
  SetSession(true);
  CheckClosed();
  // The leftover removal below would otherwise delete the database itself.
  std::error_code ignored;
  // The plain comparison catches the same spelling; equivalent catches another path to the same
  // file, and yields false when the new file does not exist yet.
  if (new_file_name == database_file_name_ ||
      std::filesystem::equivalent(new_file_name, database_file_name_, ignored)) {
    throw EABSException(kRepairCopyOntoItselfCode, "Cannot copy database file '%s' onto itself", {new_file_name});
  }
  copied.clear();
  if (before_event) before_event(*this);
  // Declared before the fresh database and the other guards, it is destroyed last: the after event
  // runs on every later way out, once those guards have closed this database and put its flags
  // back. It does not run when the before event itself throws.
  ScopeGuard after([this, &after_event] {
    if (after_event) BestEffort("the copy's own outcome is the one to report", [&] { after_event(*this); });
  });
  messages.clear();

  TABSDatabase fresh(*session_);
  fresh.SetDatabaseName(UniqueTempName());
  fresh.SetDatabaseFileName(new_file_name);
  fresh.SetPassword(password);
  fresh.SetEncryptionAlgorithm(settings.Algorithm);
  fresh.SetPageSize(settings.PageSize);
  fresh.SetPagesPerExtent(settings.PagesPerExtent);
  fresh.SetMaxConnections(settings.MaxConnections);
  fresh.SetSilentMode(true);
  try {
    // A leftover copy of an earlier attempt is replaced.
    RemoveWithJournal(new_file_name);
    fresh.CreateDatabase();
    fresh.Open();
  } catch (const std::exception& error) {
    AddLine(messages, "Create database error: '" + RepairErrorText(error) + "'");
    if (!continue_on_errors) {
      throw EABSException(kCreateDatabaseErrorCode, "Create database error: '%s'",
                          {platform::Utf8ToEngine(RepairErrorText(error))})
          .WithOSError(OSErrorOf(error));
    }
    return false;
  }

  const bool was_silent = silent_mode_;
  auto restore = OpenedAlone(exclusive_, silent_mode_, [this] { Open(); });
  // Only the opening goes without prompts; the user's own silent setting holds while the tables
  // are copied. Exclusive stays on until the guard ends.
  silent_mode_ = was_silent;
  // Runs before the guard that puts the flags back, so the database is closed while still marked
  // exclusive. The two steps are wrapped apart, so a failure to clear the repair mark does not
  // skip the Close.
  ScopeGuard close_this([this] {
    BestEffort("the copy's own outcome is the one to report", [this] {
      if (connection_ != nullptr) connection_->SetRepairNeeded(false);
    });
    BestEffort("the copy's own outcome is the one to report", [this] { Close(); });
  });
  // Damaged record pages are read without their checks.
  connection_->SetRepairNeeded(true);

  bool listed = true;
  std::vector<std::string> tables;
  try {
    GetTablesList(tables);
  } catch (const std::exception& error) {
    // If the copy goes on, the loop below takes whatever names were gathered, and this flag keeps
    // the result from being true.
    listed = false;
    AddLine(messages, "The list of tables cannot be read: " + RepairErrorText(error));
    if (!continue_on_errors) throw;
  }
  bool every_table = true;
  bool stopped = false;
  std::string log;
  const auto count = static_cast<int32_t>(tables.size());
  for (int32_t i = 0; i < count && !stopped; ++i) {
    const TABSRepairProgress step = [&](int32_t percent) {
      bool continue_ = true;
      if (progress_event) progress_event(*this, percent, continue_);
      return continue_;
    };
    try {
      // Each table gets an equal share of the percentage: with 3 tables the shares are 0 to 33, 33
      // to 66 and 66 to 100. With no tables the loop does not run, so there is no division by
      // zero.
      TABSRepairTableCopy table = CopyTableForRepair(*this, fresh, tables[static_cast<size_t>(i)], i * 100 / count,
                                                     (i + 1) * 100 / count, step, log);
      stopped = table.Stopped;
      copied.push_back(std::move(table));
    } catch (const std::exception& error) {
      // A table that raised is not in copied, so this flag has to remember it.
      every_table = false;
      const std::string& name = tables[static_cast<size_t>(i)];
      AddLine(messages, "Problem occured while copying table '" + name + "': '" + RepairErrorText(error) + "'");
      if (!continue_on_errors) {
        throw EABSException(kCopyTableErrorCode, "Problem occured while copying table '%s': '%s'",
                            {platform::Utf8ToEngine(name), platform::Utf8ToEngine(RepairErrorText(error))});
      }
    }
  }
  messages += log;
  if (stopped) {
    // Nothing after an abort: the copy is incomplete and goes.
    AddLine(messages, kTerminatedLine);
    return false;
  }

  // From here the closing is done by plain calls, so an error from it goes to the caller and
  // counts as a failed copy.
  close_this.Dismiss();
  connection_->SetRepairNeeded(false);
  Close();
  if (progress_event) {
    bool continue_ = true;
    progress_event(*this, 100, continue_);
  }
  // The copy is closed before it is trimmed, and it has to be closed for SwapInDatabaseCopy too,
  // which refuses a copy this process has open.
  fresh.Close();
  fresh.TrimDatabase();
  return listed && every_table && log.empty() && messages.empty();
}

// Copies into a second file, has that file read back, and swaps it in. Messages that are empty on
// return mean that the file was replaced; damage and failed steps add lines instead of raising.
void TABSDatabase::RepairDatabase(std::string& messages) {
  messages.clear();
  // Misuse raises; what the file holds goes into the messages.
  CheckNameGiven();
  SetSession(true);
  CheckClosed();
  const std::string copy_file = RepairCopyFileName(database_file_name_);
  std::vector<TABSRepairTableCopy> copied;
  bool complete = false;
  try {
    const FileSettings settings = open_file_settings_ ? *open_file_settings_ : ReadFileSettings();
    complete = CopyDatabaseCounting(
        copy_file, messages, [](TABSDatabase& self) { self.RepairBefore(); },
        [](TABSDatabase& self, int32_t percent, bool& continue_) { self.RepairProgress(percent, continue_); },
        [](TABSDatabase& self) { self.RepairAfter(); }, settings, password_, true, copied);
  } catch (const std::exception& error) {
    AddLine(messages, RepairErrorText(error));
  }
  if (complete) {
    try {
      // The check opens the copy as a component of its own, read-only and under this database's
      // password. It has to close again before returning, since the swap then refuses a copy still
      // registered as open in this process.
      SwapInDatabaseCopy(copy_file, database_file_name_, [&] {
        TABSDatabase check(*session_);
        check.SetDatabaseName(UniqueTempName());
        check.SetDatabaseFileName(copy_file);
        check.SetPassword(password_);
        check.SetReadOnly(true);
        check.SetSilentMode(true);
        check.Open();
        VerifyDatabaseCopy(check, copied);
        check.Close();
      });
      return;
    } catch (const std::exception& error) {
      AddLine(messages, RepairErrorText(error));
    }
  }
  std::error_code ignored;
  // The flag has to be tested as well: a copy that could not be created is also absent, yet
  // nothing was replaced.
  if (!std::filesystem::exists(copy_file, ignored) && complete) {
    // The rename was done; only what followed it failed.
    return;
  }
  if (messages.empty()) AddLine(messages, "Unknown error");
  AddLine(messages, kNotReplacedLine);
  RemoveWithJournal(copy_file);
}

}  // namespace roz
