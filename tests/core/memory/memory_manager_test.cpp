/*
 * Exercises the shared memory manager through the bytes around its blocks, its running byte count
 * and the errors it raises, then checks resizing, limits, use from several threads and overlapping
 * moves. The count belongs to one manager shared by many tests, so they note it first, compare
 * differences and free what they took. The tests of the available-memory reading build a manager
 * of their own and replace its reader with a counting one. Failures are checked for what they
 * leave behind as well as for their code, since some still free the block and others must change
 * nothing.
 */
#include "engine/core/memory/memory_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace memory_manager_test {

using memory_detail::AllocationMethod;
using test::ExpectEngineError;

// Being at namespace scope, this reference can be used in lambdas that capture nothing.
TABSMemoryManager& mm = MemoryManager();

// A negative offset reads the header in front of the data. The caller must keep the whole range
// inside the block's own memory, guards included.
std::vector<uint8_t> BytesAround(const void* data, int offset, int count) {
  const auto* start = static_cast<const uint8_t*>(data) + offset;
  return std::vector<uint8_t>(start, start + count);
}

// A block is 9 header bytes, the data and 4 closing guard bytes, 13 more than the size asked for.
// The header holds the size with its low byte first, the method byte and 4 guard bytes: for 713
// (0x2C9) it starts C9 02 00 00 02.
TEST(MemoryManagerTest, BlockCarriesHeaderGuardsAndIsCounted) {
  for (int64_t size : {1, 10, 713, 714, 64487, 100000, 1 << 20}) {
    SCOPED_TRACE(size);
    int64_t before = mm.AllocatedMemory;
    void* p = mm.GetMem(size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    auto n = static_cast<uint32_t>(size);
    std::vector<uint8_t> header = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24), 2, 0xAC, 0xCC, 0xCA,
                                   0xAC};
    EXPECT_EQ(BytesAround(p, -9, 9), header);
    EXPECT_EQ(BytesAround(p, static_cast<int>(size), 4), (std::vector<uint8_t>{0xCE, 0xAC, 0xCE, 0xAC}));
    EXPECT_EQ(mm.GetBlockSize(p), size);
    EXPECT_EQ(mm.AllocatedMemory - before, size);
    // FreeMem takes the pointer by reference and clears it, which is why the next check can read
    // p.
    mm.FreeMem(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mm.AllocatedMemory, before);
  }
}

TEST(MemoryManagerTest, EveryBlockSizeTakesTheGlobalMemoryMethod) {
  // The totals include the 13 bytes of overhead, so 14 is a block with one data byte. The others
  // sit in pairs on both sides of a size step, and the method must not change across any of them.
  for (int32_t total : {14, 726, 727, 64500, 64501, 1048576, 1048577, INT32_MAX}) {
    EXPECT_EQ(memory_detail::ChooseMethod(total), AllocationMethod::GlobalMemory) << total;
  }
}

TEST(MemoryManagerTest, AllocMemZeroesTheData) {
  void* p = mm.AllocMem(300);
  std::vector<uint8_t> zeros(300, 0);
  EXPECT_EQ(std::memcmp(p, zeros.data(), zeros.size()), 0);
  mm.FreeMem(p);
}

TEST(MemoryManagerTest, OverrunFreesNilsAndThenRaises) {
  int64_t before = mm.AllocatedMemory;
  auto* p = static_cast<uint8_t*>(mm.GetMem(16));
  // This hits the first closing guard byte, which is still inside the allocated memory, so the
  // test itself damages nothing else.
  p[16] = 0;  // one byte past the end
  ExpectEngineError([&] { mm.FreeMem(p); }, 30137, "Memory overrun detected");
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.AllocatedMemory, before);
}

