// Repairing a database file through the database component: the copy keeps
// every table, row, index and the file's own settings, and takes the file's
// place only when complete; every other outcome leaves the file as it was
// and says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/repair/database_file_swap.h"
#include "engine/datasets/table/table.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/file/page_header.h"
#include "platform/os/write_hooks.h"
#include "tests/datasets/fixtures/component_fixture.h"
#include "tests/support/child_process.h"

namespace roz::testing {
namespace database_repair_test {

using Kind = test::PromptCall::Kind;
namespace hooks = platform::write_hooks;

// MakeFile deletes the last row of A, so a reader finds 39 rows while the autoinc counter has
// already reached 40.
constexpr int32_t kRowsA = 40;
constexpr int32_t kRowsB = 25;
constexpr int32_t kRowsC = 6;

// The bytes depend on the id alone, so a blob that ends up at the wrong row shows in a comparison.
// Id 9 gives 9000 bytes, id 7 gives 57, and id 10 gives an empty string, which MakeFile turns into
// a null field.
std::string BlobOf(int32_t id) {
  // Some large enough for pages of their own, some null.
  if (id % 5 == 0) return {};
  std::string bytes(id % 9 == 0 ? 9000 : 50 + id, '\0');
  // Without i / 253 the values would repeat every 256 bytes, and exchanged pieces of a large blob
  // could look alike. With it, byte 256 is one higher than byte 0.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(id * 31 + i * 7 + i / 253);
  return bytes;
}

// What a file holds, as a reader sees it.
struct Snapshot {
  // Read adds an entry for every listed table, even an empty one. Rows stay in reading order, so
  // equality covers the order too.
  std::map<std::string, std::vector<std::string>> Rows;     // table -> rows as text
  // A table without indexes, such as C, gets no entry. Names are compared, not columns or
  // uniqueness.
  std::map<std::string, std::vector<std::string>> Indexes;  // table -> index names
  bool operator==(const Snapshot&) const = default;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> BytesOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The helpers share file_ and copy_. Content is compared through Read and its Snapshot, which does
// not depend on how pages are laid out; BytesOf is for outcomes that may not change a single byte.
// Tests that opened the file to look at it mark it unclean again, so that the repair starts from a
// known state.
class RepairTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    file_ = PathOf("data.db");
    // Asks the component for the name, so the checks for a leftover copy look at the path the
    // repair itself uses.
    copy_ = TABSDatabase::RepairCopyFileName(file_);
  }
  void TearDown() override {
    // Disarms the write hooks before the base class cleans up, so that no armed failure reaches
    // its work or the next test.
    hooks::SetFailAt(0, 0, false);
    ComponentTest::TearDown();
  }

  static void AddField(TABSFieldDefs& fields, const std::string& name, const char* type, int32_t size = 0) {
    TABSFieldDef& field = fields.AddCreated();
    field.SetName(name);
    field.SetDataType(SQLTypeNameToAdvancedType(type), size);
  }
  static void AddIndex(TABSIndexDefs& indexes, const std::string& name, const std::string& field, bool unique,
                       bool primary = false) {
    TABSIndexDef& index = indexes.AddCreated();
    index.SetName(name);
    index.Unique = unique ? 1 : 0;
    index.Primary = primary ? 1 : 0;
    index.SetColumnsFromLists({field}, {""}, {""});
  }
  // Creates the table through a cursor on the database's session, which is why MakeFile opens the
  // database first.
  static void Create(TABSDatabase& database, const std::string& table, const TABSFieldDefs& fields,
                     const TABSIndexDefs& indexes) {
    TABSLocalCursor cursor;
    cursor.Session = database.Handle();
    cursor.TableName = table;
    cursor.CreateTable(fields, indexes, TABSConstraintDefs{});
  }

