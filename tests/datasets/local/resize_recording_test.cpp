// Every change of a database file's size reaches the power-cut recorder:
// replaying what it saw gives the file as it is, also after the file grew
// by reserved space and shrank when trimmed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/file/journal.h"
#include "platform/os/write_hooks.h"
#include "tests/datasets/fixtures/bridge_fixture.h"

namespace roz::testing {
namespace resize_recording_test {

namespace hooks = platform::write_hooks;

// Runs a database session with the recorder on, rebuilds the file from the recorded events alone
// and compares the result with the bytes on disk. One log holds the events of several files, so
// Replay picks out one file's events by the number Inode gives for its path. The recorder has to
// be set before the database is created, because Replay starts from an empty image.
class ResizeRecordingTest : public BridgeTest {};

// Adds to resizes without clearing it, so the caller starts it at 0.
std::vector<uint8_t> Replay(const std::vector<hooks::Event>& log, uint64_t file, int& resizes) {
  std::vector<uint8_t> image;
  for (const hooks::Event& event : log) {
    if (event.file != file) continue;
    switch (event.kind) {
      case hooks::Event::Kind::Sync: break;
      case hooks::Event::Kind::Truncate:
        image.resize(static_cast<size_t>(event.offset));
        ++resizes;
        break;
      case hooks::Event::Kind::Write:
        // A write past the end grows the image first, and the gap reads as zeros: with 4 bytes
        // held, 2 bytes at offset 6 give 8, bytes 4 and 5 being zero.
        if (image.size() < event.offset + event.bytes.size()) image.resize(event.offset + event.bytes.size());
        std::memcpy(image.data() + event.offset, event.bytes.data(), event.bytes.size());
        break;
    }
  }
  return image;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint64_t Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
}

TEST_F(ResizeRecordingTest, ReplayingTheRecordGivesTheFileAfterItGrewAndShrank) {
  const std::string file = PathOf("grow.db");
  std::vector<hooks::Event> log;
  hooks::SetRecorder(&log);
  int64_t grown = 0;
  int64_t trimmed = 0;
  {
    Session(OnFile(file))->CreateDatabase();
    auto session = Connected(OnFile(file));
    CreateSample(*session, "BIG");
    {
      OpenCursor table(*session, "BIG");
      session->StartTransaction();
      for (int32_t id = 0; id < 3000; ++id) ASSERT_EQ(table.Insert(id, "row " + std::to_string(id)), 0);
      session->Commit(TFlushOnCommit::Yes);
    }
    grown = static_cast<int64_t>(std::filesystem::file_size(file));
    {
      TABSLocalCursor cursor;
      cursor.Session = session.get();
      cursor.TableName = "BIG";
      cursor.DeleteTable();
    }
    session->TrimDatabaseFile();
    trimmed = static_cast<int64_t>(std::filesystem::file_size(file));
    session->SetConnected(false);
  }
  // The session is destroyed by now, so what it wrote while closing is in the log too.
  hooks::SetRecorder(nullptr);
  ASSERT_LT(trimmed, grown);

  int resizes = 0;
  EXPECT_EQ(Replay(log, Inode(file), resizes), Bytes(file));
  EXPECT_GE(resizes, 2);  // grown by reserved space, then cut
  const std::string journal = TABSJournal::PathFor(file);
  // The journal may be gone after the session; if it is there, its own events must rebuild it.
  if (std::filesystem::exists(journal)) {
    int journal_resizes = 0;
    EXPECT_EQ(Replay(log, Inode(journal), journal_resizes), Bytes(journal));
  }
}

}  // namespace resize_recording_test
}  // namespace roz::testing
