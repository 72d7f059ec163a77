// The compressed BLOB stream over a memory base stream: block arithmetic of
// writes, appends, growth and shrinks; reads across blocks; damaged chains.
#include "engine/core/compression/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/streams/crc32.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/streams/memory_stream.h"
#include "platform/os/errors.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace compressed_blob_stream_test {

using test::ExpectEngineError;

// The bytes come from a fixed generator, so the same size and seed give the same data in every
// run, and a different seed gives appended data that can be told from the first. Three bits of the
// state choose one of the eight letters 'a' to 'h'.
std::vector<uint8_t> Data(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>('a' + (x >> 16) % 8);  // compressible, never constant
  }
  return v;
}

// The defaults describe a compressed BLOB with blocks of 102,400 bytes. A block size of 0 asks a
// new compressed stream for its mode's default, and algorithm 0 makes the stream pass bytes
// through unblocked.
TABSBLOBDescriptor NewDescriptor(uint8_t algorithm = 1, uint8_t mode = 6, int32_t block_size = 102400) {
  TABSBLOBDescriptor d;
  d.BlockSize = block_size;
  d.CompressionAlgorithm = algorithm;
  d.CompressionMode = mode;
  return d;
}

// Works on a base stream as well as on a compressed one. It moves the stream's position from
// wherever the test had left it to the end, so a test that goes on reading must set the position
// again.
std::vector<uint8_t> ReadAll(TABSStream& s) {
  std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  if (!v.empty()) s.ReadBuffer(v.data(), static_cast<int32_t>(v.size()));
  return v;
}

// Checks the block directory against the expected uncompressed sizes. Each stored block is a
// 20-byte header followed by its compressed bytes, so Step is 20 plus the compressed size and the
// next block starts exactly Step bytes further on.
void ExpectBlocks(const TABSCompressedBLOBStream& s, const std::vector<int32_t>& sizes) {
  // The fatal form matters: with a wrong count the loop would ask for headers that do not exist.
  // It leaves only this helper, and the calling test goes on.
  ASSERT_EQ(s.BlockCount(), static_cast<int64_t>(sizes.size()));
  EXPECT_EQ(s.Descriptor().BlockCount, static_cast<int64_t>(sizes.size()));
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto& h = s.BlockHeader(static_cast<int64_t>(i));
    EXPECT_EQ(h.UncompressedSize, sizes[i]) << i;
    EXPECT_EQ(h.Step, 20 + h.CompressedSize) << i;
    if (i > 0) {
      EXPECT_EQ(s.BlockPosition(static_cast<int64_t>(i)),
                s.BlockPosition(static_cast<int64_t>(i - 1)) + s.BlockHeader(static_cast<int64_t>(i - 1)).Step);
    }
  }
}

// A stored BLOB of 250,000 bytes in three blocks of 102,400.
struct StoredBlob {
  // The streams made by Open work on this base by reference, so a StoredBlob has to outlive them.
  TABSMemoryStream base;
  std::vector<uint8_t> data = Data(250000);
  TABSBLOBDescriptor descriptor;
  StoredBlob() {
    TABSCompressedBLOBStream s(base, ChainTolerance::Strict, BlobOpen::Empty, NewDescriptor());
    s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    // Copied after the write, because the block count and the uncompressed size are known only
    // then. Later changes through an opened stream do not reach this copy, which is why tests
    // reopen a changed BLOB with that stream's own Descriptor().
    descriptor = s.Descriptor();
  }
  // Header checks happen in the constructor, so a damaged chain already throws here in Strict
  // mode, before anything is read.
  std::unique_ptr<TABSCompressedBLOBStream> Open(ChainTolerance t = ChainTolerance::Strict) {
    return std::make_unique<TABSCompressedBLOBStream>(base, t, BlobOpen::Stored, descriptor);
  }
  // Rewrites bytes of the base stream at `at`.
  template <typename T>
  void Patch(int64_t at, T value) {
    // The width of T decides how many bytes are replaced. The header fields patched by the tests
    // are, from the block's position: compressed size (4 bytes) at 0, uncompressed size (4) at 4,
    // CRC (4) at 8 and Step (8) at 12.
    uint8_t raw[sizeof(T)];
    StoreLE<T>(raw, value);
    base.SetPosition(at);
    base.WriteBuffer(raw, sizeof(T));
  }
};

