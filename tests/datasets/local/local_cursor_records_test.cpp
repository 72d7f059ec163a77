// Record changes through the local cursor: result codes, buffers, what is
// stored and which locks are held, across the kinds of database and
// session; the deferred-commit group; BLOB streams.
#include <cerrno>
#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/table/database_data.h"
#include "tests/datasets/fixtures/bridge_fixture.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace local_cursor_records_test {

using test::NativeErrorOf;

enum class Kind { SingleUser, MultiUser, Memory, Temp };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::SingleUser: return "single-user";
    case Kind::MultiUser: return "multi-user";
    case Kind::Memory: return "MEMORY";
    case Kind::Temp: return "TEMP";
  }
  return "";
}

class RecordTest : public BridgeTest, public ::testing::WithParamInterface<Kind> {
 protected:
  explicit RecordTest(DiskEngine disk_engine = DiskEngine::Real) : BridgeTest(disk_engine) {}
  void SetUp() override {
    BridgeTest::SetUp();
    file_ = NewFile("records.db");
    session_ = Connect("one");
    CreateSample(*session_, "T", /*not_null=*/true);
  }
  void TearDown() override {
    session_.reset();
    BridgeTest::TearDown();
  }
  std::unique_ptr<TABSLocalSession> Connect(const std::string& session_name) {
    switch (GetParam()) {
      case Kind::SingleUser: return Connected(OnFile(file_));
      case Kind::MultiUser: return Connected(OnFile(file_, session_name));
      case Kind::Memory: return Connected(Named("MEMORY"));
      case Kind::Temp: return Connected(Named("TEMP"));
    }
    return nullptr;
  }
  bool OnDisk() const { return GetParam() == Kind::SingleUser || GetParam() == Kind::MultiUser; }
  bool Locking() const { return GetParam() == Kind::MultiUser; }
  // The committed rows (what is "on disk") of table T; the storage
  // engine's MEMORY and TEMP tables hold every change at once, so a fresh
  // cursor's scan shows them.
  size_t StoredRows(OpenCursor& open) {
    if (OnDisk() && RealDisk()) {
      return static_cast<size_t>(
          CommittedRows(file_, "T", Locking() ? TMultiUserObserver::Yes : TMultiUserObserver::No));
    }
    if (OnDisk()) return static_cast<TestTableData&>(*open.cursor.TableData()).Stored().Committed.size();
    OpenCursor fresh(*session_, "T");
    size_t rows = 0;
    fresh.cursor.First();
    while (fresh.cursor.GetRecord(grmNext) == grOK) ++rows;
    EXPECT_EQ(static_cast<int64_t>(rows), fresh.cursor.GetRecordCount());
    return rows;
  }
  bool NoLocksHeld() {
    if (!Locking()) return true;
    if (RealDisk()) return BridgeTest::NoLocksHeld(file_, "T");
    FileStore& store = StoreOfFile(file_);
    for (const auto& [key, holders] : store.TableLocks) {
      if (key.second != 0 && !holders.empty()) return false;
    }
    return store.RecordLocks.empty();
  }

  std::string file_;
  std::unique_ptr<TABSLocalSession> session_;
};