  // Three tables: A (autoinc key, indexed name, BLOB), B (unique key,
  // memo), C (plain integers), filled; the file left as an unclean close
  // leaves it.
  void MakeFile(const std::string& password = {}, uint8_t algorithm = 0, int32_t page_size = 4096) {
    // Tables find their database by name, not by pointer; the delete step below relies on the name
    // given here.
    auto database = Database("MAKER", file_);
    // The password, cipher and page size are set before CreateDatabase because the new file is
    // made with them.
    database->SetPassword(password);
    database->SetEncryptionAlgorithm(algorithm);
    database->SetPageSize(page_size);
    database->CreateDatabase();
    database->Open();
    {
      TABSFieldDefs fields;
      TABSIndexDefs indexes;
      AddField(fields, "ID", "AUTOINC");
      AddField(fields, "NAME", "STRING", 20);
      AddField(fields, "DATA", "BLOB");
      AddIndex(indexes, "PK_A", "ID", true, true);
      AddIndex(indexes, "IX_NAME", "NAME", false);
      Create(*database, "A", fields, indexes);
    }
    {
      TABSFieldDefs fields;
      TABSIndexDefs indexes;
      AddField(fields, "K", "INTEGER");
      AddField(fields, "NOTE", "MEMO");
      AddIndex(indexes, "UQ_K", "K", true);
      Create(*database, "B", fields, indexes);
    }
    {
      TABSFieldDefs fields;
      AddField(fields, "N", "INTEGER");
      Create(*database, "C", fields, TABSIndexDefs{});
    }
    Fill(*database, "A", kRowsA, [](TABSTable& table, int32_t n) {
      // 7 and 40 share no factor, so all 40 names differ but do not follow the ID order: n = 1
      // gives name7 and n = 6 gives name2.
      table.FieldByNameOrFail("NAME").SetAsString("name" + std::to_string((n * 7) % kRowsA));
      // Rows are counted from 0 and the autoinc IDs from 1, so n + 1 is the ID this row will get.
      const std::string blob = BlobOf(n + 1);
      // Skipping the write leaves DATA null for IDs divisible by 5: 8 of the 40 rows, 7 once the
      // last row is deleted.
      if (!blob.empty()) {
        table.FieldByNameOrFail("DATA").WriteBlob(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blob.data()), blob.size()));
      }
    });
    {
      // The last record goes: the counter stays ahead of the values left.
      TABSTable table;
      table.SetDatabaseName("MAKER");
      table.SetTableName("A");
      table.Open();
      table.Last();
      // The counter check after a repair depends on this row being the one deleted. If ID 40
      // stayed, a counter rebuilt from the highest ID would also give 41 next, and the check would
      // prove nothing.
      ASSERT_EQ(table.FieldByNameOrFail("ID").AsInteger(), kRowsA);
      table.Delete();
    }
    Fill(*database, "B", kRowsB, [](TABSTable& table, int32_t n) {
      // Keys fall from 1000 to 976, so the order of insertion is the reverse of the key order.
      table.FieldByNameOrFail("K").SetAsInteger(1000 - n);
      // Memo lengths run from 0 to 960 characters in steps of 40.
      table.FieldByNameOrFail("NOTE").SetAsString(std::string(static_cast<size_t>(n * 40), 'm'));
    });
    Fill(*database, "C", kRowsC, [](TABSTable& table, int32_t n) { table.FieldByNameOrFail("N").SetAsInteger(n); });
    database->Close();
    // Marked only once the database is closed, so that the close cannot undo it.
    MarkUnclean(file_);
  }

  // Appends the rows one by one. The callback gets the table between Append and Post together with
  // the row number from 0, and only has to fill in fields. The database must be open under its
  // name.
  template <typename Set>
  static void Fill(TABSDatabase& database, const std::string& name, int32_t rows, Set set) {
    TABSTable table;
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName(name);
    table.Open();
    for (int32_t n = 0; n < rows; ++n) {
      table.Append();
      set(table, n);
      table.Post();
    }
  }

  // Everything a reader gets from the file; its tables listed by name.
  Snapshot Read(const std::string& file, const std::string& password = {}) {
    Snapshot snapshot;
    auto database = Database("READER", file);
    database->SetPassword(password);
    // Keeps the open from asking about an unclean file. The rebuild test counts on it: after
    // reading such a file, it still expects the repair's progress as the first recorded prompt.
    database->SetSilentMode(true);
    database->Open();
    std::vector<std::string> tables;
    database->GetTablesList(tables);
    for (const std::string& name : tables) {
      TABSTable table;
      table.SetDatabaseName("READER");
      table.SetTableName(name);
      table.Open();
      std::vector<std::string>& rows = snapshot.Rows[name];
      for (table.MoveFirst(); !table.Eof(); table.MoveNext()) {
        std::string row;
        for (int32_t i = 0; i < table.FieldCount(); ++i) {
          const platform::Field& field = table.Fields(i);
          // Null is tested before anything else, so a null field and an empty one give different
          // text.
          if (field.IsNull()) {
            row += "<null>|";
          } else if (field.IsBlob()) {
            const platform::Bytes bytes = field.ReadBlob();
            // Built from the whole range rather than a C string, so zero bytes inside a blob take
            // part in the comparison.
            row += std::string(bytes.begin(), bytes.end()) + "|";
          } else {
            row += field.AsString() + "|";
          }
        }
        rows.push_back(row);
      }
      // The stored count is checked against a full walk, so a wrong count fails even when two
      // snapshots agree.
      EXPECT_EQ(table.RecordCount(), static_cast<int32_t>(rows.size())) << name;
      for (int32_t i = 0; i < table.AdvIndexDefs.Count(); ++i) {
        snapshot.Indexes[name].push_back(table.AdvIndexDefs.Items(i).Name);
      }
    }
    return snapshot;
  }

  // The pages of a kind in the file, by their offsets.
  std::vector<int64_t> PagesOf(uint16_t type) {
    // The open database supplies the page count, page size and offsets; the page types are then
    // read from the raw bytes of the file. The database has to be readable, so the pages must be
    // looked up before any damage is done.
    std::vector<int64_t> offsets;
    auto database = Database("PAGES", file_);
    database->SetSilentMode(true);
    database->Open();
    // A cast to a reference throws when the database data is of another type, instead of yielding
    // a null pointer.
    auto& data = dynamic_cast<TABSDiskDatabaseData&>(*database->Handle()->DatabaseData());
    TABSDiskPageManager& pages = data.DiskPageManager();
    const std::vector<uint8_t> bytes = BytesOf(file_);
    for (int32_t page_no = 0; page_no < pages.GetPageCount(); ++page_no) {
      const int64_t offset = pages.PageOffset(page_no);
      // Stops at the first page that would reach past the bytes read, so a header is never taken
      // from beyond the buffer.
      if (offset + pages.PageSize() > static_cast<int64_t>(bytes.size())) break;
      if (page_header::PageType(bytes.data() + offset) == type) offsets.push_back(offset);
    }
    return offsets;
  }
  void Garble(int64_t offset, int64_t from, int64_t size) {
    // Opening for both input and output keeps the existing content, so only the chosen bytes are
    // overwritten and the file keeps its length.
    std::fstream stream(file_, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(offset + from);
    // A fixed pattern makes the damage the same on every run: it starts 13, 110, 207, 48.
    for (int64_t i = 0; i < size; ++i) stream.put(static_cast<char>((i * 97 + 13) & 0xFF));
  }

  // Runs the repair on a closed component; its messages.
  std::string Repair(const std::string& password = {}) {
    // Each call uses a new component with nothing set but the password. An empty result means the
    // repair went through; a failure is told in the messages.
    auto database = Database("R", file_);
    database->SetPassword(password);
    std::string messages;
    database->RepairDatabase(messages);
    return messages;
  }

  // Keeps the percentages in the order they were shown and drops the other prompts, so tests can
  // check that they rise and count how many came before an abort.
  static std::vector<int32_t> Steps(const test::ScriptedPrompts& prompts) {
    std::vector<int32_t> steps;
    for (const test::PromptCall& call : prompts.Calls) {
      if (call.What == Kind::Step) steps.push_back(call.Percent);
    }
    return steps;
  }

  std::string file_;
  std::string copy_;
};