TEST(CompressedBlobStream, WritingSplitsIntoBlocksAndReopens) {
  StoredBlob blob;
  auto s = blob.Open();
  // 250,000 = 2 * 102,400 + 45,200, so only the last block is short.
  ExpectBlocks(*s, {102400, 102400, 45200});
  EXPECT_EQ(s->Descriptor().UncompressedSize, 250000);
  EXPECT_EQ(s->Size(), 250000);
  // The base ends where the last block ends: a plain write leaves no bytes after the chain.
  EXPECT_EQ(s->GetBaseStreamSize(), s->BlockPosition(2) + s->BlockHeader(2).Step);
  EXPECT_EQ(ReadAll(*s), blob.data);
  uint8_t buf[4];
  s->SetPosition(0);
  EXPECT_EQ(s->Read(buf, 0), 0);
}

TEST(CompressedBlobStream, AppendsRewriteOnlyThePartialLastBlock) {
  StoredBlob blob;
  auto s = blob.Open();
  const int64_t block0 = s->BlockPosition(0);
  const auto header0 = s->BlockHeader(0);
  const int64_t third = s->BlockPosition(2);
  auto more = Data(100, 2);
  // Appending needs the position at the end; a write inside the data stores nothing.
  s->Seek(0, SeekOrigin::End);
  s->WriteBuffer(more.data(), 100);
  ExpectBlocks(*s, {102400, 102400, 45300});
  // The partial block grew from 45,200 to 45,300 bytes and was compressed again at its old
  // position, while the full blocks before it were left alone.
  EXPECT_EQ(s->BlockPosition(2), third);
  EXPECT_EQ(s->BlockPosition(0), block0);
  EXPECT_EQ(s->BlockHeader(0).Crc32, header0.Crc32);
  auto more2 = Data(60000, 3);
  // No seek is needed, as the previous write left the position at the end. The last block takes
  // 57,100 bytes to become full (45,300 + 57,100 = 102,400) and the other 2,900 start a fourth
  // block.
  s->WriteBuffer(more2.data(), 60000);
  ExpectBlocks(*s, {102400, 102400, 102400, 2900});
  auto all = blob.data;
  all.insert(all.end(), more.begin(), more.end());
  all.insert(all.end(), more2.begin(), more2.end());
  EXPECT_EQ(ReadAll(*s), all);
  // A second stream on the same base sees just the stored bytes and the descriptor, so this shows
  // that nothing of the appends is held only in the first stream's memory.
  TABSCompressedBLOBStream again(blob.base, ChainTolerance::Strict, BlobOpen::Stored, s->Descriptor());
  EXPECT_EQ(ReadAll(again), all);
}

// The stored chain (header bytes and compressed bytes, up to its end) of a
// BLOB written in one call.
std::vector<uint8_t> StoredChain(TABSMemoryStream& base, const TABSCompressedBLOBStream& s) {
  const int64_t n = s.BlockCount();
  // The end is taken from the last block and not from the base's size, since the base may keep
  // dropped bytes behind the chain. Reading from 0 assumes a BLOB that starts at the beginning of
  // its base.
  std::vector<uint8_t> v(n == 0 ? 0 : static_cast<size_t>(s.BlockPosition(n - 1) + s.BlockHeader(n - 1).Step));
  base.SetPosition(0);
  if (!v.empty()) base.ReadBuffer(v.data(), static_cast<int32_t>(v.size()));
  return v;
}

