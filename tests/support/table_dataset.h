// TableDataSet: a dataset over one stored table, named by TableName, for
// the tests and the probe until the table component exists. It opens its
// cursor as the table component will (the database's connection, the table
// name, the read-only and exclusive flags) and has no index selection,
// ranges or structure operations.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/datasets/dataset/dataset.h"

namespace roz::test {

class TableDataSet : public TABSDataSet {
 public:
  explicit TableDataSet(platform::ComponentOwner* owner = nullptr) : TABSDataSet(owner) {}
  ~TableDataSet() override;

  const std::string& TableName() const { return table_name_; }
  void SetTableName(std::string_view name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive);

 protected:
  TABSDataSetCursor CreateHandle() override;
  std::string CopyTableName() const override { return table_name_; }

 private:
  std::string table_name_;
  bool exclusive_ = false;
};

}  // namespace roz::test
