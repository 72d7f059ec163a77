/*
 * Counts the hints, picks a number and fetches the hint stored under it. The count's query is
 * closed before the hint's opens.
 */
#include "app/helpers/random_hint.h"

#include <chrono>
#include <random>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/lookups.h"
#include "app/helpers/trim.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace random_hint {

// Both bounds are included, so n = 3 can give 0, 1, 2 or 3. The distribution needs n >= 0, which
// the caller ensures.
int32_t ClockPick(int32_t n) {
  std::mt19937 generator(static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  return std::uniform_int_distribution<int32_t>(0, n)(generator);
}

}  // namespace random_hint

std::string GetRandomHint(const HintPicker& pick) {
  const int32_t n = GetCount("lxfriendhint", "finterid");
  const int32_t k = pick ? pick(n) : random_hint::ClockPick(n < 0 ? 0 : n);
  roz::TABSQuery& query =
      frmData().Open(QueryRole::Hint, "select fhint from lxfriendhint where finterid=:k", {{"k", int64_t{k}}});
  // A gap in the numbering also ends in the empty text.
  CloseOnExit close(query);
  return query.Eof() ? std::string() : std::string(Trim(FieldText(query, "fhint")));
}

}  // namespace app