TEST(CompressedBlobStream, AppendsInPiecesStoreTheChainOfOneWrite) {
  auto data = Data(70000, 4);
  auto noise = Data(9000, 5);
  // Mixing in the index breaks up the eight-letter pattern, so the tail compresses differently
  // from the 70,000 bytes before it. With blocks of 30,000 it lies wholly in the third block,
  // which covers 60,000 to 78,999.
  for (auto& b : noise) b = static_cast<uint8_t>(b * 37 + (&b - noise.data()) * 101);
  data.insert(data.end(), noise.begin(), noise.end());
  const std::pair<uint8_t, uint8_t> kinds[] = {{1, 6}, {2, 1}, {3, 2}, {3, 5}};
  for (auto [algorithm, mode] : kinds) {
    TABSMemoryStream whole_base;
    TABSCompressedBLOBStream whole(whole_base, ChainTolerance::Strict, BlobOpen::Empty,
                                   NewDescriptor(algorithm, mode, 30000));
    whole.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));

    TABSMemoryStream pieces_base;
    TABSCompressedBLOBStream pieces(pieces_base, ChainTolerance::Strict, BlobOpen::Empty,
                                    NewDescriptor(algorithm, mode, 30000));
    uint32_t x = 7;
    for (size_t at = 0; at < data.size();) {
      x = x * 1664525u + 1013904223u;
      // Pieces are 1 to 12,000 bytes, cut to what is left, so the loop always advances. The first
      // x is 1025555898, giving 1 + 4006077 % 12000 = 10,078 bytes; the 16-byte probe below
      // therefore never finds too little data.
      size_t n = std::min<size_t>(data.size() - at, 1 + (x >> 8) % 12000);
      pieces.WriteBuffer(data.data() + at, static_cast<int32_t>(n));
      at += n;
      if ((x >> 4) % 5 == 0) {
        // A read elsewhere in between must not disturb the next append.
        uint8_t probe[16];
        pieces.SetPosition(0);
        pieces.ReadBuffer(probe, sizeof probe);
        EXPECT_EQ(std::vector<uint8_t>(probe, probe + 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
        // Without going back to the end, the next piece would be a write inside the data and
        // WriteBuffer would throw.
        pieces.Seek(0, SeekOrigin::End);
      }
    }
    // Compares headers and compressed bytes, not just the contents: the way a BLOB was cut into
    // writes must leave no trace in its stored form.
    EXPECT_EQ(StoredChain(pieces_base, pieces), StoredChain(whole_base, whole)) << int(algorithm) << " " << int(mode);
    EXPECT_EQ(pieces.Descriptor().BlockCount, whole.Descriptor().BlockCount);
    EXPECT_EQ(pieces.Descriptor().UncompressedSize, static_cast<int64_t>(data.size()));
    EXPECT_EQ(ReadAll(pieces), data);
    TABSCompressedBLOBStream reopened(pieces_base, ChainTolerance::Strict, BlobOpen::Stored, pieces.Descriptor());
    EXPECT_EQ(ReadAll(reopened), data);
  }
}

TEST(CompressedBlobStream, ShrinkAtABlockBoundaryCutsOnlyTheChain) {
  StoredBlob blob;
  auto s = blob.Open();
  const int64_t stored = s->GetBaseStreamSize();
  // 204,800 is exactly two blocks, so the third is dropped without compressing anything again.
  s->SetSize(204800);
  ExpectBlocks(*s, {102400, 102400});
  EXPECT_EQ(s->GetBaseStreamSize(), stored);  // dropped bytes stay until overwritten
  EXPECT_EQ(s->Descriptor().UncompressedSize, 204800);
  EXPECT_EQ(ReadAll(*s), std::vector<uint8_t>(blob.data.begin(), blob.data.begin() + 204800));
}

TEST(CompressedBlobStream, ShrinkInsideABlockRewritesItAtTheCut) {
  StoredBlob blob;
  auto s = blob.Open();
  const int64_t second = s->BlockPosition(1);
  // Set beyond the coming cut on purpose, to see the position pulled back to the new end.
  s->SetPosition(200000);
  s->SetSize(150000);
  EXPECT_EQ(s->Position(), 150000);
  // 150,000 - 102,400 = 47,600 bytes remain of the second block. It is compressed again at its old
  // position, and here the base is cut right behind it, unlike a shrink at a block boundary.
  ExpectBlocks(*s, {102400, 47600});
  EXPECT_EQ(s->BlockPosition(1), second);
  EXPECT_EQ(s->GetBaseStreamSize(), second + s->BlockHeader(1).Step);
  auto expected = std::vector<uint8_t>(blob.data.begin(), blob.data.begin() + 150000);
  EXPECT_EQ(ReadAll(*s), expected);
  TABSCompressedBLOBStream again(blob.base, ChainTolerance::Strict, BlobOpen::Stored, s->Descriptor());
  EXPECT_EQ(ReadAll(again), expected);
}

