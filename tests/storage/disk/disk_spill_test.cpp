// A session changing many more pages than the page cache holds: its
// changes leave memory before the commit and come back whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/pages/page.h"
#include "tests/storage/dbfile_fixture.h"
#include "engine/storage/file/journal.h"
#include "platform/os/write_hooks.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/page_bytes.h"
#include "tests/support/power_cut.h"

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
  // `count` pages holding "old<i>", committed.
  std::vector<int32_t> CommitOldPages(TestDatabase& db, int32_t count = kPages) {
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < count; ++i) {
      TABSPage* page = db.manager.AddPage(kSystemSession, ptEmpty);
      SetText(*page, Text("old", i));
      numbers.push_back(page->PageNo);
      db.manager.PutPage(*page);
    }
    db.manager.Commit(kSystemSession);
    return numbers;
  }

  // A new database at Path() with the old pages committed, and a small
  // cache; `session` then changes every page to "<what><i>", so that the
  // changes spill. The page numbers.
  std::vector<int32_t> SpillChanges(TestDatabase& db, int32_t session, const char* what) {
    db.Create(Path());
    std::vector<int32_t> numbers = CommitOldPages(db);
    db.manager.SetCapacity(kCapacity);
    for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, session, numbers[i], Text(what, i));
    return numbers;
  }

  std::vector<std::string> Texts(TABSPageManager& store, int32_t session, const std::vector<int32_t>& numbers) {
    std::vector<std::string> texts;
    for (int32_t page_no : numbers) texts.push_back(ReadPageText(store, session, page_no, kTextSize));
    return texts;
  }

  // What a fresh open of the file shows on those pages.
  std::vector<std::string> TextsAfterReopen(const std::string& path, const std::vector<int32_t>& numbers,
                                            const TABSPassword& password = {}) {
    TestDatabase reopened;
    reopened.Open(path, password);
    std::vector<std::string> texts = Texts(reopened.manager, kSystemSession, numbers);
    reopened.Close();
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
      EXPECT_GE(db.manager.SpilledPageCount(kSystemSession), 2 * kPages - db.manager.DirtyLimit());
      // The session reads its own changes back from the spill file.
      std::vector<std::string> expected = Expected("new");
      for (const std::string& text : Expected("add")) expected.push_back(text);
      EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), expected);
      db.manager.Commit(kSystemSession);
      EXPECT_EQ(db.manager.SpilledPageCount(kSystemSession), 0);
      EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), expected);
      db.Close();
      EXPECT_EQ(TextsAfterReopen(path, numbers, password), expected);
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
  const std::vector<int32_t> numbers = SpillChanges(db, kSystemSession, "new");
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
  EXPECT_EQ(TextsAfterReopen(Path(), numbers), Expected("new"));
}

TEST_F(DiskSpillTest, AnotherSessionsCommitOfASpilledPageWinsTheConflict) {
  TestDatabase db;
  const std::vector<int32_t> numbers = SpillChanges(db, 1, "one");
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

namespace hooks = platform::write_hooks;

TEST_F(DiskSpillTest, PagesOnlyReadBackLeaveAgainUnwrittenAndChangedOnesAreWrittenAgain) {
  TestDatabase db;
  const std::vector<int32_t> numbers = SpillChanges(db, kSystemSession, "new");
  ASSERT_GT(db.manager.SpilledPageCount(kSystemSession), 0);
  // The first pass writes the pages never spilled yet as they leave; after
  // it every page has a slot holding its bytes.
  std::vector<hooks::Event> log;
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 1) hooks::SetRecorder(&log);
    EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), Expected("new"));
  }
  const auto writes = [&log] {
    return std::count_if(log.begin(), log.end(), [](const hooks::Event& event) { return event.kind == hooks::Event::Kind::Write; });
  };
  EXPECT_EQ(writes(), 0);
  // Changed after coming back, announced for the whole page or a range.
  for (int32_t i = 0; i < kPages; ++i) {
    TABSPage* page = db.manager.GetPage(kSystemSession, numbers[i], kAnyPageType, false);
    const std::string text = Text("end", i);
    if (i % 2 == 0) {
      page->MarkDirty();
    } else {
      page->MarkDirtyBytes(page->HeaderSize(), static_cast<int32_t>(text.size()));
    }
    std::memcpy(page->Data(), text.data(), text.size());
    db.manager.PutPage(*page);
  }
  hooks::SetRecorder(nullptr);
  EXPECT_GT(writes(), 0);
  EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), Expected("end"));
  db.manager.Commit(kSystemSession);
  db.Close();
  EXPECT_EQ(TextsAfterReopen(Path(), numbers), Expected("end"));
}

