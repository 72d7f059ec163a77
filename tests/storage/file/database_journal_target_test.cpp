// The journal over a real database file: pre-images are the stored
// (enciphered) bytes, and a journaled commit leaves a file that opens clean.
#include "engine/storage/file/database_journal_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/values/little_endian.h"
#include "engine/storage/pages/page_header.h"
#include "platform/os/write_hooks.h"
#include "tests/storage/dbfile_fixture.h"
#include "tests/storage/dbfile_test_dir.h"

namespace roz::test {
namespace database_journal_target_test {

namespace hooks = platform::write_hooks;

// A password-protected database gets one page committed through the page manager, and its stored
// bytes are then read back raw through the journal target. A second commit, made directly with the
// journal, writes those same bytes again while a recorder logs each file event. The log shows what
// the journal held, and a reopen shows that the header and page survived.
class DatabaseJournalTargetTest : public TempDirTest {};

TEST_F(DatabaseJournalTargetTest, AnEncipheredDatabaseJournalsNoPlainText) {
  const std::string plain = "plain text that must stay secret";
  const TABSPassword password{"secret", 0};
  int32_t page_no = -1;
  uint32_t counter = 0;
  {
    TestDatabase db;
    db.Create(Path(), password);
    TABSPage* page = db.manager.AddPage(kSystemSession, ptEmpty);
    std::memcpy(page->Data(), plain.data(), plain.size());
    page_no = page->PageNo;
    db.manager.PutPage(*page);
    db.manager.Commit(kSystemSession);

    TABSDiskPageManager& manager = db.manager;
    const TABSJournalLayout layout{manager.HeaderOffset(), manager.PagesOffset(), manager.PageSize()};
    // Reads through the target return the bytes as they lie in the file, so `stored` is the
    // enciphered page.
    TABSDatabaseJournalTarget target(manager.File());
    std::vector<uint8_t> stored(manager.PageSize());
    target.ReadAt(stored.data(), layout.PageOffset(page_no), manager.PageSize());
    std::vector<uint8_t> header(journal_header::kSize);
    target.ReadAt(header.data(), layout.HeaderOffset, journal_header::kSize);
    counter = LoadLE<uint32_t>(header.data() + journal_header::kCommitCounterOffset);

    std::vector<hooks::Event> log;
    hooks::SetRecorder(&log);
    TABSJournal journal(Path(), layout);
    // The page is written back unchanged, so only the header moves on. The `true` marks a page
    // that existed before, which makes the journal keep its pre-image.
    const TABSJournalPage pages[] = {{page_no, stored.data(), true}};
    journal.Commit(target, header.data(), pages);
    hooks::SetRecorder(nullptr);

    ASSERT_FALSE(log.empty());
    const std::vector<uint8_t>& journal_bytes = log.front().bytes;
    EXPECT_EQ(journal_bytes.size(), 100u + 4 + manager.PageSize() + 8);
    // The image starts at 104, after the 100-byte journal header and the 4-byte page number.
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), journal_bytes.begin() + 104));
    EXPECT_EQ(std::search(journal_bytes.begin(), journal_bytes.end(), plain.begin(), plain.end()),
              journal_bytes.end());
    // Journal write and sync, header, page, sync, header, sync, truncate.
    EXPECT_EQ(log.size(), 8u);
    db.Close();
  }
  TestDatabase db;
  db.Open(Path(), password);
  EXPECT_FALSE(db.repair_needed);
  // The journal's own commit raised the counter by one.
  EXPECT_EQ(db.manager.Header().CommitCounter, counter + 1);
  TABSPage* page = db.manager.GetPage(kSystemSession, page_no, kAnyPageType, false);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page->Data()), plain.size()), plain);
  db.manager.PutPage(*page);
  db.Close();
}

}  // namespace database_journal_target_test
}  // namespace roz::test
