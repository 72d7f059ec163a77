// Cutting SQL text into commands and tokens, and walking them.
#include "engine/sql/lexer/lexer.h"

#include <algorithm>

#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"
#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"

namespace roz {
namespace {

constexpr int32_t kMissingRightParenthesis = 30059;
constexpr int32_t kUnexpectedRightParenthesis = 30060;
constexpr int32_t kUnterminatedString = 30061;
constexpr int32_t kInvalidNumericSymbol = 30062;
constexpr int32_t kParameterNotFound = 30358;

constexpr size_t kMinTokenReserve = 8;

bool IsWhiteSpace(char c) { return c == '\t' || c == '\r' || c == '\n' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The double-byte code pages put ASCII punctuation ("|", "]", "`", "\\")
// into the second byte of some characters; such a byte belongs to its
// character and never ends or escapes anything.
bool IsLeadByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}
// Every second byte is taken with its lead byte, not only the ASCII ones:
// a second byte above 0x7F left alone would be read as a lead byte and
// swallow the byte after it, such as the "]" closing "[\xB1\xED]".
bool IsTrailByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// The value a parameter token stands for: by name, or by its place among
// the "?" marks (`position`, from 0). 30358 when there is none.
const TABSVariant& ParameterValue(const TToken& token, int32_t position, const TABSSQLParams* params) {
  const TABSVariant* value = nullptr;
  if (params != nullptr) value = position < 0 ? params->FindParam(token.Text) : &params->Items(position);
  if (value == nullptr) throw EABSException(kParameterNotFound, "Value for parameter '%s' not found", {token.Text});
  return *value;
}

// A parameter token takes a copy of its value.
void BindParameter(TToken& token, int32_t position, const TABSSQLParams* params) {
  auto copy = std::make_shared<TABSVariant>();
  copy->Assign(ParameterValue(token, position, params), CopyMode::Copy);
  token.ParamValue = std::move(copy);
}

// What a parse may have read of a value besides the value itself: the
// parser picks a production by its type and by whether it is NULL.
bool SameShape(const TABSVariant& a, const TABSVariant& b) {
  return a.BaseType() == b.BaseType() && a.IsNull() == b.IsNull();
}

// One pass over the text. A token in progress is always the last token of
// the last command; every token is finished before the next one starts.
class Cutter {
 public:
  Cutter(std::string_view text, const TABSSQLParams* params, std::vector<TSQLCommand>& commands,
         std::vector<TParamSlot>& slots)
      : text_(text),
        params_(params),
        commands_(commands),
        slots_(slots),
        double_byte_(platform::EngineCodePage() != platform::CodePage::Utf8) {}

  void Run() {
    // Scripts are many similar commands; a cheap count of the separators
    // sizes the command array once.
    commands_.reserve(static_cast<size_t>(std::count(text_.begin(), text_.end(), ';')) + 1);
    const size_t n = text_.size();
    while (p_ < n) {
      const char c = text_[p_];
      const char next = p_ + 1 < n ? text_[p_ + 1] : ' ';
      if (c == ';') {
        Consume();
        EndCommand();
      } else if (c == '-' && next == '-') {
        SkipLineComment();
      } else if (c == '/' && next == '*') {
        SkipBlockComment();
      } else {
        const bool white = IsWhiteSpace(c);
        // White space never starts a token, also after a lone dot.
        const bool starts = !white && (!in_progress_ || StartsNewToken(c));
        if (in_progress_ && (white || starts)) Finish();
        if (starts) {
          StartToken(c, next);
        } else {
          if (in_progress_ && !white) Extend(c);
          Consume();
          previous_ = c;
        }
        if (in_progress_ && IsDoubleByte(c, next)) {
          Token().Text += next;
          Consume();
        }
      }
    }
    EndCommand();
  }

 private:
  TToken& Token() { return commands_.back().Tokens.back(); }

  // c, just taken into a token, and `next` make one character whose second
  // byte the rules below would read as punctuation.
  bool IsDoubleByte(char c, char next) const {
    return double_byte_ && IsLeadByte(c) && p_ < text_.size() && IsTrailByte(next);
  }

