// Date and time texts; the separators come from the format settings.
#include "platform/text/date_text.h"

#include <cstdio>
#include <optional>

#include "platform/os/errors.h"
#include "platform/text/format_settings.h"

namespace platform {
namespace {

// Pads with zeros to at least `width` characters, so 5 at width 2 gives "05". The widths used here
// are 2 and 4 and an int takes at most 11 characters, so the returned length stays below the
// buffer's 16.
void AppendNumber(std::string& out, int value, int width) {
  char buffer[16];
  int length = std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  out.append(buffer, static_cast<size_t>(length));
}

void AppendDate(std::string& out, const DateParts& date) {
  char separator = GetFormatSettings().date_separator;
  AppendNumber(out, date.year, 4);
  out += separator;
  AppendNumber(out, date.month, 2);
  out += separator;
  AppendNumber(out, date.day, 2);
}

void AppendTime(std::string& out, const TimeParts& time) {
  char separator = GetFormatSettings().time_separator;
  AppendNumber(out, time.hour, 2);
  out += separator;
  AppendNumber(out, time.minute, 2);
  out += separator;
  AppendNumber(out, time.second, 2);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A reader over the text that takes digit groups and separators.
class Scanner {
 public:
  // Keeps a view, not a copy, so the scanned text must outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  // 1 to max_digits decimal digits.
  std::optional<int> Digits(size_t max_digits, size_t* count = nullptr) {
    size_t start = pos_;
    int value = 0;
    while (pos_ < text_.size() && pos_ - start < max_digits && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_++] - '0');
    }
    if (pos_ == start) return std::nullopt;
    // A longer group fails as a whole instead of being split: month "123" is refused, not read as
    // 12 with a 3 left over.
    if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') return std::nullopt;  // too many digits
    if (count != nullptr) *count = pos_ - start;
    return value;
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // The configured separator is tried first, then the two fixed ones, afresh at each place, so
  // "2024-5/6" is read too.
  bool TakeDateSeparator() { return Take(GetFormatSettings().date_separator) || Take('-') || Take('/'); }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Leaves the scanner just after the day, so the caller decides whether more text may follow. The
// year is taken as written: "24-1-2" is the year 24.
std::optional<TDateTime> ScanDate(Scanner& scan) {
  auto year = scan.Digits(4);
  if (!year || !scan.TakeDateSeparator()) return std::nullopt;
  auto month = scan.Digits(2);
  if (!month || !scan.TakeDateSeparator()) return std::nullopt;
  auto day = scan.Digits(2);
  TDateTime value;
  if (!day || !TryEncodeDate(*year, *month, *day, value)) return std::nullopt;
  return value;
}

std::optional<TDateTime> ScanTime(Scanner& scan) {
  char separator = GetFormatSettings().time_separator;
  auto hour = scan.Digits(2);
  if (!hour || !scan.Take(separator)) return std::nullopt;
  auto minute = scan.Digits(2);
  if (!minute) return std::nullopt;
  std::optional<int> second = 0;
  if (scan.Take(separator)) {
    second = scan.Digits(2);
    if (!second) return std::nullopt;
  }
  int msec = 0;
  if (scan.Take(GetFormatSettings().decimal_separator)) {
    size_t count = 0;
    auto fraction = scan.Digits(3, &count);
    if (!fraction) return std::nullopt;
    // The digit count scales the fraction to milliseconds: ".5" is 5 * 100 = 500, ".05" is 5 * 10
    // = 50, ".005" is 5.
    msec = *fraction * (count == 1 ? 100 : count == 2 ? 10 : 1);
  }
  TDateTime value;
  if (!TryEncodeTime(*hour, *minute, *second, msec, value)) return std::nullopt;
  return value;
}

// Never returns, so the parses may dereference their optionals after the check. The message quotes
// the text as given, before trimming.
[[noreturn]] void Invalid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

}  // namespace

std::string DateToText(TDateTime value) {
  std::string out;
  AppendDate(out, DecodeDate(value));
  return out;
}

// Milliseconds are cut off, not rounded: with ':' as separator, 10:15:59.999 gives "10:15:59".
std::string TimeToText(TDateTime value) {
  std::string out;
  AppendTime(out, DecodeTime(value));
  return out;
}

std::string DateTimeToText(TDateTime value) {
  // One split feeds both halves, so they agree when rounding carries over midnight: a present-day
  // value a tenth of a millisecond before midnight shows the next date, alone.
  const DayAndTime split = SplitDateTime(value);
  std::string out;
  AppendDate(out, DayToDate(split.day));
  if (split.msec != 0) {
    out += ' ';
    AppendTime(out, MSecToTime(split.msec));
  }
  return out;
}

TDateTime TextToDate(std::string_view text) {
  Scanner scan(Trim(text));
  auto date = ScanDate(scan);
  if (!date || !scan.AtEnd()) Invalid(text, "date");
  return *date;
}

TDateTime TextToTime(std::string_view text) {
  Scanner scan(Trim(text));
  auto time = ScanTime(scan);
  if (!time || !scan.AtEnd()) Invalid(text, "time");
  return *time;
}

TDateTime TextToDateTime(std::string_view text) {
  Scanner scan(Trim(text));
  auto date = ScanDate(scan);
  if (!date) Invalid(text, "date and time");
  if (scan.AtEnd()) return *date;
  // Exactly one blank is taken; at a second one ScanTime finds no digit and the text is refused.
  auto time = scan.Take(' ') ? ScanTime(scan) : std::nullopt;
  if (!time || !scan.AtEnd()) Invalid(text, "date and time");
  return ComposeDateTime(*date, *time);
}

}  // namespace platform