TEST(CompressedBlobStream, GrowthAndGapsAreZeroBlocks) {
  TABSMemoryStream base;
  TABSCompressedBLOBStream s(base, ChainTolerance::Strict, BlobOpen::Empty, NewDescriptor(2, 9, 1000));
  s.WriteBuffer("abc", 3);
  // Growth first fills the partial block from 3 to 1,000 bytes, then adds a full block of zeros
  // and one of 500.
  s.SetSize(2500);
  ExpectBlocks(s, {1000, 1000, 500});
  // Moving past the end changes nothing by itself. The write then adds 500 zeros, which complete
  // the third block, and puts its own 3 bytes in a fourth.
  s.SetPosition(3000);
  s.WriteBuffer("xyz", 3);  // past the end: the gap is filled first
  ExpectBlocks(s, {1000, 1000, 1000, 3});
  auto all = ReadAll(s);
  std::vector<uint8_t> expected(3003, 0);
  std::memcpy(expected.data(), "abc", 3);
  std::memcpy(expected.data() + 3000, "xyz", 3);
  EXPECT_EQ(all, expected);
}

TEST(CompressedBlobStream, WritingInsideTheDataStoresNothing) {
  StoredBlob blob;
  auto s = blob.Open();
  s->SetPosition(1000);
  // Write reports the refusal by returning 0, while WriteBuffer turns the short count into an
  // exception. Data can be added only at or past the end.
  EXPECT_EQ(s->Write("x", 1), 0);
  EXPECT_THROW(s->WriteBuffer("x", 1), platform::EStreamError);
  EXPECT_EQ(s->Size(), 250000);
  EXPECT_EQ(ReadAll(*s), blob.data);
}

TEST(CompressedBlobStream, ReadsAcrossBlocksAndAtTheEnd) {
  StoredBlob blob;
  auto s = blob.Open();
  uint8_t buf[10];
  // Five bytes before the first block boundary, so the ten bytes come half from block 0 and half
  // from block 1.
  s->SetPosition(102395);
  EXPECT_EQ(s->Read(buf, 10), 10);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10),
            std::vector<uint8_t>(blob.data.begin() + 102395, blob.data.begin() + 102405));
  EXPECT_EQ(s->Position(), 102405);
  s->SetPosition(249995);
  // Only 5 bytes are left before 250,000: a read at the end is short, and the next returns 0
  // without an error.
  EXPECT_EQ(s->Read(buf, 10), 5);
  EXPECT_EQ(s->Read(buf, 10), 0);
  EXPECT_EQ(s->Seek(-10, SeekOrigin::Beginning), 0);  // compressed streams clamp at 0
  // Small sequential reads give the same bytes as one large read.
  std::vector<uint8_t> pieces;
  s->SetPosition(0);
  uint8_t chunk[4096];
  // The loop ends on the first read that returns 0. A chunk of 4,096 fits 25 times into a block,
  // so these reads never cross a boundary; the read at 102,395 covers that.
  for (int32_t n; (n = s->Read(chunk, sizeof chunk)) > 0;) pieces.insert(pieces.end(), chunk, chunk + n);
  EXPECT_EQ(pieces, blob.data);
}

