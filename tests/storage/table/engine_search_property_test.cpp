// The search property on the in-memory and temporary engines, with the
// B-tree record index: their record managers, positions and physical record
// numbers under the table-data base's search.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/temporary/temporary_database_data.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/engine_cursor.h"
#include "tests/storage/table/search_property.h"

namespace roz::test {
namespace engine_search_property_test {

template <typename Database>
class EngineMaker : public SearchTableMaker {
 public:
  EngineMaker() : session_(1) { database_.ConnectSession(session_); }
  ~EngineMaker() override { cursor_.reset(); }
  TABSCursor& Create(const std::vector<TestField>& fields, const std::vector<TestIndexSpec>& indexes) override {
    cursor_ = std::make_unique<EngineCursor>(session_, "T");
    TABSFieldDefs field_defs;
    MakeFieldDefs(fields, field_defs);
    TABSIndexDefs index_defs;
    MakeIndexDefs(indexes, index_defs);
    TABSConstraintDefs constraints;
    table_ = &database_.GetTableData(*cursor_);
    table_->CreateTable(*cursor_, field_defs, index_defs, constraints);
    cursor_->Bind(*table_);
    return *cursor_;
  }
  TABSTableData& Table() override { return *table_; }
  bool CanDelete() const override { return !std::is_same_v<Database, TABSTemporaryDatabaseData>; }

 private:
  ScopedBTreeRecordIndex index_;
  Database database_;
  roz::testing::FakeSession session_;
  std::unique_ptr<EngineCursor> cursor_;
  TABSTableData* table_ = nullptr;
};

class EngineSearchProperty : public ::testing::TestWithParam<std::pair<uint32_t, int32_t>> {};

TEST_P(EngineSearchProperty, MemoryEngineAgreesWithBruteForce) {
  EngineMaker<TABSMemoryDatabaseData> maker;
  SearchProperty(maker, GetParam().first).Run(GetParam().second);
}

TEST_P(EngineSearchProperty, TemporaryEngineAgreesWithBruteForce) {
  EngineMaker<TABSTemporaryDatabaseData> maker;
  SearchProperty(maker, GetParam().first).Run(GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Tables, EngineSearchProperty,
                         ::testing::Values(std::pair{11u, 0}, std::pair{12u, 1}, std::pair{13u, 60},
                                           std::pair{14u, 300}, std::pair{15u, 2000}));

}  // namespace engine_search_property_test
}  // namespace roz::test
