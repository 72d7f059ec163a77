// The per-thread ICU converters behind the engine code page; for the
// routines of this folder that convert single characters.
#pragma once

#include <unicode/ucnv.h>

#include "platform/text/code_page.h"

namespace platform {

// ICU's name of the converter of a code page ("windows-936-2000", ...).
const char* CodePageIcuName(CodePage code_page);

// This thread's converter for the code page, reset and ready: '?' stands
// for unmappable characters, and malformed input bytes decode to '?'.
UConverter* ThreadConverter(CodePage code_page);

}  // namespace platform
