/*
 * Puts errors on screen with two fallbacks: error.what() stands in when DescribeError throws, and
 * the text goes to standard error when the box itself throws.
 */
#include "app/data/guarded.h"

#include <iostream>
#include <string>

#include "app/data/error_text.h"

namespace app {

void ShowErrorText(platform::Prompts& prompts, std::string_view text) noexcept {
  try {
    prompts.Error(text);
  } catch (...) {
    std::cerr << text << std::endl;
  }
}

void ShowErrorBox(platform::Prompts& prompts, const std::exception& error) noexcept {
  std::string text;
  try {
    text = DescribeError(error).message;
  } catch (...) {
    text = error.what();
  }
  ShowErrorText(prompts, text);
}

}  // namespace app