TEST_F(RepairTest, AnUncleanFileIsRebuiltWithEveryRowIndexAndCounter) {
  MakeFile();
  const Snapshot before = Read(file_);
  MarkUnclean(file_);
  // The 40 rows filled in, less the one deleted.
  ASSERT_EQ(before.Rows.at("A").size(), static_cast<size_t>(kRowsA - 1));
  EXPECT_EQ(Repair(), "");
  EXPECT_FALSE(std::filesystem::exists(copy_));
  EXPECT_EQ(Read(file_), before);
  // The copy was made under one progress display, 0..100 rising.
  const std::vector<int32_t> steps = Steps(*prompts_);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), 100);
  // Repeated percentages pass; only a step back fails.
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  EXPECT_EQ(prompts_->Calls.front(), (test::PromptCall{Kind::Progress, "Repairing Database...", 0}));
  EXPECT_EQ(prompts_->Calls.back().What, Kind::Finish);
  // The file is clean now: it opens without a question, and the counter
  // goes on where it was.
  prompts_->Calls.clear();
  auto database = Database("AFTER", file_);
  database->Open();
  EXPECT_TRUE(prompts_->Calls.empty());
  TABSTable table;
  table.SetDatabaseName("AFTER");
  table.SetTableName("A");
  table.Open();
  table.Append();
  table.FieldByNameOrFail("NAME").SetAsString("next");
  table.Post();
  // A counter rebuilt from the highest ID left, 39, would give 40 here. 41 shows that the counter
  // itself was carried over.
  EXPECT_EQ(table.FieldByNameOrFail("ID").AsInteger(), kRowsA + 1);
}