TEST_P(RecordTest, EditPostDeleteAndCancel) {
  SCOPED_TRACE(KindName(GetParam()));
  OpenCursor open(*session_, "T");
  ASSERT_EQ(open.Insert(1, "one"), 0);
  EXPECT_EQ(open.buffer.get()[open.cursor.RecordDataSize + 6], 3);  // bookmark flag of an insert
  ASSERT_EQ(open.Insert(2, "two"), 0);
  EXPECT_EQ(StoredRows(open), 2U);
  EXPECT_TRUE(NoLocksHeld());

  ASSERT_TRUE(open.Go(1));
  const int32_t edit = open.Edit();
  if (GetParam() == Kind::Temp) {
    EXPECT_EQ(edit, rrTemporaryEdit);
    open.cursor.DeleteRecord();
    EXPECT_EQ(open.cursor.ResultCode, rrTemporaryDelete);
    EXPECT_EQ(StoredRows(open), 2U);
    return;
  }
  ASSERT_EQ(edit, 0);
  EXPECT_EQ(open.cursor.Records().HeldEditLockKind(), Locking() ? kEditLock : 0);
  EXPECT_EQ(open.cursor.Records().HeldRecordLock().has_value(), Locking());
  open.SetName("uno");
  open.cursor.PostRecord(TRecordEdit::Update);
  EXPECT_EQ(open.cursor.ResultCode, 0);
  EXPECT_TRUE(NoLocksHeld());
  ASSERT_TRUE(open.Go(1));
  EXPECT_EQ(open.Name(), "uno");

  // An edit cancelled leaves the row and no lock.
  ASSERT_EQ(open.Edit(), 0);
  open.SetName("never");
  open.cursor.CancelRecord(TRecordEdit::Update);
  EXPECT_EQ(open.cursor.ResultCode, 0);
  EXPECT_TRUE(NoLocksHeld());
  ASSERT_TRUE(open.Go(1));
  EXPECT_EQ(open.Name(), "uno");

  ASSERT_TRUE(open.Go(2));
  open.cursor.DeleteRecord();
  EXPECT_EQ(open.cursor.ResultCode, 0);
  EXPECT_FALSE(open.Go(2));
  EXPECT_EQ(StoredRows(open), 1U);
  EXPECT_TRUE(NoLocksHeld());
}

TEST_P(RecordTest, ConstraintViolationReportsMinusEightAndWritesNothing) {
  OpenCursor open(*session_, "T");
  ASSERT_EQ(open.Insert(1, "one"), 0);
  std::vector<uint8_t> before(open.buffer.get(), open.buffer.get() + open.cursor.RecordSize);
  EXPECT_EQ(open.Insert(1, "dup"), rrCheckFailed);  // unique index on ID
  EXPECT_NE(open.cursor.ErrorText.find("30320"), std::string::npos) << open.cursor.ErrorText;
  EXPECT_EQ(open.Insert(2, ""), rrCheckFailed);  // NAME is NOT NULL
  EXPECT_NE(open.cursor.ErrorText.find("cannot be null"), std::string::npos) << open.cursor.ErrorText;
  EXPECT_EQ(StoredRows(open), 1U);
  EXPECT_TRUE(NoLocksHeld());
}

// Holds the memory manager to what it has handed out plus a margin, so
// that the next large allocation fails.
class ShortOfMemory {
 public:
  explicit ShortOfMemory(int64_t margin) { MemoryManager().Limit = MemoryManager().AllocatedMemory.load() + margin; }
  ~ShortOfMemory() { MemoryManager().Limit = 0; }
  ShortOfMemory(const ShortOfMemory&) = delete;
  ShortOfMemory& operator=(const ShortOfMemory&) = delete;
};

// The first row of a table needs a new record page (disk) or slot array
// (MEMORY, TEMP). Without the memory for it a disk or MEMORY table raises
// the allocation's own error; a TEMP table refuses the row, as it does
// whenever it is short of room. Either way nothing of the row stays.
TEST_P(RecordTest, AnInsertShortOfMemoryLeavesNothingAndSaysWhy) {
  OpenCursor open(*session_, "T");
  int32_t result = rrOK;
  std::string message;
  int32_t code = 0;
  {
    ShortOfMemory limit(1024);
    code = NativeErrorOf([&] { result = open.Insert(1, "one"); }, &message);
  }
  if (GetParam() == Kind::Temp) {
    EXPECT_EQ(code, 0) << message;
    EXPECT_EQ(result, rrInsertRefused);
  } else {
    EXPECT_EQ(code, 30004) << message;
    EXPECT_NE(message.find("Memory limit exceeded"), std::string::npos) << message;
  }
  EXPECT_EQ(StoredRows(open), 0U);
  EXPECT_TRUE(NoLocksHeld());
  EXPECT_FALSE(open.Go(1));
  ASSERT_EQ(open.Insert(1, "one"), 0);
  EXPECT_EQ(StoredRows(open), 1U);
  EXPECT_EQ(open.cursor.GetRecordCount(), 1);
}

