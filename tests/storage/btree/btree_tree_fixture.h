// A B-tree of one INTEGER (or text) column over the test page store, driven
// directly through the page controllers, for the tree tests.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "tests/storage/test_page_store.h"

namespace roz::test {

// The test store, telling its page count so that link walks are bounded.
class CountedPageStore : public TestPageStore {
 public:
  using TestPageStore::TestPageStore;
  // The count runs up to the highest page number, whatever gaps lie below it: images of pages 0
  // and 7 alone give 8.
  int32_t GetPageCount() override { return Images.empty() ? 0 : Images.rbegin()->first + 1; }
};

// Index order of record addresses: signed page number, then slot.
inline bool RecordBefore(const RecordID& a, const RecordID& b) {
  // Both addresses are compared in their written six-byte form by the key code's own
  // CompareValues, so the expected order in a test is the one the engine applies.
  uint8_t first[6];
  uint8_t second[6];
  a.Write(first);
  b.Write(second);
  return TABSBTreeKeyRef::CompareValues(first, second, RecordID::kSize) < 0;
}

// Records of one column held in memory: what a tie-break reads.
class MemoryRecords : public IKeyRecordSource {
 public:
  explicit MemoryRecords(int32_t buffer_size) : buffer_size_(buffer_size) {}
  int32_t RecordBufferSize() const override { return buffer_size_; }
  // The first record with a matching address wins, so an address used again with other bytes would
  // still read the old ones. An unknown address gives false and leaves the buffer as it was.
  bool ReadRecord(int32_t, RecordID id, uint8_t* buffer) override {
    // Counted before the search, so a lookup that finds nothing counts too.
    ++Reads;
    for (const auto& [rid, bytes] : Records) {
      if (rid == id) {
        // The record's own length is copied, so the buffer must hold at least that many bytes.
        std::memcpy(buffer, bytes.data(), bytes.size());
        return true;
      }
    }
    return false;
  }
  std::vector<std::pair<RecordID, std::vector<uint8_t>>> Records;
  int Reads = 0;

 private:
  int32_t buffer_size_;
};

// Five records go to a page, and pages start at 1: n = 0 gives page 1 slot 0, n = 7 gives page 2
// slot 2. n must not be negative.
inline RecordID MakeRecordID(int32_t n) { return {static_cast<uint32_t>(n / 5 + 1), static_cast<uint16_t>(n % 5)}; }

// Tree operations start again from root_no, which is set once in MakeRoot, so the fixture counts
// on the root keeping its page number while the tree grows and shrinks.
class TreeFixture {
 public:
  static constexpr int32_t kSession = 1;

  // An INTEGER column at buffer offset 1 (one null-bitmap byte before it).
  TreeFixture(uint16_t page_size, uint16_t header_size, bool descending = false)
      : store(page_size, header_size), records(8) {
    key_ref.InitColumns({{1, 0, 4, 20, btInteger, descending, false}}, &records);
    // Matches the six-byte value buffers below, and is set before MakeRoot builds the first page
    // with this key_ref.
    key_ref.LeafValueSize = RecordID::kSize;
    MakeRoot();
  }
  // A STRING(size) column with the given MaxIndexedSize.
  TreeFixture(uint16_t page_size, uint16_t header_size, int32_t text_size, int32_t max_indexed, bool nocase)
      : store(page_size, header_size), records(1 + text_size) {
    key_ref.InitColumns({{1, 0, text_size, max_indexed, btString, false, nocase}}, &records);
    key_ref.LeafValueSize = RecordID::kSize;
    MakeRoot();
  }

  void MakeRoot() {
    TABSBTreePage root(store, key_ref);
    root.Add(kSession);
    root.InitNewTree();
    // Taken while the page is still held; this number is how later calls find the tree.
    root_no = root.GetPageNo();
    root.Release();
    store.Commit(kSession);
  }

  std::vector<uint8_t> IntRecord(std::optional<int32_t> value) const {
    std::vector<uint8_t> buffer(8, 0);
    if (value) {
      StoreLE<int32_t>(buffer.data() + 1, *value);
    } else {
      // Bit 0 of the leading byte marks the column as null; the value bytes stay zero.
      buffer[0] = 1;
    }
    return buffer;
  }
  // The text must not be longer than the column, or the copy would run past the buffer. With a
  // size of 20 the buffer has 21 bytes, and "ab" fills bytes 1 and 2 with zeros after it.
  std::vector<uint8_t> TextRecord(const std::string& text) const {
    std::vector<uint8_t> buffer(static_cast<size_t>(records.RecordBufferSize()), 0);
    std::memcpy(buffer.data() + 1, text.data(), text.size());
    return buffer;
  }

