// The in-memory record array: slots against a naive model under random
// inserts and deletes, record numbers, navigation across deleted slots,
// updates of deleted slots, undo of a failed operation, its errors.
#include "engine/storage/memory/memory_record_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "tests/storage/mem_temp_test_support.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace memory_record_manager_test {

using test::ExpectEngineError;

// Checks the record array by comparing it with results worked out separately: a naive ordered map
// under random work, and hand-traced slots in the smaller tests. A record's slot travels in the
// PageNo half of its RecordID, while RecordNo stays 0. Two numberings meet throughout: slots,
// which keep holes after deletions, and record numbers, which count live records only. Later tests
// walk the array with a navigation block reused from call to call, and bracket single operations
// with SaveUndoPoint and RestoreUndoPoint.
constexpr int32_t kSession = 0;
constexpr int32_t kSize = 12;

// Builds a 12-byte record: the value in the first 8 bytes, a fixed marker at 8 and zeros in the
// last three. Tests recover the value by copying the first 8 bytes back out.
std::vector<uint8_t> Record(int64_t value) {
  std::vector<uint8_t> bytes(kSize);
  std::memcpy(bytes.data(), &value, sizeof(value));
  bytes[8] = 0xC3;
  return bytes;
}

// What the array must look like: slot -> value of the record it holds.
struct Model {
  // Ordered by slot, so the first and last keys are the expected FirstSlot and LastSlot, and
  // erasing an entry leaves a hole as a deletion does.
  std::map<int64_t, int64_t> live;

  // Takes a zero-based position among the live records. With slots 0 and 2 live, 1 gives slot 2,
  // while -1 and 2 are out of range and give -1.
  int64_t RecNoToSlot(int64_t n) const {
    if (n < 0 || n >= static_cast<int64_t>(live.size())) return -1;
    return std::next(live.begin(), n)->first;
  }
  // Counts live slots up to and including this one, so the result is one-based, unlike the
  // argument of RecNoToSlot. With slots 0 and 2 live, slot 2 gives 2.
  int64_t SlotToRecNo(int64_t slot) const {
    int64_t count = 0;
    for (const auto& [s, value] : live) count += s <= slot ? 1 : 0;
    return count;
  }
};

TEST(MemoryRecordManager, RandomInsertsAndDeletesAgreeWithANaiveModel) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    TABSMemoryRecordManager records(kSize, 10);
    Model model;
    int64_t next_value = 0;
    auto check = [&] {
      ASSERT_EQ(records.RecordCount, static_cast<int64_t>(model.live.size()));
      // Runs from -1 to RecordCount, so both out-of-range ends are compared as well.
      for (int64_t n = -1; n <= records.RecordCount; ++n) ASSERT_EQ(records.RecNoToSlot(n), model.RecNoToSlot(n)) << n;
      for (int64_t s = 0; s < records.Capacity(); ++s) {
        // Record numbers are compared for live slots only; the model would return a count for a
        // deleted slot too.
        if (model.live.count(s) != 0) {
          ASSERT_EQ(records.SlotToRecNo(s), model.SlotToRecNo(s)) << s;
        }
      }
      if (!model.live.empty()) {
        ASSERT_EQ(records.FirstSlot(), model.live.begin()->first);
        ASSERT_EQ(records.LastSlot(), model.live.rbegin()->first);
      }
    };
    for (int step = 0; step < 600; ++step) {
      // Inserts make up about 70 percent of the first 300 steps and 35 percent after that, so the
      // array first fills and then thins out. An empty model forces an insert, since there would
      // be no victim to pick.
      bool insert = model.live.empty() || std::uniform_int_distribution<int>(0, 99)(random) < (step < 300 ? 70 : 35);
      if (insert) {
        RecordID id;
        ASSERT_TRUE(records.InsertRecord(kSession, Record(next_value).data(), id));
        ASSERT_EQ(id.RecordNo, 0);
        // Holes in the middle are not refilled, but deleted slots at the end are. With 0, 1 and 4
        // live the next slot is 5; once 4 is deleted it is 2.
        int64_t expected = model.live.empty() ? 0 : model.live.rbegin()->first + 1;
        ASSERT_EQ(id.PageNo, expected) << "a new record takes the slot after the last live one";
        model.live[id.PageNo] = next_value++;
      } else {
        auto victim = std::next(model.live.begin(),
                                std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(model.live.size()) - 1)(random));
        ASSERT_TRUE(records.DeleteRecord(kSession, RecordID{static_cast<uint32_t>(victim->first), 0}));
        ASSERT_FALSE(records.NoDeletions());
        model.live.erase(victim);
      }
      // A full check walks the whole array, so it runs on each of the first 20 steps and then on
      // every 25th.
      if (step % 25 == 0 || step < 20) check();
    }
    check();
  }
}