// Database files, single- and multi-user.
class DiskRecordTest : public RecordTest {
 protected:
  TABSDatabaseFile& File(OpenCursor& open) {
    return dynamic_cast<TABSDiskTableData&>(*open.cursor.TableData()).DiskDatabase().DiskPageManager().File();
  }
};

// A write to the file that fails while an insert commits reaches the
// caller with the file's own message, not as a refusal; the locks go and
// the table takes the next row.
TEST_P(DiskRecordTest, AWriteFailureInAnInsertRaisesItsOwnMessage) {
  OpenCursor open(*session_, "T");
  ASSERT_EQ(open.Insert(1, "one"), 0);
  File(open).InjectFault(TABSDatabaseFile::FaultOp::Write, 1, EIO);
  std::string message;
  EXPECT_NE(NativeErrorOf([&] { open.Insert(2, "two"); }, &message), 0);
  EXPECT_EQ(message.rfind("Cannot Write to file", 0), 0U) << message;
  EXPECT_NE(message.find(std::strerror(EIO)), std::string::npos) << message;
  EXPECT_EQ(open.cursor.ResultCode, rrOK);  // not a refusal
  EXPECT_EQ(StoredRows(open), 1U);
  EXPECT_TRUE(NoLocksHeld());
  ASSERT_EQ(open.Insert(3, "three"), 0);
  EXPECT_TRUE(open.Go(3));
}

// TEMP tables refuse edits and deletes (checked above); these run on the kinds that allow them.
class EditableRecordTest : public RecordTest {};

// Refusals injected into the storage: the real disk engine cannot refuse
// an insert or an update on demand, so these run on the test engine's
// tables, which take the switches.
class InjectedRefusalTest : public RecordTest {
 protected:
  InjectedRefusalTest() : RecordTest(DiskEngine::Test) {}
};

TEST_P(InjectedRefusalTest, RefusedUpdateThenCancelThenANewEditSucceeds) {
  OpenCursor open(*session_, "T");
  ASSERT_EQ(open.Insert(1, "one"), 0);
  ASSERT_TRUE(open.Go(1));
  ASSERT_EQ(open.Edit(), 0);
  open.SetName("edited");
  Failures().RefuseUpdate = true;
  open.cursor.PostRecord(TRecordEdit::Update);
  Failures().RefuseUpdate = false;
  EXPECT_EQ(open.cursor.ResultCode, rrUpdateRefused);
  EXPECT_EQ(open.Name(), "edited");  // the edited values stay in the buffer
  EXPECT_TRUE(NoLocksHeld());
  // The cancel releases nothing twice.
  open.cursor.CancelRecord(TRecordEdit::Update);
  EXPECT_EQ(open.cursor.ResultCode, 0);
  ASSERT_TRUE(open.Go(1));
  ASSERT_EQ(open.Edit(), 0);
  open.SetName("second");
  open.cursor.PostRecord(TRecordEdit::Update);
  EXPECT_EQ(open.cursor.ResultCode, 0);
  ASSERT_TRUE(open.Go(1));
  EXPECT_EQ(open.Name(), "second");
}

TEST_P(EditableRecordTest, UpdateViolatingAConstraintKeepsItsLocksUntilCancel) {
  OpenCursor open(*session_, "T");
  ASSERT_EQ(open.Insert(1, "one"), 0);
  ASSERT_TRUE(open.Go(1));
  ASSERT_EQ(open.Edit(), 0);
  SetBit(true, 1, open.buffer.get());  // NAME null
  open.cursor.PostRecord(TRecordEdit::Update);
  EXPECT_EQ(open.cursor.ResultCode, rrCheckFailed);
  EXPECT_EQ(open.cursor.Records().HeldRecordLock().has_value(), Locking());
  open.cursor.CancelRecord(TRecordEdit::Update);
  EXPECT_TRUE(NoLocksHeld());
}

