// TDateFormater: the date-format texts of the SQL date conversions.
//
// A format such as "YYYY-MM-DD HH24:NN:SS" becomes a list of tokens, which
// then format a date-time value to text or parse text to a value. Format
// letters are matched without regard to case, the longest token first
// ("MONTH" before "MON" before "M"); any other text, and text in single or
// double quotes, is kept as a literal. Texts are 8-bit engine text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/core/values/date_encoding.h"

namespace roz {

inline constexpr int32_t kDateFormatErrorCode = 10570;

// The kind is the token's place in the token table; dfLiteral has no entry.
enum class TDateFormatType : uint8_t {
  // Date tokens.
  dfYYYY = 0,
  dfYY,
  dfYEAR,
  dfQ,
  dfMONTH,
  dfMON,
  dfMM,
  dfM,
  dfRM,
  dfDDD,
  dfDD,
  dfDAY,
  dfDY,
  dfDW,
  dfD,
  // Time tokens.
  dfHH12,
  dfHH24,
  dfHH,
  dfH12,
  dfH24,
  dfH,
  dfNN,
  dfN,
  dfSS,
  dfS,
  dfAMPM,
  dfLiteral,
};

struct TDateFormatToken {
  TDateFormatType Kind;
  std::string Text;  // as written in the format
};

class TDateFormater {
 public:
  explicit TDateFormater(std::string_view format);

  // A value whose date or time the calendar cannot give raises
  // kDateFormatErrorCode with the platform's text.
  std::string DateTimeToString(TDateTime value) const;
  // Fields missing from the format are 0; without a full date the value
  // falls on 30 December 1899. Texts that are no numbers, and dates or times
  // that do not exist, throw platform::EConvertError; a wrong AM/PM word
  // raises 30129.
  TDateTime StringToDateTime(std::string_view text) const;
  // The most bytes a formatted text can have.
  int32_t GetMaxLength() const;
  // atDate for date tokens only, atTime for time tokens only, else atDateTime.
  TABSAdvancedType GetResultType() const;

  const std::vector<TDateFormatToken>& Tokens() const { return tokens_; }

 private:
  std::string Format(TDateTime value) const;

  std::vector<TDateFormatToken> tokens_;
};

}  // namespace roz
