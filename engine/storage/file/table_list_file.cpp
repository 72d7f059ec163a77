// TABSTableListFile: entries of the table list.
#include "engine/storage/file/table_list_file.h"

#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/pages/page_header.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

// Turns a list of table names and page numbers into fixed-size records and back, with the working
// copy held in memory. Create or Open settles which file is used, Load replaces the working copy
// from it and Save writes the whole copy back. Adding, deleting and renaming change memory only.
// Lookups by name go through Find, so they share one rule for letter case.
constexpr uint32_t kEntrySize = 272;

constexpr int32_t kAlreadyOpenCode = 30393;
constexpr int32_t kTableExistsCode = 30395;
constexpr int32_t kNoTableToGetCode = 30396;
constexpr int32_t kNoTableToDeleteCode = 30405;
constexpr int32_t kNoTableToRenameCode = 30397;

// The limit comes from the length byte in front of the stored name. AddTable and RenameTable call
// this before a name enters the list, so Save can narrow the size to one byte without wrapping;
// 256 would be stored as 0.
void CheckNameLength(const std::string& name) {
  if (name.size() > kMaxTableNameLength) {
    throw EABSException(kTableNameTooLongCode, "Table name '%s' is longer than %d bytes",
                        {name, static_cast<int32_t>(kMaxTableNameLength)});
  }
}

}  // namespace

TABSTableListFile::TABSTableListFile(TABSFilePageManager& manager) : file_(manager, ptTableList) {}

int32_t TABSTableListFile::Create() {
  file_.StartPageNo = -1;
  file_.Create(kSystemSession);
  entries_.clear();
  return file_.StartPageNo;
}

void TABSTableListFile::Open(int32_t start_page_no) {
  // A start page of -1 means closed. Create also leaves the file open, so Close must come before
  // Open in that case too.
  if (file_.StartPageNo != -1) throw EABSException(kAlreadyOpenCode, "Table list file already opened.");
  file_.Open(start_page_no);
}

void TABSTableListFile::Close() {
  file_.StartPageNo = -1;
  entries_.clear();
}

void TABSTableListFile::Load() {
  std::vector<uint8_t> bytes = file_.ReadAll(kSystemSession, true);
  entries_.clear();
  for (size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    const uint8_t* entry = bytes.data() + at;
    TABSTableListEntry item;
    // Only the counted bytes are taken; the rest of the 255-byte name field is padding.
    item.Name.assign(reinterpret_cast<const char*>(entry + 1), entry[0]);
    item.TableID = LoadLE<uint32_t>(entry + 256);
    item.MetadataStart = LoadLE<uint32_t>(entry + 260);
    item.MostUpdatedStart = LoadLE<uint32_t>(entry + 264);
    item.LockFileStart = LoadLE<uint32_t>(entry + 268);
    entries_.push_back(std::move(item));
  }
}

void TABSTableListFile::Save() {
  // The zero fill gives the unused tail of each name field a fixed value.
  std::vector<uint8_t> bytes(entries_.size() * kEntrySize, 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    uint8_t* entry = bytes.data() + i * kEntrySize;
    const TABSTableListEntry& item = entries_[i];
    entry[0] = static_cast<uint8_t>(item.Name.size());
    std::memcpy(entry + 1, item.Name.data(), item.Name.size());
    StoreLE<uint32_t>(entry + 256, item.TableID);
    StoreLE<uint32_t>(entry + 260, item.MetadataStart);
    StoreLE<uint32_t>(entry + 264, item.MostUpdatedStart);
    StoreLE<uint32_t>(entry + 268, item.LockFileStart);
  }
  file_.WriteFile(kSystemSession, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0);
}

int32_t TABSTableListFile::Find(const std::string& name) const {
  std::string key = platform::AsciiUpperCase(name);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (platform::AsciiUpperCase(entries_[i].Name) == key) return static_cast<int32_t>(i);
  }
  return -1;
}

void TABSTableListFile::AddTable(uint32_t table_id, const std::string& name, uint32_t metadata_start,
                                 uint32_t most_updated_start, uint32_t lock_file_start) {
  CheckNameLength(name);
  if (Find(name) >= 0) throw EABSException(kTableExistsCode, "Cannot create table. Table '%s' already exists", {name});
  entries_.push_back({name, table_id, metadata_start, most_updated_start, lock_file_start});
}

// The entry is returned as a copy, so changing it does not change the list.
TABSTableListEntry TABSTableListFile::GetTable(const std::string& name) const {
  int32_t index = Find(name);
  if (index < 0) throw EABSException(kNoTableToGetCode, "Table '%s' not exists.", {name});
  return entries_[static_cast<size_t>(index)];
}

void TABSTableListFile::DeleteTable(const std::string& name) {
  int32_t index = Find(name);
  if (index < 0) throw EABSException(kNoTableToDeleteCode, "Table '%s' not exists.", {name});
  // Later entries move down by one, so an index from Find is good only until the next deletion.
  entries_.erase(entries_.begin() + index);
}

void TABSTableListFile::RenameTable(const std::string& old_name, const std::string& new_name) {
  int32_t index = Find(old_name);
  if (index < 0) throw EABSException(kNoTableToRenameCode, "Table '%s' not exists.", {old_name});
  // Both checks on the new name run before the assignment, so a refused rename leaves the entry as
  // it was.
  CheckNameLength(new_name);
  int32_t other = Find(new_name);
  // A rename that only changes letter case keeps the same entry.
  if (other >= 0 && other != index) {
    throw EABSException(kTableExistsCode, "Cannot create table. Table '%s' already exists", {new_name});
  }
  entries_[static_cast<size_t>(index)].Name = new_name;
}

bool TABSTableListFile::TableExists(const std::string& name) const { return Find(name) >= 0; }

void TABSTableListFile::GetTablesList(std::vector<std::string>& names) {
  // Reading the file again discards changes in memory that were not saved, so call Save before
  // this when there are some.
  Load();
  names.clear();
  for (const TABSTableListEntry& entry : entries_) names.push_back(entry.Name);
}

}  // namespace roz
