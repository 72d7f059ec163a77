// The temporary record store: appends on both sides of the memory limit,
// buffered spill writes and read-ahead, navigation, in-memory mode, refused
// changes, failed appends and their undo, emptying.
#include "engine/storage/temporary/temporary_record_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/storage/mem_temp_test_support.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace temporary_record_manager_test {

using test::ExpectEngineError;
using test::ScopedTempFolder;
using test::WithMemoryLimit;

constexpr int32_t kSession = 0;

std::unique_ptr<TABSTemporaryRecordManager> MakeStore(int32_t record_size, int32_t max_in_memory,
                                                      TTempPagesInMemory in_memory = TTempPagesInMemory::No) {
  TABSTemporaryRecordOptions options;
  options.GrowBy = 7;
  options.InMemory = in_memory;
  // For 50 records of 100 bytes the limit is 50003 bytes, and a tenth of it holds 50 whole
  // records. The first factor is widened to keep the product in 64 bits. With max_in_memory 0 the
  // limit is 3 bytes and not 0, since a Limit of 0 means no limit at all.
  return WithMemoryLimit(int64_t{max_in_memory} * record_size * 10 + 3, [&] {
    return std::make_unique<TABSTemporaryRecordManager>(record_size, options);
  });
}

std::vector<uint8_t> Pattern(int32_t size, int64_t n) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // The term n * 7 repeats after 256 records, so n >> 8 is added to keep such records apart: byte
  // 0 is 0 for record 0, and (1792 + 1) mod 256 = 1 for record 256.
  for (int32_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(n * 7 + i * 13 + (n >> 8));
  return bytes;
}

// Appends count records, numbered on from those the store holds.
void AppendAll(TABSTemporaryRecordManager& store, int64_t count) {
  // The count is taken once before the loop, because RecordCount grows with each append.
  const int64_t first = store.RecordCount;
  for (int64_t n = first; n < first + count; ++n) {
    RecordID id;
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(store.InsertRecord(kSession, Pattern(store.RecordSize(), n).data(), id));
    ASSERT_EQ(TemporaryRecordNo(id), n);
  }
}

// Walks the table forward (or backward) and compares every record.
void ExpectWalk(TABSTemporaryRecordManager& store, int64_t count, bool forward) {
  std::vector<uint8_t> buffer(static_cast<size_t>(store.RecordSize()));
  TABSNavigationInfo info;
  info.Buffer = buffer.data();
  // The walk starts before the first record or after the last. From then on the store keeps its
  // place in info, so the same object must be passed to each call.
  info.Bof = forward;
  info.Eof = !forward;
  info.Mode = forward ? grmNext : grmPrior;
  for (int64_t i = 0; i < count; ++i) {
    int64_t n = forward ? i : count - 1 - i;
    store.GetRecordByMode(kSession, info);
    ASSERT_EQ(info.Result, grOK) << n;
    ASSERT_EQ(TemporaryRecordNo(info.Position), n);
    ASSERT_EQ(buffer, Pattern(store.RecordSize(), n)) << "record " << n;
  }
  // One step more must hit the end, which shows that the store holds no records beyond count.
  store.GetRecordByMode(kSession, info);
  EXPECT_EQ(info.Result, forward ? grEOF : grBOF);
}

