// The rollback journal: a commit lands whole or not at all, whether the
// process stops at any write or the power goes at any moment.
#include "engine/storage/file/journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include "engine/core/values/little_endian.h"
#include "platform/os/write_hooks.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace journal_test {

namespace fs = std::filesystem;
namespace hooks = platform::write_hooks;
using test::NativeErrorOf;

// A small database file of six pages is put through a journaled commit that is made to fail, is
// killed, or is replayed from recorded events as a power cut might have left it. After each of
// these the file is opened again, which runs recovery, and its state is classified as old, new or
// a mix. Pages carry a letter for their generation, and the header counter goes from 7 to 8 with
// the commit, so the two states can be told apart. The write hooks are shared by the whole
// process, so they are cleared after use.
constexpr uint16_t kPageSize = 512;
constexpr int32_t kPages = 6;
// The header is at offset 0 and the pages follow from 380, so page 2 starts at 380 + 2 * 512 =
// 1404.
const TABSJournalLayout kLayout{0, 380, kPageSize};

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const Bytes& bytes) {
  // Truncating matters when a shorter image replaces a longer one, since no old tail may remain.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The database file, reporting its writes and syncs to the hooks.
class FileTarget : public TABSJournalTarget {
 public:
  explicit FileTarget(const std::string& path) : file_(platform::File::Open(path, platform::FileAccess::ReadWrite)) {}
  void ReadAt(void* buffer, int64_t offset, int32_t count) override {
    file_.ReadExactAt(buffer, static_cast<size_t>(count), offset);
  }
  void WriteAt(const void* buffer, int64_t offset, int32_t count) override {
    // The countdown throws before anything is written or counted, so the nth write leaves no
    // bytes. It then rests at zero and fires only once, which lets the writes of the rollback that
    // follows succeed.
    if (fail_write_ > 0 && --fail_write_ == 0) throw std::runtime_error("injected write failure");
    ++writes_;
    file_.WriteAt(buffer, static_cast<size_t>(count), offset);
    // The hook runs after the bytes are in the file, so a crash set for write k happens with write
    // k done.
    hooks::AfterWrite(file_.Descriptor(), offset, buffer, static_cast<size_t>(count));
  }
  void SyncData() override {
    ::fdatasync(file_.Descriptor());
    hooks::AfterSync(file_.Descriptor());
  }
  int Descriptor() const { return file_.Descriptor(); }
  void FailNthWrite(int n) { fail_write_ = n; }
  int Writes() const { return writes_; }

 private:
  platform::File file_;
  int fail_write_ = 0;
  int writes_ = 0;
};

// The last used page is taken to be the final one. Tests pass state 2, which is the state StateOf
// accepts as settled.
Bytes Header(uint32_t counter, uint8_t state, int32_t page_count) {
  Bytes header(journal_header::kSize, 0);
  std::memcpy(header.data(), "RUR0ARORIVAVUVIZ", 16);
  StoreLE<int32_t>(header.data() + journal_header::kPageCountOffset, page_count);
  StoreLE<int32_t>(header.data() + journal_header::kLastUsedPageOffset, page_count - 1);
  StoreLE<uint32_t>(header.data() + journal_header::kCommitCounterOffset, counter);
  header[journal_header::kStateOffset] = state;
  return header;
}

// The page number in the first four bytes makes a page written to the wrong place differ from the
// expected one, even within the same generation.
Bytes Page(int32_t page_no, char generation) {
  Bytes page(kPageSize, static_cast<uint8_t>(generation));
  StoreLE<int32_t>(page.data(), page_no);
  return page;
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("journal_test_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    db_ = (folder_ / "db").string();
    Bytes file(static_cast<size_t>(kLayout.PageOffset(kPages)), 0);
    const Bytes header = Header(7, 2, kPages);
    std::memcpy(file.data(), header.data(), header.size());
    for (int32_t p = 0; p < kPages; ++p) {
      const Bytes page = Page(p, 'o');
      std::memcpy(file.data() + kLayout.PageOffset(p), page.data(), kPageSize);
    }
    WriteAll(db_, file);
    // The tests write this image back to start every round from the same old state.
    old_image_ = file;
  }
  void TearDown() override {
    hooks::SetCrashAfterWrites(0);
    // The recorder points at a vector local to a test, so it must not stay set when a test leaves
    // early.
    hooks::SetRecorder(nullptr);
    fs::remove_all(folder_);
  }

  // The commit under test: pages 1, 2, 4 change; page 5 was free before it.
  void RunCommit(TABSJournal& journal, FileTarget& target) {
    Bytes header = ReadHeader(target);
    // The images are held in a member because the journal pages only point at them, and they must
    // live until Commit returns.
    new_pages_ = {Page(1, 'n'), Page(2, 'n'), Page(4, 'n'), Page(5, 'n')};
    const TABSJournalPage pages[] = {{1, new_pages_[0].data(), true},
                                     {2, new_pages_[1].data(), true},
                                     {4, new_pages_[2].data(), true},
                                     {5, new_pages_[3].data(), false}};
    journal.Commit(target, header.data(), pages);
  }
  static Bytes ReadHeader(FileTarget& target) {
    Bytes header(journal_header::kSize);
    target.ReadAt(header.data(), 0, journal_header::kSize);
    return header;
  }

  // "old", "new" or a description of the mix found.
  std::string StateOf(const std::string& path) {
    const Bytes file = ReadAll(path);
    if (file.size() < static_cast<size_t>(kLayout.PageOffset(kPages))) return "short file";
    const uint32_t counter = LoadLE<uint32_t>(file.data() + journal_header::kCommitCounterOffset);
    if (file[journal_header::kStateOffset] != 2) return "state " + std::to_string(file[journal_header::kStateOffset]);
    bool all_old = true, all_new = true;
    // Page 5 is left out: it was free before the commit, has no pre-image, and may keep its new
    // bytes after a rollback.
    for (int32_t p : {1, 2, 4}) {
      const uint8_t* page = file.data() + kLayout.PageOffset(p);
      all_old = all_old && std::memcmp(page, Page(p, 'o').data(), kPageSize) == 0;
      all_new = all_new && std::memcmp(page, Page(p, 'n').data(), kPageSize) == 0;
    }
    // Pages and counter must agree. New pages with counter 7, or old pages with counter 8, count
    // as a mix.
    if (all_old && counter == 7) return "old";
    if (all_new && counter == 8) return "new";
    return "mix: counter " + std::to_string(counter) + (all_old ? " old pages" : all_new ? " new pages" : " mixed pages");
  }

  // What an open does: recover against the current header.
  TABSJournal::Recovery Reopen(const std::string& path, bool read_only = false) {
    // A new target and journal stand for a new process, so recovery has only the two files to go
    // by.
    FileTarget target(path);
    TABSJournal journal(path, kLayout);
    Bytes header = ReadHeader(target);
    return journal.Recover(target, header.data(), read_only);
  }

  fs::path folder_;
  std::string db_;
  Bytes old_image_;
  std::vector<Bytes> new_pages_;
};

TEST_F(JournalTest, ACommitWritesPagesAndHeaderWithThreeSyncsAndLeavesAnEmptyJournal) {
  FileTarget target(db_);
  TABSJournal journal(db_, kLayout);
  RunCommit(journal, target);
  EXPECT_EQ(StateOf(db_), "new");
  EXPECT_EQ(fs::file_size(TABSJournal::PathFor(db_)), 0u);
  EXPECT_EQ(journal.LastCommitSyncs(), 3);
  // Three pre-images (page 5 was free), one sequential write.
  EXPECT_EQ(journal.LastCommitBytes(), 100 + 3 * (4 + kPageSize) + 8);
  // -1 means that no rollback took place, as distinct from a count of pages restored.
  EXPECT_EQ(Reopen(db_).PagesRestored, -1);
  EXPECT_EQ(StateOf(db_), "new");
}

TEST_F(JournalTest, AdjacentPagesGoOutInRunsFromASourceThatReusesItsBuffer) {
  // Pages 0..69 but 3: runs 0-2, 4-67 (the longest a run gets) and 68-69.
  // The source hands every page in one buffer, valid until its next call.
  constexpr int32_t kLast = 69;
  std::vector<TABSJournalPage> pages;
  for (int32_t p = 0; p <= kLast; ++p) {
    // Pages 6 and up lie beyond the end of the file, so they are marked as not existing before and
    // have no pre-image to read.
    if (p != 3) pages.push_back({p, nullptr, p < kPages});
  }
  Bytes shared;
  const TABSJournalPageSource source = [&](size_t index) {
    // The assignment replaces the previous page's bytes, so a journal that kept earlier pointers
    // while building a run would write the wrong content.
    shared = Page(pages[index].PageNo, 'n');
    return shared.data();
  };
  FileTarget target(db_);
  TABSJournal journal(db_, kLayout);
  Bytes header = ReadHeader(target);
  journal.Commit(target, header.data(), pages, source);
  // Two header writes and one per run.
  EXPECT_EQ(target.Writes(), 2 + 3);
  const Bytes file = ReadAll(db_);
  ASSERT_EQ(file.size(), static_cast<size_t>(kLayout.PageOffset(kLast + 1)));
  for (int32_t p = 0; p <= kLast; ++p) {
    SCOPED_TRACE(p);
    // Page 3 was not part of the commit, so it must keep its old content between two runs.
    const Bytes wanted = Page(p, p == 3 ? 'o' : 'n');
    EXPECT_EQ(std::memcmp(file.data() + kLayout.PageOffset(p), wanted.data(), kPageSize), 0);
  }
}

TEST_F(JournalTest, AFailedWriteRollsBackAtOnce) {
  int writes = 0;
  {
    FileTarget target(db_);
    TABSJournal journal(db_, kLayout);
    RunCommit(journal, target);
    // A first commit without failure tells how many writes there are to fail one by one.
    writes = target.Writes();
  }
  ASSERT_GE(writes, 4);  // two headers and the pages
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    WriteAll(db_, old_image_);
    FileTarget target(db_);
    TABSJournal journal(db_, kLayout);
    target.FailNthWrite(n);
    EXPECT_THROW(RunCommit(journal, target), std::runtime_error);
    // This holds for the last write too. It is the header that completes the commit, and without
    // it the pages already written must be put back.
    EXPECT_EQ(StateOf(db_), "old");
    EXPECT_EQ(fs::file_size(journal.Path()), 0u);
  }
}

