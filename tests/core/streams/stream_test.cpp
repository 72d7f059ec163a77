// Engine streams: memory sizing and zero-fill, the temporary stream's spill,
// block copies, file streams and the exact routines' messages.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/streams/file_stream.h"
#include "engine/core/streams/memory_stream.h"
#include "engine/core/streams/stream.h"
#include "engine/core/streams/temporary_stream.h"
#include "platform/os/errors.h"
#include "platform/os/temp_file.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace stream_test {

using test::ExpectEngineError;

// Byte i is i * 7 + seed modulo 256: with seed 1 the run starts 1, 8, 15. As 7 is odd, no value
// repeats within 256 bytes, so data shifted by less than that does not compare equal.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
  return v;
}

// Reads the whole stream through its public calls and puts the position back, so a test can look
// at the content between two steps. ReadBuffer takes a 32-bit count, so the size has to fit in
// int32_t.
std::vector<uint8_t> Contents(TABSStream& s) {
  std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
  int64_t keep = s.Position();
  s.SetPosition(0);
  if (!v.empty()) s.ReadBuffer(v.data(), static_cast<int32_t>(v.size()));
  s.SetPosition(keep);
  return v;
}

TEST(MemoryStream, PreallocationKeepsSizeZeroAndAvoidsRealloc) {
  TABSMemoryStream s(1048576);
  EXPECT_EQ(s.Size(), 0);
  // Taken before the write and compared after it: an equal pointer shows that the ten bytes went
  // into the preallocated block.
  uint8_t* block = s.Memory();
  s.WriteBuffer("0123456789", 10);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Capacity(), 1048576);
  EXPECT_EQ(s.Memory(), block);
}

TEST(MemoryStream, WriteBeyondEndZeroFillsTheGap) {
  TABSMemoryStream s;
  // Nothing is stored yet; only the write makes the stream grow, to 100 + 5 = 105 bytes.
  s.SetPosition(100);
  EXPECT_EQ(s.Write("abcde", 5), 5);
  EXPECT_EQ(s.Size(), 105);
  auto v = Contents(s);
  EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.begin() + 100), std::vector<uint8_t>(100, 0));
  EXPECT_EQ(std::string(v.begin() + 100, v.end()), "abcde");
}

TEST(MemoryStream, GrowthDoublesAndShrinkKeepsBlockButRegrowthIsZero) {
  TABSMemoryStream s;
  s.SetSize(100);
  EXPECT_EQ(s.Capacity(), 100);
  // One byte over the capacity gives 202, twice the size asked for (101), not twice the old
  // capacity (200).
  s.SetSize(101);
  EXPECT_EQ(s.Capacity(), 202);
  auto data = Pattern(101);
  s.SetPosition(0);
  s.WriteBuffer(data.data(), 101);
  s.SetSize(10);  // a shrink keeps the block
  EXPECT_EQ(s.Capacity(), 202);
  EXPECT_EQ(s.Position(), 10);  // pulled back to the size
  // The block still holds the pattern from before the shrink. Pattern bytes 10 to 49 are all
  // nonzero, so a byte that was not cleared would show in the comparison below.
  s.SetSize(50);  // the old bytes must not come back
  auto v = Contents(s);
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 10, v.end()), std::vector<uint8_t>(40, 0));
  EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.begin() + 10), std::vector<uint8_t>(data.begin(), data.begin() + 10));
}

TEST(MemoryStream, SizeZeroFreesAndNextWriteAllocatesExactly) {
  TABSMemoryStream s;
  s.SetSize(1000);
  s.SetSize(0);
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.Capacity(), 0);
  // With the block freed the capacity counts from nothing again, so a write of 3 bytes gives
  // exactly 3 and no doubling.
  s.SetPosition(0);
  s.WriteBuffer("xyz", 3);
  EXPECT_EQ(s.Capacity(), 3);
}

TEST(MemoryStream, AdoptsAManagerBlock) {
  MemBlock block = MakeMemBlock(4);
  std::memcpy(block.get(), "abcd", 4);
  // The stream takes over the block by move and takes its size from it. The position starts at 0,
  // which is why the read below needs no seek.
  TABSMemoryStream s(std::move(block));
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.Capacity(), 4);
  char buf[4];
  s.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
}

