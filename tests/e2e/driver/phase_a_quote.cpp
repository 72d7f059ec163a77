// Phase A, the quote: a customer and a quote of two lines.
#include "tests/e2e/driver/phases.h"

namespace e2e {

std::vector<Step> PhaseAQuoteSteps() { return {}; }

}  // namespace e2e
