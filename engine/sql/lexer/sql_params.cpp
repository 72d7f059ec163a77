// The parameter list.
#include "engine/sql/lexer/sql_params.h"

#include "platform/os/errors.h"
#include "platform/text/case_mapping.h"

namespace roz {

TABSSQLParam& TABSSQLParams::Add() {
  FItems.push_back(std::make_unique<TABSSQLParam>());
  return *FItems.back();
}

TABSSQLParam& TABSSQLParams::Items(int32_t index) {
  return const_cast<TABSSQLParam&>(static_cast<const TABSSQLParams&>(*this).Items(index));
}

const TABSSQLParam& TABSSQLParams::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::EListError(index);
  return *FItems[static_cast<size_t>(index)];
}

namespace {

bool IsAscii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char AsciiUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether an all-ASCII name equals another under the engine's upper-casing:
// ASCII maps to ASCII and nothing else maps to ASCII, so a byte at or above
// 0x80 in the other name never matches.
bool SameAsciiName(std::string_view ascii, std::string_view other) noexcept {
  if (ascii.size() != other.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i) {
    if (AsciiUpper(ascii[i]) != AsciiUpper(other[i])) return false;
  }
  return true;
}

}  // namespace

int32_t TABSSQLParams::FindIndex(std::string_view name) const {
  // Every run of a prepared text looks its names up again: plain names
  // are compared in place, without upper-cased copies.
  if (IsAscii(name)) {
    for (size_t i = 0; i < FItems.size(); ++i) {
      if (SameAsciiName(name, FItems[i]->Name)) return static_cast<int32_t>(i);
    }
    return -1;
  }
  const std::string wanted = platform::UpperCase(name);
  for (size_t i = 0; i < FItems.size(); ++i) {
    // Upper-casing keeps byte lengths, so a length mismatch settles it.
    const std::string& item = FItems[i]->Name;
    if (item.size() == wanted.size() && platform::UpperCase(item) == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

const TABSSQLParam* TABSSQLParams::FindParam(std::string_view name) const {
  const int32_t index = FindIndex(name);
  return index < 0 ? nullptr : FItems[static_cast<size_t>(index)].get();
}

TABSSQLParam* TABSSQLParams::FindParam(std::string_view name) {
  return const_cast<TABSSQLParam*>(static_cast<const TABSSQLParams&>(*this).FindParam(name));
}

}  // namespace roz