TEST_F(DiskSpillTest, ACacheOfManyPagesSpillsInBatchesAndReusesFreedSlots) {
  // Enough pages that the spill walk sends several at a time, changed in
  // three passes of different orders, so that freed slots are taken again.
  constexpr int32_t kCacheCapacity = 32;
  constexpr int32_t kManyPages = 600;
  TestDatabase db;
  db.Create(Path());
  const std::vector<int32_t> numbers = CommitOldPages(db, kManyPages);
  db.manager.SetCapacity(kCacheCapacity);
  std::vector<hooks::Event> log;
  hooks::SetRecorder(&log);
  std::vector<size_t> order(kManyPages);
  std::iota(order.begin(), order.end(), size_t{0});
  std::mt19937 random(20261215);
  for (const char* what : {"one", "two", "end"}) {
    for (size_t i : order) ChangePage(db.manager, kSystemSession, numbers[i], Text(what, static_cast<int32_t>(i)));
    std::shuffle(order.begin(), order.end(), random);
  }
  hooks::SetRecorder(nullptr);
  EXPECT_GT(db.manager.SpilledPageCount(kSystemSession), kManyPages / 2);
  const size_t page_size = db.manager.PageSize();
  size_t multi_page_writes = 0;
  int64_t file_end = 0;
  for (const hooks::Event& event : log) {
    if (event.kind != hooks::Event::Kind::Write) continue;
    ASSERT_EQ(event.bytes.size() % page_size, 0U);
    if (event.bytes.size() > page_size) ++multi_page_writes;
    file_end = std::max(file_end, event.offset + static_cast<int64_t>(event.bytes.size()));
  }
  EXPECT_GT(multi_page_writes, 0U);
  // The file grows only while less than half of it is free.
  EXPECT_LE(file_end, int64_t{2 * kManyPages + 32} * static_cast<int64_t>(page_size));
  std::vector<std::string> expected;
  for (int32_t i = 0; i < kManyPages; ++i) expected.push_back(Text("end", i));
  EXPECT_EQ(Texts(db.manager, kSystemSession, numbers), expected);
  db.manager.Commit(kSystemSession);
  db.Close();
  EXPECT_EQ(TextsAfterReopen(Path(), numbers), expected);
}

uint64_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

// Crash and failure cases of one transaction that changes every page of a
// committed database holding "old<i>", many times the cache's capacity.
class DiskSpillCrashTest : public DiskSpillTest {
 protected:
  void SetUp() override {
    DiskSpillTest::SetUp();
    TestDatabase db;
    db.Create(Base(), password_);
    numbers_ = CommitOldPages(db);
    db.Close();
  }
  void TearDown() override {
    hooks::SetCrashAfterWrites(0);
    hooks::SetFailAt(0, 0, false);
    hooks::SetRecorder(nullptr);
    DiskSpillTest::TearDown();
  }

  std::string Base() const { return Path("base.abs"); }
  void CopyBase(const std::string& path) const {
    std::filesystem::remove(path);
    std::filesystem::remove(TABSJournal::PathFor(path));
    std::filesystem::copy_file(Base(), path);
  }

  // Opens `path`, changes every page to "new<i>" and commits; the pages
  // spill before the commit. `opened` runs right after the open. Notes
  // the files' identities while they exist (the journal goes at the close).
  void RunTransaction(const std::string& path, const std::function<void()>& opened = {}) {
    TestDatabase db;
    db.Open(path, password_);
    if (opened) opened();
    db.manager.SetCapacity(kCapacity);
    for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, kSystemSession, numbers_[i], Text("new", i));
    spilled_ = db.manager.SpilledPageCount(kSystemSession);
    page_size_ = db.manager.PageSize();
    db.manager.Commit(kSystemSession);
    db_file_ = InodeOf(path);
    journal_file_ = InodeOf(TABSJournal::PathFor(path));
    db.Close();
  }

  // "old", "new" or what else the reopened file holds.
  std::string StateOf(const std::string& path) {
    TestDatabase db;
    db.Open(path, password_);
    const std::vector<std::string> texts = Texts(db.manager, kSystemSession, numbers_);
    db.Close();
    if (texts == Expected("old")) return "old";
    if (texts == Expected("new")) return "new";
    return "mix";
  }

  const TABSPassword password_{"secret", 2};
  std::vector<int32_t> numbers_;
  int32_t spilled_ = 0;
  size_t page_size_ = 0;
  uint64_t db_file_ = 0;
  uint64_t journal_file_ = 0;
};

