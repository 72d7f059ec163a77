// TABSFullKeyCache: prepared full keys by record address.
#include "engine/storage/btree/full_key_cache.h"

#include <cstring>

#include "engine/core/values/little_endian.h"
#include "engine/storage/table/record_change_log.h"
#include "platform/text/collation.h"

namespace roz {

namespace {

constexpr uint32_t kSortKeysBit = 0x80000000u;

}  // namespace

void TABSFullKeyCache::Init(const std::vector<TABSKeyColumn>& columns, int32_t full_key_size) {
  columns_ = columns;
  full_key_size_ = full_key_size;
  sort_keyed_.assign(columns.size(), false);
  for (size_t i = 0; i < columns.size(); ++i) {
    sort_keyed_[i] = columns[i].BaseType == btChar || columns[i].BaseType == btString;
  }
  Clear();
  synced_ = false;
}

void TABSFullKeyCache::Clear() {
  if (entries_ == 0 && used_ == 0) return;
  ++generation_;
  if (generation_ == 0) {  // wrapped: every slot must read as empty
    for (Slot& slot : slots_) slot.Generation = 0;
    generation_ = 1;
  }
  entries_ = 0;
  used_ = 0;
}

bool TABSFullKeyCache::Sync(IKeyRecordSource& source, int32_t session_id) {
  uint64_t pages_generation = 0;
  const TABSRecordChangeLog* log = source.ChangeLog(pages_generation);
  if (log == nullptr) {
    Clear();
    synced_ = false;
    return false;
  }
  const platform::CodePage code_page = platform::EngineCodePage();
  if (!synced_ || session_id != session_id_ || log->Epoch() != epoch_ || pages_generation != pages_generation_ ||
      code_page != code_page_) {
    Clear();
  } else if (log->Serial() != serial_) {
    if (!log->ForEachSince(serial_, [this](RecordID record_id) { Forget(record_id); })) Clear();
  }
  synced_ = true;
  session_id_ = session_id;
  epoch_ = log->Epoch();
  serial_ = log->Serial();
  pages_generation_ = pages_generation;
  code_page_ = code_page;
  return true;
}

TABSFullKeyCache::Slot* TABSFullKeyCache::Probe(uint64_t key) {
  return const_cast<Slot*>(static_cast<const TABSFullKeyCache*>(this)->Probe(key));
}

const TABSFullKeyCache::Slot* TABSFullKeyCache::Probe(uint64_t key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
  // Never full: the entries are at most half the slots.
  while (slots_[at].Generation == generation_ && slots_[at].Key != key) at = (at + 1) & mask;
  return &slots_[at];
}

const uint8_t* TABSFullKeyCache::Find(RecordID record_id) const {
  const Slot* slot = Probe(Pack(record_id));
  if (slot == nullptr || slot->Generation != generation_ || slot->Offset == kForgotten) return nullptr;
  return reinterpret_cast<const uint8_t*>(chunks_[slot->Offset / kChunkBytes].get() + slot->Offset % kChunkBytes);
}

void TABSFullKeyCache::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  for (const Slot& slot : old) {
    if (slot.Generation != generation_) continue;
    *Probe(slot.Key) = slot;
  }
}

bool TABSFullKeyCache::Full() const { return entries_ >= kMaxEntries || used_ + kChunkBytes > kMaxBytes; }

void TABSFullKeyCache::Add(RecordID record_id, const std::string& prepared) {
  if (prepared.size() > kChunkBytes) return;
  if (entries_ >= kMaxEntries && Find(record_id) == nullptr) return;
  // A key never straddles two chunks.
  size_t at = used_;
  if (at % kChunkBytes + prepared.size() > kChunkBytes) at = (at / kChunkBytes + 1) * kChunkBytes;
  if (at + prepared.size() > kMaxBytes) return;
  if ((entries_ + 1) * 2 > slots_.size()) Grow();
  while (chunks_.size() <= at / kChunkBytes) chunks_.push_back(std::unique_ptr<char[]>(new char[kChunkBytes]));
  const uint64_t key = Pack(record_id);
  Slot* slot = Probe(key);
  if (slot->Generation != generation_) {
    slot->Generation = generation_;
    slot->Key = key;
    ++entries_;
  }
  slot->Offset = static_cast<uint32_t>(at);
  std::memcpy(chunks_[at / kChunkBytes].get() + at % kChunkBytes, prepared.data(), prepared.size());
  used_ = at + prepared.size();
}

void TABSFullKeyCache::Forget(RecordID record_id) {
  Slot* slot = Probe(Pack(record_id));
  if (slot != nullptr && slot->Generation == generation_) slot->Offset = kForgotten;
}

void TABSFullKeyCache::Prepare(const uint8_t* full_key, bool sort_keys, std::string& out) const {
  const size_t header = 4 + static_cast<size_t>(full_key_size_) + 8 * columns_.size();
  out.assign(header, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  std::memcpy(bytes + 4, full_key, static_cast<size_t>(full_key_size_));
  for (size_t i = 0; i < columns_.size(); ++i) {
    const TABSKeyColumn& column = columns_[i];
    const uint8_t* part = full_key + column.FullKeyOffset;
    if (!sort_keys || !sort_keyed_[i] || part[0] != 0) continue;
    // The text as the typed comparison sees it: up to its first 0 byte.
    const auto* text = reinterpret_cast<const char*>(part + 1);
    const auto size = static_cast<size_t>(column.FullPartSize - 1);
    const void* zero = std::memchr(text, 0, size);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
    const size_t offset = out.size();
    platform::AppendTextSortKey({text, length},
                                column.CaseInsensitive ? platform::CaseSensitivity::Insensitive
                                                       : platform::CaseSensitivity::Sensitive,
                                out);
    bytes = reinterpret_cast<uint8_t*>(out.data());
    const size_t at = 4 + static_cast<size_t>(full_key_size_) + 8 * i;
    StoreLE<uint32_t>(bytes + at, static_cast<uint32_t>(offset));
    StoreLE<uint32_t>(bytes + at + 4, static_cast<uint32_t>(out.size() - offset));
  }
  StoreLE<uint32_t>(reinterpret_cast<uint8_t*>(out.data()),
                    static_cast<uint32_t>(out.size()) | (sort_keys ? kSortKeysBit : 0));
}

uint32_t TABSFullKeyCache::LengthOf(const uint8_t* prepared) { return LoadLE<uint32_t>(prepared) & ~kSortKeysBit; }

bool TABSFullKeyCache::HasSortKeys(const uint8_t* prepared) { return (LoadLE<uint32_t>(prepared) & kSortKeysBit) != 0; }

bool TABSFullKeyCache::SortKeyOf(const uint8_t* prepared, size_t column, const uint8_t*& key,
                                 uint32_t& length) const {
  const size_t at = 4 + static_cast<size_t>(full_key_size_) + 8 * column;
  const uint32_t offset = LoadLE<uint32_t>(prepared + at);
  if (offset == 0) return false;
  key = prepared + offset;
  length = LoadLE<uint32_t>(prepared + at + 4);
  return true;
}

}  // namespace roz
