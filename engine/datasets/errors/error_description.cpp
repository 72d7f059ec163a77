/*
 * Tries the exception's dynamic type against the known families in turn and returns at the first
 * match, converting the text to UTF-8 where that family needs it.
 */
#include "engine/datasets/errors/error_description.h"

#include "engine/core/errors/exception.h"
#include "engine/datasets/errors/engine_error.h"
#include "platform/db/database_error.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"

namespace roz {

ErrorText DescribeError(const std::exception& error) {
  // The most derived kinds first: an engine error is a database error too.
  if (const auto* engine = dynamic_cast<const EABSEngineError*>(&error)) return {engine->ErrorCode(), engine->what()};
  if (dynamic_cast<const platform::DatabaseError*>(&error) != nullptr) return {0, error.what()};
  if (const auto* native = dynamic_cast<const EABSException*>(&error)) {
    return {native->NativeError(), native->Utf8Message()};
  }
  if (dynamic_cast<const platform::EConvertError*>(&error) != nullptr) {
    return {0, platform::EngineToUtf8(error.what())};
  }
  // Any other exception gets code 0 and its text unconverted, so that text is taken to be UTF-8
  // already.
  return {0, error.what()};
}

}  // namespace roz