  // Counts the byte at the position and steps over it.
  void Consume() {
    const char c = text_[p_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if (c != '\r') {
      ++column_;
    }
  }

  void SkipLineComment() {
    ++line_;
    column_ = 1;
    const size_t lf = text_.find('\n', p_ + 2);
    p_ = lf == std::string_view::npos ? text_.size() : lf + 1;
  }

  // An unclosed block comment runs to the end of the text.
  void SkipBlockComment() {
    p_ += 2;
    column_ += 2;
    while (p_ < text_.size()) {
      if (text_[p_] == '*' && p_ + 1 < text_.size() && text_[p_ + 1] == '/') {
        p_ += 2;
        column_ += 2;
        return;
      }
      Consume();
    }
  }

  bool StartsNewToken(char c) const {
    switch (c) {
      case '>': case '<': case '=': case '(': case ')': case ',': case '/': case '*': case ':': case '?': case '|':
        return true;
      default:
        break;
    }
    const TTokenType type = commands_.back().Tokens.back().TokenType;
    if (c == '.' && type != TTokenType::tktInt) return true;
    // A lone dot in progress: only a digit makes it a number.
    if (type == TTokenType::tktDot && !IsDigit(c)) return true;
    if (c == '+' || c == '-') {
      if (type == TTokenType::tktString) return true;
      // After an exponent's E the sign belongs to the number.
      if (type == TTokenType::tktInt && previous_ != 'E' && previous_ != 'e') return true;
    }
    return false;
  }

  void Extend(char c) {
    TToken& token = Token();
    if (token.TokenType == TTokenType::tktInt && !IsDigit(c) && c != '.' && c != 'E' && c != 'e' && c != '+' &&
        c != '-') {
      // Named whole, also when it takes more than one byte.
      const std::string_view symbol = text_.substr(p_, platform::CharLength(text_, p_));
      throw EABSException(kInvalidNumericSymbol, "Invalid numeric symbol '%s' at line %d, column %d",
                          {symbol, line_, column_});
    }
    if (token.TokenType == TTokenType::tktDot && IsDigit(c)) token.TokenType = TTokenType::tktInt;
    token.Text += c;
  }

  void BeginCommand() {
    const size_t estimate = commands_.empty() ? kMinTokenReserve
                                              : std::max(kMinTokenReserve, commands_.back().Tokens.size());
    commands_.emplace_back();
    commands_.back().Tokens.reserve(estimate);
    command_started_ = true;
    depth_ = 0;
  }

  void StartToken(char c, char next) {
    if (!command_started_) BeginCommand();
    TToken& token = commands_.back().Tokens.emplace_back();
    token.TokenType = TTokenType::tktString;
    token.Text.assign(1, c);
    token.Line = line_;
    token.Column = column_;
    in_progress_ = true;
    if (c == '\'' || c == '"' || c == '[' || c == '`' || (c == ':' && (next == '\'' || next == '"' || next == '['))) {
      QuotedToken();
      return;
    }
    Consume();
    previous_ = c;
    switch (c) {
      case '(':
        token.TokenType = TTokenType::tktLeftParenthesis;
        ++depth_;
        left_line_ = token.Line;
        left_column_ = token.Column;
        in_progress_ = false;
        return;
      case ')':
        token.TokenType = TTokenType::tktRightParenthesis;
        --depth_;
        right_line_ = token.Line;
        right_column_ = token.Column;
        in_progress_ = false;
        return;
      case ',':
        token.TokenType = TTokenType::tktComma;
        in_progress_ = false;
        return;
      case '.':
        token.TokenType = TTokenType::tktDot;
        return;
      case '-': case '+': case '*': case '/': case '=':
        Finish();
        return;
      case '|':
        TakeSecond(next == '|');
        return;
      case '<':
        TakeSecond(next == '=' || next == '>');
        return;
      case '>':
        TakeSecond(next == '=');
        return;
      default:
        if (IsDigit(c)) token.TokenType = TTokenType::tktInt;
        return;
    }
  }

  // Finishes a one- or two-character operator.
  void TakeSecond(bool take) {
    if (take) {
      Token().Text += text_[p_];
      ++p_;
      ++column_;
    }
    Finish();
  }

  void QuotedToken() {
    TToken& token = Token();
    const bool colon = text_[p_] == ':';
    if (colon) Consume();
    const char open = text_[p_];
    const char close = open == '[' ? ']' : open;
    const bool back_quoted = open == '`';
    // The colon forms are parameter names, whatever their quotes.
    if (colon || back_quoted) {
      token.TokenType = TTokenType::tktString;
    } else if (open == '[') {
      token.TokenType = TTokenType::tktBracketedString;
    } else {
      token.TokenType = TTokenType::tktQuotedString;
    }
    if (!colon) token.Text.clear();  // the colon form keeps its ":"
    Consume();
    const size_t n = text_.size();
    auto take = [&](char b) {
      token.Text += b;
      Consume();
      if (p_ < n && IsDoubleByte(b, text_[p_])) {
        token.Text += text_[p_];
        Consume();
      }
    };
    bool closed = false;
    while (p_ < n) {
      char b = text_[p_];
      if (back_quoted && b == '\\') {
        Consume();
        if (p_ == n) break;
        b = text_[p_];
        if (b != close) {
          take(b);
          continue;
        }
      }
      if (b == close) {
        if (p_ + 1 < n && text_[p_ + 1] == close) {
          token.Text += close;
          Consume();
          Consume();
          continue;
        }
        Consume();
        closed = true;
        break;
      }
      take(b);
    }
    if (!closed) {
      open_quote_ = true;
      quote_line_ = token.Line;
      quote_column_ = token.Column;
    }
    Finish();
    // A back-quoted word is a name: still a reserved word, but none in
    // particular, so that it can name a table or a column.
    if (back_quoted && token.TokenType == TTokenType::tktReservedWord) token.ReservedWord = kNoReservedWord;
  }

  void Finish() {
    if (!in_progress_) return;
    in_progress_ = false;
    TToken& token = Token();
    if (token.TokenType == TTokenType::tktInt) {
      if (token.Text.find_first_of(".Ee") != std::string::npos) token.TokenType = TTokenType::tktFloat;
    } else if (token.TokenType == TTokenType::tktString) {
      if (!token.Text.empty() && (token.Text[0] == ':' || token.Text[0] == '?')) {
        Parameter(token);
      } else if (const int32_t id = FindReservedWord(token.Text); id >= 0) {
        token.TokenType = TTokenType::tktReservedWord;
        token.ReservedWord = static_cast<uint16_t>(id);
      }
    }
  }

  void Parameter(TToken& token) {
    token.TokenType = TTokenType::tktParameter;
    TParamSlot slot{.Command = static_cast<int32_t>(commands_.size()) - 1,
                    .Token = static_cast<int32_t>(commands_.back().Tokens.size()) - 1,
                    .Position = -1};
    if (token.Text[0] == ':') {
      token.Text.erase(0, 1);
    } else {
      // Counted over the whole text, not per command.
      slot.Position = positional_++;
      token.Text = "Param" + std::to_string(positional_);
    }
    BindParameter(token, slot.Position, params_);
    slots_.push_back(slot);
  }

  void EndCommand() {
    Finish();
    command_started_ = false;
    if (depth_ > 0) {
      throw EABSException(kMissingRightParenthesis, "Missing symbol ')' at line %d, column %d",
                          {left_line_, left_column_});
    }
    if (depth_ < 0) {
      throw EABSException(kUnexpectedRightParenthesis, "Unexpected symbol ')' found at line %d, column %d",
                          {right_line_, right_column_});
    }
    previous_ = ' ';
    if (open_quote_) {
      throw EABSException(kUnterminatedString, "Unterminated string at line %d, column %d",
                          {quote_line_, quote_column_});
    }
  }

  std::string_view text_;
  const TABSSQLParams* params_;
  std::vector<TSQLCommand>& commands_;
  std::vector<TParamSlot>& slots_;
  const bool double_byte_;
  size_t p_ = 0;
  int32_t line_ = 1;
  int32_t column_ = 1;
  bool command_started_ = false;
  bool in_progress_ = false;
  int32_t depth_ = 0;
  int32_t left_line_ = 0;
  int32_t left_column_ = 0;
  int32_t right_line_ = 0;
  int32_t right_column_ = 0;
  int32_t positional_ = 0;
  char previous_ = ' ';
  bool open_quote_ = false;
  int32_t quote_line_ = 0;
  int32_t quote_column_ = 0;
};

}  // namespace

TABSLexer::TABSLexer(std::string_view sql_text, const TABSSQLParams* params) : FSQLText(sql_text) {
  Cutter(FSQLText, params, FCommands, FParamSlots).Run();
}

bool TABSLexer::Rebind(const TABSSQLParams* params) {
  // Every value is found before any changes, so that a missing one leaves
  // the old values whole.
  std::vector<const TABSVariant*>& values = FRebindValues;
  values.clear();
  values.reserve(FParamSlots.size());
  const bool names_kept = params != nullptr && FSlotsBound && SameNames(*params);
  if (!names_kept) {
    // Bound again only once every slot has its item.
    FSlotsBound = false;
    FBoundNames.clear();
    FSlotItems.assign(FParamSlots.size(), -1);
  }
  bool same_shapes = true;
  for (size_t i = 0; i < FParamSlots.size(); ++i) {
    const TParamSlot& slot = FParamSlots[i];
    const TToken& token = FCommands[static_cast<size_t>(slot.Command)].Tokens[static_cast<size_t>(slot.Token)];
    if (params != nullptr && slot.Position < 0 && !names_kept) FSlotItems[i] = params->FindIndex(token.Text);
    const int32_t item = FSlotItems[i];
    values.push_back(params != nullptr && slot.Position < 0 && item >= 0 ? &params->Items(item)
                                                                        : &ParameterValue(token, slot.Position, params));
    same_shapes = same_shapes && SameShape(*token.ParamValue, *values.back());
  }
  if (!names_kept && params != nullptr) {
    for (int32_t i = 0; i < params->Count(); ++i) FBoundNames.push_back(params->Items(i).Name);
    FSlotsBound = true;
  }
  for (size_t i = 0; i < FParamSlots.size(); ++i) {
    const TParamSlot& slot = FParamSlots[i];
    TToken& token = FCommands[static_cast<size_t>(slot.Command)].Tokens[static_cast<size_t>(slot.Token)];
    // The cell was made here, unconst; every copy of the token sees the
    // new value.
    const_cast<TABSVariant&>(*token.ParamValue).Assign(*values[i], CopyMode::Copy);
  }
  FCurrentCommand = -1;
  for (TSQLCommand& command : FCommands) command.CurrentToken = 0;
  return same_shapes;
}

bool TABSLexer::SameNames(const TABSSQLParams& params) const {
  if (static_cast<size_t>(params.Count()) != FBoundNames.size()) return false;
  for (int32_t i = 0; i < params.Count(); ++i) {
    if (params.Items(i).Name != FBoundNames[static_cast<size_t>(i)]) return false;
  }
  return true;
}

const TSQLCommand& TABSLexer::Commands(int32_t index) const {
  if (index < 0 || index >= CommandCount()) throw platform::EListError(index);
  return FCommands[static_cast<size_t>(index)];
}

TSQLCommand* TABSLexer::Current() noexcept {
  return const_cast<TSQLCommand*>(static_cast<const TABSLexer&>(*this).Current());
}

const TSQLCommand* TABSLexer::Current() const noexcept {
  if (FCurrentCommand < 0 || FCurrentCommand >= CommandCount()) return nullptr;
  return &FCommands[static_cast<size_t>(FCurrentCommand)];
}

bool TABSLexer::GetNextCommand() {
  if (FCurrentCommand < CommandCount()) ++FCurrentCommand;
  return FCurrentCommand < CommandCount();
}

bool TABSLexer::GetCurrentToken(TToken& token) const {
  const TSQLCommand* command = Current();
  if (command != nullptr && command->CurrentToken >= 0 && command->CurrentToken < command->TokenCount()) {
    token = command->Tokens[static_cast<size_t>(command->CurrentToken)];
    return true;
  }
  token.TokenType = TTokenType::tktNone;
  return false;
}

bool TABSLexer::LookNextToken(TToken& token) const {
  const TSQLCommand* command = Current();
  if (command != nullptr && command->CurrentToken >= -1 && command->CurrentToken + 1 < command->TokenCount()) {
    token = command->Tokens[static_cast<size_t>(command->CurrentToken + 1)];
    return true;
  }
  token.TokenType = TTokenType::tktNone;
  token.Text.clear();
  return false;
}

bool TABSLexer::GetNextToken(TToken& token) {
  const bool found = LookNextToken(token);
  // Past the end the position keeps growing, so that a parser's count of
  // steps stays right; it stops short of overflowing.
  if (TSQLCommand* command = Current(); command != nullptr && command->CurrentToken < INT32_MAX) {
    ++command->CurrentToken;
  }
  return found;
}

int32_t TABSLexer::GetCurrentTokenNo() const noexcept {
  const TSQLCommand* command = Current();
  return command != nullptr ? command->CurrentToken : 0;
}

bool TABSLexer::SetCurrentToken(int32_t no, TToken& token) {
  if (TSQLCommand* command = Current()) command->CurrentToken = no;
  return GetCurrentToken(token);
}

bool TABSLexer::SetCurrentTokenNo(int32_t no) {
  TSQLCommand* command = Current();
  if (command == nullptr) return false;
  command->CurrentToken = no;
  return no >= 0 && no < command->TokenCount();
}

int32_t TABSLexer::TokenCount() const noexcept {
  const TSQLCommand* command = Current();
  return command != nullptr ? command->TokenCount() : 0;
}

void TABSLexer::AddCommand() {
  FCommands.emplace_back();
  FCurrentCommand = CommandCount() - 1;
}

void TABSLexer::AddToken(const TToken& token) {
  TSQLCommand* command = Current();
  if (command == nullptr) {
    AddCommand();
    command = Current();
  }
  command->Tokens.push_back(token);
  command->CurrentToken = command->TokenCount() - 1;
}

void TABSLexer::AddTokens(std::span<const TToken> tokens) {
  if (tokens.empty()) return;
  TSQLCommand* command = Current();
  if (command == nullptr) {
    AddCommand();
    command = Current();
  }
  command->Tokens.insert(command->Tokens.end(), tokens.begin(), tokens.end());
  command->CurrentToken = command->TokenCount() - 1;
}

}  // namespace roz