TEST_F(RepairTest, TheCopyKeepsTheFileCipherAndPageSize) {
  // Both differ from MakeFile's defaults of 0 and 4096, so a copy made with those would be noticed
  // below.
  MakeFile("secret", 2, 8192);
  const Snapshot before = Read(file_, "secret");
  MarkUnclean(file_);
  // The component's own settings are the defaults: the file's win.
  EXPECT_EQ(Repair("secret"), "");
  EXPECT_EQ(Read(file_, "secret"), before);
  auto database = Database("AFTER", file_);
  database->SetPassword("secret");
  database->Open();
  EXPECT_EQ(database->EncryptionAlgorithm(), 2);
  EXPECT_EQ(database->PageSize(), 8192);
}

// Damage that would lose data in the copy: the copy is not installed, the
// file keeps its bytes, no copy is left, and the messages say why.
TEST_F(RepairTest, ACopyThatWouldLoseDataLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    uint16_t page_type;
    bool from_middle;  // garble the page's data, else the whole page
    const char* why;   // in the messages
  };
  const Case cases[] = {
      {"record page garbled", ptTableRecord, false, "Problem occured while copying table 'A': 'Table 'A' is damaged"},
      // The file does not even open: there is nothing to copy.
      {"table list garbled", ptTableList, true, "Invalid database format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_);
    MakeFile();
    // Looked up while the file is still whole, since a garbled table list would keep PagesOf from
    // opening it.
    const std::vector<int64_t> pages = PagesOf(c.page_type);
    ASSERT_FALSE(pages.empty());
    MarkUnclean(file_);
    // With from_middle the first 32 bytes of the page survive and the next 256 are garbled.
    // Otherwise all 4096 bytes go, a whole page at MakeFile's default size, its header included.
    Garble(pages.front(), c.from_middle ? 32 : 0, c.from_middle ? 256 : 4096);
    const std::vector<uint8_t> damaged = BytesOf(file_);
    const std::string messages = Repair();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(messages.rfind(c.why, 0), 0U) << messages;
    EXPECT_TRUE(messages.ends_with("\r\nThe database file was not replaced and stays as it was.\r\n")) << messages;
    // Compared with the damaged bytes, not the original ones: a refused repair may not alter even
    // a broken file.
    EXPECT_EQ(BytesOf(file_), damaged);
    EXPECT_FALSE(std::filesystem::exists(copy_));
  }
}

TEST_F(RepairTest, AbortAtAnyStepLeavesTheFileAsItWas) {
  MakeFile();
  const std::vector<uint8_t> original = BytesOf(file_);
  // One file serves all three runs, because each abort has to leave it unchanged.
  for (int32_t step : {1, 2, 5}) {
    SCOPED_TRACE(step);
    // Steps counts everything recorded, so the calls of the previous run must go first.
    prompts_->Calls.clear();
    prompts_->AbortAtStep = step;
    const std::string messages = Repair();
    EXPECT_EQ(messages, "Terminated by User.\r\nThe database file was not replaced and stays as it was.\r\n");
    // No step may follow the abort: stopping at step 5 leaves exactly five, and the display is
    // still finished after them.
    EXPECT_EQ(Steps(*prompts_).size(), static_cast<size_t>(step));
    EXPECT_EQ(prompts_->Calls.back().What, Kind::Finish);
    EXPECT_EQ(BytesOf(file_), original);
    EXPECT_FALSE(std::filesystem::exists(copy_));
  }
}

