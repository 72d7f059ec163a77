// Guarded: runs a handler so that an error it throws reaches the user in an
// error box (the shared error text, a failing disk said in Chinese first)
// and goes no further. The forms' logic shows it through the prompts it was
// given, the views through the program's error box (ErrorPrompts()).
#pragma once

#include <exception>
#include <string_view>
#include <utility>

#include "platform/ui/prompts/prompts.h"

namespace app {

// An error box of `prompts` with `text`. Never throws: when the box itself
// fails (no display, say), the text still goes to the standard error.
void ShowErrorText(platform::Prompts& prompts, std::string_view text) noexcept;

// An error box of `prompts` saying what `error` is (DescribeError).
void ShowErrorBox(platform::Prompts& prompts, const std::exception& error) noexcept;

// Runs `work`: true when it ran through, false when it threw and the error
// was shown.
template <class Work>
bool Guarded(platform::Prompts& prompts, Work&& work) {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const std::exception& error) {
    ShowErrorBox(prompts, error);
    return false;
  }
}

}  // namespace app
