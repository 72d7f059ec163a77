/*
 * Compiles a date format into a token list once, in the constructor; the const methods then walk
 * that list to format a value, parse a text, bound the text's length or name the result type. A
 * token's kind is its index in kTokenTexts, so the table and the enum must keep the same order.
 * Formatting splits the value once and appends one piece per token, while parsing moves a cursor
 * through the text by each token's width and composes the value at the end. Month and day names
 * come from the platform's format settings and are converted to the engine code page, both when
 * they are written and when their length is measured.
 */
#include "engine/core/values/date_formatter.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include "engine/core/errors/exception.h"
#include "platform/text/case_mapping.h"
#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"
#include "platform/text/date_time.h"
#include "platform/text/format_settings.h"
#include "platform/text/number_text.h"

namespace roz {

namespace {

constexpr int32_t kAmPmExpectedCode = 30129;

using enum TDateFormatType;

// Indexed by kind.
constexpr std::array<std::string_view, 26> kTokenTexts = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM",
};

// Taken from the table at compile time, so a longer token added there is still tried by the
// constructor's matching loop.
constexpr size_t kLongestToken = [] {
  size_t longest = 0;
  for (std::string_view text : kTokenTexts) longest = std::max(longest, text.size());
  return longest;
}();

constexpr std::array<std::string_view, 12> kRomanMonths = {"I",   "II",   "III", "IV", "V",  "VI",
                                                           "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Both range tests rest on the enum's order: date kinds first, up to dfD, then time kinds up to
// dfAMPM. dfLiteral lies after them and is neither.
bool IsDateToken(TDateFormatType kind) { return kind <= dfD; }
bool IsTimeToken(TDateFormatType kind) { return kind >= dfHH12 && kind <= dfAMPM; }

[[noreturn]] void UnknownFormatType() { throw std::runtime_error("Unknown DateFormatType"); }

// Pads with zeros to at least `width` digits and never cuts a longer number. The sign stands
// before the padding and is not counted in it: (7, 2) gives "07", (-5, 2) gives "-05".
std::string Digits(int value, int width) {
  std::string text = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return value < 0 ? "-" + text : text;
}

std::string EngineName(std::string_view utf8_name) { return platform::Utf8ToEngine(utf8_name); }

// Byte length in the engine code page of the longest of the names.
int32_t LongestName(std::span<const std::string_view> utf8_names) {
  // Measured after the conversion, since a name can take a different number of bytes in UTF-8.
  size_t longest = 0;
  for (std::string_view name : utf8_names) longest = std::max(longest, EngineName(name).size());
  return static_cast<int32_t>(longest);
}

}  // namespace

// Splits the format in one pass. "DD 'of' MONTH" becomes DD, the literals " ", "of" and " ", then
// MONTH. A quote closes only on its own kind, so the other kind is plain text inside it. There is
// no escape: a doubled quote closes one part and opens the next.
TDateFormater::TDateFormater(std::string_view format) {
  std::string literal;
  const auto emit_literal = [&] {
    if (!literal.empty()) tokens_.push_back({dfLiteral, std::move(literal)});
    // A moved-from string has no specified content, so it is emptied before more text is
    // collected.
    literal.clear();
  };
  char open_quote = 0;  // the quote of the quoted part we are in, else 0
  size_t pos = 0;
  while (pos < format.size()) {
    const char c = format[pos];
    if (open_quote != 0) {
      if (c == open_quote) {
        // The quoted text is a literal even when it is empty.
        tokens_.push_back({dfLiteral, std::move(literal)});
        literal.clear();
        open_quote = 0;
        ++pos;
      } else {
        // Copying whole characters keeps pos on a character boundary, which the token match below
        // relies on.
        const size_t length = platform::CharLength(format, pos);
        literal.append(format.substr(pos, length));
        pos += length;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      emit_literal();
      open_quote = c;
      ++pos;
      continue;
    }
    // The longest token first. Tokens are ASCII, and pos is always on a
    // character boundary, so no token can match inside a double-byte
    // character.
    bool matched = false;
    // "MMM" is read as MM then M, and "DDDD" as DDD then D. Words outside quotes are searched as
    // well: "in" gives the literal "i" and the token N.
    for (size_t length = std::min(kLongestToken, format.size() - pos); length > 0 && !matched; --length) {
      const std::string upper = platform::AsciiUpperCase(format.substr(pos, length));
      const auto found = std::find(kTokenTexts.begin(), kTokenTexts.end(), upper);
      if (found == kTokenTexts.end()) continue;
      emit_literal();
      // The text is kept as written because its size is what StringToDateTime skips for a token it
      // does not read.
      tokens_.push_back(
          {static_cast<TDateFormatType>(found - kTokenTexts.begin()), std::string(format.substr(pos, length))});
      pos += length;
      matched = true;
    }
    if (!matched) {
      const size_t length = platform::CharLength(format, pos);
      literal.append(format.substr(pos, length));
      pos += length;
    }
  }
  emit_literal();  // also the text of a quoted part never closed
}

std::string TDateFormater::DateTimeToString(TDateTime value) const {
  // A value outside the calendar fails below the engine; callers see only
  // engine errors.
  try {
    return Format(value);
  } catch (const EABSException&) {
    // An engine error keeps its own code instead of being wrapped as a format error below.
    throw;
  } catch (const std::runtime_error& error) {
    throw EABSException(kDateFormatErrorCode, error.what());
  }
}

std::string TDateFormater::Format(TDateTime value) const {
  // One split, so that date and time agree when the time rounds to midnight.
  const platform::DayAndTime split = platform::SplitDateTime(value);
  const TDateTime day = split.day;
  const platform::DateParts date = platform::DayToDate(split.day);
  const platform::TimeParts time = platform::MSecToTime(split.msec);
  const platform::FormatSettings& settings = platform::GetFormatSettings();
  const auto day_of_week = static_cast<size_t>(platform::DayOfWeek(day) - 1);  // Sunday first
  std::string text;
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      case dfYEAR:
        text += Digits(date.year, 4);
        break;
      case dfYY:
        text += Digits(date.year % 100, 2);
        break;
      case dfQ:
        // May is (5 - 1) / 3 + 1 = 2.
        text += std::to_string((date.month - 1) / 3 + 1);
        break;
      case dfMONTH:
        text += EngineName(settings.long_month_names[static_cast<size_t>(date.month - 1)]);
        break;
      case dfMON:
        text += EngineName(settings.short_month_names[static_cast<size_t>(date.month - 1)]);
        break;
      case dfMM:
        text += Digits(date.month, 2);
        break;
      case dfM:
        text += std::to_string(date.month);
        break;
      case dfRM:
        text += kRomanMonths[static_cast<size_t>(date.month - 1)];
        break;
      case dfDDD:
        text += EngineName(settings.short_day_names[day_of_week]);
        break;
      case dfDD:
        text += Digits(date.day, 2);
        break;
      case dfDAY:
        text += EngineName(settings.long_day_names[day_of_week]);
        break;
      case dfDY: {
        // The difference from 1 January counts from 0, hence the + 1: 1 February is 31 days on and
        // gives 32.
        const auto day_of_year = static_cast<int>(day - platform::EncodeDate(date.year, 1, 1)) + 1;
        text += std::to_string(day_of_year);
        break;
      }
      case dfDW:
        // Sunday has index 0 and gives 6 % 7 + 1 = 7; Monday has index 1 and gives 7 % 7 + 1 = 1.
        text += std::to_string((day_of_week + 6) % 7 + 1);
        break;  // Monday 1 .. Sunday 7
      case dfD:
        text += std::to_string(date.day);
        break;
      case dfHH12:
      case dfHH:
        // The hours run from 00 to 11, so midnight and noon both give 00 and AMPM tells them
        // apart. The parser's + 12 for PM turns that 00 back into 12.
        text += Digits(time.hour % 12, 2);
        break;
      case dfHH24:
        text += Digits(time.hour, 2);
        break;
      case dfH12:
      case dfH:
        text += std::to_string(time.hour % 12);
        break;
      case dfH24:
        text += std::to_string(time.hour);
        break;
      case dfNN:
        text += Digits(time.minute, 2);
        break;
      case dfN:
        text += std::to_string(time.minute);
        break;
      case dfSS:
        text += Digits(time.second, 2);
        break;
      case dfS:
        text += std::to_string(time.second);
        break;
      case dfAMPM:
        text += time.hour >= 12 ? "PM" : "AM";
        break;
      case dfLiteral:
        text += token.Text;
        break;
      default:
        // Each kind the constructor can produce has a case above; this catches one added to the
        // enum without a case here.
        UnknownFormatType();
    }
  }
  return text;
}

