// The libFuzzer entry of one target (ROZ_FUZZ_SQL chooses the SQL target).
// An exception that is not the engine's leaves through here and ends the
// process, as do a table left in TEMP and a table whose read fails after
// the table check passed it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef ROZ_FUZZ_SQL
  const roz::fuzz::SqlOutcome outcome = roz::fuzz::RunSqlInput(data, size);
  if (outcome.TempTables != 0) {
    std::fprintf(stderr, "finding: %zu table(s) left in TEMP\n", outcome.TempTables);
    std::abort();
  }
#else
  const roz::fuzz::DbfileOutcome outcome = roz::fuzz::RunDbfileInput(data, size);
  for (const roz::fuzz::DbfileTable& table : outcome.Tables) {
    if (!table.ReadFailedAfterCheck()) continue;
    std::fprintf(stderr, "finding: table %s passed the check, its read failed with %s\n", table.Name.c_str(),
                 table.ReadCode.c_str());
    std::abort();
  }
#endif
  return 0;
}