// The component's repair events take the place of the prompts' progress.
TEST_F(RepairTest, TheRepairEventsReplaceTheProgressDisplay) {
  MakeFile();
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "through");
    // The run that goes through replaces the file, so the mark and the reference bytes are taken
    // anew for the run that is stopped.
    MarkUnclean(file_);
    const std::vector<uint8_t> original = BytesOf(file_);
    prompts_->Calls.clear();
    auto database = Database("R", file_);
    std::vector<std::string> events;
    database->BeforeRepair = [&](TABSDatabase&) { events.push_back("before"); };
    database->OnRepairProgress = [&](TABSDatabase&, int32_t percent, bool& continue_) {
      // Folds a run of progress calls into one entry. Reading the last event needs a non-empty
      // list, so this relies on the before event coming first.
      if (events.back() != "progress") events.push_back("progress");
      // The stopped run answers no at the first percentage above 50; the other one always goes on.
      continue_ = !(stop && percent > 50);
    };
    database->AfterRepair = [&](TABSDatabase&) { events.push_back("after"); };
    std::string messages;
    database->RepairDatabase(messages);
    EXPECT_EQ(events, (std::vector<std::string>{"before", "progress", "after"}));
    EXPECT_TRUE(prompts_->Calls.empty());
    EXPECT_EQ(messages.empty(), !stop) << messages;
    if (stop) {
      EXPECT_EQ(BytesOf(file_), original);
    }
  }
}

TEST_F(RepairTest, AFileHeldByAnotherProcessIsNotReplaced) {
  MakeFile();
  const std::vector<uint8_t> original = BytesOf(file_);
  // The child sends 'o' only after its session is connected. The parent checks for it before
  // starting the repair, so the file is already held by then.
  test::HoldingChild holder([&](const test::HoldingChild::Held& held) {
    TABSLocalSession session;
    session.DatabaseName = "HOLDER";
    session.DatabaseFileName = file_;
    session.SetConnected(true);
    held('o');
  });
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.Status(), 'o');
  const std::string messages = Repair();
  holder.Release();
  EXPECT_EQ(holder.ExitCode(), 0);
  EXPECT_NE(messages.find("is in use by another program"), std::string::npos) << messages;
  EXPECT_TRUE(messages.ends_with("\r\nThe database file was not replaced and stays as it was.\r\n")) << messages;
  EXPECT_EQ(BytesOf(file_), original);
  EXPECT_FALSE(std::filesystem::exists(copy_));
}

TEST_F(RepairTest, TheOpenRepairsOnYesAndOpensAsItIsOnNo) {
  const std::string question = "Database file was not correctly closed last time. Do you want to repair it?";
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    std::filesystem::remove(file_);
    MakeFile();
    const Snapshot before = Read(file_);
    MarkUnclean(file_);
    const std::vector<uint8_t> original = BytesOf(file_);
    prompts_->Calls.clear();
    // Scripts a single answer, for the one question the open is expected to ask.
    prompts_->Confirms = {yes};
    auto database = Database("R", file_);
    database->Open();
    EXPECT_TRUE(database->Connected());
    ASSERT_FALSE(prompts_->Calls.empty());
    EXPECT_EQ(prompts_->Calls.front(), (test::PromptCall{Kind::Confirm, question, 0}));
    // Progress is shown exactly when the answer was Yes; after No nothing is copied.
    EXPECT_EQ(Steps(*prompts_).empty(), !yes);
    // No warning: nothing went wrong.
    for (const test::PromptCall& call : prompts_->Calls) EXPECT_NE(call.What, Kind::Warn) << call.Text;
    database->Close();
    if (!yes) {
      // After No even the unclean mark stays: opening and closing leaves every byte as it was.
      EXPECT_EQ(BytesOf(file_), original);
    }
    EXPECT_EQ(Read(file_), before);
    EXPECT_FALSE(std::filesystem::exists(copy_));
  }
}