TEST(MemoryStream, SeekStoresAnyPositionAndReadsPastTheEndGiveZero) {
  TABSMemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.Seek(10, SeekOrigin::Beginning), 10);
  char buf[3];
  EXPECT_EQ(s.Read(buf, 3), 0);
  // The end is 3, so -1 gives 2. One byte is left there, the read returns 1 and moves to 3, and -5
  // from there gives -2: Seek does not clamp.
  EXPECT_EQ(s.Seek(-1, SeekOrigin::End), 2);
  EXPECT_EQ(s.Read(buf, 3), 1);
  EXPECT_EQ(s.Seek(-5, SeekOrigin::Current), -2);
}

TEST(MemoryStream, NegativePositionMovesNothingAndExactRoutinesRaise) {
  TABSMemoryStream s;
  s.WriteBuffer("abc", 3);
  // Read and Write report a negative position by returning 0, without an exception. The exact
  // routines turn that short count into an error carrying the code their caller passed in.
  s.SetPosition(-1);
  char buf[2];
  EXPECT_EQ(s.Read(buf, 2), 0);
  EXPECT_EQ(s.Write(buf, 2), 0);
  EXPECT_EQ(s.Size(), 3);
  ExpectEngineError([&] { ReadStreamBuffer(buf, 2, s, 10183); }, 10183,
                    "Cannot read from stream. Position = -1, Stream size = 3, Block size = 2, Bytes Read = 0");
  ExpectEngineError([&] { WriteStreamBuffer(buf, 2, s, 10184); }, 10184,
                    "Cannot write to stream. Position = -1, Stream size = 3, Block size = 2, Bytes Write = 0");
}

TEST(ExactRoutines, ReadReturnsCountAndShortReadNamesTheNumbers) {
  TABSMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetPosition(4);
  char buf[4];
  // Two of the four bytes can be read before the end. The message gives position 4, where the read
  // began, and not 6, where it stopped.
  ExpectEngineError([&] { ReadStreamBuffer(buf, 4, s, 12345); }, 12345,
                    "Cannot read from stream. Position = 4, Stream size = 6, Block size = 4, Bytes Read = 2");
  s.SetPosition(0);
  EXPECT_EQ(ReadStreamBuffer(buf, 4, s, 12345), 4);
}

// A stream that refuses every position past a limit, like a read-only view.
class BoundedStream : public TABSMemoryStream {
 public:
  // Lets the base class work out the target for all three origins, then goes back to the old
  // position if the target is above 8. The caller sees a refusal only as a returned position that
  // differs from the one it wanted.
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    int64_t old = TABSMemoryStream::Seek(0, SeekOrigin::Current);
    int64_t p = TABSMemoryStream::Seek(offset, origin);
    if (p > 8) return TABSMemoryStream::Seek(old, SeekOrigin::Beginning);
    return p;
  }
};

TEST(ExactRoutines, SeekStreamNamesWantedOldPositionAndSize) {
  BoundedStream s;
  s.WriteBuffer("abcd", 4);
  s.SetPosition(2);
  // 8 is the last position the stream accepts. It lies past the size of 4, so the size alone does
  // not make SeekStream fail.
  SeekStream(s, 777, 8);
  EXPECT_EQ(s.Position(), 8);
  // The stream moves to 20, returns to 8 and reports 8. The error therefore names 8 as the
  // position, and the size is still 4 because seeking does not grow the stream.
  ExpectEngineError([&] { SeekStream(s, 10080, 20); }, 10080,
                    "Cannot set stream position to 20. Position = 8, Size = 4");
}

