// TABSSystemDirectory: entries of the catalogue's root file.
#include "engine/storage/file/system_directory.h"

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/pages/page_header.h"

namespace roz {

namespace {

// Keeps a small list that maps a kind to a start page, and moves it whole between memory and one
// internal file. Load replaces the list in memory, while AddEntry changes memory only, so a new
// entry reaches the file at the next Save.
constexpr uint32_t kEntrySize = 5;
constexpr int32_t kMisplacedDirectoryCode = 30392;

}  // namespace

TABSSystemDirectory::TABSSystemDirectory(TABSFilePageManager& manager) : file_(manager, ptFileSystemDirectory) {}

void TABSSystemDirectory::Create() {
  file_.StartPageNo = -1;
  file_.Create(kSystemSession);
  // Load opens the fixed page number, so a directory created on another page could not be found
  // again.
  if (file_.StartPageNo != kSystemDirectoryPageNo) {
    throw EABSException(kMisplacedDirectoryCode,
                        "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                        {file_.StartPageNo, kSystemDirectoryPageNo});
  }
  entries_.clear();
}

void TABSSystemDirectory::Load() {
  file_.Open(kSystemDirectoryPageNo);
  std::vector<uint8_t> bytes = file_.ReadAll(kSystemSession, true);
  entries_.clear();
  // Trailing bytes short of a whole entry are ignored: 12 bytes give entries at 0 and 5, since 10
  // + 5 exceeds 12.
  for (size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    entries_.push_back({bytes[at], LoadLE<uint32_t>(bytes.data() + at + 1)});
  }
}

void TABSSystemDirectory::Save() {
  std::vector<uint8_t> bytes(entries_.size() * kEntrySize);
  for (size_t i = 0; i < entries_.size(); ++i) {
    bytes[i * kEntrySize] = entries_[i].Kind;
    StoreLE<uint32_t>(bytes.data() + i * kEntrySize + 1, entries_[i].StartPageNo);
  }
  file_.WriteFile(kSystemSession, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0);
}

// Duplicates are not refused; FindEntry keeps answering with the earlier entry of the kind.
void TABSSystemDirectory::AddEntry(uint8_t kind, int32_t start_page_no) {
  entries_.push_back({kind, static_cast<uint32_t>(start_page_no)});
}

int32_t TABSSystemDirectory::FindEntry(uint8_t kind) const {
  for (const TABSSystemDirectoryEntry& entry : entries_) {
    if (entry.Kind == kind) return static_cast<int32_t>(entry.StartPageNo);
  }
  return -1;
}

}  // namespace roz
