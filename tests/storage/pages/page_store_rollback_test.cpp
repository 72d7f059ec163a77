// A session rollback of the memory and temporary page stores, asked through
// the page manager base as table data and index managers ask it: index
// pages split in the transaction stay, so the tree still holds together.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/values/little_endian.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/temporary/temporary_page_manager.h"
#include "tests/storage/mem_temp_test_support.h"
#include "tests/storage/test_page_store.h"

namespace roz::test {
namespace page_store_rollback_test {

constexpr int32_t kSession = 1;

// Integer records that a tie-break never needs: the key is the whole value.
class NoRecords : public IKeyRecordSource {
 public:
  int32_t RecordBufferSize() const override { return 8; }
  bool ReadRecord(int32_t, RecordID, uint8_t*) override { return false; }
};

struct StoreCase {
  std::string Name;
  std::function<std::unique_ptr<TABSPageManager>()> Make;
  // Whether a rollback keeps the pages a transaction added and changed.
  bool KeepsPages;
};

std::vector<StoreCase> Stores() {
  return {
      {"memory", [] { return std::make_unique<TABSMemoryPageManager>(); }, true},
      // Two pages in memory, so that split pages reach the spill file.
      {"temporary_spilling",
       [] {
         return WithMemoryLimit(2 * 4096 * 10 + 5,
                                [] { return std::make_unique<TABSTemporaryPageManager>(TTempPagesInMemory::No); });
       },
       true},
      {"temporary_in_memory",
       [] { return std::make_unique<TABSTemporaryPageManager>(TTempPagesInMemory::Yes); }, true},
      // A store with the base rollback: added pages are freed, the control case.
      {"base", [] { return std::make_unique<TestPageStore>(4096, 0); }, false},
  };
}

class Tree {
 public:
  explicit Tree(TABSPageManager& pages) : pages_(pages) {
    key_ref_.InitColumns({{1, 0, 4, 20, btInteger, false, false}}, &records_);
    key_ref_.LeafValueSize = RecordID::kSize;
    TABSBTreePage root(pages_, key_ref_);
    root.Add(kSession);
    root.InitNewTree();
    root_no_ = root.GetPageNo();
  }
  void Insert(int32_t value) {
    MemBlock key = key_ref_.AllocKey();
    StoreLE<int32_t>(key.get() + 1, value);
    uint8_t id[6];
    RecordID{static_cast<uint32_t>(value + 1), 0}.Write(id);
    TABSBTreePage root(pages_, key_ref_);
    root.Read(kSession, root_no_);
    TABSKeyPath path;
    root.InsertEntry(kSession, key.get(), path, id);
  }
  void Check() {
    TABSBTreePage root(pages_, key_ref_);
    root.Read(kSession, root_no_);
    TABSKeyPath path;
    root.CheckIntegrity(kSession, path);
  }
  std::vector<int32_t> Values() {
    std::vector<int32_t> values;
    TABSBTreeWalk walk(pages_, key_ref_, kSession);
    TABSKeyPath path;
    const TABSTreeStepCodes codes{20069, 20070};
    for (bool more = walk.FindFirst(root_no_, path, codes); more; more = walk.NextEntry(path, codes)) {
      uint8_t id[6];
      walk.ReadLeafValue(path, id, 20068);
      values.push_back(static_cast<int32_t>(RecordID::Read(id).PageNo) - 1);
    }
    return values;
  }

 private:
  TABSPageManager& pages_;
  NoRecords records_;
  TABSRecordKeyRef key_ref_;
  int32_t root_no_ = -1;
};

TEST(PageStoreRollback, ThroughTheBaseKeepsInPlacePagesWhereTheStoreUsesThem) {
  for (const StoreCase& store_case : Stores()) {
    SCOPED_TRACE(store_case.Name);
    ScopedTempFolder folder;
    std::unique_ptr<TABSPageManager> store = store_case.Make();
    TABSPageManager& pages = *store;
    Tree tree(pages);
    pages.Commit(kSession);
    const int32_t committed_pages = pages.GetPageCount();
    // 4096-byte pages hold about 370 entries: 2,000 inserts split the root
    // and several leaves inside the transaction.
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 2000; ++i) {
      tree.Insert((i * 7919) % 2000);
      expected.push_back(i);
    }
    pages.Rollback(kSession);
    if (!store_case.KeepsPages) {
      EXPECT_EQ(pages.GetPageCount(), committed_pages);
      EXPECT_TRUE(tree.Values().empty());
      continue;
    }
    EXPECT_GT(pages.GetPageCount(), committed_pages + 4);
    ASSERT_NO_THROW(tree.Check());
    EXPECT_EQ(tree.Values(), expected);
    // Pages allocated after the rollback are fresh numbers, not the split
    // pages the tree still uses.
    for (int32_t i = 2000; i < 3000; ++i) {
      tree.Insert(i);
      expected.push_back(i);
    }
    pages.Commit(kSession);
    ASSERT_NO_THROW(tree.Check());
    EXPECT_EQ(tree.Values(), expected);
  }
}

}  // namespace page_store_rollback_test
}  // namespace roz::test
