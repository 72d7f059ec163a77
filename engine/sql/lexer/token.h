// TToken: one token of an SQL command, its kinds and sets of kinds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/values/variant.h"
#include "engine/sql/lexer/reserved_words.h"

namespace roz {

// Token kinds; the numbers are those of the dialect's parsers.
enum class TTokenType : uint8_t {
  tktNone = 0,
  tktString = 1,  // words, back-quoted names, operators
  tktQuotedString = 2,
  tktBracketedString = 3,
  tktInt = 4,
  tktFloat = 5,
  tktReservedWord = 6,
  tktParameter = 7,
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
};

inline constexpr int kTokenTypeCount = 12;

// "tktString" and so on; "?" for a value outside the kinds.
std::string_view TokenTypeName(TTokenType type);

// A set of token kinds, as the parsers pass what they accept (bit n is
// kind n).
class TTokenTypes {
 public:
  constexpr TTokenTypes() noexcept = default;
  constexpr TTokenTypes(std::initializer_list<TTokenType> types) noexcept {
    for (TTokenType type : types) bits_ |= Bit(type);
  }
  static constexpr TTokenTypes FromBits(uint16_t bits) noexcept {
    TTokenTypes set;
    set.bits_ = bits & kAllBits;
    return set;
  }

  constexpr bool Contains(TTokenType type) const noexcept { return (bits_ & Bit(type)) != 0; }
  constexpr bool Empty() const noexcept { return bits_ == 0; }
  constexpr uint16_t Bits() const noexcept { return bits_; }

  constexpr TTokenTypes& Include(TTokenType type) noexcept {
    bits_ |= Bit(type);
    return *this;
  }
  constexpr TTokenTypes& Exclude(TTokenType type) noexcept {
    bits_ &= static_cast<uint16_t>(~Bit(type));
    return *this;
  }
  constexpr TTokenTypes operator|(TTokenTypes other) const noexcept { return FromBits(bits_ | other.bits_); }
  constexpr TTokenTypes operator&(TTokenTypes other) const noexcept { return FromBits(bits_ & other.bits_); }
  constexpr bool operator==(const TTokenTypes&) const noexcept = default;

 private:
  static constexpr uint16_t kAllBits = (1u << kTokenTypeCount) - 1;
  static constexpr uint16_t Bit(TTokenType type) noexcept {
    auto n = static_cast<unsigned>(type);
    return n < kTokenTypeCount ? static_cast<uint16_t>(1u << n) : 0;
  }

  uint16_t bits_ = 0;
};

// The ReservedWord of every token that is not a particular reserved word;
// as an argument of IsReservedWord it asks for any reserved word at all.
inline constexpr uint16_t kNoReservedWord = static_cast<uint16_t>(kReservedWordCount);

// One token, a value: copies share the parameter value, which lives as
// long as its last holder and is changed only by the lexer's Rebind, for
// every holder at once.
struct TToken {
  TTokenType TokenType = TTokenType::tktNone;
  uint16_t ReservedWord = kNoReservedWord;
  // In the engine code page: quotes removed for quoted kinds, the name for a
  // parameter.
  std::string Text;
  std::shared_ptr<const TABSVariant> ParamValue;  // parameters only
  int32_t Line = 0;                                // from 1
  int32_t Column = 0;                              // from 1, in bytes
};

// True for a reserved word that is `id`, or for any reserved word when id
// is kNoReservedWord (a back-quoted word matches only this way).
inline bool IsReservedWord(const TToken& token, uint16_t id) noexcept {
  return token.TokenType == TTokenType::tktReservedWord && (token.ReservedWord == id || id == kNoReservedWord);
}

}  // namespace roz
