// TABSDiskTableState: the most-updated state of one disk table (its
// autoincrement counters, change count and record count), the internal file
// that stores it, and the stamp of the last record a session read under it.
//
// Most-updated state (uncompressed, little-endian):
//   i32       N, the number of autoincrement counters (one per field)
//   N x i64   the counters, in field order
//   u32       ChangeCount
//   i32       RecordCount (low 32 bits)
// A stored state that does not fit the work buffer of (fields x 8 + 8) x 4
// bytes or disagrees with the field count is refused as damage.
//
// A record operation writes the state to its page only when its session
// has not changed that page since the last commit, rollback or dropped
// page; later ones keep it in memory, and the page takes it before the
// session's commit, before another session's state is loaded and when the
// table closes. The page being among the session's changes from the first
// write on keeps the conflict of two sessions changing it as it was.
//
// The values themselves live in the table's field and record managers;
// this class moves them between those and the file, and knows whose view
// of them is in memory. The table's lock is held by the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSCursor;
class TABSDiskPageManager;
class TABSDiskTableData;
class TABSInternalDBTransactedAccessFile;

class TABSDiskTableState {
 public:
  explicit TABSDiskTableState(TABSDiskTableData& table);
  ~TABSDiskTableState();
  TABSDiskTableState(const TABSDiskTableState&) = delete;
  TABSDiskTableState& operator=(const TABSDiskTableState&) = delete;

  // The state's internal file: made for a new table, opened at its first
  // page for an existing one, deleted with the table, freed on close.
  void CreateFile();
  void OpenFile(uint32_t start_page_no);
  void DeleteFile();
  void FreeFile() noexcept;
  bool FileOpen() const { return file_ != nullptr; }
  uint32_t FileStart() const;

  // Sizes the work buffers for `fields` fields; nothing kept is trusted.
  void InitLayout(int32_t fields);
  // Nothing in memory is any session's view any more (the managers went).
  void Forget() {
    current_ = false;
    last_read_.Valid = false;
  }
  // The values in memory may run ahead of the stored ones: the next
  // operation reads them again.
  void MarkStale() { current_ = false; }

  // The state in memory to its page, as `session_id`'s.
  void Save(int32_t session_id);
  // The same at the end of a record operation, which may keep the state in
  // memory only (see the top of the file).
  void SaveAfterOperation(int32_t session_id);
  // The state as `session_id` sees it into the field and record managers;
  // raises kDamagedMostUpdatedCode for a stored state that does not fit.
  void Reload(int32_t session_id);
  // Any session's unwritten state to its page.
  void WriteUnwritten();
  // The session's unwritten state to its page: before its commit.
  void WriteUnwrittenOf(int32_t session_id);
  // ... or forgotten, as the session's changes were rolled back.
  void DropUnwrittenOf(int32_t session_id);

  // The state in memory is what `session_id` would read.
  bool CurrentFor(int32_t session_id) const;
  void NoteCurrent(int32_t session_id);

  // Keeps what a read gave the cursor, while the state in memory is the
  // reading session's view.
  void NoteRead(const TABSCursor& cursor);
  // The kept read still holds: same session, address and values, and
  // neither a record change nor a commit, rollback or dropped page since.
  bool ReadStillHolds(int32_t session_id, RecordID address, const uint8_t* values, int32_t size) const;

 private:
  TABSDiskPageManager& Pages() const;
  // The state in memory, in the stored layout, into next_state_: its size.
  int32_t Serialize();
  // next_state_ to the page and then into most_updated_.
  void Write(int32_t session_id, int32_t size);

  TABSDiskTableData& table_;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> file_;
  std::vector<uint8_t> most_updated_;  // work buffer, the last state saved or loaded
  std::vector<uint8_t> next_state_;    // the state being saved, until it is kept
  // The last state saved is unwritten_session_'s and not yet in its page:
  // state_size_ bytes of most_updated_.
  bool unwritten_ = false;
  int32_t unwritten_session_ = 0;
  int32_t state_size_ = 0;
  // The session that last wrote the state's page, and the page manager's
  // generation then: while it holds, the page is among its changes.
  bool written_ = false;
  int32_t written_session_ = 0;
  uint64_t written_generation_ = 0;
  // The session whose view of the most-updated state is in memory, and the
  // page manager's generation then; trusted only while current_.
  bool current_ = false;
  int32_t current_session_ = 0;
  uint64_t current_generation_ = 0;
  // The last record read through GetRecord, as a stamp of the session's
  // view (page generation and change count) with the values read.
  struct TLastRead {
    bool Valid = false;
    int32_t Session = 0;
    RecordID Address;
    uint64_t Generation = 0;
    uint32_t Changes = 0;
    std::vector<uint8_t> Values;
  };
  TLastRead last_read_;
};

}  // namespace roz