TEST(CompressedBlobStream, UncompressedPassesThroughAtTheStartOffset) {
  TABSMemoryStream base;
  base.WriteBuffer("HEADER", 6);
  TABSBLOBDescriptor d = NewDescriptor(0, 0, 0);
  d.StartOffset = 6;
  TABSCompressedBLOBStream s(base, ChainTolerance::Strict, BlobOpen::Empty, d);
  s.WriteBuffer("hello world", 11);
  EXPECT_EQ(s.Descriptor().UncompressedSize, 11);
  // Positions count from the start offset: 6 here is byte 12 of the base, where "world" begins.
  s.SetPosition(6);
  char buf[5];
  s.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(ReadAll(base).size(), 17u);
  s.SetSize(5);
  // 6 bytes of header plus the 5 kept. Without blocks, a size change cuts the base directly.
  EXPECT_EQ(base.Size(), 11);
  // The descriptor now claims 20 bytes from offset 6, so the base would need 26 but has 11.
  d.UncompressedSize = 20;
  ExpectEngineError([&] { TABSCompressedBLOBStream(base, ChainTolerance::Strict, BlobOpen::Stored, d); }, 10081,
                    "Stream size = 11 too small. Should be at least = 26");
}

TEST(CompressedBlobStream, CorruptBlockFailsOnlyWhereItIsRead) {
  StoredBlob blob;
  // Flip the stored CRC of block 1.
  TABSCompressedBLOBStream probe(blob.base, ChainTolerance::Strict, BlobOpen::Stored, blob.descriptor);
  const uint32_t crc = probe.BlockHeader(1).Crc32;
  // Offset 8 skips the two 4-byte sizes. Opening still succeeds in Strict mode, because the CRC is
  // compared only when a block is decompressed.
  blob.Patch<uint32_t>(probe.BlockPosition(1) + 8, crc ^ 1);
  auto s = blob.Open();
  uint8_t buf[100];
  s->SetPosition(0);
  EXPECT_EQ(s->Read(buf, 100), 100);
  s->SetPosition(204800);
  EXPECT_EQ(s->Read(buf, 100), 100);
  s->SetPosition(102400);
  // The first number is computed from the intact data, the second is the one stored in the header;
  // both are printed as signed 32-bit values.
  ExpectEngineError([&] { s->Read(buf, 100); }, 10089,
                    "Decompress buffer failed. CheckSum = " + std::to_string(static_cast<int32_t>(crc)) +
                        ", Header.Crc32 = " + std::to_string(static_cast<int32_t>(crc ^ 1)));
}

TEST(CompressedBlobStream, CutChainIsToleratedOrRefused) {
  StoredBlob blob;
  TABSCompressedBLOBStream probe(blob.base, ChainTolerance::Strict, BlobOpen::Stored, blob.descriptor);
  // Half of the 20 header bytes survive, so the strict message asks for the block's position plus
  // 20.
  const int64_t cut = probe.BlockPosition(2) + 10;  // inside the third header
  blob.base.SetSize(cut);
  ExpectEngineError([&] { blob.Open(); }, 10082,
                    "Stream size = " + std::to_string(cut) +
                        " too small. Should be at least = " + std::to_string(probe.BlockPosition(2) + 20));
  auto s = blob.Open(ChainTolerance::Tolerant);
  ExpectBlocks(*s, {102400, 102400});
  // The tolerant stream trusts the chain over the descriptor, which still says 250,000 bytes.
  EXPECT_EQ(s->Size(), 204800);
  EXPECT_EQ(ReadAll(*s), std::vector<uint8_t>(blob.data.begin(), blob.data.begin() + 204800));
}