TEST_F(RepairTest, TheOpenWarnsAndKeepsTheFileWhenTheRepairFails) {
  MakeFile();
  const std::vector<int64_t> pages = PagesOf(ptTableRecord);
  ASSERT_FALSE(pages.empty());
  MarkUnclean(file_);
  // Wipes a whole record page, header included, so the copy of table A fails although the file can
  // still be opened.
  Garble(pages.front(), 0, 4096);
  prompts_->Confirms = {true};
  auto database = Database("R", file_);
  database->Open();
  // A failed repair does not fail the open; it goes on with the file as it stands, damage
  // included.
  EXPECT_TRUE(database->Connected());
  std::vector<std::string> warnings;
  for (const test::PromptCall& call : prompts_->Calls) {
    if (call.What == Kind::Warn) warnings.push_back(call.Text);
  }
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_NE(warnings[0].find("was not replaced"), std::string::npos) << warnings[0];
  // Asks only whether the table is there, since its records are damaged and a full read could not
  // be expected to work.
  EXPECT_TRUE(database->TableExists("A"));
  EXPECT_FALSE(std::filesystem::exists(copy_));
}

TEST_F(RepairTest, AnOldFormatFileIsConvertedAfterTheNotice) {
  MakeFile();
  const Snapshot before = Read(file_);
  // The extra argument makes the file one of an older format as well as unclean.
  MarkUnclean(file_, 2.5);
  prompts_->Calls.clear();
  auto database = Database("R", file_);
  database->Open();
  ASSERT_FALSE(prompts_->Calls.empty());
  // The user is told, not asked: the first prompt is a notice, and no answer has been scripted.
  EXPECT_EQ(prompts_->Calls.front().What, Kind::Inform);
  EXPECT_FALSE(Steps(*prompts_).empty());
  database->Close();
  EXPECT_EQ(Read(file_), before);
  // Converted: the new file is of the current format and asks nothing.
  prompts_->Calls.clear();
  database->Open();
  EXPECT_TRUE(prompts_->Calls.empty());
}

// The copy commits once per table, not once per record: more records
// cost only the pages they fill.
TEST_F(RepairTest, TheCopyDoesNotWritePerRecord) {
  // Builds a new file with the given number of records and returns how many writes its repair
  // takes.
  auto writes_for = [this](int32_t rows) {
    std::filesystem::remove(file_);
    NewFile("data.db", {"T"});
    {
      auto database = Database("FILL", file_);
      database->Open();
      InsertRows(*database, "T", rows);
    }
    MarkUnclean(file_);
    // Counting starts after the table is filled and the file marked, so only the repair's own
    // writes are counted.
    hooks::ResetWriteCount();
    EXPECT_EQ(Repair(), "");
    return hooks::WriteCount();
  };
  const int64_t few = writes_for(50);
  const int64_t many = writes_for(1050);
  // 1000 extra records may cost fewer than 100 extra writes; even one write per record would add
  // 1000.
  EXPECT_LT(many - few, 100) << few << " writes for 50 records, " << many << " for 1050";
}

