// The BLOB block registry of an in-memory table: block layout, handles that
// are never handed out twice, stale handles, short reads, freeing.
#include "engine/storage/memory/memory_blob_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/core/values/little_endian.h"
#include "engine/core/streams/memory_stream.h"
#include "tests/storage/mem_temp_test_support.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace memory_blob_registry_test {

using test::ExpectEngineError;

// A block is a 12-byte header followed by the stored bytes: the first argument in 4 bytes, the
// second in 8, so 5 stored bytes make 17. The second argument is kept as given and need not match
// the stored length.
TEST(MemoryBlobRegistry, BlocksKeepTheirLayout) {
  TABSMemoryBlobRegistry registry;
  std::vector<uint8_t> stored = {1, 2, 3, 4, 5};
  auto handle = registry.Add(3, 70000, stored.data(), 5);
  EXPECT_NE(handle, TABSMemoryBlobRegistry::kNoHandle);
  const TABSMemoryBlobBlock& block = registry.Get(handle, 10118);
  EXPECT_EQ(block.Size, 17);
  EXPECT_EQ(MemoryManager().GetBlockSize(block.Data.get()), 17);
  EXPECT_EQ(LoadLE<uint32_t>(block.Data.get()), 3u);
  EXPECT_EQ(LoadLE<int64_t>(block.Data.get() + 4), 70000);
  EXPECT_EQ(std::vector<uint8_t>(block.Stored(), block.Stored() + block.StoredSize()), stored);
  EXPECT_EQ(block.Owner, TABSMemoryBlobRegistry::kNoOwner);
}

// Each handle is freed before the next is asked for, so a registry that reused free places would
// fail at once. A record buffer may keep a handle after its block is gone, and reuse would lead it
// to another value.
TEST(MemoryBlobRegistry, AFreedHandleIsGoneForGood) {
  TABSMemoryBlobRegistry registry;
  std::set<uint32_t> seen;
  uint8_t byte = 9;
  for (int i = 0; i < 50; ++i) {
    auto handle = registry.Add(1, 1, &byte, 1);
    EXPECT_TRUE(seen.insert(handle).second) << "handed out twice";
    registry.Free(handle);
  }
  auto stale = *seen.begin();
  EXPECT_EQ(registry.Find(stale), nullptr);
  // The caller passes the error code, so one lookup can report a different code for each operation
  // that uses it.
  for (int32_t code : {10118, 10511, 10112}) {
    ExpectEngineError([&] { registry.Get(stale, code); }, code, "Nil pointer occured");
  }
  registry.Free(stale);  // passed over
  ExpectEngineError([&] { registry.Get(TABSMemoryBlobRegistry::kNoHandle, 10118); }, 10118, "Nil pointer occured");
}

TEST(MemoryBlobRegistry, ClonesAreBlocksOfTheirOwn) {
  TABSMemoryBlobRegistry registry;
  uint8_t bytes[3] = {7, 8, 9};
  auto original = registry.Add(1, 3, bytes, 3);
  registry.SetOwner(original, 12);
  auto copy = registry.Clone(original);
  EXPECT_NE(copy, original);
  // Freed before the copy is read, so a copy that shared the original's bytes would not pass.
  registry.Free(original);
  const TABSMemoryBlobBlock& block = registry.Get(copy, 10118);
  EXPECT_EQ(block.Owner, TABSMemoryBlobRegistry::kNoOwner);
  EXPECT_EQ(block.Stored()[2], 9);
  // Cloning a handle that is gone answers kNoHandle, where Get raises.
  EXPECT_EQ(registry.Clone(original), TABSMemoryBlobRegistry::kNoHandle);
}

TEST(MemoryBlobRegistry, AShortStreamKeepsNothing) {
  TABSMemoryBlobRegistry registry;
  TABSMemoryStream stream;
  std::vector<uint8_t> bytes(10, 1);
  stream.Write(bytes.data(), 10);
  stream.SetPosition(0);
  // Taken after the stream is filled, so that only what the registry allocates counts. The block
  // made for the 25 bytes must be given back when just 10 can be read.
  int64_t allocated = MemoryManager().AllocatedMemory;
  ExpectEngineError([&] { registry.AddFromStream(1, 100, stream, 25); }, 10117,
                    "Cannot read from stream. Position = 0, Stream size = 25, Block size = 25, Bytes Read = 10");
  EXPECT_EQ(registry.Count(), 0);
  EXPECT_EQ(MemoryManager().AllocatedMemory, allocated);
  // The failed read moved the position, so the stream is wound back before exactly the 10 bytes it
  // has are asked for.
  stream.SetPosition(0);
  auto handle = registry.AddFromStream(1, 100, stream, 10);
  EXPECT_EQ(registry.Get(handle, 10118).StoredSize(), 10);
}

TEST(MemoryBlobRegistry, ClearingGivesEveryBlockBack) {
  int64_t allocated = MemoryManager().AllocatedMemory;
  {
    TABSMemoryBlobRegistry registry;
    std::vector<uint8_t> bytes(1000, 3);
    // With the 12-byte header, each block takes 1012 bytes, 20240 for all twenty.
    for (int i = 0; i < 20; ++i) registry.Add(1, 1000, bytes.data(), 1000);
    EXPECT_GT(MemoryManager().AllocatedMemory, allocated);
    registry.Clear();
    EXPECT_EQ(MemoryManager().AllocatedMemory, allocated);
    EXPECT_EQ(registry.Count(), 0);
  }
}

}  // namespace memory_blob_registry_test
}  // namespace roz
