// A test table over the test store whose indexes are B-trees, with the
// services its cursors search by: the parts the index tests share.
#pragma once

#include "engine/storage/btree/btree_record_index.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {

struct BTreeTableFixture {
  explicit BTreeTableFixture(TestPageSizes sizes = {256, kDiskPageHeaderSize})
      : db_(sizes), session_(1), cursor_(session_, "T") {}

  ScopedBTreeRecordIndex factory_;
  SearchSQLServices services_;
  ScopedSQLServices scoped_services_{services_};
  TestDatabaseData db_;
  roz::testing::FakeSession session_;
  TestCursor cursor_;
  TestTableData* table_ = nullptr;
};

}  // namespace roz::test
