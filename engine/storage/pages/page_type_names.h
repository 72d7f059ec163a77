// Names of the page types 0-12 of the database file, as the storage
// engine's messages print them, and the check of a page's type.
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

// The name of a page type 0-12; other numbers raise 30382.
std::string_view GetPageTypeName(int32_t type);
// Raises `code` "Wrong page type. Found '%s', but wanted: '%s'" when they differ.
void CheckPageType(uint16_t found, uint16_t wanted, int32_t code);

}  // namespace roz
