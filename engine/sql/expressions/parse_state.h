// TABSParseState: what the expression parser (engine/sql/grammar) reads
// from and builds with. Every TABSExpression holds one, so that a statement
// can set the options before the parse and a copy keeps them.
#pragma once

#include <string>

#include "engine/sql/lexer/token.h"

namespace roz {

class TABSCursor;
class TABSLexer;

struct TABSParseState {
  TABSLexer* Lexer = nullptr;   // not owned
  TToken Token;                 // the current token
  TABSCursor* Cursor = nullptr;  // field references are bound to it; not owned
  const void* Owner = nullptr;  // the owning statement; null for filters and defaults
  bool CaseInsensitive = false;
  bool PartialKey = false;
  bool StrictQuantified = true;
  bool InMemory = false;
  std::string DatabaseName;
  std::string SessionName;  // of the owning statement's query; empty for the default session
};

}  // namespace roz
