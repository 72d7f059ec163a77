// Checks on the engine errors an action raises: NativeErrorOf for the code
// alone, ExpectEngineError for the code and the text of the message.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/errors/exception.h"

namespace roz::test {

// The native code of the EABSException the action raises, 0 when it raises
// none, and its message when asked for. Any other exception passes through
// and fails the test.
template <typename Action>
int32_t NativeErrorOf(Action&& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EABSException& error) {
    if (message != nullptr) *message = error.Message();
    return error.NativeError();
  }
  return 0;
}

namespace engine_error_detail {

// Puts the message's text before its " - Native error: <code>" ending into
// `text`; false when the message does not end with that code (plain
// messages pad the code with zeros, formatted ones with spaces).
inline bool SplitMessage(const std::string& message, int32_t code, std::string* text) {
  static constexpr std::string_view kMarker = " - Native error: ";
  const size_t at = message.rfind(kMarker);
  if (at == std::string::npos) return false;
  const std::string tail = message.substr(at + kMarker.size());
  const std::string zero_padded = FormatText("%.5d", {code});
  const std::string space_padded = FormatText("%5d", {code});
  if (tail != zero_padded && tail != space_padded) return false;
  *text = message.substr(0, at);
  return true;
}

}  // namespace engine_error_detail

// The action raises the engine error `code`; its message ends with that
// code, and the text before the ending matches `text` (a string for an exact
// match, or any gmock matcher such as StartsWith or HasSubstr; by default
// the text is not looked at).
template <typename Action>
void ExpectEngineError(Action&& action, int32_t code,
                       const ::testing::Matcher<const std::string&>& text = ::testing::A<const std::string&>()) {
  try {
    action();
    ADD_FAILURE() << "no error, expected engine error " << code;
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), code) << error.Message();
    std::string message_text;
    if (!engine_error_detail::SplitMessage(error.Message(), code, &message_text)) {
      ADD_FAILURE() << "the message does not end with the code " << code << ": " << error.Message();
      return;
    }
    EXPECT_THAT(message_text, text);
  }
}

}  // namespace roz::test