TEST_P(InjectedRefusalTest, InsertRefusedByTheStorageLeavesNoHalfDoneChange) {
  OpenCursor open(*session_, "T");
  Failures().RefuseInsert = true;
  EXPECT_EQ(open.Insert(5, "five"), rrInsertRefused);
  Failures().RefuseInsert = false;
  EXPECT_EQ(StoredRows(open), 0U);
  EXPECT_FALSE(open.Go(5));
  EXPECT_TRUE(NoLocksHeld());
  EXPECT_EQ(open.Insert(5, "five"), 0);
}

TEST_P(RecordTest, DeferredCommitThenRollbackChangesLeavesTheFileUnchanged) {
  OpenCursor open(*session_, "T");
  ASSERT_EQ(open.Insert(1, "one"), 0);
  open.cursor.MarkModified();
  EXPECT_TRUE(open.cursor.Modified);
  ASSERT_EQ(open.Insert(2, "two"), 0);
  ASSERT_EQ(open.Insert(3, "three"), 0);
  // Uncommitted deferred changes keep the write lock from other processes,
  // which therefore cannot read the table meanwhile.
  EXPECT_EQ(open.cursor.Records().HoldsDeferredWriteLock(), Locking());
  if (Locking()) {
    EXPECT_FALSE(NoLocksHeld());
  } else if (OnDisk()) {
    EXPECT_EQ(StoredRows(open), 1U);
  }
  open.cursor.RollbackChanges();
  EXPECT_FALSE(open.cursor.Modified);
  EXPECT_FALSE(open.cursor.Records().HoldsDeferredWriteLock());
  EXPECT_TRUE(NoLocksHeld());
  if (OnDisk()) {
    EXPECT_EQ(StoredRows(open), 1U);
    EXPECT_FALSE(open.Go(2));
  }
  open.cursor.MarkModified();
  ASSERT_EQ(open.Insert(4, "four"), 0);
  open.cursor.CommitChanges();
  EXPECT_FALSE(open.cursor.Modified);
  EXPECT_TRUE(open.Go(4));
  if (OnDisk()) {
    EXPECT_EQ(StoredRows(open), 2U);
  }
}

TEST_P(EditableRecordTest, DeleteOfARowWhoseBlobWasLoadedWorks) {
  OpenCursor open(*session_, "T");
  open.cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
  TABSVariant value;
  value.SetAsInt32(9);
  open.cursor.SetFieldValue(value, 0, TFieldNumbering::Visible);
  TABSVariant name;
  name.SetAsString("padded");
  open.cursor.SetFieldValue(name, 1, TFieldNumbering::Visible);
  open.SetBlob(2, {1, 2, 3});
  open.cursor.PostRecord(TRecordEdit::Insert);
  ASSERT_EQ(open.cursor.ResultCode, 0);
  ASSERT_TRUE(open.Go(9));
  // Garbage after the text, as a dataset's buffer may hold.
  const TABSFieldDef& field = open.cursor.TableFieldDefs.GetItem(1);
  open.buffer.get()[field.BufferOffset + field.DataSize - 1] = 'x';
  ILocalBLOBStream* stream = open.cursor.OpenBlob({.IsInsert = false, .IsEdit = false, .FieldNo = 2,
                                                   .Mode = kBlobModeRead, .IsBrowse = true});
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Size(), 3);
  open.cursor.DeleteRecord();
  EXPECT_EQ(open.cursor.ResultCode, 0);
  EXPECT_FALSE(open.Go(9));
}