TEST(MemoryManagerTest, PointerIntoABlockIsRefusedWithNothingChanged) {
  auto* p = static_cast<uint8_t*>(mm.GetMem(32));
  // The fill makes sure that no header pattern can turn up by chance in the data: at offset 9 the
  // nine bytes in front of the inner pointer are all 0x5A.
  std::memset(p, 0x5A, 32);
  int64_t before = mm.AllocatedMemory;
  for (int offset : {1, 4, 9, 31}) {
    SCOPED_TRACE(offset);
    uint8_t* inner = p + offset;
    ExpectEngineError([&] { mm.FreeMem(inner); }, 30001, "Invalid pointer");
    EXPECT_EQ(inner, p + offset);
    // The same address is tried again as a void*, so both pointer types must be refused and left
    // as they were.
    void* raw = inner;
    ExpectEngineError([&] { mm.FreeMem(raw); }, 30001, "Invalid pointer");
    EXPECT_EQ(raw, inner);
    ExpectEngineError([&] { mm.GetBlockSize(inner); }, 30005, "Invalid pointer");
  }
  EXPECT_EQ(mm.AllocatedMemory, before);
  EXPECT_EQ(mm.GetBlockSize(p), 32);
  EXPECT_EQ(BytesAround(p, 0, 32), std::vector<uint8_t>(32, 0x5A));
  mm.FreeMem(p);
  EXPECT_EQ(p, nullptr);
}

TEST(MemoryManagerTest, NilPointers) {
  void* nil = nullptr;
  // Asking for the size of nil is allowed and gives 0, while freeing or resizing nil raises.
  EXPECT_EQ(mm.GetBlockSize(nil), 0);
  ExpectEngineError([&] { mm.FreeMem(nil); }, 30138, "FreeAndNillMem error: Pointer is nil");
  ExpectEngineError([&] { mm.ReallocMem(nil, ZeroTail::Yes, 8); }, 30014,
                    "ReallocMem error: Invalid pointer - Native error: 30002");
  EXPECT_EQ(nil, nullptr);
}

TEST(MemoryManagerTest, ReallocMemKeepsThePrefixAndZeroesTheTailOnRequest) {
  struct Case {
    int64_t from, to;
    ZeroTail zero_tail;
  } cases[] = {{4, 8, ZeroTail::Yes},
               {4, 8, ZeroTail::No},
               {8, 4, ZeroTail::Yes},
               {5, 5, ZeroTail::Yes},
               {3, 1000, ZeroTail::Yes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << "->" << c.to << " zero " << bool(c.zero_tail));
    int64_t before = mm.AllocatedMemory;
    auto* p = static_cast<uint8_t*>(mm.GetMem(c.from));
    // Each byte is distinct and nonzero, so a shifted copy or a prefix that was cleared by mistake
    // shows up.
    for (int i = 0; i < c.from; ++i) p[i] = static_cast<uint8_t>(0xA0 + i);
    mm.ReallocMem(p, c.zero_tail, c.to);
    EXPECT_EQ(mm.GetBlockSize(p), c.to);
    EXPECT_EQ(mm.AllocatedMemory - before, c.to);
    for (int i = 0; i < std::min(c.from, c.to); ++i) EXPECT_EQ(p[i], 0xA0 + i) << i;
    // Without the request the contents of the tail are unspecified, so only the size, the count
    // and the prefix are checked then. When the block shrinks, this loop does not run.
    if (c.zero_tail == ZeroTail::Yes) {
      for (int64_t i = c.from; i < c.to; ++i) EXPECT_EQ(p[i], 0) << i;
    }
    mm.FreeMem(p);
    EXPECT_EQ(mm.AllocatedMemory, before);
  }
  void* q = mm.GetMem(2);
  std::memset(q, 7, 2);
  mm.ReallocMemZero(q, 6);
  EXPECT_EQ(BytesAround(q, 0, 6), (std::vector<uint8_t>{7, 7, 0, 0, 0, 0}));
  mm.FreeMem(q);
}

