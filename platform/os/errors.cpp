#include "platform/os/errors.h"

#include <cstring>

namespace platform {

EOSError::EOSError(int error_number) : std::runtime_error(std::strerror(error_number)), error_number_(error_number) {}

EOSError::EOSError(int error_number, const std::string& context)
    : std::runtime_error(context + ": " + std::strerror(error_number)), error_number_(error_number) {}

}  // namespace platform
