#include "app/report/default_template.h"

namespace app {

namespace default_template {

// Generated from app/forms/报价单.grf by cmake/embed_file.cmake.
constexpr char kText[] = {
#include "default_quote_template.inc"
};

}  // namespace default_template

std::string_view DefaultQuoteTemplateText() {
  return std::string_view(default_template::kText, sizeof default_template::kText);
}

platform::ReportTemplate DefaultQuoteTemplate() {
  // Parsed once: the text cannot change while the program runs, and a test
  // makes sure it parses.
  static const platform::ReportTemplate tpl = platform::ReportTemplate::FromJson(DefaultQuoteTemplateText());
  return tpl;
}

}  // namespace app