// The member calls ReadBuffer and WriteBuffer raise the platform's EStreamError with a fixed text,
// while the free functions ReadStreamBuffer and WriteStreamBuffer raise an engine error with a
// code and the numbers.
TEST(ExactRoutines, PlatformExactTransfersThrowStreamErrors) {
  TABSMemoryStream s;
  s.WriteBuffer("ab", 2);
  char buf[3];
  s.SetPosition(0);
  try {
    s.ReadBuffer(buf, 3);
    FAIL();
  } catch (const platform::EStreamError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  s.SetPosition(-4);
  try {
    s.WriteBuffer(buf, 1);
    FAIL();
  } catch (const platform::EStreamError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

TEST(BlockCopies, SaveAndLoadCopyInBlocksAndRestorePositions) {
  auto data = Pattern(250000);
  TABSMemoryStream source;
  source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // A position inside the data shows that the save copies from the start of the source all the
  // same, and comes back to 77 afterwards.
  source.SetPosition(77);
  TABSMemoryStream destination;
  // Leaves the destination at 4. The copy is written from there, behind "head", and the position
  // then returns to 4 rather than staying at the end.
  destination.WriteBuffer("head", 4);
  std::vector<double> progress;
  source.OnProgress = [&](TABSStream&, double p) { progress.push_back(p); };
  source.SaveToStream(destination);
  EXPECT_EQ(source.Position(), 77);
  EXPECT_EQ(destination.Position(), 4);
  auto out = Contents(destination);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.end()), data);
  // 0, three blocks (102400, 204800, 250000) and 100 at the end.
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);

  TABSMemoryStream range;
  range.WriteBuffer("old content", 11);
  // Replaces the old content instead of adding to it: bytes 1000 to 150999 of the source become
  // the whole stream.
  range.LoadFromStreamRange(source, 1000, 150000);
  EXPECT_EQ(range.Size(), 150000);
  EXPECT_EQ(Contents(range), std::vector<uint8_t>(data.begin() + 1000, data.begin() + 151000));
  EXPECT_EQ(source.Position(), 77);
}

TEST(BlockCopies, EmptyAndZeroCountCopies) {
  TABSMemoryStream empty;
  TABSMemoryStream destination;
  destination.WriteBuffer("abc", 3);
  destination.SetPosition(1);
  std::vector<double> progress;
  empty.OnProgress = [&](TABSStream&, double p) { progress.push_back(p); };
  empty.SaveToStream(destination);
  // With no bytes there is no block step, yet the start and end reports still come.
  EXPECT_EQ(progress, (std::vector<double>{0, 100}));
  EXPECT_EQ(destination.Position(), 1);
  EXPECT_EQ(destination.Size(), 3);

  // Loading zero bytes still replaces the content, so "abc" is gone.
  destination.LoadFromStreamRange(empty, 0, 0);
  EXPECT_EQ(destination.Size(), 0);
}

TEST(BlockCopies, BlockSizeZeroIsRefused) {
  TABSMemoryStream a;
  TABSMemoryStream b;
  // Only the stream whose method is called has the zero. Both streams are empty, so the check does
  // not depend on there being bytes to copy. Saving and loading have separate error codes.
  a.BlockSize = 0;
  ExpectEngineError([&] { a.SaveToStream(b); }, 10418, "Stream block size = 0 is not allowed");
  ExpectEngineError([&] { a.LoadFromStream(b); }, 10419, "Stream block size = 0 is not allowed");
}

TEST(BlockCopies, ShortSourceRaisesReadCode) {
  TABSMemoryStream source;
  source.WriteBuffer("abc", 3);
  TABSMemoryStream destination;
  // From position 1 only 2 of the 5 bytes exist. The range fits in one block, so the block size in
  // the message is the full count of 5.
  ExpectEngineError([&] { destination.LoadFromStreamRange(source, 1, 5); }, 10148,
                    "Cannot read from stream. Position = 1, Stream size = 3, Block size = 5, Bytes Read = 2");
}

// Gives each test a folder of its own and makes it the engine's temporary folder, so that
// Entries() sees what the streams leave there.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/roz_stream_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    platform::SetTempFolder(folder_);
  }
  void TearDown() override {
    platform::SetTempFolder("");
    std::system(("rm -rf " + folder_).c_str());
  }
  // Counts the names in the folder apart from "." and "..", each comparison adding 0 or 1. An open
  // file whose name was removed does not count.
  int Entries() const {
    DIR* dir = ::opendir(folder_.c_str());
    int n = 0;
    while (dirent* e = ::readdir(dir)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    ::closedir(dir);
    return n;
  }
  std::string folder_;
};