std::string KindTestName(const ::testing::TestParamInfo<Kind>& info) {
  std::string name = KindName(info.param);
  std::erase(name, '-');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordTest, ::testing::Values(Kind::SingleUser, Kind::MultiUser, Kind::Memory, Kind::Temp),
                         KindTestName);
INSTANTIATE_TEST_SUITE_P(Kinds, EditableRecordTest, ::testing::Values(Kind::SingleUser, Kind::MultiUser, Kind::Memory),
                         KindTestName);
INSTANTIATE_TEST_SUITE_P(Kinds, DiskRecordTest, ::testing::Values(Kind::SingleUser, Kind::MultiUser), KindTestName);
INSTANTIATE_TEST_SUITE_P(Kinds, InjectedRefusalTest, ::testing::Values(Kind::SingleUser, Kind::MultiUser),
                         KindTestName);

// Two sessions on one file; the tests connect them.
class TwoSessionTest : public BridgeTest {
 protected:
  void TearDown() override {
    a_.reset();
    b_.reset();
    BridgeTest::TearDown();
  }
  std::string file_;
  std::unique_ptr<TABSLocalSession> a_;
  std::unique_ptr<TABSLocalSession> b_;
};

// ---- changes meanwhile within one process of a single-user file ----

// A second cursor or session of the process changes or deletes the row
// between a cursor's read and its post or delete; the sample table (with a
// BLOB) and one without a BLOB, whose delete may take its keys from the
// buffer.
class SameProcessTest : public TwoSessionTest {
 protected:
  void SetUp() override {
    TwoSessionTest::SetUp();
    file_ = NewFile("one.db");
    a_ = Connected(OnFile(file_));
    b_ = Connected(OnFile(file_));
    CreateSample(*a_, "T");
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    SampleDefinitions(fields, indexes, constraints);
    fields.Delete(2);  // NOTE
    TABSLocalCursor cursor;
    cursor.Session = a_.get();
    cursor.TableName = "P";
    cursor.CreateTable(fields, indexes, constraints);
  }
};

enum class Changer { SameSession, SameSessionInTransaction, OtherSession };
enum class Meanwhile { Nothing, Changed, Deleted, ShownValuesAltered };

