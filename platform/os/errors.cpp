// Platform exceptions: the OS error's text, the list and abstract-call errors.
#include "platform/os/errors.h"

#include <system_error>

namespace platform {
namespace {

// The strerror text, without strerror's shared buffer.
std::string ErrorText(int error_number) { return std::generic_category().message(error_number); }

}  // namespace

EOSError::EOSError(int error_number) : std::runtime_error(ErrorText(error_number)), error_number_(error_number) {}

EOSError::EOSError(int error_number, const std::string& context)
    : std::runtime_error(context + ": " + ErrorText(error_number)), error_number_(error_number) {}

EListError::EListError(int64_t index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}

EAbstractError::EAbstractError() : std::logic_error(kAbstractError) {}

}  // namespace platform