TEST(MemoryRecordManager, RecordNumbersWithoutDeletionsNeedNoCounting) {
  TABSMemoryRecordManager records(kSize, 4);
  for (int i = 0; i < 9; ++i) {
    RecordID id;
    records.InsertRecord(kSession, Record(i).data(), id);
  }
  EXPECT_TRUE(records.NoDeletions());
  EXPECT_EQ(records.RecNoToSlot(4), 4);
  // Slot 4 is the fifth record: this direction counts from one, the line above from zero.
  EXPECT_EQ(records.SlotToRecNo(4), 5);
  EXPECT_EQ(records.RecNoToSlot(9), -1);
  EXPECT_EQ(records.SlotToRecNo(records.Capacity()), -1);
  EXPECT_GE(records.Capacity(), 9);
}

TEST(MemoryRecordManager, ThreeRecordsWithTheMiddleOneDeleted) {
  TABSMemoryRecordManager records(kSize, 1000);
  for (int i = 0; i < 3; ++i) {
    RecordID id;
    records.InsertRecord(kSession, Record(i).data(), id);
  }
  records.DeleteRecord(kSession, RecordID{1, 0});
  // Slots 0 and 2 remain. Slot 0 is record 1 and slot 2 moves down to record 2, so zero-based
  // position 1 leads to slot 2.
  EXPECT_EQ(records.SlotToRecNo(0), 1);
  EXPECT_EQ(records.SlotToRecNo(2), 2);
  EXPECT_EQ(records.RecNoToSlot(1), 2);
  EXPECT_FALSE(records.DeleteRecord(kSession, RecordID{1, 0})) << "deleted twice";
  EXPECT_FALSE(records.UpdateRecord(kSession, Record(9).data(), RecordID{1, 0})) << "an update of a deleted slot";
  EXPECT_TRUE(records.UpdateRecord(kSession, Record(9).data(), RecordID{2, 0}));
  EXPECT_EQ(std::memcmp(records.RecordAt(2), Record(9).data(), kSize), 0);
  EXPECT_EQ(records.RecordAt(1), nullptr);
}

TEST(MemoryRecordManager, DeletingEverythingStartsAgainAtSlotZero) {
  TABSMemoryRecordManager records(kSize, 3);
  for (int i = 0; i < 5; ++i) {
    RecordID id;
    records.InsertRecord(kSession, Record(i).data(), id);
  }
  // Takes the last slot, the first and then inner ones, so both ends of the live range have to
  // move past slots already deleted.
  for (uint32_t slot : {4u, 0u, 2u, 1u, 3u}) EXPECT_TRUE(records.DeleteRecord(kSession, RecordID{slot, 0}));
  EXPECT_EQ(records.RecordCount, 0);
  RecordID id;
  records.InsertRecord(kSession, Record(50).data(), id);
  EXPECT_EQ(id.PageNo, 0u);
  records.InsertRecord(kSession, Record(51).data(), id);
  EXPECT_EQ(id.PageNo, 1u);
  EXPECT_EQ(records.RecNoToSlot(1), 1);
  EXPECT_EQ(records.SlotToRecNo(1), 2);
}