TEST_F(SameProcessTest, PostAndDeleteSeeWhatChangedSinceTheRead) {
  struct Case {
    Meanwhile meanwhile;
    TRecordEdit step;  // Update: edit and post; Insert stands for a delete
    int32_t result;
    const char* stored;  // NAME afterwards, or "" when the row is gone
  };
  const Case cases[] = {
      {Meanwhile::Nothing, TRecordEdit::Update, 0, "mine"},
      {Meanwhile::Nothing, TRecordEdit::Insert, 0, ""},
      {Meanwhile::Changed, TRecordEdit::Update, rrChangedOnEdit, "changed"},
      {Meanwhile::Changed, TRecordEdit::Insert, rrChangedOnDelete, "changed"},
      {Meanwhile::Deleted, TRecordEdit::Update, rrDeletedOnEdit, ""},
      {Meanwhile::Deleted, TRecordEdit::Insert, rrDeletedOnDelete, ""},
      {Meanwhile::ShownValuesAltered, TRecordEdit::Insert, rrChangedOnDelete, "one"},
  };
  int32_t id = 0;
  for (const char* table : {"T", "P"}) {
    for (Changer changer : {Changer::SameSession, Changer::SameSessionInTransaction, Changer::OtherSession}) {
      for (const Case& c : cases) {
        ++id;
        SCOPED_TRACE(std::string(table) + " changer " + std::to_string(static_cast<int>(changer)) + " case " +
                     std::to_string(id));
        OpenCursor mine(*a_, table);
        OpenCursor theirs(changer == Changer::OtherSession ? *b_ : *a_, table);
        ASSERT_EQ(mine.Insert(id, "one"), 0);
        ASSERT_EQ(mine.Insert(id + 1000, "neighbour"), 0);
        if (changer == Changer::SameSessionInTransaction) a_->StartTransaction();
        ASSERT_TRUE(mine.Go(id));
        if (c.meanwhile == Meanwhile::Changed || c.meanwhile == Meanwhile::Deleted) {
          ASSERT_TRUE(theirs.Go(id));
        }
        if (c.meanwhile == Meanwhile::Changed) {
          ASSERT_EQ(theirs.Edit(), 0);
          theirs.SetName("changed");
          theirs.cursor.PostRecord(TRecordEdit::Update);
          ASSERT_EQ(theirs.cursor.ResultCode, 0);
        } else if (c.meanwhile == Meanwhile::Deleted) {
          theirs.cursor.DeleteRecord();
          ASSERT_EQ(theirs.cursor.ResultCode, 0);
        } else if (c.meanwhile == Meanwhile::ShownValuesAltered) {
          mine.SetName("shown");
        }
        if (c.step == TRecordEdit::Update) {
          ASSERT_EQ(mine.Edit(), 0);
          mine.SetName("mine");
          mine.cursor.PostRecord(TRecordEdit::Update);
        } else {
          mine.cursor.DeleteRecord();
        }
        EXPECT_EQ(mine.cursor.ResultCode, c.result);
        if (changer == Changer::SameSessionInTransaction) a_->Commit(TFlushOnCommit::Yes);
        OpenCursor check(*a_, table);
        if (*c.stored == '\0') {
          EXPECT_FALSE(check.Go(id));
        } else {
          ASSERT_TRUE(check.Go(id));
          EXPECT_EQ(check.Name(), c.stored);
        }
        // Every record keeps exactly one index entry with its key.
        EXPECT_NO_THROW(static_cast<TABSDiskTableData&>(*check.cursor.TableData()).CheckTable(check.cursor));
      }
    }
  }
}

// ---- conflicts between two multi-user sessions of one file ----

class ConflictTest : public TwoSessionTest {
 protected:
  void SetUp() override {
    TwoSessionTest::SetUp();
    file_ = NewFile("shared.db");
    a_ = Connected(OnFile(file_, "a"));
    b_ = Connected(OnFile(file_, "b"));
    CreateSample(*a_, "T");
  }
};

TEST_F(ConflictTest, AnEditHeldElsewhereLocksOnlyItsRecord) {
  OpenCursor first(*a_, "T");
  OpenCursor second(*b_, "T");
  ASSERT_EQ(first.Insert(1, "one"), 0);
  ASSERT_EQ(first.Insert(2, "two"), 0);
  ASSERT_TRUE(first.Go(1));
  ASSERT_EQ(first.Edit(), 0);
  ASSERT_TRUE(second.Go(1));
  EXPECT_EQ(second.Edit(), rrRecordLocked);
  EXPECT_EQ(second.cursor.Records().HeldEditLockKind(), 0);
  ASSERT_TRUE(second.Go(2));
  EXPECT_EQ(second.Edit(), 0);
  second.cursor.CancelRecord(TRecordEdit::Update);
  first.cursor.CancelRecord(TRecordEdit::Update);
}