// Reads by position alone: the format's literals are not compared with the text, so "YYYY-MM-DD"
// also accepts "2024/03/05". When two tokens set the same field, the later one wins.
TDateTime TDateFormater::StringToDateTime(std::string_view text) const {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  size_t pos = 0;
  // The `count` characters at pos as an integer (fewer past the end).
  const auto take = [&](size_t count) {
    // substr throws when pos is past the end, so a text that is too short yields an empty piece
    // instead. The cursor still advances by the full count.
    const std::string_view piece = pos < text.size() ? text.substr(pos, count) : std::string_view();
    pos += count;
    return static_cast<int>(platform::TextToInteger(piece, platform::IntegerWidth::Bits32));
  };
  // One digit, or two when a digit follows the first character.
  const auto take_one_or_two = [&] {
    // For M, "5/12" takes one character and "12/5" takes two. Without a separator, a following
    // digit is drawn into the number.
    const bool two = pos + 1 < text.size() && text[pos + 1] >= '0' && text[pos + 1] <= '9';
    return take(two ? 2 : 1);
  };
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      case dfYEAR:
        year = take(4);
        break;
      case dfYY: {
        const int two_digits = take(2);
        // The window runs from 1930 to 2029: 29 gives 2029 and 30 gives 1930.
        year = two_digits + (two_digits < 30 ? 2000 : 1900);
        break;
      }
      case dfQ:
        // A quarter sets its first month: 3 gives (3 - 1) * 3 + 1 = 7. The day stays as it was.
        month = (take(1) - 1) * 3 + 1;
        break;
      case dfMM:
        month = take(2);
        break;
      case dfDD:
        day = take(2);
        break;
      case dfHH24:
        hour = take(2);
        break;
      case dfNN:
        minute = take(2);
        break;
      case dfSS:
        second = take(2);
        break;
      case dfM:
        month = take_one_or_two();
        break;
      case dfD:
        day = take_one_or_two();
        break;
      case dfH24:
      case dfHH12:
      case dfHH:
        hour = take_one_or_two();
        break;
      case dfN:
        minute = take_one_or_two();
        break;
      case dfS:
        second = take_one_or_two();
        break;
      case dfAMPM: {
        const std::string found(pos < text.size() ? text.substr(pos, 2) : std::string_view());
        const std::string word = platform::AsciiUpperCase(found);
        if (word == "PM") {
          // Adds to the hour read so far, so the hour token must stand before AMPM in the format:
          // "03 PM" gives 15. An hour token after it would overwrite the sum.
          hour += 12;
        } else if (word != "AM") {
          throw EABSException(kAmPmExpectedCode, "AM/PM word expected, but '%s' found", {found});
        }
        pos += 2;
        break;
      }
      default:
        // Literals and the tokens that are not read are skipped unseen.
        pos += token.Text.size();
        break;
    }
  }
  // One part missing or read as 0 drops the whole date, so a time-only format never hands a zero
  // month or day to EncodeDate.
  const TDateTime date = (year == 0 || month == 0 || day == 0) ? 0.0 : platform::EncodeDate(year, month, day);
  return platform::ComposeDateTime(date, platform::EncodeTime(hour, minute, second, 0));
}