// CopyDatabase on its own: the copy made with the given settings, the
// events around it, and what ends it early.
TEST_F(RepairTest, CopyDatabaseCopiesWithTheGivenSettingsAndTellsItsEvents) {
  MakeFile();
  const Snapshot before = Read(file_);
  const std::string target = PathOf("other.db");
  auto database = Database("R", file_);
  // Set explicitly so that the checks after the copy can tell whether the component got its own
  // settings back.
  database->SetExclusive(false);
  database->SetSilentMode(false);
  std::vector<std::string> events;
  // Starts below 0 so that a first report of 0 percent counts as rising.
  int32_t last = -1;
  bool rising = true;
  // Old text in the argument has to be gone afterwards, since a copy without problems must return
  // no messages.
  std::string messages = "left over";
  // After the three events come, in order, the connection limit 77, 16 pages per extent, the page
  // size 8192, cipher 3, the password and whether to continue after errors. The checks at the end
  // read the settings back from the copy.
  const bool copied = database->CopyDatabase(
      target, messages, [&](TABSDatabase&) { events.push_back("before"); },
      [&](TABSDatabase& sender, int32_t percent, bool& continue_) {
        EXPECT_TRUE(continue_);
        EXPECT_EQ(&sender, database.get());
        rising = rising && percent >= last;
        last = percent;
      },
      [&](TABSDatabase&) { events.push_back("after"); }, 77, 16, 8192, 3, "口令", true);
  EXPECT_TRUE(copied);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(rising);
  EXPECT_EQ(last, 100);
  // The component is as it was; the copy has the given settings.
  EXPECT_FALSE(database->Connected());
  EXPECT_FALSE(database->Exclusive());
  EXPECT_FALSE(database->SilentMode());
  // Progress went to the callbacks alone; no prompt was used.
  EXPECT_TRUE(prompts_->Calls.empty());
  EXPECT_EQ(Read(target, "口令"), before);
  auto copy = Database("COPY", target);
  copy->SetPassword("口令");
  copy->Open();
  EXPECT_EQ(copy->EncryptionAlgorithm(), 3);
  EXPECT_EQ(copy->PageSize(), 8192);
  EXPECT_EQ(copy->PagesPerExtent(), 16);
  EXPECT_EQ(copy->MaxConnections(), 77);
}