  void Insert(const std::vector<uint8_t>& record, RecordID id) {
    // Stored before the tree is touched, so a tie-break during the insertion can already read the
    // new record.
    records.Records.emplace_back(id, record);
    MemBlock key = key_ref.AllocKey();
    key_ref.BuildKey(record.data(), key.get());
    uint8_t value[6];
    id.Write(value);
    TABSBTreePage root(store, key_ref);
    root.Read(kSession, root_no);
    TABSKeyPath path;
    root.InsertEntry(kSession, key.get(), path, value);
    root.Release();
    store.Commit(kSession);
  }

  // The entry leaves the tree, but its bytes stay in records. The session is committed whether or
  // not an entry was found.
  bool Delete(const std::vector<uint8_t>& record, RecordID id) {
    MemBlock key = key_ref.AllocKey();
    key_ref.BuildKey(record.data(), key.get());
    uint8_t value[6];
    id.Write(value);
    TABSBTreePage root(store, key_ref);
    root.Read(kSession, root_no);
    TABSKeyPath path;
    const bool done = root.DeleteEntry(kSession, key.get(), path, value);
    root.Release();
    store.Commit(kSession);
    return done;
  }

  bool Locate(const std::vector<uint8_t>& record, RecordID id, TABSKeyPath& path) {
    MemBlock key = key_ref.AllocKey();
    key_ref.BuildKey(record.data(), key.get());
    uint8_t value[6];
    id.Write(value);
    TABSBTreePage root(store, key_ref);
    root.Read(kSession, root_no);
    // Cleared first, so a caller can pass the same path to several searches.
    path.Clear();
    return root.FindEntry(kSession, key.get(), path, value);
  }

  // The root flag is tested first, because the integrity check is meant to start from the root
  // with an empty path.
  void Check() {
    TABSBTreePage root(store, key_ref);
    root.Read(kSession, root_no);
    if (!root.IsRoot()) throw std::logic_error("root lost its root flag");
    TABSKeyPath path;
    root.CheckIntegrity(kSession, path);
  }

  // Record addresses in key order, walked forward or backward.
  std::vector<RecordID> Walk(bool forward) {
    std::vector<RecordID> result;
    TABSBTreeWalk walk(store, key_ref, kSession);
    TABSKeyPath path;
    const TABSTreeStepCodes codes{20069, forward ? 20070 : 20071};
    // The path is the cursor: it is set at one end, read, then moved by one entry until a step
    // returns false. An empty result comes back if there is no first step.
    bool more = forward ? walk.FindFirst(root_no, path, codes) : walk.FindLast(root_no, path, codes);
    while (more) {
      uint8_t value[6];
      walk.ReadLeafValue(path, value, 20068);
      result.push_back(RecordID::Read(value));
      more = forward ? walk.NextEntry(path, codes) : walk.PriorEntry(path, codes);
    }
    return result;
  }

  // The record address at the end of a path.
  RecordID At(const TABSKeyPath& path) {
    uint8_t value[6];
    TABSBTreeWalk(store, key_ref, kSession).ReadLeafValue(path, value, 20068);
    return RecordID::Read(value);
  }

  std::optional<RecordID> FindByCondition(uint8_t kind, const std::vector<uint8_t>* record, TreeEnd end) {
    MemBlock key = key_ref.AllocKey();
    // Without a record the key stays unbuilt, and a null pointer is passed below in its place.
    if (record != nullptr) key_ref.BuildKey(record->data(), key.get());
    TABSBTreePage root(store, key_ref);
    root.Read(kSession, root_no);
    TABSKeyPath path;
    if (!root.FindByCondition(kSession, end, path, kind, record != nullptr ? key.get() : nullptr)) return std::nullopt;
    // The root page is let go before At reads the leaf through a walk of its own.
    root.Release();
    return At(path);
  }

  // Counts the levels by going down the first child, which is enough since the leaves of a B-tree
  // lie at one depth. A root that is itself a leaf gives 1.
  int32_t Height() {
    TABSBTreePage page(store, key_ref);
    page.Read(kSession, root_no);
    int32_t height = 1;
    while (!page.IsLeaf()) {
      // The child number is worked out before Read replaces the page it comes from.
      page.Read(kSession, page.ChildAt(0));
      ++height;
    }
    return height;
  }

  // Members are built in this order and destroyed in reverse, so records exists before key_ref is
  // given its address and outlives it.
  CountedPageStore store;
  MemoryRecords records;
  TABSRecordKeyRef key_ref;
  int32_t root_no = -1;
};

}  // namespace roz::test