TEST(MemoryManagerTest, ReallocMemWrapsEveryInnerError) {
  auto* p = static_cast<uint8_t*>(mm.GetMem(16));
  int64_t before = mm.AllocatedMemory;

  uint8_t* inner = p + 4;
  ExpectEngineError([&] { mm.ReallocMem(inner, ZeroTail::Yes, 32); }, 30014,
                    "ReallocMem error: Invalid pointer - Native error: 30002");
  EXPECT_EQ(inner, p + 4);

  // The new block is refused before the old one is touched, so p keeps its 16 bytes and the count
  // stands still.
  ExpectEngineError([&] { mm.ReallocMem(p, ZeroTail::Yes, 0); }, 30014,
                    "ReallocMem error: Cannot allocate 0 bytes - Native error: 30286");
  EXPECT_EQ(mm.GetBlockSize(p), 16);
  EXPECT_EQ(mm.AllocatedMemory, before);

  // An overrun in the old block: it is freed, the caller holds the new one.
  std::memset(p, 0x33, 16);
  p[16] = 0;
  ExpectEngineError([&] { mm.ReallocMem(p, ZeroTail::Yes, 20); }, 30014,
                    "ReallocMem error: Memory overrun detected - Native error: 30137");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(mm.GetBlockSize(p), 20);
  EXPECT_EQ(BytesAround(p, 0, 20), (std::vector<uint8_t>{0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
                                                         0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0,    0,    0,    0}));
  // The old 16 bytes are gone and the new 20 are counted, which leaves 4 more than before, despite
  // the error.
  EXPECT_EQ(mm.AllocatedMemory, before + 4);
  mm.FreeMem(p);
}

TEST(MemoryManagerTest, SizesTheHeaderCannotHoldAreRefusedBeforeAnythingHappens) {
  int64_t before = mm.AllocatedMemory;
  ExpectEngineError([] { mm.GetMem(0); }, 30286, "Cannot allocate 0 bytes");
  ExpectEngineError([] { mm.AllocMem(0); }, 30286, "Cannot allocate 0 bytes");
  // The 13 bytes of overhead must fit in an Int32 along with the data: INT32_MAX - 12 makes a
  // total of 2147483648, one too many. Cut to 32 bits, 2^32 would look like 0, and adding the
  // overhead to INT64_MAX would overflow, so the test of the size has to come before either step.
  struct Case {
    int64_t size;
    const char* message;
  } cases[] = {
      {-1, "GetMem error: Cannot allocate -1 bytes"},
      {INT64_MIN, "GetMem error: Cannot allocate -9223372036854775808 bytes"},
      {int64_t{INT32_MAX} - 12, "GetMem error: Cannot allocate 2147483635 bytes"},
      {int64_t{1} << 32, "GetMem error: Cannot allocate 4294967296 bytes"},
      {INT64_MAX, "GetMem error: Cannot allocate 9223372036854775807 bytes"},
  };
  for (const auto& c : cases) {
    ExpectEngineError([&] { mm.GetMem(c.size); }, 30015, c.message);
  }
  EXPECT_EQ(mm.AllocatedMemory, before);
}

TEST(MemoryManagerTest, LimitSetByTheCaller) {
  // The limit sits on the shared manager; left in place it would make later tests fail, so it is
  // reset even if an exception leaves this test.
  ScopeGuard reset([] { mm.Limit = 0; });
  int64_t base = mm.AllocatedMemory;
  mm.Limit = base + 100;
  std::string message = "Memory limit exceeded (Limit = " + std::to_string(base + 100) + " bytes)";
  void* a = mm.GetMem(60);
  // 60 + 41 would be one byte over the 100 allowed; the 40 below lands exactly on the limit and is
  // accepted.
  ExpectEngineError([] { mm.GetMem(41); }, 30004, message);
  void* b = mm.GetMem(40);  // exactly up to the limit
  ExpectEngineError([] { mm.GetMem(1); }, 30004, message);
  // The largest size the header holds passes the size check and meets the limit.
  ExpectEngineError([] { mm.GetMem(int64_t{INT32_MAX} - 13); }, 30004, message);
  // A resize counts both blocks for a moment.
  ExpectEngineError([&] { mm.ReallocMem(b, ZeroTail::No, 1); }, 30014,
                    "ReallocMem error: " + message + " - Native error: 30004");
  EXPECT_EQ(mm.AllocatedMemory, base + 100);
  mm.FreeMem(a);
  mm.FreeMem(b);

  mm.Limit = 0;
  int64_t available = mm.GetAvailableMemory();
  EXPECT_EQ(available, mm.AvailableMemory);
  EXPECT_GT(available, 12345);
  // The reading above was larger than this, so the limit is the smaller of the two and decides the
  // answer. A limit of 0 means none.
  mm.Limit = 12345;
  EXPECT_EQ(mm.GetAvailableMemory(), 12345);
}

