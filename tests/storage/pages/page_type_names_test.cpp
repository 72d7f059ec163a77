#include "engine/storage/pages/page_type_names.h"

#include <gtest/gtest.h>

namespace roz {
namespace page_type_names_test {

TEST(PageTypeNamesTest, NamesByTypeNumber) {
  struct Case {
    int32_t type;
    std::string_view name;
  } cases[] = {
      {0, "Unknown Page"},
      {1, "Empty Page"},
      {2, "EAM Page"},
      {3, "PFS Page"},
      {4, "FileSystemDirectory Page"},
      {5, "ActiveSessionList Page"},
      {6, "TableList Page"},
      {7, "TableLocks Page"},
      {8, "TableMetaData Page"},
      {9, "TableMostUpdated Page"},
      {10, "TableRecord Page"},
      {11, "TableBlob Page"},
      {12, "TableIndex Page"},
      {13, "Unknown Page"},
      {-1, "Unknown Page"},
      {255, "Unknown Page"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageTypeName(c.type), c.name) << c.type;
}

}  // namespace page_type_names_test
}  // namespace roz
