// The disk engine behind the engine bridge: the factory registered at
// start-up, local sessions and cursors over real files, BLOBs through the
// local BLOB stream, and the disk-side interfaces.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/values/data_types.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/disk/disk_table_data.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/fake_lock_waiter.h"
#include "tests/support/opened_table.h"

namespace roz::test {
namespace disk_bridge_test {

// Runs the disk engine through local sessions and cursors over real files in a temporary
// directory. SetUp empties the factory slot before it builds an engine, because the engine's
// constructor fills that slot only when nothing holds it. Tests then take an unconnected session,
// create or connect the database, create the NOTES table and open it through a Notes cursor. Rows
// go in through Insert and come back by calling Next, which must succeed before Id or Note is
// asked about a row. Closing and reopening cursors and sessions shows what reached the file and
// what stayed in memory.
class DiskBridgeTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Whatever another test registered, the engine's start-up registers the disk engine.
    RegisterDiskDatabaseFactory(nullptr);
    TABSLocalEngineOptions options;
    options.Waiter = &waiter_;
    // The constructor registers the disk factory, so it must run after the slot was cleared; a
    // factory left there would keep its place.
    engine_ = std::make_unique<TABSLocalEngine>(options);
  }
  void TearDown() override {
    // The engine goes first, while the waiter it was given and the temporary directory still
    // exist.
    engine_.reset();
    RegisterDiskDatabaseFactory(nullptr);
    TempDirTest::TearDown();
  }

  // Returns a session that is not connected yet; the caller decides between CreateDatabase and
  // SetConnected. An empty session name means single-user, any other name turns MultiUser on.
  std::unique_ptr<TABSLocalSession> Session(const std::string& file, const std::string& session_name = {}) {
    auto session = std::make_unique<TABSLocalSession>();
    session->DatabaseName = "DISKDB";
    session->DatabaseFileName = file;
    session->MultiUser = !session_name.empty();
    session->SessionName = session_name;
    session->MaxConnections = 8;
    return session;
  }

  // Needs a connected session. The fields land at positions 0, 1 and 2, the numbers that Insert,
  // Id and Note use. The index on ID is unique, so each row of a test needs its own id.
  static void CreateNotes(TABSLocalSession& session) {
    TABSFieldDefs fields;
    auto add = [&fields](const char* name, const char* type, int32_t size) {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(name);
      field.SetDataType(SQLTypeNameToAdvancedType(type), size);
    };
    add("ID", "INTEGER", 0);
    add("NAME", "STRING", 20);
    add("NOTE", "BLOB", 0);
    TABSIndexDefs indexes;
    TABSIndexDef& index = indexes.AddCreated();
    index.SetName("ID_IDX");
    index.Unique = 1;
    index.SetColumnsFromLists({"ID"}, {""}, {""});
    TABSConstraintDefs constraints;
    TABSLocalCursor cursor;
    cursor.Session = &session;
    cursor.TableName = "NOTES";
    cursor.CreateTable(fields, indexes, constraints);
  }

  // Declared before engine_, so it is destroyed after it; the engine options carry its address.
  FakeLockWaiter waiter_;
  ScopedBTreeRecordIndex index_;
  std::unique_ptr<TABSLocalEngine> engine_;
};

// An open local cursor on NOTES with its own record buffers.
struct Notes : OpenedTable {
  // The base opens the table first; the cursor then borrows the old-record buffer, which the base
  // keeps owning.
  explicit Notes(TABSLocalSession& session) : OpenedTable(session, "NOTES") { cursor.OldRecordBuffer = old.get(); }
  ~Notes() {
    try {
      cursor.CloseTable();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a failed close must not hide the test's outcome
    }
  }