// Both are atomic because the reader is also called from several threads at once. They outlive
// each test, so a test must set what it relies on.
std::atomic<int> readings{0};
std::atomic<int64_t> system_figure{1 << 30};
int64_t CountedReading() {
  ++readings;
  return system_figure.load();
}

TEST(MemoryManagerTest, AvailableMemoryIsReadAtMostOncePerInterval) {
  TABSMemoryManager manager;
  manager.Reader = &CountedReading;
  // One hour, far longer than the test runs, so a second reading can only come from
  // ForgetAvailableMemory or a shorter interval.
  manager.RefreshIntervalNs = int64_t{3600} * 1'000'000'000;
  readings = 0;
  system_figure = 1 << 30;

  EXPECT_EQ(manager.GetAvailableMemory(), 1 << 30);
  system_figure = 1 << 20;
  EXPECT_EQ(manager.GetAvailableMemory(), 1 << 30);  // within the interval: the kept reading
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(manager.AvailableMemory, 1 << 30);

  manager.Limit = 4096;  // a limit applies at once, without a new reading
  EXPECT_EQ(manager.GetAvailableMemory(), 4096);
  manager.Limit = 0;
  EXPECT_EQ(readings, 1);

  manager.ForgetAvailableMemory();
  EXPECT_EQ(manager.GetAvailableMemory(), 1 << 20);
  EXPECT_EQ(readings, 2);
  EXPECT_EQ(manager.AvailableMemory, 1 << 20);

  // With no interval both calls below go to the reader, which takes the count from 2 to 4.
  manager.RefreshIntervalNs = 0;  // every call past the interval reads again
  system_figure = 5000;
  EXPECT_EQ(manager.GetAvailableMemory(), 5000);
  EXPECT_EQ(manager.GetAvailableMemory(), 5000);
  EXPECT_EQ(readings, 4);
}

TEST(MemoryManagerTest, AvailableMemoryFromManyThreadsIsAlwaysAReading) {
  TABSMemoryManager manager;
  manager.Reader = &CountedReading;
  manager.RefreshIntervalNs = 0;
  system_figure = 777;
  std::vector<std::thread> threads;
  // The figure stays at 777 throughout, so any other answer is a half-made or unset value. The
  // threads only count misses, and the check is made after the join.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (manager.GetAvailableMemory() != 777) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(MemoryManagerTest, CounterIsExactAfterManyThreads) {
  int64_t before = mm.AllocatedMemory;
  constexpr int kThreads = 8;
  // Each thread writes only to its own slot in these two vectors, which are sized beforehand and
  // never grow, so they need no lock.
  std::vector<std::vector<void*>> kept(kThreads);
  std::vector<int64_t> kept_bytes(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeding with the thread number gives each thread the same sequence of sizes and choices on
      // every run.
      std::mt19937 random(t);
      std::vector<void*> live;
      for (int i = 0; i < 20000; ++i) {
        // Two draws in three allocate, so the list of live blocks grows while frees are mixed in;
        // an empty list has nothing to free and must allocate.
        if (live.empty() || random() % 3 != 0) {
          live.push_back(mm.GetMem(1 + random() % 300));
        } else {
          size_t victim = random() % live.size();
          mm.FreeMem(live[victim]);
          // The last pointer fills the gap and the tail is dropped. If the victim was the last
          // one, this copies its cleared pointer onto itself before it goes.
          live[victim] = live.back();
          live.pop_back();
        }
      }
      // Every second block outlives its thread and is freed below by the main thread, so blocks
      // must be free to cross threads.
      for (size_t i = 0; i < live.size(); i += 2) kept[t].push_back(live[i]);
      for (size_t i = 1; i < live.size(); i += 2) mm.FreeMem(live[i]);
      for (void* p : kept[t]) kept_bytes[t] += mm.GetBlockSize(p);
    });
  }
  for (auto& thread : threads) thread.join();
  int64_t expected = 0;
  for (int64_t bytes : kept_bytes) expected += bytes;
  EXPECT_EQ(mm.AllocatedMemory - before, expected);
  for (auto& list : kept) {
    for (void*& p : list) mm.FreeMem(p);
  }
  EXPECT_EQ(mm.AllocatedMemory, before);
}