TEST_F(JournalTest, StaleAndIncompleteJournalsAreEmptiedWithoutTouchingTheFile) {
  // A journal of a commit whose commit point was passed (counter moved on).
  {
    hooks::SetCrashAfterWrites(0);
    std::vector<hooks::Event> log;
    FileTarget target(db_);
    TABSJournal journal(db_, kLayout);
    hooks::SetRecorder(&log);
    RunCommit(journal, target);
    hooks::SetRecorder(nullptr);
    ASSERT_EQ(log.front().kind, hooks::Event::Kind::Write);
    // This stands for a commit that finished without its final truncate reaching the disk.
    WriteAll(journal.Path(), log.front().bytes);  // the full journal, back again
  }
  const Bytes committed = ReadAll(db_);
  const Bytes full_journal = ReadAll(TABSJournal::PathFor(db_));
  TABSJournal::Recovery stale = Reopen(db_);
  EXPECT_TRUE(stale.Found);
  EXPECT_EQ(stale.PagesRestored, -1);
  EXPECT_EQ(ReadAll(db_), committed);
  EXPECT_EQ(fs::file_size(TABSJournal::PathFor(db_)), 0u);

  // A cut or damaged journal over the old file, even in state 1.
  for (size_t cut : {size_t{50}, full_journal.size() - 1, full_journal.size()}) {
    WriteAll(db_, old_image_);
    Bytes damaged(full_journal.begin(), full_journal.begin() + static_cast<std::ptrdiff_t>(cut));
    // The length stays right here, and byte 200 lies in the first pre-image (bytes 104 to 615), so
    // only the content gives the damage away.
    if (cut == full_journal.size()) damaged[200] ^= 1;
    WriteAll(TABSJournal::PathFor(db_), damaged);
    EXPECT_EQ(Reopen(db_).PagesRestored, -1);
    EXPECT_EQ(ReadAll(db_), old_image_);
  }
}

