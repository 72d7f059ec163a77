#include "engine/storage/pages/page_type_names.h"

#include <gtest/gtest.h>

#include "engine/core/errors/exception.h"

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

// The checked lookup names the known types and refuses a number read from
// a damaged page instead of naming it.
TEST(PageTypeNamesTest, CheckedNameRefusesUnknownTypes) {
  EXPECT_EQ(GetPageTypeName(0), "Unknown Page");
  EXPECT_EQ(GetPageTypeName(12), "TableIndex Page");
  for (int32_t type : {-1, 13, 255}) {
    try {
      GetPageTypeName(type);
      ADD_FAILURE() << type;
    } catch (const EABSException& error) {
      EXPECT_EQ(error.NativeError(), 30382) << type;
      EXPECT_EQ(error.Message(), "Unknown Page Type: (" + std::to_string(type) + ") - Native error: 30382");
    }
  }
}

// A page of the wrong type raises the caller's code and names both types,
// an unknown found type as type 0.
TEST(PageTypeNamesTest, CheckPageTypeNamesFoundAndWanted) {
  EXPECT_NO_THROW(CheckPageType(10, 10, 12345));
  struct Case {
    uint16_t found;
    uint16_t wanted;
    const char* message;
  } cases[] = {
      {10, 12, "Wrong page type. Found 'TableRecord Page', but wanted: 'TableIndex Page' - Native error: 30423"},
      {200, 3, "Wrong page type. Found 'Unknown Page', but wanted: 'PFS Page' - Native error: 30423"},
  };
  for (const auto& c : cases) {
    try {
      CheckPageType(c.found, c.wanted, 30423);
      ADD_FAILURE() << c.found;
    } catch (const EABSException& error) {
      EXPECT_EQ(error.NativeError(), 30423);
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

}  // namespace page_type_names_test
}  // namespace roz