TEST(MemoryManagerTest, OtherMethodsNamedInTheHeaderAreHonoured) {
  int64_t before = mm.AllocatedMemory;
  for (uint8_t method : {0, 1, 2}) {
    SCOPED_TRACE(int(method));
    void* p = memory_detail::GetMemWith(mm, 5000, method);
    // The method byte lies 5 bytes before the data, between the 4 size bytes and the 4 guard
    // bytes. FreeMem goes by this byte, while a resize always moves to a block of method 2.
    EXPECT_EQ(BytesAround(p, -5, 1), std::vector<uint8_t>{method});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    mm.ReallocMem(p, ZeroTail::Yes, 6000);
    EXPECT_EQ(BytesAround(p, -5, 1), std::vector<uint8_t>{2});
    void* q = memory_detail::GetMemWith(mm, 100, method);
    static_cast<uint8_t*>(q)[100] = 1;
    ExpectEngineError([&] { mm.FreeMem(q); }, 30137, "Memory overrun detected");
    mm.FreeMem(p);
  }
  ExpectEngineError([] { memory_detail::GetMemWith(mm, 10, 3); }, 30015,
                    "GetMem error: Unknown GetMem method type: 3 - Native error: 30340");
  EXPECT_EQ(mm.AllocatedMemory, before);

  // A method byte spoilt in place: refused, nothing changed.
  auto* p = static_cast<uint8_t*>(mm.GetMem(8));
  p[-5] = 7;
  ExpectEngineError([&] { mm.FreeMem(p); }, 30138,
                    "FreeAndNillMem error: Unknown GetMem method type: 7 - Native error: 30340");
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(mm.AllocatedMemory, before + 8);
  // With an unknown method the manager cannot tell how to release the block, so the byte is put
  // back before the real free.
  p[-5] = 2;
  mm.FreeMem(p);
}

TEST(MemoryManagerTest, MemBlockFreesItsBlock) {
  int64_t before = mm.AllocatedMemory;
  {
    // The block is released by its destructor at the closing brace, so the count must be back
    // right after it.
    MemBlock block = MakeMemBlock(77);
    EXPECT_EQ(mm.GetBlockSize(block.get()), 77);
    EXPECT_EQ(mm.AllocatedMemory - before, 77);
  }
  EXPECT_EQ(mm.AllocatedMemory, before);
}

TEST(SafeMoveTest, OverlappingRangesCopyAsThroughABuffer) {
  // The ten bytes at 10 to 19 move to between 7 and 24, so source and target overlap each time.
  // Shifts in both directions matter: a plain forward copy goes wrong for the positive ones and a
  // backward copy for the negative ones.
  for (int shift : {-3, -2, -1, 1, 2, 3, 5}) {
    SCOPED_TRACE(shift);
    std::vector<uint8_t> bytes(32), expected;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    expected = bytes;
    std::vector<uint8_t> buffer(expected.begin() + 10, expected.begin() + 20);
    std::copy(buffer.begin(), buffer.end(), expected.begin() + 10 + shift);
    // The source comes first and the target second, the reverse of memmove.
    SafeMove(bytes.data() + 10, bytes.data() + 10 + shift, 10);
    EXPECT_EQ(bytes, expected);
  }
  std::vector<uint8_t> bytes = {1, 2, 3, 4};
  SafeMove(bytes.data(), bytes.data() + 1, 0);
  // A negative count must do nothing; turned into an unsigned size it would be huge.
  SafeMove(bytes.data(), bytes.data() + 1, -5);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
}

}  // namespace memory_manager_test
}  // namespace roz