TEST(CompressedBlobStream, DamagedHeadersAreRefusedOrCut) {
  struct Fault {
    const char* name;
    std::function<void(StoredBlob&, const TABSCompressedBLOBStream&)> damage;
    // The number of blocks before the damaged one. Those are all full, so the tolerated size is
    // this count times 102,400.
    int64_t tolerated_blocks;
  };
  const Fault faults[] = {
      {"step 0", [](StoredBlob& b, const auto& p) { b.Patch<int64_t>(p.BlockPosition(1) + 12, 0); }, 1},
      {"negative compressed size",
       [](StoredBlob& b, const auto& p) { b.Patch<int32_t>(p.BlockPosition(0), -5); }, 0},
      {"compressed size past the base",
       [](StoredBlob& b, const auto& p) { b.Patch<int32_t>(p.BlockPosition(2), 1 << 30); }, 2},
      {"last block larger than the block size",
       [](StoredBlob& b, const auto& p) { b.Patch<int32_t>(p.BlockPosition(2) + 4, 102401); }, 2},
      {"short block before the last",
       [](StoredBlob& b, const auto& p) { b.Patch<int32_t>(p.BlockPosition(1) + 4, 100); }, 1},
      {"zero uncompressed size", [](StoredBlob& b, const auto& p) { b.Patch<int32_t>(p.BlockPosition(2) + 4, 0); },
       2},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    StoredBlob blob;
    // The probe has to be opened before the damage is done: it supplies the block positions, and a
    // strict open fails afterwards.
    TABSCompressedBLOBStream probe(blob.base, ChainTolerance::Strict, BlobOpen::Stored, blob.descriptor);
    f.damage(blob, probe);
    ExpectEngineError([&] { blob.Open(); }, 10084);
    auto s = blob.Open(ChainTolerance::Tolerant);
    EXPECT_EQ(s->BlockCount(), f.tolerated_blocks);
    EXPECT_EQ(s->Size(), f.tolerated_blocks * 102400);
  }
  StoredBlob blob;
  TABSCompressedBLOBStream probe(blob.base, ChainTolerance::Strict, BlobOpen::Stored, blob.descriptor);
  blob.Patch<int64_t>(probe.BlockPosition(1) + 12, 0);
  // Blocks are numbered from 0 in the message, and the position is that of the damaged header in
  // the base.
  ExpectEngineError([&] { blob.Open(); }, 10084,
                    "Invalid compressed BLOB block. Block = 1, Position = " + std::to_string(probe.BlockPosition(1)));
}

// Positions are divided by the block size: one out of range (a damaged
// stored definition) is refused when the stream is made, tolerant or not,
// before a read, write or size change could divide by it.
TEST(CompressedBlobStream, BlockSizeOutOfRangeIsRefusedBeforeAnyDivision) {
  for (const int32_t block_size : {0, -1, -102400, kMaxBlobBlockSize + 1}) {
    SCOPED_TRACE(block_size);
    StoredBlob blob;
    blob.descriptor.BlockSize = block_size;
    ExpectEngineError([&] { blob.Open(); }, kInvalidBlobBlockSizeCode,
                    "Invalid BLOB block size = " + std::to_string(block_size));
    // Tolerance only drops blocks from the end of a chain; it does not excuse a block size that
    // cannot be used.
    ExpectEngineError([&] { blob.Open(ChainTolerance::Tolerant); }, kInvalidBlobBlockSizeCode);
    if (block_size != 0) {  // 0 takes the mode's default in a new stream
      TABSMemoryStream base;
      ExpectEngineError([&] { TABSCompressedBLOBStream(base, ChainTolerance::Strict, BlobOpen::Empty,
                                                     NewDescriptor(1, 6, block_size)); },
                      kInvalidBlobBlockSizeCode);
    }
  }
  // An uncompressed BLOB has no blocks: its block size is never used.
  TABSMemoryStream base;
  TABSCompressedBLOBStream raw(base, ChainTolerance::Strict, BlobOpen::Empty, NewDescriptor(0, 0, 0));
  EXPECT_EQ(raw.Write("abc", 3), 3);
}

// Growth writes zero blocks one by one: a size beyond the largest BLOB
// (kMaxBlobBlocks blocks, and no more than the largest Int32) is refused
// before the first of them, by a size change and by a write past the end.
TEST(CompressedBlobStream, GrowthBeyondTheLargestBlobIsRefusedBeforeTheWork) {
  struct Case {
    int32_t block_size;
    int64_t new_size;
  };
  // The first size still fits an Int32 but needs 4,194,304 blocks of 512, so the block limit
  // refuses it. The second is one byte over that limit, and the third one past the largest Int32.
  const Case cases[] = {
      {512, 2147483647},
      {512, kMaxBlobBlocks * 512 + 1},
      {102400, int64_t{2147483647} + 1},
      {1, int64_t{1} << 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.block_size) + " " + std::to_string(c.new_size));
    TABSMemoryStream base;
    TABSCompressedBLOBStream s(base, ChainTolerance::Strict, BlobOpen::Empty, NewDescriptor(1, 3, c.block_size));
    const std::vector<uint8_t> data = Data(700);
    s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    const int64_t blocks = s.BlockCount();
    const int64_t stored = base.Size();
    ExpectEngineError([&] { s.SetSize(c.new_size); }, kBlobTooLargeCode);
    // Seeking past the end is allowed and stores nothing. Writing one byte there would make the
    // size exactly new_size, so both ways of growing meet the same limit.
    s.Seek(c.new_size - 1, SeekOrigin::Beginning);
    ExpectEngineError([&] { s.Write("x", 1); }, kBlobTooLargeCode);
    // The refusal comes before any zero block is written, so the block count, the size and the
    // base are as they were.
    EXPECT_EQ(s.BlockCount(), blocks);
    EXPECT_EQ(s.Size(), 700);
    EXPECT_EQ(base.Size(), stored);
    EXPECT_EQ(ReadAll(s), data);
  }
}