TEST_F(DiskSpillCrashTest, AKillAtAnyWriteIncludingTheSpillWritesLeavesTheOldOrTheNewState) {
  // The writes of the whole transaction, from its open on, as recorded.
  const std::string path = Path();
  CopyBase(path);
  std::vector<hooks::Event> log;
  hooks::SetRecorder(&log);
  RunTransaction(path);
  hooks::SetRecorder(nullptr);
  ASSERT_GT(spilled_, 0);
  const uint64_t db_file = db_file_;
  const uint64_t journal_file = journal_file_;
  ASSERT_NE(journal_file, 0U);
  std::vector<bool> spill_write;  // per write, whether it went to the spill file
  size_t spill_bytes = 0;         // one write may carry several pages
  for (const hooks::Event& event : log) {
    if (event.kind == hooks::Event::Kind::Write) {
      spill_write.push_back(event.file != db_file && event.file != journal_file);
      if (spill_write.back()) spill_bytes += event.bytes.size();
    }
  }
  EXPECT_GE(spill_bytes, static_cast<size_t>(spilled_) * page_size_);
  EXPECT_EQ(StateOf(path), "new");
  std::map<std::string, int> states;
  for (size_t k = 1; k <= spill_write.size(); ++k) {
    SCOPED_TRACE(k);
    CopyBase(path);
    test::ChildProcess child([&] {
      hooks::ResetWriteCount();
      hooks::SetCrashAfterWrites(static_cast<int64_t>(k));
      RunTransaction(path);
    });
    EXPECT_TRUE(child.KilledBy(SIGKILL));
    const std::string state = StateOf(path);
    EXPECT_TRUE(state == "old" || state == "new") << state;
    // Nothing of the database moved before the commit.
    if (spill_write[k - 1]) {
      EXPECT_EQ(state, "old");
    }
    ++states[state + (spill_write[k - 1] ? " at a spill write" : "")];
  }
  EXPECT_GT(states["old at a spill write"], 0);
  EXPECT_GT(states["new"], 0);
}

TEST_F(DiskSpillCrashTest, EveryImageAPowerCutCouldLeaveOpensInTheOldOrTheNewState) {
  const std::string path = Path();
  CopyBase(path);
  const std::vector<uint8_t> old_image = ReadBytes(path);
  std::vector<hooks::Event> log;
  hooks::SetRecorder(&log);
  RunTransaction(path);
  hooks::SetRecorder(nullptr);
  ASSERT_GT(spilled_, 0);
  const uint64_t db_file = db_file_;
  const uint64_t journal_file = journal_file_;
  ASSERT_NE(journal_file, 0U);
  const auto spill_events = std::count_if(log.begin(), log.end(), [&](const hooks::Event& event) {
    return event.file != db_file && event.file != journal_file;
  });
  EXPECT_GT(spill_events, 0);
  // The power goes after each event; the unnamed spill file is gone with it
  // (tests/support/power_cut.h).
  int images = 0;
  test::ForSampledPowerCuts(log, old_image, db_file, journal_file, 20261215,
                            [&](size_t cut, uint64_t, const test::PowerCutImage& image) {
                              WriteBytes(path, image.database);
                              WriteBytes(TABSJournal::PathFor(path), image.journal);
                              const std::string state = StateOf(path);
                              ASSERT_TRUE(state == "old" || state == "new")
                                  << state << " after event " << cut << " of " << log.size();
                              ++images;
                            });
  EXPECT_GT(images, 100);
}

TEST_F(DiskSpillCrashTest, AFailingSpillWriteKeepsThePagesInMemoryAndTheCommitWhole) {
  struct Case {
    const char* name;
    bool sticky;          // every write, sync and resize after it fails too
    const char* outcome;  // "commits" or "raises"
  };
  const Case cases[] = {{"one failed spill write", false, "commits"}, {"a full disk from then on", true, "raises"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path();
    CopyBase(path);
    std::string outcome = "commits";
    try {
      // Counted from the open on, the first operation is the first spill
      // write.
      RunTransaction(path, [&] { hooks::SetFailAt(1, ENOSPC, c.sticky); });
    } catch (const EABSException&) {
      outcome = "raises";
    }
    hooks::SetFailAt(0, 0, false);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(spilled_, 0);
    EXPECT_EQ(StateOf(path), c.sticky ? "old" : "new");
  }
}

TEST_F(DiskSpillCrashTest, SpillingResumesAfterATransactionWhoseSpillWriteFailed) {
  TestDatabase db;
  db.Open(Base(), password_);
  db.manager.SetCapacity(kCapacity);
  hooks::SetFailAt(1, ENOSPC, false);
  for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, kSystemSession, numbers_[i], Text("new", i));
  hooks::SetFailAt(0, 0, false);
  EXPECT_EQ(db.manager.SpilledPageCount(kSystemSession), 0);
  db.manager.Commit(kSystemSession);
  for (int32_t i = 0; i < kPages; ++i) ChangePage(db.manager, kSystemSession, numbers_[i], Text("again", i));
  EXPECT_GT(db.manager.SpilledPageCount(kSystemSession), 0);
  db.manager.Commit(kSystemSession);
  EXPECT_EQ(Texts(db.manager, kSystemSession, numbers_), Expected("again"));
  db.Close();
}

}  // namespace disk_spill_test
}  // namespace roz::test