// Runs the commit in a child that kills itself after write k; false when
// the child finished without reaching k.
bool CommitKilledAt(JournalTest& test, int64_t k, const std::function<void()>& commit) {
  (void)test;
  test::ChildProcess child([&] {
    // The count starts again in the child, so k is counted from the first write of the work it
    // runs.
    hooks::ResetWriteCount();
    hooks::SetCrashAfterWrites(k);
    commit();
  });
  return child.KilledBy(SIGKILL);
}

TEST_F(JournalTest, AProcessKilledAtEveryWriteLeavesTheOldOrTheNewState) {
  int64_t writes = 0;
  {
    FileTarget target(db_);
    TABSJournal journal(db_, kLayout);
    hooks::ResetWriteCount();
    RunCommit(journal, target);
    // The hooks count the journal's write as well as those to the database file.
    writes = hooks::WriteCount();
  }
  // The journal, two headers and the runs 1-2 and 4-5.
  ASSERT_GE(writes, 5);
  for (int64_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE(k);
    WriteAll(db_, old_image_);
    // A journal left by the previous round must not take part in this one.
    fs::remove(TABSJournal::PathFor(db_));
    EXPECT_TRUE(CommitKilledAt(*this, k, [&] {
      FileTarget target(db_);
      TABSJournal journal(db_, kLayout);
      RunCommit(journal, target);
    }));
    const std::string before = StateOf(db_);
    // Killed again at each write of the recovery, then recovered for good.
    for (int64_t r = 1; r <= 3; ++r) {
      // The result is ignored because recovery may finish with fewer than r writes. Being cut off
      // must do no harm: the journal has to stay usable until the restored pages are in place, so
      // a later recovery can repeat the work.
      CommitKilledAt(*this, r, [&] { Reopen(db_); });
    }
    Reopen(db_);
    const std::string after = StateOf(db_);
    EXPECT_TRUE(after == "old" || after == "new") << after << " (before recovery: " << before << ")";
    if (k == writes) {
      // After the last write the new header is in the file, so the journal counts as stale and
      // must not undo the commit.
      EXPECT_EQ(after, "new");
    }
  }
}

