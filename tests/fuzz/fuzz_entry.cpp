// The libFuzzer entry of one target (ROZ_FUZZ_SQL chooses the SQL target).
// An exception that is not the engine's leaves through here and ends the
// process, as does a table left in TEMP.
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
  (void)roz::fuzz::RunDbfileInput(data, size);
#endif
  return 0;
}
