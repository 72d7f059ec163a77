// Passing over the records that share an index key prefix without reading
// them (TABSRecordReader::SkipEqualKeys over the cursor's index): the runs
// counted match the rows, across leaf pages, for NULL keys and after
// deletes; only the index's leading fields count; a change by another
// cursor since the last step, or a filter, makes it read record by record.
#include <gmock/gmock.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/datasets/records/record_reader.h"
#include "tests/datasets/fixtures/bridge_fixture.h"

namespace roz::testing {
namespace key_run_skip_test {

constexpr int32_t kRows = 2000;

// Long runs of three names (each longer than a leaf page holds), NULLs,
// and names held by one row.
std::string NameOf(int32_t id) {
  if (id % 11 == 0) return "";
  if (id % 97 == 0) return "solo" + std::to_string(id);
  static const char* const kNames[] = {"alpha", "beta", "gamma"};
  return kNames[(id / 3) % 3];
}

bool Deleted(int32_t id) { return id % 13 == 0; }

std::string Shown(const std::string& name) { return name.empty() ? "<null>" : name; }

std::map<std::string, int64_t> ExpectedGroups() {
  std::map<std::string, int64_t> groups;
  for (int32_t id = 1; id <= kRows; ++id) {
    if (!Deleted(id)) ++groups[Shown(NameOf(id))];
  }
  return groups;
}

std::string NameHeld(TABSRecordReader& reader) {
  TABSVariant value;
  reader.GetFieldValue(value, 1, TFieldNumbering::Table);
  return value.IsNull() ? "<null>" : value.GetAsString();
}

struct Walk {
  std::map<std::string, int64_t> Groups;
  int64_t Steps = 0;
  int64_t Skipped = 0;
};

// Every record counted once: the one held and those passed over.
Walk WalkSkipping(TABSRecordReader& reader, const std::vector<int32_t>& fields) {
  Walk walk;
  for (reader.First(); !reader.Eof(); reader.Next()) {
    const std::string name = NameHeld(reader);
    const int64_t skipped = reader.SkipEqualKeys(fields);
    // The record now held is the run's last, of the same name.
    EXPECT_EQ(NameHeld(reader), name);
    walk.Groups[name] += 1 + skipped;
    walk.Skipped += skipped;
    ++walk.Steps;
  }
  return walk;
}

class KeyRunSkipTest : public BridgeTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    session_ = GetParam() ? Connected(OnFile(NewFile("runs.db"))) : Connected(Named("MEMORY"));
    CreateSample(*session_, "T");
    // One commit for the whole fill.
    session_->StartTransaction();
    OpenCursor open(*session_, "T");
    // Inserted out of ID order, so runs lie in no storage order.
    for (int32_t k = 0; k < kRows; ++k) {
      const int32_t id = (k * 7919) % kRows + 1;
      ASSERT_EQ(open.Insert(id, NameOf(id)), 0);
    }
    for (const auto& [name, columns] : {std::pair<const char*, std::vector<std::string>>{"NAME_IDX", {"NAME"}},
                                        {"NAME_ID_IDX", {"NAME", "ID"}}}) {
      TABSIndexDef index;
      index.SetName(name);
      index.SetColumnsFromLists(columns, std::vector<std::string>(columns.size()),
                                std::vector<std::string>(columns.size()));
      open.cursor.AddIndex(index);
    }
    // A delete leaves the cursor on the record after the one deleted.
    open.cursor.First();
    for (TABSGetRecordResult read = open.Read(grmNext); read == grOK;) {
      if (!Deleted(open.Id())) {
        read = open.Read(grmNext);
        continue;
      }
      open.cursor.DeleteRecord();
      read = open.cursor.Bof || open.cursor.Eof ? grEOF : open.Read(grmCurrent);
    }
    session_->Commit(TFlushOnCommit::Yes);
  }

  std::unique_ptr<TABSLocalSession> session_;
};