TEST_F(RepairTest, CopyDatabaseEndsEarlyOnAbortAndOnErrorsWhenNotContinuing) {
  MakeFile();
  const std::vector<int64_t> pages = PagesOf(ptTableRecord);
  ASSERT_FALSE(pages.empty());
  struct Case {
    const char* name;
    std::string target;
    bool garble;
    bool continue_on_errors;
    int32_t stop_at;         // the progress call that answers stop; 0 none
    int32_t raised;          // the code raised, 0 none
    const char* first_line;  // of the messages
  };
  // The cases that damage the file come last, because file_ is not restored between cases and
  // stays garbled from then on.
  const Case cases[] = {
      {"abort", PathOf("a.db"), false, true, 3, 0, "Terminated by User."},
      {"no folder, continuing", PathOf("none/b.db"), false, true, 0, 0, "Create database error: '"},
      {"no folder", PathOf("none/b.db"), false, false, 0, 30449, "Create database error: '"},
      {"damaged table, continuing", PathOf("c.db"), true, true, 0, 0, "Problem occured while copying table 'A'"},
      {"damaged table", PathOf("d.db"), true, false, 0, 20199, "Problem occured while copying table 'A'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.garble) Garble(pages.front(), 0, 4096);
    auto database = Database("R", file_);
    int32_t calls = 0;
    int32_t after = 0;
    std::string messages;
    // Starts as true so that the check below passes only when the call itself returned false.
    bool result = true;
    int32_t raised = 0;
    try {
      // The call counter is raised before it is compared, so it is at least 1 and a stop_at of 0
      // never stops. With 3, the third progress call answers stop.
      result = database->CopyDatabase(
          c.target, messages, nullptr,
          [&](TABSDatabase&, int32_t, bool& continue_) { continue_ = ++calls != c.stop_at; },
          [&](TABSDatabase&) { ++after; }, 500, 8, 4096, 0, "", c.continue_on_errors);
    } catch (const EABSException& error) {
      raised = error.NativeError();
    }
    EXPECT_EQ(raised, c.raised);
    // An abort, or an error while continuing, is reported by the return value; only errors without
    // continuing are raised.
    if (raised == 0) {
      EXPECT_FALSE(result);
    }
    // The after event comes exactly once in every case, including those that raise.
    EXPECT_EQ(after, 1);
    EXPECT_EQ(messages.rfind(c.first_line, 0), 0U) << messages;
    EXPECT_TRUE(messages.ends_with("\r\n")) << messages;
    if (c.stop_at != 0) {
      // No further progress call may follow the one that answered stop.
      EXPECT_EQ(calls, c.stop_at);
    }
    EXPECT_FALSE(database->Connected());
  }
  // Onto its own file: refused before anything starts.
  {
    const std::vector<uint8_t> original = BytesOf(file_);
    auto database = Database("SELF", file_);
    std::string messages;
    int32_t raised = 0;
    try {
      database->CopyDatabase(file_, messages, nullptr, nullptr, nullptr, 500, 8, 4096, 0, "", true);
    } catch (const EABSException& error) {
      raised = error.NativeError();
    }
    EXPECT_EQ(raised, 30704);
    EXPECT_EQ(BytesOf(file_), original);
  }
  // On an open component: refused before anything starts.
  auto database = Database("OPEN", file_);
  database->SetSilentMode(true);
  // The file still has the garbled record page of the cases above, which does not keep it from
  // opening.
  database->Open();
  std::string messages;
  EXPECT_EQ(DatabaseErrorOf([&] {
              database->CopyDatabase(PathOf("e.db"), messages, nullptr, nullptr, nullptr, 500, 8, 4096, 0, "", true);
            }),
            "Cannot perform this operation on an open database");
  EXPECT_FALSE(std::filesystem::exists(PathOf("e.db")));
}

// A repair killed at any write, folder sync or rename, in a real process:
// the path always opens with every row.
TEST_F(RepairTest, ARepairKilledAtAnyStepLeavesACompleteDatabaseAtThePath) {
  MakeFile();
  const Snapshot before = Read(file_);
  MarkUnclean(file_);
  const std::vector<uint8_t> original = BytesOf(file_);
  // Count the steps once.
  hooks::ResetWriteCount();
  hooks::ResetSwapCounts();
  // This run replaces the file, which is why its original bytes were read beforehand; they are put
  // back before every step below.
  ASSERT_EQ(Repair(), "");
  const int64_t writes = hooks::WriteCount();
  const int64_t folder_syncs = hooks::FolderSyncCount();
  // Guards the loop: with too few steps counted it would pass without having tested much.
  ASSERT_GT(writes, 10);
  ASSERT_GE(folder_syncs, 2);

  struct Step {
    enum Kind { Write, FolderSync, Rename } kind;
    int64_t k;
  };
  std::vector<Step> steps;
  // Every write would take long: every fifth, and the last ones.
  for (int64_t k = 1; k <= writes; k += (k + 5 < writes ? 5 : 1)) steps.push_back({Step::Write, k});
  for (int64_t k = 1; k <= folder_syncs; ++k) steps.push_back({Step::FolderSync, k});
  steps.push_back({Step::Rename, 1});
  int replaced = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.kind) + " " + std::to_string(step.k));
    {
      // The block closes the stream, so the original bytes are written out before the child opens
      // the file.
      std::ofstream out(file_, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
    }
    // A killed child can leave an unfinished copy and its journal. Both are removed so that each
    // step starts from the same state.
    std::filesystem::remove(copy_);
    std::filesystem::remove(copy_ + "-journal");
    test::ChildProcess child([&] {
      // Reset inside the child so that step k is counted from the start of the repair, just as in
      // the counting run. The counters go back first, then the one crash for this step is armed.
      hooks::ResetWriteCount();
      hooks::ResetSwapCounts();
      if (step.kind == Step::Write) hooks::SetCrashAfterWrites(step.k);
      if (step.kind == Step::FolderSync) hooks::SetCrashAfterFolderSyncs(step.k);
      if (step.kind == Step::Rename) hooks::SetCrashAfterRenames(step.k);
      // Reached only when the armed crash did not happen. The child then exits normally, and the
      // check for SIGKILL fails.
      return Repair().empty() ? 0 : 2;
    });
    ASSERT_TRUE(child.KilledBy(SIGKILL)) << child.Describe();
    // Compared before Read, which opens the file and so should not come between the kill and this
    // check.
    const bool was_replaced = BytesOf(file_) != original;
    // Old file or new copy, the content must be the same, since a repair keeps every row and
    // index.
    EXPECT_EQ(Read(file_), before);
    replaced += was_replaced ? 1 : 0;
  }
  // The child killed right after the rename should leave the copy in place, so a count of 0 would
  // mean that no step got as far as the swap.
  EXPECT_GE(replaced, 1);
}

}  // namespace database_repair_test
}  // namespace roz::testing
