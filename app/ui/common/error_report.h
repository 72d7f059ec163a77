// The program's last line for errors: whatever a handler does not catch is
// shown in an error box (flags 16, caption "岚丘科技") with the shared error
// text, and the program goes on.
#pragma once

#include <QApplication>
#include <exception>

#include "platform/ui/prompts/prompts.h"

namespace app {

// The prompts errors are shown with; nil puts back the default (message
// boxes on screen). Borrowed.
void SetErrorPrompts(platform::Prompts* prompts);
platform::Prompts& ErrorPrompts();

// Shows the error; never throws.
void ReportError(const std::exception& error) noexcept;
void ReportUnknownError() noexcept;

// The program's QApplication: an exception from any event handler is
// reported and never reaches Qt's event loop.
class QuoteApplication : public QApplication {
 public:
  QuoteApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace app
