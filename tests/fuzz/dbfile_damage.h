// Damaged copies of healthy database files, as a failing disk or a broken
// writer leaves them, for the check-then-read replay of the file target:
// bits flipped anywhere, page links cut, files cut short, and, written
// through the engine's own pages (so that an encrypted page still
// deciphers), wrong sizes, counts and chains in BLOB entries, large BLOB
// page lists and compressed block headers, bytes changed in record, index
// and BLOB pages, and day numbers of dates in record pages moved past the
// calendar.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace roz::fuzz {

struct DamagedFile {
  std::vector<uint8_t> Bytes;
  std::string Kind;  // what was done, for the report
};

// The same healthy file, password and seed give the same damage. The work
// file goes to `folder`.
DamagedFile DamageFile(const std::vector<uint8_t>& healthy, const std::string& password, uint64_t seed,
                       const std::filesystem::path& folder);

// Check-then-read over damaged copies of the seeds, `count` files in all,
// the seeds taken in turn.
struct DamageReplay {
  int64_t Files = 0;
  int64_t Opened = 0;         // files the database opened
  int64_t Tables = 0;         // tables met in opened files
  int64_t TablesPassed = 0;   // tables the check passed
  int64_t FilesPassed = 0;    // opened files whose every table passed
  int64_t ReadsFailed = 0;    // tables the check passed whose read failed
  std::vector<std::string> Findings;  // one line each: seed, damage, table, code
};
DamageReplay ReplayDamage(const std::vector<std::filesystem::path>& seeds, int64_t count, uint64_t first_seed,
                          const std::filesystem::path& keep_findings = {});

}  // namespace roz::fuzz
