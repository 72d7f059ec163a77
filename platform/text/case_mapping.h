// Case mapping of engine (8-bit) and wide (UTF-16) text.
//
// Every routine maps one character at a time with the simple (1:1) Unicode
// mappings. 8-bit text keeps its byte length: a character whose mapped form
// is not in the code page, or has another byte length there, stays as it is,
// and the second byte of a double-byte character is never changed on its
// own. The ASCII-only routine serves names that are upper-cased "ASCII
// letters only"; it steps over multi-byte characters whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
void UpperCaseInPlace(char* data, size_t size);
void LowerCaseInPlace(char* data, size_t size);

std::u16string WideUpperCase(std::u16string_view text);
std::u16string WideLowerCase(std::u16string_view text);
void WideUpperCaseInPlace(char16_t* data, size_t size);
void WideLowerCaseInPlace(char16_t* data, size_t size);

std::string AsciiUpperCase(std::string_view text);

// Whether UpperCase(a) == UpperCase(b); names are compared so all the time,
// and while both are ASCII no copy is made.
bool SameUpperCase(std::string_view a, std::string_view b);
void AsciiUpperCaseInPlace(char* data, size_t size);

}  // namespace platform
