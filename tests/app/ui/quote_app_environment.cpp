// One QuoteApplication for the whole test binary, so that the program's
// error handler is in place as it is in `quote`.
#include <gtest/gtest.h>

#include <memory>

#include "app/ui/startup/error_report.h"

namespace quote_app_environment {

class QuoteApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "app_ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<app::QuoteApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<app::QuoteApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QuoteApplicationEnvironment);

}  // namespace quote_app_environment