TEST(TemporaryRecordManager, RecordsOnBothSidesOfTheLimitReadBackByteExact) {
  ScopedTempFolder folder;
  auto store = MakeStore(100, 50);
  ASSERT_EQ(store->MaxInMemory(), 50);
  AppendAll(*store, 3000);
  EXPECT_EQ(store->RecordCount, 3000);
  EXPECT_EQ(store->InMemoryCount(), 50);
  EXPECT_EQ(store->RecordsInFile(), 2950);
  EXPECT_EQ(store->MemoryCapacity(), 50) << "the block stops at the limit";
  // Whole buffers of at least 64 KiB go to the file, not one write per record.
  EXPECT_GE(store->WriteBufferRecords(), 656);
  // With 656 records to a buffer, 2950 / 656 gives at most 4 writes; the last 326 records have not
  // filled a buffer and need no write yet.
  EXPECT_LE(store->SpillWrites(), 2950 / store->WriteBufferRecords());
  ExpectWalk(*store, 3000, true);
  int64_t reads_after_forward = store->SpillReads();
  // The part-filled last buffer may cost one read more than the full ones, so 5 reads are allowed
  // for 656 records to a buffer.
  EXPECT_LE(reads_after_forward, 2950 / store->WriteBufferRecords() + 1) << "sequential reads read ahead";
  ExpectWalk(*store, 3000, false);
  // The counter runs on from the forward walk, so its earlier value is subtracted first.
  EXPECT_LE(store->SpillReads() - reads_after_forward, 2950 / store->WriteBufferRecords() + 2);

  // The fixed seed gives the same jumps on every run, so a failure can be repeated. The numbers
  // span both the 50 records in memory and those in the file.
  std::mt19937 random(5);
  std::vector<uint8_t> buffer(100);
  for (int i = 0; i < 200; ++i) {
    int64_t n = std::uniform_int_distribution<int64_t>(0, 2999)(random);
    store->ReadRecord(n, buffer.data());
    ASSERT_EQ(buffer, Pattern(100, n)) << n;
  }
  EXPECT_EQ(folder.EntryCount(), 0);
}

TEST(TemporaryRecordManager, WithNoRoomInMemoryEveryRecordGoesToTheFile) {
  ScopedTempFolder folder;
  auto store = MakeStore(64, 0);
  ASSERT_EQ(store->MaxInMemory(), 0);
  AppendAll(*store, 10);
  EXPECT_EQ(store->InMemoryCount(), 0);
  EXPECT_EQ(store->RecordsInFile(), 10);
  EXPECT_TRUE(store->HasSpillFile());
  ExpectWalk(*store, 10, true);
  ExpectWalk(*store, 10, false);
}

TEST(TemporaryRecordManager, InMemoryModeKeepsEverythingInTheBlock) {
  ScopedTempFolder folder;
  // The limit has room for 5 records, yet all 400 must stay in memory.
  auto store = MakeStore(32, 5, TTempPagesInMemory::Yes);
  AppendAll(*store, 400);
  EXPECT_EQ(store->InMemoryCount(), 400);
  EXPECT_FALSE(store->HasSpillFile());
  ExpectWalk(*store, 400, true);
  EXPECT_TRUE(test::DescriptorsIn(folder.Path()).empty());
}

// A work table of a few rows must not hold room for a thousand: the first
// block is a few KiB, and the blocks double until they reach the least
// growth, then grow by half of what is held. Emptied, the store keeps its
// first block only and grows alike when filled again.
TEST(TemporaryRecordManager, TheBlockStartsSmallAndGrowsGeometrically) {
  ScopedTempFolder folder;
  constexpr int32_t kRecordSize = 100;
  // The store is built with default options and without WithMemoryLimit, because the growth steps
  // below depend on the default least growth and must not be cut short by a small limit.
  auto store = std::make_unique<TABSTemporaryRecordManager>(kRecordSize, TABSTemporaryRecordOptions{});
  struct Step {
    int64_t rows;
    int32_t capacity;
  };
  // The second fill starts from the block that EmptyTable kept and must pass through the same
  // capacities as the first.
  for (int32_t fill = 0; fill < 2; ++fill) {
    SCOPED_TRACE(fill);
    // 4096 / 100 = 40 records first, doubling to 1280, then by 1000 and by half.
    for (const Step step : {Step{1, 40}, Step{40, 40}, Step{41, 80}, Step{700, 1280}, Step{1281, 2280},
                            Step{2281, 3420}}) {
      // The rows of a step are a total, so just the difference is appended: 659 records to get
      // from 41 to 700. The last two growths show the rule: half of 1280 is 640, below the least
      // growth, so 1000 are added to make 2280; half of that is 1140, which makes 3420.
      AppendAll(*store, step.rows - store->RecordCount);
      EXPECT_EQ(store->MemoryCapacity(), step.capacity) << step.rows << " rows";
    }
    EXPECT_EQ(store->InMemoryCount(), 2281);
    ExpectWalk(*store, 2281, true);
    ExpectWalk(*store, 2281, false);
    store->EmptyTable(kSession);
    EXPECT_EQ(store->RecordCount, 0);
    EXPECT_EQ(store->InMemoryCount(), 0);
    EXPECT_EQ(store->MemoryCapacity(), 40);
  }
}

