// Phase A, the catalogue: classes and models, materials and prices, a
// model's composition, specifications with their norms and costs.
#include "tests/e2e/driver/phases.h"

namespace e2e {

std::vector<Step> PhaseACatalogueSteps() { return {}; }

}  // namespace e2e