  // Returns the cursor's result code after the post, or -1 when no BLOB stream could be opened. An
  // empty note opens no stream at all, so the field stays as InitRecord left it.
  int32_t Insert(int32_t id, const std::string& name, const std::vector<uint8_t>& note) {
    cursor.InitRecord(buffer.get(), TApplyDefaults::Yes);
    TABSVariant value;
    value.SetAsInt32(id);
    cursor.SetFieldValue(value, 0, TFieldNumbering::Visible);
    TABSVariant text;
    text.SetAsString(name);
    cursor.SetFieldValue(text, 1, TFieldNumbering::Visible);
    if (!note.empty()) {
      // The BLOB is written and closed before PostRecord, so the record is posted with its BLOB
      // already in place.
      ILocalBLOBStream* stream = cursor.OpenBlob({.IsInsert = true, .FieldNo = 2, .Mode = kBlobModeWrite});
      EXPECT_NE(stream, nullptr);
      if (stream == nullptr) return -1;
      EXPECT_EQ(stream->Write(note.data(), static_cast<int32_t>(note.size())), static_cast<int32_t>(note.size()));
      stream->Modified = true;
      cursor.CloseBlob(2);
    }
    cursor.PostRecord(TRecordEdit::Insert);
    return cursor.ResultCode;
  }
  // The BLOB of the current record, read through a read stream.
  std::vector<uint8_t> Note() {
    // A failed open also returns an empty vector, but the expectation above the return has marked
    // the test as failed by then.
    ILocalBLOBStream* stream = cursor.OpenBlob({.FieldNo = 2, .Mode = kBlobModeRead, .IsBrowse = true});
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return {};
    std::vector<uint8_t> bytes;
    // BLOBs larger than the buffer arrive in pieces: 1500 bytes can come as 1000, then 500, then
    // 0, which ends the loop. A negative result ends it too, and the caller's comparison then
    // shows the missing bytes.
    uint8_t chunk[1000];
    for (;;) {
      const int32_t got = stream->Read(chunk, sizeof chunk);
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    cursor.CloseBlob(2);
    return bytes;
  }
  // Reads the next record and, as the dataset layer does, puts its address
  // and bookmark flag after the record data.
  bool Next() {
    // The end of the table and a failed read both give false, so callers check which rows they
    // saw.
    if (cursor.GetRecord(grmNext) != grOK) return false;
    // The buffer holds RecordDataSize bytes of record, then the address, then one flag byte. The
    // record lock test reads the address back from this spot.
    RecordID(cursor.CurrentRecordID).Write(buffer.get() + cursor.RecordDataSize);
    buffer.get()[cursor.RecordDataSize + RecordID::kSize] = 0;
    return true;
  }
  // Gives -1 for a null ID; the tests insert ids from 0 up, so it can't be taken for a row.
  int32_t Id() {
    TABSVariant value;
    cursor.GetFieldValue(value, 0, TFieldNumbering::Visible);
    return value.IsNull() ? -1 : value.GetAsInt32();
  }
};

// The term i * 7 alone repeats every 256 bytes; i / 251 shifts it, so a page that is swapped or
// read twice shows. With seed 1, byte 0 is 31 and byte 256 is 31 + 1792 + 1 = 1824, which is 32
// after the cast.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + i / 251);
  return bytes;
}

TEST_F(DiskBridgeTest, WithNoEngineRegisteredADiskDatabaseIsRefused) {
  engine_.reset();
  RegisterDiskDatabaseFactory(nullptr);
  TABSDiskDatabaseSettings settings;
  settings.FileName = Path("none.abs");
  EXPECT_EQ(NativeErrorOf([&] { CreateDiskDatabaseData(settings); }), 30602);
}

TEST_F(DiskBridgeTest, AStandInRegisteredBeforeStartUpKeepsItsPlace) {
  engine_.reset();
  int made = 0;
  RegisterDiskDatabaseFactory([&made](const TABSDiskDatabaseSettings& settings) -> std::unique_ptr<TABSDatabaseData> {
    ++made;
    return std::make_unique<TABSDiskDatabaseData>(settings);
  });
  TABSLocalEngineOptions options;
  options.Waiter = &waiter_;
  engine_ = std::make_unique<TABSLocalEngine>(options);
  TABSDiskDatabaseSettings settings;
  settings.FileName = Path("standin.abs");
  CreateDiskDatabaseData(settings);
  EXPECT_EQ(made, 1);
}

TEST_F(DiskBridgeTest, BlobsGoInAndComeBackThroughTheLocalStream) {
  const std::string file = Path("notes.abs");
  auto session = Session(file);
  session->CreateDatabase();
  session->SetConnected(true);
  ASSERT_NE(AsDiskDatabase(session->DatabaseData()), nullptr);
  CreateNotes(*session);
  // Empty, small, at the small/large edge, several pages.
  const std::vector<size_t> sizes = {0, 1, 100, 1500, 4000, 4096, 20000, 70001};
  {
    // The inner scope closes the cursor before the session disconnects.
    Notes notes(*session);
    ASSERT_NE(AsDiskTable(notes.cursor.TableData()), nullptr);
    for (size_t i = 0; i < sizes.size(); ++i) {
      // The row number is both ID and seed, so each BLOB can be checked from its ID alone. Row 0
      // has size 0 and takes the path without a stream.
      ASSERT_EQ(notes.Insert(static_cast<int32_t>(i), "n" + std::to_string(i), Bytes(sizes[i], static_cast<uint8_t>(i))),
                rrOK);
    }
  }
  // Disconnecting and connecting again makes the reads below start from a freshly opened database.
  session->SetConnected(false);
  session->SetConnected(true);
  Notes notes(*session);
  notes.cursor.First();
  size_t seen = 0;
  while (notes.Next()) {
    const auto i = static_cast<size_t>(notes.Id());
    // A null ID arrives as -1, turns into a huge size_t and stops here instead of indexing past
    // the sizes.
    ASSERT_LT(i, sizes.size());
    EXPECT_EQ(notes.Note(), Bytes(sizes[i], static_cast<uint8_t>(i))) << "size " << sizes[i];
    ++seen;
  }
  // Catches a loop that ended early, since Next doesn't tell a failure from the end.
  EXPECT_EQ(seen, sizes.size());
}