TEST(TemporaryRecordManager, NavigationEdges) {
  ScopedTempFolder folder;
  auto store = MakeStore(16, 100);
  std::vector<uint8_t> buffer(16);
  TABSNavigationInfo info;
  info.Buffer = buffer.data();
  info.Mode = grmNext;
  info.Bof = true;
  store->GetRecordByMode(kSession, info);
  EXPECT_EQ(info.Result, grEOF) << "an empty table";
  AppendAll(*store, 3);

  struct Case {
    // The field from is the starting record and counts only when bof and eof are both false. A
    // value of -1 in at means that no record is expected, and then position and buffer are not
    // checked.
    TABSGetRecordMode mode;
    bool bof, eof;
    int64_t from;
    TABSGetRecordResult result;
    int64_t at;
  };
  // The store holds records 0 to 2. Stepping back from Eof gives record 2 although from is 0, so
  // the flag outweighs the position. There is no current record at either end, nor at number 3,
  // and asking for one gives grError rather than an end result.
  const Case cases[] = {
      {grmCurrent, true, false, 0, grError, -1}, {grmNext, true, false, 0, grOK, 0},
      {grmPrior, true, false, 0, grBOF, -1},     {grmCurrent, false, true, 0, grError, -1},
      {grmNext, false, true, 0, grEOF, -1},      {grmPrior, false, true, 0, grOK, 2},
      {grmCurrent, false, false, 1, grOK, 1},    {grmCurrent, false, false, 3, grError, -1},
      {grmNext, false, false, 2, grEOF, -1},     {grmNext, false, false, 0, grOK, 1},
      {grmPrior, false, false, 0, grBOF, -1},    {grmPrior, false, false, 2, grOK, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.mode) << " " << c.bof << c.eof << " " << c.from);
    // A fresh info for each case keeps flags and position of the case before from leaking in.
    info = TABSNavigationInfo{};
    info.Buffer = buffer.data();
    info.Mode = c.mode;
    info.Bof = c.bof;
    info.Eof = c.eof;
    info.Position = TemporaryRecordID(c.from);
    store->GetRecordByMode(kSession, info);
    EXPECT_EQ(info.Result, c.result);
    if (c.at >= 0) {
      EXPECT_EQ(TemporaryRecordNo(info.Position), c.at);
      EXPECT_EQ(buffer, Pattern(16, c.at));
      // Success must clear both flags, or the next step of a walk would start from the end of the
      // table again.
      EXPECT_FALSE(info.Bof || info.Eof);
    }
  }
  // The estimate counts from 1, so record 0 gives 1. Number 3 lies past the last record and gives
  // -1.
  EXPECT_EQ(store->EstimateRecNo(kSession, TemporaryRecordID(0)), 1);
  EXPECT_EQ(store->EstimateRecNo(kSession, TemporaryRecordID(3)), -1);
  // The low 32 bits of 1 << 33 are all zero, so a comparison cut to 32 bits would place it before
  // 5.
  EXPECT_EQ(store->CompareRecordIDs(TemporaryRecordID(int64_t{1} << 33), TemporaryRecordID(5)), 1);
}

TEST(TemporaryRecordManager, UpdateAndDeleteChangeNothing) {
  ScopedTempFolder folder;
  auto store = MakeStore(8, 100);
  AppendAll(*store, 2);
  // These bytes differ from the pattern of record 0, so the walk at the end would notice an update
  // that was refused but still written.
  std::vector<uint8_t> other(8, 0xFF);
  EXPECT_FALSE(store->UpdateRecord(kSession, other.data(), TemporaryRecordID(0)));
  EXPECT_FALSE(store->DeleteRecord(kSession, TemporaryRecordID(1)));
  EXPECT_EQ(store->RecordCount, 2);
  ExpectWalk(*store, 2, true);
}

