/*
 * Reads only a file's leading bytes to recognise the engine's signature, and takes the journal's
 * path from the journal class itself so that the two cannot disagree on it.
 */
#include "engine/datasets/database/file_on_disk.h"

#include <cstring>
#include <exception>

#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/file/journal.h"
#include "platform/os/file.h"

namespace roz {

bool HasDatabaseFileSignature(const std::string& path) {
  constexpr auto kSize = static_cast<size_t>(kSignatureSize);
  try {
    const platform::File opened = platform::File::Open(path, platform::FileAccess::Read);
    char head[kSize] = {};
    // The length is checked first, so a file shorter than the signature never reaches the
    // comparison.
    return opened.ReadAt(head, kSize, 0) == kSize && std::memcmp(head, kDatabaseSignature, kSize) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string DatabaseJournalPath(const std::string& database_path) { return TABSJournal::PathFor(database_path); }

}  // namespace roz
