// The database file fuzzer: any bytes opened as a database file through the
// local engine, then used as a program would use it.
//
// One input is written to a scratch file and opened by a single-user
// session (with the corpus password, which an unencrypted file ignores).
// Every table is opened; every field of every row is read, BLOBs whole;
// every index is walked; the table check runs; one row with a BLOB is
// inserted and committed. The engine may refuse at any step with its own
// error (EABSException), after which the next step or table goes on. Any
// other exception, a crash, a sanitizer report, a hang or unbounded memory
// is a finding.
//
// Built with libFuzzer by the fuzz preset, and linked with the replay
// driver of this folder into the ordinary test run.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/storage/disk/disk_table_data.h"

namespace {

// Bounds that keep one input cheap; a real file may hold more, and the
// engine must cope with that, but the fuzzer need not read it all.
constexpr int kMaxTables = 8;
constexpr int kMaxRows = 2000;
constexpr int64_t kMaxBlobRead = 8 << 20;
constexpr int32_t kBlobPiece = 64 << 10;

// A folder of this process for the input file (in memory where it can be),
// removed when the process ends.
class ScratchDir {
 public:
  ScratchDir() {
    const bool shm = std::filesystem::is_directory("/dev/shm");
    dir_ = (shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
           ("roz_dbfile_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File() const { return (dir_ / "input.abs").string(); }

 private:
  std::filesystem::path dir_;
};

// Runs one step; an engine error ends the step and nothing more.
template <typename Step>
bool Try(Step step) {
  try {
    step();
    return true;
  } catch (const roz::EABSException&) {
    return false;
  }
}

class OpenTable {
 public:
  OpenTable(roz::TABSLocalSession& session, const std::string& name) {
    cursor_.Session = &session;
    cursor_.TableName = name;
    roz::TABSFieldDefs fields;
    roz::TABSIndexDefs indexes;
    roz::TABSConstraintDefs constraints;
    cursor_.OpenTable(fields, indexes, constraints);
    cursor_.InitFieldDefs();
    buffer_ = roz::MakeMemBlock(cursor_.RecordBufferSize);
    cursor_.CurrentRecordBuffer = buffer_.get();
  }

  roz::TABSLocalCursor& Cursor() { return cursor_; }

  // Every row in the order of the current index (physical without one).
  void ReadRows() {
    cursor_.First();
    for (int rows = 0; rows < kMaxRows; ++rows) {
      if (cursor_.GetRecord(roz::grmNext) != roz::grOK) break;
      cursor_.SetBufferRecordID(buffer_.get(), cursor_.CurrentRecordID, 0);
      ReadFields();
    }
  }

  void ReadFields() {
    roz::TABSVariant value;
    for (int32_t i = 0; i < cursor_.VisibleFieldDefs.GetCount(); ++i) {
      const roz::TABSFieldDef& field = cursor_.VisibleFieldDefs.GetItem(i);
      Try([&] {
        cursor_.GetFieldValue(value, i, roz::TFieldNumbering::Visible);
        if (!value.IsNull() && !roz::IsBlobBaseType(field.BaseFieldType)) (void)value.GetAsString();
      });
      if (roz::IsBlobBaseType(field.BaseFieldType)) Try([&] { ReadBlob(i); });
    }
  }

  void WalkIndexes() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < cursor_.IndexDefs.GetCount(); ++i) names.push_back(cursor_.IndexDefs.GetItem(i).Name().str());
    for (const std::string& name : names) {
      Try([&] {
        cursor_.SetIndexName(name);
        ReadRows();
      });
    }
    Try([&] { cursor_.SetIndexName(""); });
  }

  void Check() {
    if (auto* disk = dynamic_cast<roz::TABSDiskTableData*>(cursor_.TableData())) disk->CheckTable(cursor_);
  }

  // One new row: defaults, a small number where there is a number column,
  // and a BLOB of a few pages in the first BLOB column.
  void InsertRow(roz::TABSLocalSession& session) {
    cursor_.InitRecord(buffer_.get(), roz::TApplyDefaults::Yes);
    for (int32_t i = 0; i < cursor_.VisibleFieldDefs.GetCount(); ++i) {
      const roz::TABSFieldDef& field = cursor_.VisibleFieldDefs.GetItem(i);
      if (roz::IsBlobBaseType(field.BaseFieldType)) {
        WriteBlob(i);
        break;
      }
    }
    session.StartTransaction();
    cursor_.PostRecord(roz::TRecordEdit::Insert);
    if (cursor_.ResultCode == 0) {
      session.Commit(roz::TFlushOnCommit::No);
    } else {
      session.Rollback();
    }
  }

 private:
  void ReadBlob(int32_t field_no) {
    roz::ILocalBLOBStream* stream = cursor_.OpenBlob(
        {.IsInsert = false, .IsEdit = false, .FieldNo = field_no, .Mode = roz::kBlobModeRead, .IsBrowse = true});
    if (stream == nullptr) return;
    struct Closer {
      roz::TABSLocalCursor& cursor;
      int32_t field_no;
      ~Closer() {
        try {
          cursor.CloseBlob(field_no);
        } catch (const roz::EABSException&) {  // NOLINT(bugprone-empty-catch): the read's own error matters more
        }
      }
    } closer{cursor_, field_no};
    // Read in pieces up to the end, not by the claimed size: a damaged
    // claim must not make the reader spend memory.
    (void)stream->Size();
    stream->Seek(0, roz::SeekOrigin::Beginning);
    std::vector<uint8_t> piece(kBlobPiece);
    for (int64_t total = 0; total < kMaxBlobRead;) {
      const int32_t got = stream->Read(piece.data(), kBlobPiece);
      if (got <= 0) break;
      total += got;
    }
  }

  void WriteBlob(int32_t field_no) {
    roz::ILocalBLOBStream* stream = cursor_.OpenBlob(
        {.IsInsert = true, .IsEdit = false, .FieldNo = field_no, .Mode = roz::kBlobModeWrite, .IsBrowse = false});
    if (stream == nullptr) return;
    std::vector<uint8_t> bytes(9000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 300);
    const bool written = stream->Write(bytes.data(), static_cast<int32_t>(bytes.size())) ==
                         static_cast<int32_t>(bytes.size());
    stream->Modified = written;
    cursor_.CloseBlob(field_no);
  }

  roz::TABSLocalCursor cursor_;
  roz::MemBlock buffer_;
};

void UseTable(roz::TABSLocalSession& session, const std::string& name) {
  std::unique_ptr<OpenTable> table;
  if (!Try([&] { table = std::make_unique<OpenTable>(session, name); })) return;
  Try([&] { table->ReadRows(); });
  Try([&] { table->WalkIndexes(); });
  Try([&] { table->Check(); });
  Try([&] { table->InsertRow(session); });
  Try([&] { table->Cursor().CloseTable(); });
}

// The password and cipher of the encrypted seeds (tests/fuzz/make_corpus).
constexpr const char* kPassword = "fuzz";
constexpr uint8_t kCipher = 6;

void RunInput(const uint8_t* data, size_t size) {
  // The engine is made after the folder, so it ends first.
  static const ScratchDir scratch;
  static const std::string path = scratch.File();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  static roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
  roz::TABSLocalSession session;
  session.DatabaseName = "FUZZ";
  session.DatabaseFileName = path;
  session.PasswordRecord().Password = kPassword;
  session.PasswordRecord().Algorithm = kCipher;
  if (!Try([&] { session.SetConnected(true); })) return;
  std::vector<std::string> tables;
  Try([&] { session.GetTablesList(tables); });
  if (tables.size() > static_cast<size_t>(kMaxTables)) tables.resize(kMaxTables);
  for (const std::string& name : tables) UseTable(session, name);
  Try([&] { session.SetConnected(false); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput(data, size);
  return 0;
}