TEST_F(ConflictTest, ChangesMeanwhileAreReportedAndLeaveTheBufferAsItWas) {
  OpenCursor first(*a_, "T");
  OpenCursor second(*b_, "T");
  ASSERT_EQ(first.Insert(1, "one"), 0);
  ASSERT_EQ(first.Insert(2, "two"), 0);
  ASSERT_TRUE(second.Go(1));
  ASSERT_TRUE(first.Go(1));
  ASSERT_EQ(first.Edit(), 0);
  first.SetName("changed");
  first.cursor.PostRecord(TRecordEdit::Update);
  ASSERT_EQ(first.cursor.ResultCode, 0);

  // second still shows "one": its edit sees the change.
  EXPECT_EQ(second.Edit(), rrChangedOnEdit);
  EXPECT_EQ(second.Name(), "one");
  // A post whose before-edit image is stale.
  ASSERT_TRUE(second.Go(1));
  ASSERT_EQ(second.Edit(), 0);
  std::memcpy(second.old.get(), second.buffer.get(), static_cast<size_t>(second.cursor.RecordSize));
  ASSERT_TRUE(first.Go(1));
  second.SetName("mine");
  second.cursor.CancelRecord(TRecordEdit::Update);
  ASSERT_EQ(first.Edit(), 0);
  first.SetName("again");
  first.cursor.PostRecord(TRecordEdit::Update);
  ASSERT_EQ(first.cursor.ResultCode, 0);
  second.cursor.PostRecord(TRecordEdit::Update);
  EXPECT_EQ(second.cursor.ResultCode, rrChangedOnEdit);
  EXPECT_EQ(second.Name(), "mine");

  // A delete of a row deleted meanwhile.
  ASSERT_TRUE(second.Go(2));
  ASSERT_TRUE(first.Go(2));
  first.cursor.DeleteRecord();
  ASSERT_EQ(first.cursor.ResultCode, 0);
  std::vector<uint8_t> shown(second.buffer.get(), second.buffer.get() + second.cursor.RecordSize);
  second.cursor.DeleteRecord();
  EXPECT_EQ(second.cursor.ResultCode, rrDeletedOnDelete);
  EXPECT_EQ(std::vector<uint8_t>(second.buffer.get(), second.buffer.get() + second.cursor.RecordSize), shown);
  EXPECT_TRUE(NoLocksHeld(file_, "T"));
}

TEST_F(ConflictTest, PostAndDeletePollForAWriteLockHeldElsewhere) {
  OpenCursor first(*a_, "T");
  OpenCursor second(*b_, "T");
  ASSERT_EQ(first.Insert(1, "one"), 0);
  ASSERT_TRUE(second.Go(1));
  ASSERT_TRUE(first.cursor.LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));
  waiter_.Sleeps = 0;
  EXPECT_EQ(second.Insert(2, "two"), rrTableLocked);
  EXPECT_EQ(waiter_.Sleeps, 2249);  // 2250 tries
  waiter_.Sleeps = 0;
  second.cursor.DeleteRecord();
  EXPECT_EQ(second.cursor.ResultCode, rrTableLocked);
  EXPECT_EQ(waiter_.Sleeps, 899);  // 900 tries
  first.cursor.UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
  EXPECT_EQ(second.Insert(2, "two"), 0);
}

// ---- BLOB streams ----

class FakeOwner final : public ILocalBLOBStreamOwner {
 public:
  void DetachEngineStream() noexcept override { Detached = true; }
  bool Detached = false;
};

// On the storage engine's MEMORY tables and on database files.
class BlobTest : public BridgeTest, public ::testing::WithParamInterface<Kind> {
 protected:
  std::unique_ptr<TABSLocalSession> Connect() {
    switch (GetParam()) {
      case Kind::SingleUser: return Connected(OnFile(NewFile("blobs.db")));
      case Kind::MultiUser: return Connected(OnFile(NewFile("blobs.db"), "one"));
      case Kind::Memory:
      case Kind::Temp: break;
    }
    return Connected(Named(KindName(GetParam())));
  }
};