TEST(CompressedBlobStream, NegativeSizeIsRefused) {
  StoredBlob blob;
  auto s = blob.Open();
  // A negative size is an error, whereas a seek to a negative position is clamped to 0.
  ExpectEngineError([&] { s->SetSize(-1); }, 10090, "Invalid BLOB size = -1");
  EXPECT_EQ(s->Size(), 250000);
}

TEST(CompressedBlobStream, CompressionFailureLeavesHeadersAsStored) {
  TABSMemoryStream base;
  TABSCompressedBLOBStream s(base, ChainTolerance::Strict, BlobOpen::Empty, NewDescriptor(2, 0, 1000));
  // The failed block must not be counted: block count and size stay at 0, as if the write had not
  // been tried.
  ExpectEngineError([&] { s.Write("abc", 3); }, 10085,
                    "Compress buffer failed. CompAlg = 2, CompMode = 0, InSize = 3, OutSize = 0");
  EXPECT_EQ(s.BlockCount(), 0);
  EXPECT_EQ(s.Size(), 0);
}

TEST(CompressedBlobStream, DefaultBlockSizeByMode) {
  // The modes stand at the edges of each range: 1 to 3, 4 to 6 and 7 to 9 share a default, and 0
  // has its own.
  const std::pair<int, int32_t> cases[] = {{0, 102400}, {1, 524288}, {3, 524288}, {4, 1048576},
                                           {6, 1048576}, {7, 1572864}, {9, 1572864}};
  for (auto [mode, size] : cases) {
    TABSMemoryStream base;
    TABSCompressedBLOBStream s(base, ChainTolerance::Strict, BlobOpen::Empty,
                               NewDescriptor(1, static_cast<uint8_t>(mode), 0));
    // The chosen default is put into the descriptor as well, so a BLOB stored with it reopens with
    // the block size it was written with.
    EXPECT_EQ(s.Descriptor().BlockSize, size) << mode;
    EXPECT_EQ(s.BlockSize, size);
  }
}

TEST(CompressedBlobStream, DescriptorStoredForm) {
  TABSBLOBDescriptor d;
  d.BlockSize = 102400;
  d.BlockCount = 3;
  d.UncompressedSize = 250000;
  d.StartOffset = 7;
  d.CompressionAlgorithm = 3;
  d.CompressionMode = 5;
  uint8_t raw[32];
  d.Store(raw);
  // The fields are packed little-endian without gaps, at offsets 0, 4, 12, 20, 28 and 29. Moving
  // one would make BLOBs already stored unreadable.
  EXPECT_EQ(LoadLE<int32_t>(raw), 102400);
  EXPECT_EQ(LoadLE<int64_t>(raw + 4), 3);
  EXPECT_EQ(LoadLE<int64_t>(raw + 12), 250000);
  EXPECT_EQ(LoadLE<int64_t>(raw + 20), 7);
  EXPECT_EQ(raw[28], 3);
  EXPECT_EQ(raw[29], 5);
  auto back = TABSBLOBDescriptor::Load(raw);
  EXPECT_EQ(back.UncompressedSize, 250000);
  EXPECT_EQ(back.CompressionMode, 5);
}

}  // namespace compressed_blob_stream_test
}  // namespace roz
