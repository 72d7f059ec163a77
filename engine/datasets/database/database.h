// TABSDatabase: the component through which datasets and the application
// reach one database: a file on disk, or the shared "MEMORY" database.
//
// It belongs to one session, holds a connection while it is connected,
// keeps the datasets attached to it in attach order, opens a file with the
// password prompt and the repair decision, creates, deletes and trims
// files, lists tables and runs transactions.
//
// The connection is shared: a component with HandleShared may borrow the
// connection of another of the same name, and whoever lets go last
// disconnects it, so a borrower stays connected after the lender closes.
//
// Names, passwords and error texts are UTF-8 at this face; the connection
// gets them in the engine code page. File paths go to the system unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/base_session.h"
#include "engine/datasets/session/session_database.h"
#include "platform/db/component.h"

namespace roz {

class EngineProgress;
class IAttachedDataSet;
class TABSLocalSession;
class TABSSession;
struct TABSRepairTableCopy;

class TABSDatabase final : public TABSSessionDatabase {
 public:
  static constexpr int32_t kDefaultMaxConnections = 500;
  static constexpr int32_t kDefaultPageSize = 4096;
  static constexpr int32_t kDefaultPagesPerExtent = 8;
  // Files of a format below this are converted on open.
  static constexpr double kConvertBelowVersion = 2.99;

  // In the default session. Raises 20007 without a runtime.
  explicit TABSDatabase(platform::ComponentOwner* owner = nullptr);
  // In the given session.
  explicit TABSDatabase(TABSSession& session, platform::ComponentOwner* owner = nullptr);
  // Closes; then every dataset still attached forgets this database.
  ~TABSDatabase() override;

  // "5.16 ", whatever was stored.
  static std::string CurrentVersion();

  bool Connected() const override { return connection_ != nullptr; }
  void SetConnected(bool connected);
  void Open() override;
  void Close() override;

  const std::string& DatabaseFileName() const { return database_file_name_; }
  // A changed name closes the database first.
  void SetDatabaseFileName(std::string_view file_name);
  const std::string& DatabaseName() const override { return database_name_; }
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const override { return session_name_; }
  void SetSessionName(std::string_view name) override;
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  const std::string& Password() const { return password_; }
  void SetPassword(std::string_view password) { password_ = std::string(password); }
  // After an open, whether the connection is read-only.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  bool HandleShared() const override { return handle_shared_; }
  void SetHandleShared(bool handle_shared) { handle_shared_ = handle_shared; }
  bool KeepConnection() const override { return keep_connection_; }
  // Turning it off while no dataset uses the database closes it.
  void SetKeepConnection(bool keep_connection);
  int32_t MaxConnections() const { return max_connections_; }
  void SetMaxConnections(int32_t max_connections) { max_connections_ = max_connections; }
  bool MultiUser() const { return multi_user_; }
  void SetMultiUser(bool multi_user) { multi_user_ = multi_user; }
  bool SilentMode() const { return silent_mode_; }
  void SetSilentMode(bool silent_mode) { silent_mode_ = silent_mode; }
  bool DisableTempFiles() const { return disable_temp_files_; }
  void SetDisableTempFiles(bool disable_temp_files) { disable_temp_files_ = disable_temp_files; }
  // Off while the file is one being built that nothing relies on yet (it
  // takes its place once complete): its commits are written without syncs,
  // which a process that dies still leaves whole and only a power cut may
  // lose, and the file is synced once when the setting comes back on
  // (raising when that fails) or the database closes. Applies to the open
  // connection at once and to later opens; on by default.
  bool CommitSyncs() const { return commit_syncs_; }
  void SetCommitSyncs(bool on);
  // For a new file; after an open, the file's.
  uint8_t EncryptionAlgorithm() const { return encryption_algorithm_; }
  void SetEncryptionAlgorithm(uint8_t algorithm) { encryption_algorithm_ = algorithm; }
  int32_t PageSize() const { return page_size_; }
  void SetPageSize(int32_t page_size) { page_size_ = page_size; }
  int32_t PagesPerExtent() const { return pages_per_extent_; }
  void SetPagesPerExtent(int32_t pages_per_extent) { pages_per_extent_ = pages_per_extent; }

  // Events come before the prompts. Continue and DoRepair start false.
  std::function<void(TABSDatabase&, bool& continue_)> OnPassword;
  std::function<void(TABSDatabase&, bool& do_repair)> OnNeedRepair;
  std::function<void(TABSDatabase&)> BeforeRepair;
  std::function<void(TABSDatabase&, int32_t percent_done, bool& continue_)> OnRepairProgress;
  std::function<void(TABSDatabase&)> AfterRepair;
  // Kept with the component; nothing raises them.
  std::function<void(TABSDatabase&)> BeforeCompact, AfterCompact, BeforeChangePassword, AfterChangePassword,
      BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
  std::function<void(TABSDatabase&, int32_t, bool&)> OnCompactProgress, OnChangePasswordProgress,
      OnChangeDatabaseSettingsProgress;

  TABSSession* Session() const { return session_; }
  // For the session host: a temporary component a session makes for a
  // dataset's database name (silent; made, not opened).
  static std::unique_ptr<TABSDatabase> MakeTemporary(TABSSession& session, std::string_view database_name,
                                                     bool keep_connection);
  // A repair runs: nested repair prompts are not asked.
  bool InRepair() const { return in_repair_; }
  // The connection, while connected (nil otherwise).
  TABSLocalSession* Handle() const { return connection_.get(); }
  const std::shared_ptr<TABSLocalSession>& SharedHandle() const override { return connection_; }
  // The connection belongs to another component.
  bool HandleBorrowed() const { return borrowed_; }

