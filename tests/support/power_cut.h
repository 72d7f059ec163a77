// What a power cut may leave of a database file and its journal, built from
// the writes, syncs and truncates the file layer's recorder saw.
//
// After a cut that follows the first `cut` events, per file every event
// before that file's last sync is on disk; of the later ones (the pending
// ones) any subset may be, and one write may be torn at a 512-byte
// boundary. Events of other files (an unnamed spill file) leave nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "platform/os/write_hooks.h"

namespace roz::test {

// The indexes of the events among the first `cut` that no later sync of
// their file made durable.
inline std::vector<size_t> PendingEvents(const std::vector<platform::write_hooks::Event>& log, size_t cut) {
  using Kind = platform::write_hooks::Event::Kind;
  std::map<uint64_t, size_t> synced_until;  // events below this index are durable
  for (size_t i = 0; i < cut; ++i) {
    if (log[i].kind == Kind::Sync) synced_until[log[i].file] = i + 1;
  }
  std::vector<size_t> pending;
  for (size_t i = 0; i < cut; ++i) {
    if (log[i].kind != Kind::Sync && i >= synced_until[log[i].file]) pending.push_back(i);
  }
  return pending;
}

struct PowerCutImage {
  std::vector<uint8_t> database;
  std::vector<uint8_t> journal;
};

// The files after the cut: pending event p is on disk when bit p of `mask`
// is set (from the 64th on, always), and pending event `torn` (none when it
// is pending.size() or more) keeps a random whole number of 512-byte blocks.
inline PowerCutImage ImageAfterPowerCut(const std::vector<platform::write_hooks::Event>& log, size_t cut,
                                        const std::vector<size_t>& pending, uint64_t mask, size_t torn,
                                        const std::vector<uint8_t>& old_database, uint64_t database_file,
                                        uint64_t journal_file, std::mt19937& random) {
  using Kind = platform::write_hooks::Event::Kind;
  PowerCutImage image{old_database, {}};
  for (size_t i = 0; i < cut; ++i) {
    const platform::write_hooks::Event& event = log[i];
    if (event.kind == Kind::Sync || (event.file != database_file && event.file != journal_file)) continue;
    size_t length = event.bytes.size();
    const auto at = std::find(pending.begin(), pending.end(), i);
    if (at != pending.end()) {
      const auto index = static_cast<size_t>(at - pending.begin());
      if (index < 64 && ((mask >> index) & 1) == 0) continue;
      if (index == torn && length > 512) length = (random() % (length / 512)) * 512;
    }
    std::vector<uint8_t>& file = event.file == database_file ? image.database : image.journal;
    if (event.kind == Kind::Truncate) {
      file.resize(static_cast<size_t>(event.offset));
      continue;
    }
    const auto end = static_cast<size_t>(event.offset) + length;
    if (file.size() < end) file.resize(end);
    std::copy_n(event.bytes.begin(), length, file.begin() + event.offset);
  }
  return image;
}

// A few images per cut, enough to keep a long log quick: all pending events
// on disk, none, and two random subsets, each with a random write torn.
template <typename Visit>
void ForSampledPowerCuts(const std::vector<platform::write_hooks::Event>& log, const std::vector<uint8_t>& old_database,
                         uint64_t database_file, uint64_t journal_file, uint32_t seed, Visit visit) {
  std::mt19937 random(seed);
  for (size_t cut = 0; cut <= log.size(); ++cut) {
    const std::vector<size_t> pending = PendingEvents(log, cut);
    const uint64_t all = pending.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << pending.size()) - 1;
    std::vector<uint64_t> masks = {all};
    if (!pending.empty()) masks.insert(masks.end(), {0, random() & all, random() & all});
    for (const uint64_t mask : masks) {
      const size_t torn = pending.empty() ? 0 : random() % (pending.size() + 1);  // == size: none torn
      visit(cut, mask,
            ImageAfterPowerCut(log, cut, pending, mask, torn, old_database, database_file, journal_file, random));
    }
  }
}

}  // namespace roz::test