TEST_F(JournalTest, EveryImageAPowerCutCouldLeaveOpensOldOrNew) {
  std::vector<hooks::Event> log;
  uint64_t db_key = 0;
  {
    FileTarget target(db_);
    // The key tells database events from journal events when the images are rebuilt.
    db_key = hooks::FileKey(target.Descriptor());
    TABSJournal journal(db_, kLayout);
    hooks::SetRecorder(&log);
    RunCommit(journal, target);
    hooks::SetRecorder(nullptr);
  }
  const std::string journal_path = TABSJournal::PathFor(db_);
  // The fixed seed makes a failing image come up again in the next run.
  std::mt19937 random(20240611);
  int images = 0;
  // The power goes after event t: per file, what came before its last sync
  // is on disk; any subset of the later events may be, one write torn.
  for (size_t t = 0; t <= log.size(); ++t) {
    std::map<uint64_t, size_t> durable_until;
    for (size_t i = 0; i < t; ++i) {
      if (log[i].kind == hooks::Event::Kind::Sync) durable_until[log[i].file] = i;
    }
    std::vector<size_t> pending;
    for (size_t i = 0; i < t; ++i) {
      const auto synced = durable_until.find(log[i].file);
      // An event is pending when its own file has not been synced since. A sync of the other file
      // guarantees nothing about it.
      if (log[i].kind != hooks::Event::Kind::Sync && (synced == durable_until.end() || i > synced->second)) {
        pending.push_back(i);
      }
    }
    const size_t subsets = size_t{1} << pending.size();
    // With 8 pending events the full set is 256 * 9 = 2304 images, which is still affordable.
    const bool every = pending.size() <= 8;
    // Every subset with every write torn in turn when there are few; else
    // random ones.
    const size_t samples = every ? subsets * (pending.size() + 1) : 256;
    for (size_t s = 0; s < samples; ++s) {
      // One number yields both choices. With 2 pending events there are 4 * 3 = 12 samples, and s
      // = 7 gives mask 7 / 3 = 2, so only the second event lands, and 7 % 3 - 1 = 0 as the torn
      // index.
      const size_t mask = every ? s / (pending.size() + 1) : random() % subsets;
      const int torn = static_cast<int>(every ? s % (pending.size() + 1) : random() % (pending.size() + 1)) -
                       1;  // -1: none torn
      Bytes db = old_image_;
      Bytes jr;
      for (size_t i = 0; i < t; ++i) {
        const hooks::Event& e = log[i];
        if (e.kind == hooks::Event::Kind::Sync) continue;
        const auto at = std::find(pending.begin(), pending.end(), i);
        size_t length = e.bytes.size();
        if (at != pending.end()) {
          const size_t index = static_cast<size_t>(at - pending.begin());
          if (((mask >> index) & 1) == 0) continue;
          // A torn write keeps a random number of whole 512-byte blocks, always short of the full
          // length: 1656 bytes can become 0, 512 or 1024. Writes of up to 512 bytes land whole or
          // not at all.
          if (static_cast<int>(index) == torn && length > 512) length = (random() % (length / 512)) * 512;
        }
        Bytes& image = e.file == db_key ? db : jr;
        if (e.kind == hooks::Event::Kind::Truncate) {
          image.resize(static_cast<size_t>(e.offset));
          continue;
        }
        // If an earlier write was dropped, the gap before this one is filled with zeros.
        if (image.size() < static_cast<size_t>(e.offset) + length) image.resize(static_cast<size_t>(e.offset) + length);
        std::memcpy(image.data() + e.offset, e.bytes.data(), length);
      }
      WriteAll(db_, db);
      WriteAll(journal_path, jr);
      Reopen(db_);
      const std::string state = StateOf(db_);
      ASSERT_TRUE(state == "old" || state == "new") << state << " at event " << t << " mask " << mask;
      ++images;
    }
  }
  EXPECT_GT(images, 50);
}

TEST_F(JournalTest, AReadOnlyOpenRefusesAHotJournal) {
  // After three writes the journal, the first header and the run of pages 1 and 2 are in the file,
  // while page 4 is still old.
  EXPECT_TRUE(CommitKilledAt(*this, 3, [&] {
    FileTarget target(db_);
    TABSJournal journal(db_, kLayout);
    RunCommit(journal, target);
  }));
  const Bytes damaged = ReadAll(db_);
  EXPECT_EQ(NativeErrorOf([&] { Reopen(db_, true); }), kHotJournalReadOnlyCode);
  // The refusal leaves both files as they were, so a later open that may write can still recover.
  EXPECT_EQ(ReadAll(db_), damaged);
  EXPECT_GT(fs::file_size(TABSJournal::PathFor(db_)), 0u);
  // All three pre-images are written back, including that of page 4, which the commit had not
  // reached.
  EXPECT_EQ(Reopen(db_).PagesRestored, 3);
  EXPECT_EQ(StateOf(db_), "old");
}

}  // namespace journal_test
}  // namespace roz
