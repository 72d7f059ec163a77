// The shared error text: code and UTF-8 message of any exception, for the
// error box and the probes. The catch order lives beside the engine's
// errors (engine/datasets/errors/error_description.h) so that the engine's probe,
// which has no program below it, uses the same one.
#pragma once

#include "engine/datasets/errors/error_description.h"

namespace app {

using roz::DescribeError;
using roz::ErrorText;

}  // namespace app
