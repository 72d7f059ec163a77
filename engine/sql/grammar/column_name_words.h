// The reserved words that may name a column as written.
#pragma once

#include <cstdint>

namespace roz {

// Whether a reserved word may stand unbracketed as a column name: every
// word but those the expression grammar reads (NULL, CASE, NOT, DATE, the
// function names, ...) and those that end a value in a statement (FROM,
// WHERE, JOIN, ...). CREATE TABLE and ALTER TABLE refuse the other words,
// so that every column they make can be named as written.
bool IsColumnNameWord(uint16_t reserved_word);

}  // namespace roz
