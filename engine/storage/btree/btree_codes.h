// Error codes the B-tree page, its controllers and its walks raise on a
// damaged tree or on misuse by the tree code.
#pragma once

#include <cstdint>

namespace roz::btree_codes {

// Integrity codes of checks made when a page is read or walked.
inline constexpr int32_t kBadHeaderCode = 20303;
inline constexpr int32_t kBadLinkCode = 20304;
inline constexpr int32_t kBadChildCode = 20305;
inline constexpr int32_t kEndlessWalkCode = 20306;
inline constexpr int32_t kBadEntryCode = 20307;

// Checks of the tree's order and links made by CheckIntegrity.
inline constexpr int32_t kLeafOutOfOrderCode = 20028;
inline constexpr int32_t kNodeOutOfOrderCode = 20029;
inline constexpr int32_t kChildPastKeyCode = 20030;
inline constexpr int32_t kChildBelowKeyCode = 20031;
inline constexpr int32_t kCircularLinkCode = 20032;
inline constexpr int32_t kBadPreviousLinkCode = 20033;
inline constexpr int32_t kBadNextLinkCode = 20034;
inline constexpr int32_t kDuplicateAcrossChildrenCode = 20194;

// Misuse of a page by the tree code.
inline constexpr int32_t kInsertIntoLeafCode = 20020;
inline constexpr int32_t kDeleteFromLeafCode = 20024;
inline constexpr int32_t kEmptyPageCode = 20025;

inline constexpr const char* kIntegrityMessage = "Index integrity violated. PageNo=%d EntryNo=%d";

}  // namespace roz::btree_codes
