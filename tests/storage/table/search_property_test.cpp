// The search property on the test engine, with the B-tree record index.
#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/btree/btree_record_index.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/table/search_property.h"
#include "tests/storage/test_engine/test_database_data.h"

namespace roz::test {
namespace search_property_test {

// Runs the seeded search property against a table of the test engine, once for each combination of
// seed, row count and page size listed at the end. Each case builds its own maker, so nothing
// carries over between cases. SearchProperty gets its cursor from Create and its table from Table;
// Create has to come first, because the table pointer is null until then.
class TestEngineMaker : public SearchTableMaker {
 public:
  explicit TestEngineMaker(TestPageSizes sizes) : db_(sizes), session_(1) {}
  TABSCursor& Create(const std::vector<TestField>& fields, const std::vector<TestIndexSpec>& indexes) override {
    // Assigning the new cursor destroys the one from an earlier call, so a reference Create
    // returned before must not be used again.
    cursor_ = std::make_unique<TestCursor>(session_, "T");
    table_ = &CreateTestTable(db_, *cursor_, fields, indexes);
    return *cursor_;
  }
  TABSTableData& Table() override { return *table_; }

 private:
  // Declared first, so it outlives the database and the cursor below.
  ScopedBTreeRecordIndex index_;
  TestDatabaseData db_;
  roz::testing::FakeSession session_;
  std::unique_ptr<TestCursor> cursor_;
  TestTableData* table_ = nullptr;
};

struct PropertyCase {
  uint32_t Seed;
  int32_t Rows;
  uint16_t PageSize;
};

class SearchPropertyTest : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(SearchPropertyTest, EngineAgreesWithBruteForce) {
  const PropertyCase& c = GetParam();
  TestEngineMaker maker({c.PageSize, kDiskPageHeaderSize});
  SearchProperty(maker, c.Seed).Run(c.Rows);
}

// Small pages give deep trees; 4096-byte pages are the disk geometry.
INSTANTIATE_TEST_SUITE_P(Tables, SearchPropertyTest,
                         ::testing::Values(PropertyCase{1, 0, 4096}, PropertyCase{2, 1, 4096},
                                           PropertyCase{3, 7, 256}, PropertyCase{4, 60, 256},
                                           PropertyCase{5, 300, 256}, PropertyCase{6, 300, 4096},
                                           PropertyCase{7, 900, 512}, PropertyCase{8, 2000, 4096}));

}  // namespace search_property_test
}  // namespace roz::test
