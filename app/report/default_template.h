// The quote template that ships with the program (app/forms/报价单.grf):
// the build copies the file beside the program and compiles the same text
// in, so a quote still prints when the copy there cannot be read.
#pragma once

#include <string_view>

#include "platform/report/model/report_template.h"

namespace app {

// The shipped file's text, byte for byte.
std::string_view DefaultQuoteTemplateText();

// That text read as a template.
platform::ReportTemplate DefaultQuoteTemplate();

}  // namespace app