TEST_P(KeyRunSkipTest, RunsAreCountedAcrossLeavesWithNullsAndDeletes) {
  const std::map<std::string, int64_t> expected = ExpectedGroups();
  struct Case {
    const char* index;
    std::vector<int32_t> key_only;  // the fields read from keys alone; none: records read
  };
  const Case cases[] = {{"NAME_IDX", {1}}, {"NAME_IDX", {}}, {"NAME_ID_IDX", {1}}, {"NAME_ID_IDX", {0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + (c.key_only.empty() ? " records" : " keys"));
    OpenCursor open(*session_, "T");
    open.cursor.SetIndexName(c.index);
    open.cursor.KeyOnlyFields = c.key_only;
    TABSRecordReader reader(open.cursor);
    const Walk walk = WalkSkipping(reader, {1});
    EXPECT_EQ(walk.Groups, expected);
    // One step per name: every run was passed over whole.
    EXPECT_EQ(walk.Steps, static_cast<int64_t>(expected.size()));
  }
}

TEST_P(KeyRunSkipTest, OnlyTheIndexsLeadingFieldsHeldWholeCount) {
  struct Case {
    const char* index;
    std::vector<int32_t> fields;
    bool skips;
  };
  const Case cases[] = {
      {"NAME_ID_IDX", {0}, false},    // ID is not the leading column
      {"NAME_ID_IDX", {0, 1}, false}, // both columns: every key differs
      {"NAME_ID_IDX", {1, 1}, false}, // a field twice is not the two columns
      {"ID_IDX", {1}, false},
      {"NAME_IDX", {1, 0}, false},    // more fields than the index has
  };
  const std::map<std::string, int64_t> expected = ExpectedGroups();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    OpenCursor open(*session_, "T");
    open.cursor.SetIndexName(c.index);
    TABSRecordReader reader(open.cursor);
    const Walk walk = WalkSkipping(reader, c.fields);
    EXPECT_EQ(walk.Groups, expected);
    EXPECT_EQ(walk.Skipped > 0, c.skips);
  }
}

TEST_P(KeyRunSkipTest, AChangeByAnotherCursorBetweenStepsIsReadAgain) {
  std::map<std::string, int64_t> expected = ExpectedGroups();
  OpenCursor open(*session_, "T");
  open.cursor.SetIndexName("NAME_IDX");
  open.cursor.KeyOnlyFields = {1};
  TABSRecordReader reader(open.cursor);
  reader.First();
  ASSERT_EQ(NameHeld(reader), "<null>");
  // A row that sorts after every other, and one more in the run ahead.
  OpenCursor other(*session_, "T");
  ASSERT_EQ(other.Insert(kRows + 1, "zeta"), 0);
  ASSERT_EQ(other.Insert(kRows + 2, "alpha"), 0);
  ++expected["zeta"];
  ++expected["alpha"];
  EXPECT_EQ(reader.SkipEqualKeys(std::vector<int32_t>{1}), 0);
  std::map<std::string, int64_t> groups;
  ++groups["<null>"];
  int64_t skipped = 0;
  for (reader.Next(); !reader.Eof(); reader.Next()) {
    const std::string name = NameHeld(reader);
    const int64_t run = reader.SkipEqualKeys(std::vector<int32_t>{1});
    groups[name] += 1 + run;
    skipped += run;
  }
  // The NULL run was read record by record after the change.
  EXPECT_EQ(groups, expected);
  EXPECT_GT(skipped, 0);
}

TEST_P(KeyRunSkipTest, AFilteredCursorReadsEveryRecord) {
  std::map<std::string, int64_t> expected;
  for (int32_t id = 1; id <= kRows; ++id) {
    if (!Deleted(id) && id % 5 != 0) ++expected[Shown(NameOf(id))];
  }
  OpenCursor open(*session_, "T");
  open.cursor.SetIndexName("NAME_IDX");
  open.cursor.KeyOnlyFields = {1};
  const int32_t id_offset = open.cursor.TableFieldDefs.GetItem(0).BufferOffset;
  open.cursor.FilterCallback = [id_offset](const uint8_t* record) {
    int32_t id = 0;
    std::memcpy(&id, record + id_offset, sizeof(id));
    return id % 5 != 0;
  };
  TABSRecordReader reader(open.cursor);
  const Walk walk = WalkSkipping(reader, {1});
  EXPECT_EQ(walk.Groups, expected);
  EXPECT_EQ(walk.Skipped, 0);
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, KeyRunSkipTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Memory"; });

}  // namespace key_run_skip_test
}  // namespace roz::testing