TEST(TemporaryRecordManager, AFailedAppendAnswersFalseAndKeepsNothing) {
  ScopedTempFolder folder;
  auto store = MakeStore(1000, 1000);
  AppendAll(*store, 7);  // the block holds 7 (GrowBy)
  std::vector<uint8_t> record = Pattern(1000, 7);
  RecordID id;
  {
    // No room for the next block growth.
    struct Lift {
      // The destructor lifts the limit at the end of the block, even if an exception leaves it, so
      // the retry below can allocate.
      ~Lift() { MemoryManager().Limit = 0; }
    } lift;
    // The block is full, so an eighth record needs at least 1000 more bytes, while just 100 are
    // left.
    MemoryManager().Limit = MemoryManager().AllocatedMemory.load() + 100;
    EXPECT_FALSE(store->InsertRecord(kSession, record.data(), id));
  }
  EXPECT_EQ(store->RecordCount, 7);
  EXPECT_EQ(store->InMemoryCount(), 7);
  // The retry gets number 7, which shows that the failed attempt used up no number.
  EXPECT_TRUE(store->InsertRecord(kSession, record.data(), id));
  EXPECT_EQ(TemporaryRecordNo(id), 7);
  ExpectWalk(*store, 8, true);
}

TEST(TemporaryRecordManager, AnUndoneAppendIsTakenBackOnBothSidesOfTheLimit) {
  ScopedTempFolder folder;
  auto store = MakeStore(4096, 3);
  // The buffer size is asked of the store, so the third case keeps hitting a full buffer if that
  // size changes.
  int32_t per_write = store->WriteBufferRecords();
  // Memory, buffered in the file's write buffer, and an append that first
  // writes out a full buffer.
  for (int64_t undone : {int64_t{2}, int64_t{5}, int64_t{3} + per_write}) {
    // With 2, the doomed record takes the last of the three places in memory. With 5, records 3
    // and 4 already wait in the write buffer. With 3 + per_write, the buffer is exactly full when
    // it arrives.
    SCOPED_TRACE(undone);
    store->EmptyTable(kSession);
    AppendAll(*store, undone);
    // The undo point must be saved before the append, as it marks the state to return to.
    store->SaveUndoPoint();
    RecordID id;
    std::vector<uint8_t> doomed(4096, 0xEE);
    ASSERT_TRUE(store->InsertRecord(kSession, doomed.data(), id));
    std::vector<uint8_t> buffer(4096);
    // Reading the doomed record first gives the store a chance to keep a copy of it. If one
    // outlived the undo, the walk below would find 0xEE bytes at this number.
    store->ReadRecord(undone, buffer.data());
    store->RestoreUndoPoint();
    EXPECT_EQ(store->RecordCount, undone);
    ASSERT_TRUE(store->InsertRecord(kSession, Pattern(4096, undone).data(), id));
    EXPECT_EQ(TemporaryRecordNo(id), undone);
    ExpectWalk(*store, undone + 1, true);
  }
}

TEST(TemporaryRecordManager, EmptyingDropsTheSpillFile) {
  ScopedTempFolder folder;
  auto store = MakeStore(64, 2);
  // The 1998 records beyond the limit take 127872 bytes, more than 64 KiB.
  AppendAll(*store, 2000);
  EXPECT_EQ(test::DescriptorsIn(folder.Path()).size(), 1u);
  store->EmptyTable(kSession);
  EXPECT_TRUE(test::DescriptorsIn(folder.Path()).empty());
  EXPECT_EQ(store->RecordCount, 0);
  // The second fill needs a spill file again and numbers its records from 0.
  AppendAll(*store, 2000);
  ExpectWalk(*store, 2000, true);
}

TEST(TemporaryRecordManager, ZeroRecordSizeIsRefused) {
  // The constructor itself must throw, so no store with this size comes into being.
  ExpectEngineError([] { TABSTemporaryRecordManager store(0, TABSTemporaryRecordOptions{}); }, 10124,
                    "Invalid record size = 0");
}

}  // namespace temporary_record_manager_test
}  // namespace roz