TEST_F(TempFolderTest, TemporaryStreamSpillsOnlyPastTheThreshold) {
  // Exactly the threshold: the stream may hold this much in memory, and the single byte written
  // later is the first to exceed it.
  auto data = Pattern(TABSTemporaryStream::kSpillThreshold);
  TABSTemporaryStream s(KeepInMemory::No);
  s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(s.Write(data.data(), 0), 0);
  EXPECT_TRUE(s.InMemory());
  s.SetPosition(1000);  // the position carries over; the size decides the spill
  s.SetPosition(static_cast<int64_t>(data.size()));
  s.WriteBuffer("!", 1);
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(s.Position(), static_cast<int64_t>(data.size()) + 1);
  // rfind with start 0 can match only at the beginning, so this checks the prefix. The stream
  // reports a name even though the folder has no such entry.
  EXPECT_EQ(s.TemporaryFileName().rfind(folder_ + "/ROZ", 0), 0u);
  data.push_back('!');
  EXPECT_EQ(Contents(s), data);
  EXPECT_EQ(Entries(), 0);  // the spill file has no name
}

TEST_F(TempFolderTest, SpillKeepsAPositionInsideTheData) {
  auto data = Pattern(TABSTemporaryStream::kSpillThreshold);
  TABSTemporaryStream s(KeepInMemory::No);
  s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  s.SetPosition(10);
  s.WriteBuffer("0123456789", 10);  // size + count > threshold although nothing grows
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(s.Position(), 20);
  EXPECT_EQ(s.Size(), static_cast<int64_t>(data.size()));
}

TEST_F(TempFolderTest, KeepInMemoryNeverSpills) {
  auto data = Pattern(TABSTemporaryStream::kSpillThreshold + 5000);
  TABSTemporaryStream s(KeepInMemory::Yes);
  s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // The second write takes the size to more than twice the threshold, and the stream still has no
  // file.
  s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(s.Size(), 2 * static_cast<int64_t>(data.size()));
  EXPECT_TRUE(s.TemporaryFileName().empty());
}

TEST_F(TempFolderTest, FileStreamReadWriteSeekAndSize) {
  TABSFileStream s("label", true, kFileModeCreate);
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Seek(-2, SeekOrigin::End), 4);
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 2);
  // The read left the position at 6; cutting the file to 3 bytes pulls it back to the new end.
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(Entries(), 0);
}

TEST_F(TempFolderTest, FileStreamCreateAndOpenFailures) {
  std::string missing = folder_ + "/no/such/file";
  ExpectEngineError([&] { TABSFileStream(missing, false, kFileModeCreate); }, 10104,
                    "Cannot create file. FileName = " + missing);
  // The message prints the mode in decimal, so 0x42 appears as 66.
  ExpectEngineError([&] { TABSFileStream(missing, false, 0x42); }, 10105,
                    "Cannot open file. FileName = " + missing + ", Mode = 66");
}

TEST_F(TempFolderTest, FileStreamSetSizeFailureIsAnOsError) {
  std::string name = folder_ + "/plain";
  { TABSFileStream(name, false, kFileModeCreate).WriteBuffer("abc", 3); }
  TABSFileStream read_only(name, false, 0x40);
  char buf[3];
  read_only.ReadBuffer(buf, 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // A write the system refuses returns 0, while the failed resize below raises the platform's
  // EOSError and not an engine error.
  EXPECT_EQ(read_only.Write("x", 1), 0);
  EXPECT_THROW(read_only.SetSize(1), platform::EOSError);
}

TEST(GetTemporaryFileName, GivesDistinctLabelsWithThePrefix) {
  std::string a;
  std::string b;
  GetTemporaryFileName(a);
  GetTemporaryFileName(b);
  EXPECT_NE(a, b);
  // This test runs without the fixture, so the folder is not known here and only the "/ROZ" part
  // can be checked.
  EXPECT_NE(a.find("/ROZ"), std::string::npos);
}

}  // namespace stream_test
}  // namespace roz
