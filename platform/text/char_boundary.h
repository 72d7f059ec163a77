// Character boundaries of 8-bit text in the engine code page.
//
// GBK: a lead byte 0x81-0xFE takes the next byte with it. GB18030 adds the
// four-byte form lead, '0'-'9', lead, '0'-'9'. UTF-8: the well-formed
// sequence lengths; a malformed sequence counts as its maximal bad part.
// A lone lead byte at the end of a text counts as one byte, so stepping
// never runs past the end.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text/code_page.h"

namespace platform {

// Bytes of the character starting at pos (pos < text.size()), at least 1.
size_t CharLength(std::string_view text, size_t pos);
size_t CharLength(std::string_view text, size_t pos, CodePage code_page);

// The longest prefix of at most max_bytes that ends on a character boundary.
size_t CutAtCharBoundary(std::string_view text, size_t max_bytes);
size_t CutAtCharBoundary(std::string_view text, size_t max_bytes, CodePage code_page);

// Number of characters (as CharLength steps over them).
size_t CharCount(std::string_view text);

}  // namespace platform