TEST_P(BlobTest, StreamsOfOneField) {
  auto session = Connect();
  CreateSample(*session, "T");
  OpenCursor open(*session, "T");
  ASSERT_EQ(open.Insert(1, "one"), 0);
  ASSERT_TRUE(open.Go(1));
  TABSLocalCursor& cursor = open.cursor;
  const TABSBlobOpenRequest write{.IsInsert = false, .IsEdit = true, .FieldNo = 2, .Mode = kBlobModeWrite,
                                  .IsBrowse = false};
  const TABSBlobOpenRequest read{.IsInsert = false, .IsEdit = true, .FieldNo = 2, .Mode = kBlobModeRead,
                                 .IsBrowse = false};
  ILocalBLOBStream* writer = cursor.OpenBlob(write);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(NativeErrorOf([&] { cursor.OpenBlob(write); }), 10115);
  ILocalBLOBStream* reader = cursor.OpenBlob(read);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(NativeErrorOf([&] { reader->Write("x", 1); }), 10115);
  EXPECT_EQ(NativeErrorOf([&] { reader->SetSize(0); }), 10116);
  EXPECT_EQ(NativeErrorOf([&] { cursor.OpenBlob({.FieldNo = -1, .Mode = kBlobModeRead}); }), 10110);
  EXPECT_EQ(NativeErrorOf([&] { cursor.CloseBlob(3); }), 10118);
  EXPECT_EQ(NativeErrorOf([&] { cursor.CloseBlob(-1); }), 10118);

  // Closed without writing: the field is unchanged (still null).
  cursor.CloseBlob(2);
  EXPECT_TRUE(cursor.OpenBlobs.empty());
  EXPECT_TRUE(GetBit(2, open.buffer.get()));
}

TEST_P(BlobTest, PostWhileAnOwnerIsHeldStoresTheStreamAndDetachesTheOwner) {
  auto session = Connect();
  CreateSample(*session, "T", /*not_null=*/false);
  OpenCursor open(*session, "T");
  TABSLocalCursor& cursor = open.cursor;
  cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
  TABSVariant id;
  id.SetAsInt32(1);
  cursor.SetFieldValue(id, 0, TFieldNumbering::Visible);
  auto* stream = static_cast<TABSLocalBLOBStream*>(
      cursor.OpenBlob({.IsInsert = true, .IsEdit = false, .FieldNo = 2, .Mode = kBlobModeWrite, .IsBrowse = false}));
  ASSERT_NE(stream, nullptr);
  auto owner = std::make_unique<FakeOwner>();
  stream->SetOwner(owner.get());
  ASSERT_EQ(stream->Write("abc", 3), 3);
  stream->Modified = true;
  cursor.PostRecord(TRecordEdit::Insert);
  ASSERT_EQ(cursor.ResultCode, 0);
  EXPECT_TRUE(owner->Detached);  // the owner lives on with its holder
  EXPECT_TRUE(cursor.OpenBlobs.empty());
  ASSERT_TRUE(open.Go(1));
  EXPECT_EQ(open.Blob(2), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_P(BlobTest, NotNullBlobFilledThroughAnOpenStreamPosts) {
  auto session = Connect();
  TABSFieldDefs fields;
  TABSIndexDefs indexes;
  TABSConstraintDefs constraints;
  SampleDefinitions(fields, indexes, constraints);
  constraints.AddNotNull().TargetName = "NOTE";
  TABSLocalCursor creator;
  creator.Session = session.get();
  creator.TableName = "T";
  creator.CreateTable(fields, indexes, constraints);

  OpenCursor open(*session, "T");
  TABSLocalCursor& cursor = open.cursor;
  cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
  TABSVariant id;
  id.SetAsInt32(1);
  cursor.SetFieldValue(id, 0, TFieldNumbering::Visible);
  ILocalBLOBStream* stream =
      cursor.OpenBlob({.IsInsert = true, .IsEdit = false, .FieldNo = 2, .Mode = kBlobModeWrite, .IsBrowse = false});
  ASSERT_NE(stream, nullptr);
  stream->Write("z", 1);
  stream->Modified = true;
  cursor.PostRecord(TRecordEdit::Insert);
  EXPECT_EQ(cursor.ResultCode, 0) << cursor.ErrorText;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BlobTest, ::testing::Values(Kind::SingleUser, Kind::MultiUser, Kind::Memory),
                         KindTestName);

}  // namespace local_cursor_records_test
}  // namespace roz::testing
