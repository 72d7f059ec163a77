// The error box of uncaught errors.
#include "app/ui/common/error_report.h"

#include <iostream>

#include "app/data/error_text.h"
#include "platform/ui/qt/qt_prompts.h"

namespace app {

namespace {

platform::Prompts* error_prompts = nullptr;

void Show(std::string_view text) noexcept {
  try {
    ErrorPrompts().Error(text);
  } catch (...) {
    // The box itself failed (no display, say): the text still goes out.
    std::cerr << text << std::endl;
  }
}

}  // namespace

void SetErrorPrompts(platform::Prompts* prompts) { error_prompts = prompts; }

platform::Prompts& ErrorPrompts() {
  static platform::QtPrompts on_screen;
  return error_prompts != nullptr ? *error_prompts : on_screen;
}

void ReportError(const std::exception& error) noexcept {
  std::string text;
  try {
    text = DescribeError(error).message;
  } catch (...) {
    text = error.what();
  }
  Show(text);
}

void ReportUnknownError() noexcept { Show("Unknown error"); }

bool QuoteApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportError(error);
  } catch (...) {
    ReportUnknownError();
  }
  return false;
}

}  // namespace app
