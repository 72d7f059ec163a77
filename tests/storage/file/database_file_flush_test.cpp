// The database file's flush: a data sync whenever anything reached the file
// since the last successful one (or since it was opened), none otherwise,
// so that a commit's own syncs are not followed by an empty one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/storage/file/database_file.h"
#include "platform/os/write_hooks.h"
#include "tests/storage/dbfile_test_dir.h"

namespace roz {
namespace database_file_flush_test {

namespace hooks = platform::write_hooks;

constexpr int32_t kCode = 1;

enum class Op { Write, Grow, Shrink, ReserveLess, ReserveMore, Flush, FailingFlush, Reopen };

struct Step {
  Op op;
  int syncs;  // data syncs the step leaves in the recorder (flushes only)
};

// The steps run in order on one file, so a step's expected count depends on the steps before it.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Run performs one operation on file_ while the recorder appends the file events to log_, and
// Syncs then counts the data syncs among them.
class DatabaseFileFlushTest : public test::TempDirTest {
 protected:
  // The hooks outlive the fixture, so the recorder must let go of log_ and the planned failure be
  // cleared before the file closes. The file closes before the base class tears down its
  // directory.
  void TearDown() override {
    hooks::SetRecorder(nullptr);
    hooks::SetFailAt(0, 0, false);
    if (file_.Opened()) file_.CloseFile();
    TempDirTest::TearDown();
  }
  int Syncs() const {
    int syncs = 0;
    for (const hooks::Event& event : log_) syncs += event.kind == hooks::Event::Kind::Sync ? 1 : 0;
    return syncs;
  }
  void Run(Op op) {
    switch (op) {
      // Overwrites bytes 4 to 7 of the ten written at the start, so the data changes but the size
      // does not.
      case Op::Write: file_.WriteBuffer("abcd", kCode, 4, 4); break;
      case Op::Grow: file_.SetSize(file_.GetSize() + 4096); break;
      case Op::Shrink: file_.SetSize(8); break;
      // One byte is less than the file already has, so nothing reaches the file and the next flush
      // expects no sync.
      case Op::ReserveLess: file_.ReserveSize(1); break;
      case Op::ReserveMore: file_.ReserveSize(file_.GetSize() + 4096); break;
      case Op::Flush: file_.FlushFileBuffers(); break;
      case Op::FailingFlush:
        // Makes the next hooked operation fail with EIO; it is cleared again below so that the
        // following flush can succeed.
        hooks::SetFailAt(1, EIO, false);
        EXPECT_THROW(file_.FlushFileBuffers(), EABSException);
        hooks::SetFailAt(0, 0, false);
        break;
      case Op::Reopen:
        file_.CloseFile();
        file_.OpenFile(Path(), 1, 0);
        break;
    }
  }

  TABSDatabaseFile file_;
  std::vector<hooks::Event> log_;
};

TEST_F(DatabaseFileFlushTest, SyncsOnlyWhatReachedTheFileSinceTheLastSync) {
  const Case cases[] = {
      {"a file just opened is synced once", {{Op::Flush, 1}, {Op::Flush, 0}}},
      {"each write is synced once", {{Op::Flush, 1}, {Op::Write, 0}, {Op::Flush, 1}, {Op::Flush, 0}}},
      {"size changes are synced", {{Op::Flush, 1}, {Op::Grow, 0}, {Op::Flush, 1}, {Op::Shrink, 0}, {Op::Flush, 1}}},
      {"a reservation inside the file changes nothing",
       {{Op::Flush, 1}, {Op::ReserveLess, 0}, {Op::Flush, 0}, {Op::ReserveMore, 0}, {Op::Flush, 1}}},
      {"a failed sync is tried again",
       {{Op::Flush, 1}, {Op::Write, 0}, {Op::FailingFlush, 0}, {Op::Flush, 1}, {Op::Flush, 0}}},
      {"a reopened file is synced again", {{Op::Flush, 1}, {Op::Reopen, 0}, {Op::Flush, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (file_.Opened()) file_.CloseFile();
    file_.CreateFile(Path());
    // Written before recording starts, so it is in no step's count, but it leaves the first flush
    // something to sync.
    file_.WriteBuffer("0123456789", kCode, 0, 10);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // Emptied before each step, so the count is that step's alone and not a running total.
      log_.clear();
      hooks::SetRecorder(&log_);
      Run(c.steps[i].op);
      hooks::SetRecorder(nullptr);
      EXPECT_EQ(Syncs(), c.steps[i].syncs) << "step " << i;
    }
  }
}

}  // namespace database_file_flush_test
}  // namespace roz