// Adds up the widest output of each token. The names are measured in the current format settings,
// so the result holds for those settings.
int32_t TDateFormater::GetMaxLength() const {
  const platform::FormatSettings& settings = platform::GetFormatSettings();
  int32_t length = 0;
  for (const TDateFormatToken& token : tokens_) {
    switch (token.Kind) {
      case dfYYYY:
      case dfYEAR:
      case dfRM:
        // The longest Roman month is VIII, four characters.
        length += 4;
        break;
      case dfQ:
        length += 1;
        break;
      // The names are as long as the longest name in the engine code page:
      // fixed widths would cut the multi-byte names.
      case dfMONTH:
        length += LongestName(settings.long_month_names);
        break;
      case dfMON:
        length += LongestName(settings.short_month_names);
        break;
      case dfDAY:
        length += LongestName(settings.long_day_names);
        break;
      case dfDDD:
        length += LongestName(settings.short_day_names);
        break;
      case dfDY:
        length += 3;
        break;  // day of the year up to 366
      case dfLiteral:
        length += static_cast<int32_t>(token.Text.size());
        break;
      default:
        if (token.Kind > dfLiteral) UnknownFormatType();
        // Covers the two-digit fields and AM/PM, and is the upper bound for the unpadded ones: M
        // reaches 12, D 31 and H24 23.
        length += 2;
        break;
    }
  }
  return length;
}

// Literals count for neither side, so a format made of literals alone gives atDateTime, as does
// one that mixes date and time tokens.
TABSAdvancedType TDateFormater::GetResultType() const {
  const bool has_date = std::any_of(tokens_.begin(), tokens_.end(), [](const auto& t) { return IsDateToken(t.Kind); });
  const bool has_time = std::any_of(tokens_.begin(), tokens_.end(), [](const auto& t) { return IsTimeToken(t.Kind); });
  if (has_date && !has_time) return atDate;
  if (has_time && !has_date) return atTime;
  return atDateTime;
}

}  // namespace roz