TEST(MemoryRecordManager, NavigationPassesDeletedSlotsBothWays) {
  TABSMemoryRecordManager records(kSize, 7);
  const int kCount = 300;
  for (int i = 0; i < kCount; ++i) {
    RecordID id;
    records.InsertRecord(kSession, Record(i).data(), id);
  }
  // Long runs of deleted slots (whole words) and single ones.
  std::vector<bool> live(kCount, true);
  for (int i = 0; i < kCount; ++i) {
    // Slots 3 to 199 form one long run, and multiples of 7 add single holes such as 203 and 210.
    // Slot 0 is deleted too, so the forward walk must skip before its first record; the last slot,
    // 299, stays live.
    if ((i >= 3 && i < 200) || i % 7 == 0) {
      records.DeleteRecord(kSession, RecordID{static_cast<uint32_t>(i), 0});
      live[static_cast<size_t>(i)] = false;
    }
  }
  std::vector<int> expected;
  for (int i = 0; i < kCount; ++i) {
    if (live[static_cast<size_t>(i)]) expected.push_back(i);
  }
  std::vector<uint8_t> buffer(kSize);
  for (bool forward : {true, false}) {
    TABSNavigationInfo info;
    info.Buffer = buffer.data();
    info.Mode = forward ? grmNext : grmPrior;
    // A forward walk starts before the first record and a backward one after the last. This is set
    // once; each later call continues from what the previous one left in info.
    info.Bof = forward;
    info.Eof = !forward;
    std::vector<int> seen;
    for (;;) {
      records.GetRecordByMode(kSession, info);
      if (info.Result != grOK) break;
      seen.push_back(static_cast<int>(info.Position.PageNo));
      int64_t value;
      std::memcpy(&value, buffer.data(), sizeof(value));
      EXPECT_EQ(value, info.Position.PageNo);
    }
    EXPECT_EQ(info.Result, forward ? grEOF : grBOF);
    // The backward walk saw the slots in descending order; reversed, it must match the same list.
    if (!forward) std::reverse(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
  }
  TABSNavigationInfo info;
  info.Buffer = buffer.data();
  // Slot 100 lies inside the long deleted run. Reading the current record must report an error and
  // not slide to a live neighbour.
  info.Position = RecordID{100, 0};
  info.Mode = grmCurrent;
  records.GetRecordByMode(kSession, info);
  EXPECT_EQ(info.Result, grError) << "a deleted slot";
}

TEST(MemoryRecordManager, NavigationEdges) {
  TABSMemoryRecordManager records(kSize, 2);
  std::vector<uint8_t> buffer(kSize);
  TABSNavigationInfo info;
  info.Buffer = buffer.data();
  info.Mode = grmNext;
  info.Bof = true;
  records.GetRecordByMode(kSession, info);
  EXPECT_EQ(info.Result, grEOF);
  RecordID id;
  records.InsertRecord(kSession, Record(0).data(), id);
  struct Case {
    TABSGetRecordMode mode;
    bool bof, eof;
    TABSGetRecordResult result;
  };
  // With a single record, stepping beyond either end reports that end, while asking for the
  // current record at Bof or Eof is an error. The last two rows clear both flags and step from the
  // default position.
  for (const Case& c : {Case{grmPrior, true, false, grBOF}, Case{grmCurrent, true, false, grError},
                        Case{grmNext, false, true, grEOF}, Case{grmCurrent, false, true, grError},
                        Case{grmNext, false, false, grEOF}, Case{grmPrior, false, false, grBOF}}) {
    // Starts from a fresh block so that no position, flag or result of the previous row carries
    // over.
    info = TABSNavigationInfo{};
    info.Buffer = buffer.data();
    info.Mode = c.mode;
    info.Bof = c.bof;
    info.Eof = c.eof;
    records.GetRecordByMode(kSession, info);
    EXPECT_EQ(info.Result, c.result);
  }
}

TEST(MemoryRecordManager, AnUndoPointPutsTheArrayBack) {
  TABSMemoryRecordManager records(kSize, 2);
  RecordID id;
  for (int i = 0; i < 4; ++i) records.InsertRecord(kSession, Record(i).data(), id);
  // Leaves slot 3 free at the end, so the insert under test reuses it and the undo has to make it
  // deleted again.
  records.DeleteRecord(kSession, RecordID{3, 0});
  auto snapshot = [&] {
    std::vector<int64_t> state = {records.RecordCount, records.ChangeCount, records.FirstSlot(), records.LastSlot(),
                                  records.NoDeletions()};
    // Takes the first byte of each record, or -1 for a deleted slot, which no byte can equal. Slot
    // 3 is included so that an insert left behind would show.
    for (int64_t s = 0; s < 4; ++s) state.push_back(records.RecordAt(s) != nullptr ? records.RecordAt(s)[0] : -1);
    return state;
  };
  std::vector<int64_t> before = snapshot();
  records.SaveUndoPoint();
  records.InsertRecord(kSession, Record(70).data(), id);
  records.RestoreUndoPoint();
  EXPECT_EQ(snapshot(), before);
  // Each operation gets an undo point of its own, and the state is compared before the next one
  // begins.
  records.SaveUndoPoint();
  records.UpdateRecord(kSession, Record(71).data(), RecordID{1, 0});
  records.RestoreUndoPoint();
  EXPECT_EQ(snapshot(), before);
  records.SaveUndoPoint();
  records.DeleteRecord(kSession, RecordID{0, 0});
  records.RestoreUndoPoint();
  EXPECT_EQ(snapshot(), before);
  // The snapshot doesn't cover the mapping from record numbers to slots, so it is checked
  // separately after the undone deletion.
  EXPECT_EQ(records.RecNoToSlot(2), 2);
}

TEST(MemoryRecordManager, EstimatesStayWithinTheCount) {
  TABSMemoryRecordManager records(kSize, 100);
  EXPECT_EQ(records.EstimateRecNo(kSession, RecordID{0, 0}), -1);
  RecordID id;
  for (int i = 0; i < 10; ++i) records.InsertRecord(kSession, Record(i).data(), id);
  // Only slots 0 and 9 stay live, so counting slots alone would give 10 for slot 9, far above the
  // two records there are.
  for (uint32_t s = 1; s < 9; ++s) records.DeleteRecord(kSession, RecordID{s, 0});
  EXPECT_EQ(records.EstimateRecNo(kSession, RecordID{0, 0}), 1);
  EXPECT_EQ(records.EstimateRecNo(kSession, RecordID{9, 0}), 2) << "clamped to the record count";
  EXPECT_EQ(records.EstimateRecNo(kSession, RecordID{10, 0}), -1);
  // As a signed 32-bit value 0xFFFFFFFF is -1 and sorts before 0; an unsigned comparison would
  // give the opposite order.
  EXPECT_EQ(records.CompareRecordIDs(RecordID{0xFFFFFFFF, 0}, RecordID{0, 0}), -1) << "slots compare signed";
}

TEST(MemoryRecordManager, ZeroRecordSizeIsRefusedOutsideDesignMode) {
  ExpectEngineError([] { TABSMemoryRecordManager records(0, 10); }, 10011, "Invalid record size = 0");
  DesignModeFlag = true;
  EXPECT_NO_THROW(TABSMemoryRecordManager(0, 10));
  // The flag is shared by the whole process, so leaving it set would let later tests create
  // zero-sized records unnoticed.
  DesignModeFlag = false;
}

TEST(MemoryRecordManager, TheArrayGrowsGeometrically) {
  TABSMemoryRecordManager records(kSize, 10);
  int growths = 0;
  int32_t capacity = 0;
  RecordID id;
  for (int i = 0; i < 20000; ++i) {
    records.InsertRecord(kSession, Record(i).data(), id);
    // Counting starts from capacity 0, so the first allocation seen counts as a growth. Adding 10
    // slots at a time would take about 2000 growths for 20000 records, whereas doubling from 10
    // takes 11.
    if (records.Capacity() != capacity) {
      ++growths;
      capacity = records.Capacity();
    }
  }
  EXPECT_LT(growths, 30);
}

}  // namespace memory_record_manager_test
}  // namespace roz
