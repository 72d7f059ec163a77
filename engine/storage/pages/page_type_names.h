// Names of the page types 0-12 of the database file, as the storage
// engine's messages print them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace roz {

inline constexpr int32_t kPageTypeCount = 13;

inline constexpr std::array<std::string_view, kPageTypeCount> kPageTypeNames = {
    "Unknown Page",           "Empty Page",     "EAM Page",        "PFS Page",           "FileSystemDirectory Page",
    "ActiveSessionList Page", "TableList Page", "TableLocks Page", "TableMetaData Page", "TableMostUpdated Page",
    "TableRecord Page",       "TableBlob Page", "TableIndex Page",
};

// The name of page type `type`; a number outside 0-12 (read from a damaged
// page) gives the name of type 0 rather than a read past the table.
constexpr std::string_view PageTypeName(int32_t type) {
  return type >= 0 && type < kPageTypeCount ? kPageTypeNames[type] : kPageTypeNames[0];
}

}  // namespace roz
