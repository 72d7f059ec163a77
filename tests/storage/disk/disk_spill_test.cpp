// A session changing many more pages than the page cache holds: its
// changes leave memory before the commit and come back whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/pages/page.h"
#include "tests/storage/dbfile_fixture.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/support/engine_error.h"
#include "tests/support/page_bytes.h"

namespace roz::test {
namespace disk_spill_test {

constexpr int32_t kCapacity = 4;
constexpr int32_t kPages = 40;
constexpr size_t kTextSize = 12;

std::string Text(const char* what, int32_t i) {
  std::string text = std::string(what) + std::to_string(i);
  text.resize(kTextSize, '.');
  return text;
}

void SetText(TABSPage& page, const std::string& text) {
  page.MarkDirty();
  std::memcpy(page.Data(), text.data(), text.size());
}

void ChangePage(TABSPageManager& store, int32_t session, int32_t page_no, const std::string& text) {
  TABSPage* page = store.GetPage(session, page_no, kAnyPageType, false);
  SetText(*page, text);
  store.PutPage(*page);
}

class DiskSpillTest : public TempDirTest {
 protected:
  // Pages holding "old<i>", committed.
  std::vector<int32_t> CommitOldPages(TestDatabase& db) {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < kPages; ++i) {
      TABSPage* page = db.manager.AddPage(kSystemSession, ptEmpty);
      SetText(*page, Text("old", i));
      numbers.push_back(page->PageNo);
      db.manager.PutPage(*page);
    }
    db.manager.Commit(kSystemSession);
    return numbers;
  }

  std::vector<std::string> Texts(TABSPageManager& store, int32_t session, const std::vector<int32_t>& numbers) {
    std::vector<std::string> texts;
    for (int32_t page_no : numbers) texts.push_back(ReadPageText(store, session, page_no, kTextSize));
    return texts;
  }

  static std::vector<std::string> Expected(const char* what) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < kPages; ++i) texts.push_back(Text(what, i));
    return texts;
  }
};

TEST_F(DiskSpillTest, ChangesBeyondTheCacheLeaveMemoryAndCommitWhole) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    const std::string path = Path(encrypted ? "enciphered.abs" : "plain.abs");
    const TABSPassword password{encrypted ? "secret" : "", 2};
    std::vector<int32_t> numbers;
    {
      TestDatabase db;
      db.Create(path, password);
      numbers = CommitOldPages(db);
      db.manager.SetCapacity(kCapacity);
      // New pages and changes to committed ones, in one transaction.
      for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, kSystemSession, numbers[i], Text("new", i));
      for (int32_t i = 0; i < kPages; ++i) {
        TABSPage* page = db.manager.AddPage(kSystemSession, ptEmpty);
        SetText(*page, Text("add", i));
        numbers.push_back(page->PageNo);
        db.manager.PutPage(*page);
      }
      EXPECT_GE(db.manager.SpilledPageCount(kSystemSession), 2 * kPages - db.manager.DirtyCapacity());
      // The session reads its own changes back from the spill file.
      std::vector<std::string> expected = Expected("new");
      for (const std::string& text : Expected("add")) expected.push_back(text);
      EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), expected);
      db.manager.Commit(kSystemSession);
      EXPECT_EQ(db.manager.SpilledPageCount(kSystemSession), 0);
      EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), expected);
      db.Close();
      TestDatabase reopened;
      reopened.Open(path, password);
      EXPECT_EQ(Texts(reopened.manager, kSystemSession, numbers), expected);
      reopened.Close();
    }
  }
}

TEST_F(DiskSpillTest, TheFileIsUntouchedUntilTheCommitAndARollbackForgetsTheChanges) {
  TestDatabase db;
  db.Create(Path());
  const std::vector<int32_t> numbers = CommitOldPages(db);
  db.manager.SetCapacity(kCapacity);
  const std::vector<uint8_t> before = ReadBytes(Path());
  for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, kSystemSession, numbers[i], Text("new", i));
  EXPECT_GT(db.manager.SpilledPageCount(kSystemSession), 0);
  EXPECT_EQ(ReadBytes(Path()), before);
  // Another session goes on seeing the committed state.
  EXPECT_EQ(Texts(db.manager, 1, numbers), Expected("old"));
  db.manager.Rollback(kSystemSession);
  EXPECT_EQ(db.manager.SpilledPageCount(kSystemSession), 0);
  EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), Expected("old"));
  // The slots are free again: a second transaction spills and commits.
  for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, kSystemSession, numbers[i], Text("again", i));
  db.manager.Commit(kSystemSession);
  EXPECT_EQ(Texts(db.manager, 1, numbers), Expected("again"));
  db.Close();
}

TEST_F(DiskSpillTest, ASavepointRollbackRestoresPagesThatHadSpilled) {
  TestDatabase db;
  db.Create(Path());
  const std::vector<int32_t> numbers = CommitOldPages(db);
  db.manager.SetCapacity(kCapacity);
  for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, kSystemSession, numbers[i], Text("new", i));
  db.manager.SetSavepoint(kSystemSession);
  // More changes than the cache holds under the savepoint, to spilled pages
  // and to pages of which nothing was changed yet.
  for (int32_t i = 0; i < kPages; i += 2) ChangePage(db.manager, kSystemSession, numbers[i], Text("undo", i));
  TABSPage* added = db.manager.AddPage(kSystemSession, ptEmpty);
  db.manager.PutPage(*added);
  db.manager.RollbackToSavepoint(kSystemSession);
  EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), Expected("new"));
  db.manager.Commit(kSystemSession);
  db.Close();
  TestDatabase reopened;
  reopened.Open(Path());
  EXPECT_EQ(Texts(reopened.manager, kSystemSession, numbers), Expected("new"));
  reopened.Close();
}

TEST_F(DiskSpillTest, AnotherSessionsCommitOfASpilledPageWinsTheConflict) {
  TestDatabase db;
  db.Create(Path());
  const std::vector<int32_t> numbers = CommitOldPages(db);
  db.manager.SetCapacity(kCapacity);
  for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, 1, numbers[i], Text("one", i));
  ASSERT_GT(db.manager.SpilledPageCount(1), 0);
  ChangePage(db.manager, 2, numbers[0], Text("two", 0));
  db.manager.Commit(2);
  EXPECT_EQ(NativeErrorOf([&] { db.manager.Commit(1); }), 20089);
  db.manager.Rollback(1);
  std::vector<std::string> expected = Expected("old");
  expected[0] = Text("two", 0);
  EXPECT_EQ(Texts(db.manager, 1, numbers), expected);
  db.Close();
}

}  // namespace disk_spill_test
}  // namespace roz::test