  // Attached datasets, in attach order.
  void AttachDataSet(IAttachedDataSet& dataset);
  void DetachDataSet(IAttachedDataSet& dataset);
  int32_t DataSetCount() const { return static_cast<int32_t>(datasets_.size()); }
  IAttachedDataSet& GetDataSet(int32_t index) const { return *datasets_.at(static_cast<size_t>(index)); }
  // Closes every query once, from the first, then the other datasets from
  // the last; a dataset that stays attached is not asked again.
  void CloseDatasets();

  // Finds the session named SessionName and moves there; with `activate`
  // an unknown name raises 20002 and the session is activated.
  void SetSession(bool activate);

  void CreateDatabase();
  // Deletes the file and its journal; true when the file was deleted.
  bool DeleteDatabase();
  // Cuts the unused pages off the end of the file (opened exclusively for
  // it); Exclusive comes back in every case.
  void TrimDatabase();
  // The tables' names, connecting for the call when closed; errors pass
  // on, and a connection made for the call is closed again in every case.
  void GetTablesList(std::vector<std::string>& list);
  // Connects when closed, and stays connected.
  bool TableExists(std::string_view table_name);

  void StartTransaction();
  void Commit(TFlushOnCommit flush = TFlushOnCommit::Yes);
  void Rollback();
  bool InTransaction() const;

  using NotifyEvent = std::function<void(TABSDatabase&)>;
  using ProgressEvent = std::function<void(TABSDatabase&, int32_t percent_done, bool& continue_)>;
  // Copies every table of this (closed) database into a new file made with
  // the given settings; see repair/database_repair.cpp. True only when the
  // table list was read, every table and record copied, nothing logged and
  // nothing aborted. The messages are UTF-8 lines ending in CR LF.
  bool CopyDatabase(const std::string& new_file_name, std::string& messages, const NotifyEvent& before_event,
                    const ProgressEvent& progress_event, const NotifyEvent& after_event, int32_t max_connections,
                    int32_t pages_per_extent, int32_t page_size, uint8_t algorithm, std::string_view password,
                    bool continue_on_errors);
  // Rebuilds the (closed) database file from a copy of its tables, made
  // with the file's own settings; the copy takes the file's place only when
  // complete and verified. Otherwise the file stays as it was and the
  // messages say why.
  void RepairDatabase(std::string& messages);
  // The copy's name for a database file.
  static std::string RepairCopyFileName(const std::string& database_file_name) { return database_file_name + ".tmp"; }

  // OnPassword, else (not silent) the prompts' password question.
  bool PasswordPrompt();
  // Asks the prompts for a password; OK stores it in Password.
  bool ShowPasswordDialog(std::string_view caption);

 private:
  struct TemporaryTag {};
  TABSDatabase(TABSSession& session, TemporaryTag);

  void JoinSession(TABSSession& session);
  void CheckNameGiven() const;
  void CheckClosed() const;
  void CheckOpen() const;
  // Duplicate check of `name` among the other databases of `session`.
  void CheckDuplicateName(std::string_view name, TABSSession& session);
  std::shared_ptr<TABSLocalSession> CreateHandle() const;
  void ConnectWithPasswordLoop();
  void DecideRepair();
  void RunRepair();
  // The file's settings a repair copies with.
  struct FileSettings {
    uint8_t Algorithm = 0;
    int32_t PageSize = kDefaultPageSize;
    int32_t PagesPerExtent = kDefaultPagesPerExtent;
    int32_t MaxConnections = kDefaultMaxConnections;
  };
  FileSettings ReadFileSettings();
  bool CopyDatabaseCounting(const std::string& new_file_name, std::string& messages, const NotifyEvent& before_event,
                            const ProgressEvent& progress_event, const NotifyEvent& after_event,
                            const FileSettings& settings, std::string_view password, bool continue_on_errors,
                            std::vector<TABSRepairTableCopy>& copied);
  // The repair events: the component's handlers, else the prompts' progress.
  void RepairBefore();
  void RepairProgress(int32_t percent, bool& continue_);
  void RepairAfter();
  void ReleaseConnection();
  void ApplyCommitSyncs();
  // The session is being destroyed.
  void SessionGone() noexcept override;

  TABSSession* session_ = nullptr;
  std::shared_ptr<TABSLocalSession> connection_;
  std::vector<IAttachedDataSet*> datasets_;
  std::string database_file_name_;
  std::string database_name_;
  std::string session_name_;
  std::string password_;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool handle_shared_ = false;
  bool keep_connection_ = true;
  bool multi_user_ = false;
  bool silent_mode_ = false;
  bool disable_temp_files_ = false;
  bool borrowed_ = false;
  bool in_repair_ = false;
  bool commit_syncs_ = true;
  int32_t max_connections_ = kDefaultMaxConnections;
  uint8_t encryption_algorithm_ = 0;
  int32_t page_size_ = kDefaultPageSize;
  int32_t pages_per_extent_ = kDefaultPagesPerExtent;
  // Of the open that decided to repair: the settings of the file it had open.
  std::optional<FileSettings> open_file_settings_;
  std::unique_ptr<EngineProgress> repair_progress_;
};

// The component behind a database its session lists: the database
// components are the only kind the sessions list.
inline TABSDatabase& AsDatabase(TABSSessionDatabase& database) { return static_cast<TABSDatabase&>(database); }
inline TABSDatabase* AsDatabase(TABSSessionDatabase* database) { return static_cast<TABSDatabase*>(database); }

}  // namespace roz
