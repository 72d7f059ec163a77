// TABSLexer: SQL text cut into ";"-separated commands of tokens, and the
// position through which the parsers walk them.
//
// The text is in the engine code page and is read byte by byte: lines and
// columns count bytes, so a double-byte character takes two columns.
// Parameter marks (:name, :'name', ?) are replaced while cutting by copies
// of the values in the parameter list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/lexer/sql_params.h"
#include "engine/sql/lexer/token.h"

namespace roz {

// One command: at least one token when the lexer made it.
struct TSQLCommand {
  std::vector<TToken> Tokens;
  int32_t CurrentToken = 0;  // the navigation position
  int32_t TokenCount() const noexcept { return static_cast<int32_t>(Tokens.size()); }
};

// Where a parameter token stands, and its place among the "?" marks (-1
// for a named one).
struct TParamSlot {
  int32_t Command = 0;
  int32_t Token = 0;
  int32_t Position = -1;
};

class TABSLexer {
 public:
  // Cuts the whole text. Raises EABSException 30059-30062 and 30358, or
  // platform::EListError for a "?" beyond the list's end; nothing of the
  // lexer is left then. `params` may be null and is not kept.
  TABSLexer(std::string_view sql_text, const TABSSQLParams* params);

  const std::string& SQLText() const noexcept { return FSQLText; }
  // The same text with other values: every parameter token's value is
  // overwritten with a copy of its value from `params` (the same errors as
  // the cut; on an error nothing changes), so that every copy of the token
  // sees it, and the position goes back to before the first command.
  // Returns whether every value kept its type and NULL-ness, which is all
  // a parse over the old values may depend on besides the values.
  bool Rebind(const TABSSQLParams* params);
  int32_t CommandCount() const noexcept { return static_cast<int32_t>(FCommands.size()); }
  int32_t CurrentCommand() const noexcept { return FCurrentCommand; }
  // A bad index raises platform::EListError.
  const TSQLCommand& Commands(int32_t index) const;

  // Moves to the next command (the first one after creation); false past
  // the last. The token operations below work on the current command; with
  // none they see a command without tokens.
  bool GetNextCommand();

  // The token at the position. Past the end only TokenType becomes tktNone.
  bool GetCurrentToken(TToken& token) const;
  // The token after the position, which does not move. Past the end
  // TokenType becomes tktNone and Text empty.
  bool LookNextToken(TToken& token) const;
  // LookNextToken, then one step on in every case.
  bool GetNextToken(TToken& token);
  int32_t GetCurrentTokenNo() const noexcept;
  bool SetCurrentToken(int32_t no, TToken& token);
  // True when `no` names a token of the command.
  bool SetCurrentTokenNo(int32_t no);
  // The current command's token count (0 with no current command).
  int32_t TokenCount() const noexcept;

  // A command of the caller's own: AddCommand appends an empty command and
  // makes it current; AddToken appends a copy (sharing its parameter
  // value) and moves the position onto it. AddToken with no current command
  // appends one first. AddTokens appends a run of them at once.
  void AddCommand();
  void AddToken(const TToken& token);
  void AddTokens(std::span<const TToken> tokens);

 private:
  TSQLCommand* Current() noexcept;
  const TSQLCommand* Current() const noexcept;

  // Whether params has the names of the last rebind, in order.
  bool SameNames(const TABSSQLParams& params) const;

  std::string FSQLText;
  std::vector<TSQLCommand> FCommands;
  std::vector<TParamSlot> FParamSlots;
  // Rebind's list of the new values, kept for the next run's.
  std::vector<const TABSVariant*> FRebindValues;
  // The parameter names at the last rebind and, per slot, the position of
  // the item a named slot took its value from: while the names stay, the
  // slots take the same positions without looking their names up again.
  std::vector<std::string> FBoundNames;
  std::vector<int32_t> FSlotItems;
  bool FSlotsBound = false;
  int32_t FCurrentCommand = -1;
};

}  // namespace roz