TEST_F(DiskBridgeTest, SettingsReachTheFileAndTheInterfacesReportThem) {
  const std::string file = Path("settings.abs");
  auto session = Session(file);
  session->PageSize = 8192;
  session->PagesPerExtent = 4;
  session->CreateDatabase();
  auto other = Session(file);  // the defaults: the file's own values win
  other->SetConnected(true);
  IDiskDatabaseData* disk = AsDiskDatabase(other->DatabaseData());
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->PageSize(), 8192);
  EXPECT_EQ(disk->PagesPerExtent(), 4);
  EXPECT_EQ(disk->MaxConnections(), 8);
  EXPECT_FALSE(disk->IsEncrypted());
  EXPECT_FALSE(disk->GetRepairMode());
  TABSFileIdentity identity;
  ASSERT_TRUE(disk->OpenedFileIdentity(identity));
  // Device and inode together identify a file on a POSIX system, so this proves the engine holds
  // the very file at that path.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(identity.Inode, static_cast<uint64_t>(info.st_ino));
  EXPECT_EQ(identity.Device, static_cast<uint64_t>(info.st_dev));
  other->SetConnected(false);
}

TEST_F(DiskBridgeTest, MultiUserSessionsShareRowsAndRecordLocks) {
  const std::string file = Path("multi.abs");
  {
    // The creating session is gone before the two multi-user sessions connect.
    auto creator = Session(file);
    creator->CreateDatabase();
  }
  auto first = Session(file, "ONE");
  auto second = Session(file, "TWO");
  first->SetConnected(true);
  second->SetConnected(true);
  EXPECT_NE(first->SessionID, second->SessionID);
  CreateNotes(*first);
  Notes a(*first);
  Notes b(*second);
  ASSERT_EQ(a.Insert(1, "one", Bytes(3000, 1)), rrOK);
  b.cursor.First();
  ASSERT_TRUE(b.Next());
  EXPECT_EQ(b.Id(), 1);
  EXPECT_EQ(b.Note(), Bytes(3000, 1));
  // A record lock of one session refuses the other's.
  IDiskTableData* disk_a = AsDiskTable(a.cursor.TableData());
  ASSERT_NE(disk_a, nullptr);
  // Next stored this address behind the record data of b's buffer.
  const RecordID address = RecordID::Read(b.buffer.get() + b.cursor.RecordDataSize);
  // Both sessions ask through the same table object, so only the session ID passed in tells the
  // owners apart.
  EXPECT_TRUE(disk_a->LockRecord(first->SessionID, address, {.Tries = 1, .DelayMs = 0}));
  EXPECT_FALSE(disk_a->LockRecord(second->SessionID, address, {.Tries = 2, .DelayMs = 1}));
  EXPECT_TRUE(disk_a->UnlockRecord(first->SessionID, address));
  // The second session succeeds once the first has unlocked, so its earlier refusal came from the
  // held lock.
  EXPECT_TRUE(disk_a->LockRecord(second->SessionID, address, {.Tries = 1, .DelayMs = 0}));
  EXPECT_TRUE(disk_a->UnlockRecord(second->SessionID, address));
}

TEST_F(DiskBridgeTest, ATableDataWithoutCursorsStaysOnlyWhileNothingElseWrites) {
  // Alone on the file, the last cursor's close keeps the table data for the
  // next open; that open and every later one see the same rows as before.
  const std::string file = Path("warm.abs");
  auto session = Session(file);
  session->CreateDatabase();
  session->SetConnected(true);
  CreateNotes(*session);
  TABSDatabaseData& database = *session->DatabaseData();
  {
    Notes notes(*session);
    ASSERT_EQ(notes.Insert(1, "one", Bytes(10, 1)), rrOK);
  }
  EXPECT_EQ(database.TableDataList().size(), 1U);
  {
    Notes notes(*session);
    // Still one entry: the new cursor took up the kept table data rather than adding a second one
    // beside it.
    EXPECT_EQ(database.TableDataList().size(), 1U);
    ASSERT_EQ(notes.Insert(2, "two", {}), rrOK);
    notes.cursor.First();
    ASSERT_TRUE(notes.Next());
    EXPECT_EQ(notes.Id(), 1);
    EXPECT_EQ(notes.Note(), Bytes(10, 1));
    ASSERT_TRUE(notes.Next());
    EXPECT_EQ(notes.Id(), 2);
    // Exactly two rows, one from before the close and one from after it, so the kept data lost and
    // repeated nothing.
    EXPECT_FALSE(notes.Next());
  }

  // A file other processes may write: the close releases the table data.
  const std::string shared = Path("free.abs");
  {
    auto creator = Session(shared);
    creator->CreateDatabase();
  }
  // The session name turns MultiUser on, which is what makes the close below empty the list.
  auto multi = Session(shared, "ONE");
  multi->SetConnected(true);
  CreateNotes(*multi);
  TABSDatabaseData& multi_database = *multi->DatabaseData();
  {
    Notes notes(*multi);
    EXPECT_EQ(multi_database.TableDataList().size(), 1U);
  }
  EXPECT_TRUE(multi_database.TableDataList().empty());
}

}  // namespace disk_bridge_test
}  // namespace roz::test
