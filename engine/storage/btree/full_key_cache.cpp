// TABSFullKeyCache: full keys by record address.
#include "engine/storage/btree/full_key_cache.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/table/record_change_log.h"

namespace roz {

// Maps packed record addresses to full keys through an open-addressed table whose slots hold
// offsets into fixed chunks. Sync comes before lookups: it drops or forgets whatever the change
// log no longer covers. Clearing only moves the generation on, so slots and chunks stay allocated
// for reuse.
void TABSFullKeyCache::Init(int32_t full_key_size) {
  full_key_size_ = static_cast<size_t>(std::max(full_key_size, 1));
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
  // Another session, epoch or page generation voids every key. If only the serial moved, just the
  // logged records are forgotten, and everything goes when the log cannot list them.
  if (!synced_ || session_id != session_id_ || log->Epoch() != epoch_ || pages_generation != pages_generation_) {
    Clear();
  } else if (log->Serial() != serial_) {
    if (!log->ForEachSince(serial_, [this](RecordID record_id) { Forget(record_id); })) Clear();
  }
  synced_ = true;
  session_id_ = session_id;
  epoch_ = log->Epoch();
  serial_ = log->Serial();
  pages_generation_ = pages_generation;
  return true;
}

TABSFullKeyCache::Slot* TABSFullKeyCache::Probe(uint64_t key) {
  return const_cast<Slot*>(static_cast<const TABSFullKeyCache*>(this)->Probe(key));
}

const TABSFullKeyCache::Slot* TABSFullKeyCache::Probe(uint64_t key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  // The mask needs a power of two, which Grow keeps by doubling from 1024.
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
    // Slots of older generations are dropped here; forgotten ones of this generation move along
    // and still count as entries.
    if (slot.Generation != generation_) continue;
    *Probe(slot.Key) = slot;
  }
}

void TABSFullKeyCache::Add(RecordID record_id, const uint8_t* full_key) {
  if (full_key_size_ > kChunkBytes) return;
  if (entries_ >= kMaxEntries && Find(record_id) == nullptr) return;
  // A key never straddles two chunks.
  size_t at = used_;
  // With 100-byte keys, 655 fill the first 65536-byte chunk up to 65500; the next would end at
  // 65600, so it starts at 65536.
  if (at % kChunkBytes + full_key_size_ > kChunkBytes) at = (at / kChunkBytes + 1) * kChunkBytes;
  if (at + full_key_size_ > kMaxBytes) return;
  // Must come before the probe, since growing replaces the slots. The 513th entry gives 1026 >
  // 1024 and doubles the table.
  if ((entries_ + 1) * 2 > slots_.size()) Grow();
  while (chunks_.size() <= at / kChunkBytes) chunks_.push_back(std::unique_ptr<char[]>(new char[kChunkBytes]));
  const uint64_t key = Pack(record_id);
  Slot* slot = Probe(key);
  // A known or forgotten record reuses its slot without raising the count, but its old bytes stay
  // used until the next Clear.
  if (slot->Generation != generation_) {
    slot->Generation = generation_;
    slot->Key = key;
    ++entries_;
  }
  slot->Offset = static_cast<uint32_t>(at);
  std::memcpy(chunks_[at / kChunkBytes].get() + at % kChunkBytes, full_key, full_key_size_);
  used_ = at + full_key_size_;
}

void TABSFullKeyCache::Forget(RecordID record_id) {
  Slot* slot = Probe(Pack(record_id));
  // The slot is marked, not emptied: an empty slot would end the probe early for keys placed
  // beyond it.
  if (slot != nullptr && slot->Generation == generation_) slot->Offset = kForgotten;
}

}  // namespace roz
