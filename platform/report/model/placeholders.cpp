/*
 * Replaces the ${...} parts of a report text by parameters, fields of the current record and page
 * numbers. The expansion, the check of a template and the listing of its uses split a placeholder
 * by the same code, so they agree on what one is. Expansion does not stop at an unknown name: it
 * leaves the place empty and adds a warning. An opening without a closing brace is plain text to
 * all three.
 */
#include "platform/report/model/placeholders.h"

#include "platform/report/model/number_pattern.h"
#include "platform/text/number_text.h"

namespace platform {
namespace {

// Views into the scanned text, valid only as long as it is; ListPlaceholders therefore copies them
// into strings.
struct Placeholder {
  std::string_view kind;  // param, field, page, pages
  std::string_view name;
  std::string_view pattern;
};

// Splits the inside of "${...}".
Placeholder Split(std::string_view inside) {
  Placeholder p;
  // "field:price:0.00" splits into kind, name and pattern, while "page:0" has no name and its rest
  // is the pattern. Without a colon the whole text is the kind.
  size_t colon = inside.find(':');
  p.kind = inside.substr(0, colon);
  if (colon == std::string_view::npos) return p;
  std::string_view rest = inside.substr(colon + 1);
  if (p.kind == "param" || p.kind == "field") {
    size_t second = rest.find(':');
    p.name = rest.substr(0, second);
    if (second != std::string_view::npos) p.pattern = rest.substr(second + 1);
  } else {
    p.pattern = rest;
  }
  return p;
}

// A param or field without a name, such as "${param:}", counts as unknown.
bool KnownKind(const Placeholder& p) {
  if (p.kind == "param" || p.kind == "field") return !p.name.empty();
  return p.kind == "page" || p.kind == "pages";
}

}  // namespace

// A pattern that does not parse is ignored and the value gets its plain form. Texts are formatted
// too if they read as numbers: "1234.5" with "#,##0.00" gives "1,234.50". An empty text stays
// empty rather than becoming a zero.
std::string ValueText(const ReportValue& value, std::string_view pattern) {
  std::optional<NumberPattern> number_pattern;
  if (!pattern.empty()) number_pattern = ParseNumberPattern(pattern);
  if (const double* number = std::get_if<double>(&value)) {
    return number_pattern ? FormatNumber(*number, *number_pattern) : FloatToText(*number);
  }
  if (const std::string* text = std::get_if<std::string>(&value)) {
    if (number_pattern && !text->empty()) {
      try {
        return FormatNumber(TextToFloat(*text), *number_pattern);
      } catch (const std::exception&) {
        // Not a number: shown as it is.
      }
    }
    return *text;
  }
  return "";
}

// Literal patterns, the empty one included, pass through unchecked. nullopt means only that a name
// was not found, or that there is no data to look it up in.
std::optional<std::string> ResolvePattern(std::string_view pattern, const ReportData* data) {
  if (!IsPatternName(pattern)) return std::string(pattern);
  const std::string* named = data != nullptr ? data->Pattern(pattern) : nullptr;
  if (named == nullptr) return std::nullopt;
  return *named;
}

// Inserted values are not scanned again, so a "${" inside a parameter or field is printed as it
// is. The warnings are a set: a text expanded for many rows reports the same problem once.
std::string ExpandPlaceholders(std::string_view text, const PlaceholderContext& context, std::string_view where,
                               std::set<std::string>& warnings) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find("${", at);
    // A missing "${" passes its npos on to `close`, so one test covers both ends of the scan.
    size_t close = open == std::string_view::npos ? open : text.find('}', open + 2);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    std::string_view inside = text.substr(open + 2, close - open - 2);
    Placeholder p = Split(inside);
    auto warn = [&](const std::string& what) { warnings.insert(std::string(where) + ": " + what); };
    auto text_of = [&](const ReportValue& value) {
      const std::optional<std::string> pattern = ResolvePattern(p.pattern, context.data);
      if (!pattern) warn("unknown number pattern " + std::string(p.pattern));
      // An unknown pattern name costs only the formatting; the value is still printed.
      return ValueText(value, pattern.value_or(""));
    };
    if (!KnownKind(p)) {
      warn("unknown placeholder ${" + std::string(inside) + "}");
    } else if (p.kind == "page" || p.kind == "pages") {
      out += text_of(static_cast<double>(p.kind == "page" ? context.page : context.pages));
    } else if (p.kind == "param") {
      const ReportValue* value = context.data != nullptr ? context.data->Parameter(std::string(p.name)) : nullptr;
      if (value == nullptr) {
        warn("unknown parameter " + std::string(p.name));
      } else {
        out += text_of(*value);
      }
    } else {
      std::optional<size_t> column = context.data != nullptr ? context.data->ColumnIndex(p.name) : std::nullopt;
      if (!column) {
        warn("unknown field " + std::string(p.name));
      } else if (context.record && *context.record < context.data->RowCount()) {
        out += text_of(context.data->Value(*context.record, *column));
      }
    }
    at = close + 1;
  }
  return out;
}

// Returns the first bad pattern, or an empty text. Pattern names and unknown kinds are passed
// over, because ExpandPlaceholders warns of those once the data is there.
std::string CheckPlaceholders(std::string_view text) {
  size_t at = 0;
  while ((at = text.find("${", at)) != std::string_view::npos) {
    size_t close = text.find('}', at + 2);
    if (close == std::string_view::npos) return "";  // no placeholder: plain text
    Placeholder p = Split(text.substr(at + 2, close - at - 2));
    if (KnownKind(p) && !p.pattern.empty() && !IsPatternName(p.pattern) && !ParseNumberPattern(p.pattern)) {
      return "unknown number pattern \"" + std::string(p.pattern) + "\"";
    }
    at = close + 1;
  }
  return "";
}

// In order of appearance, repeats included; unknown kinds are left out.
std::vector<PlaceholderUse> ListPlaceholders(std::string_view text) {
  std::vector<PlaceholderUse> uses;
  size_t at = 0;
  while ((at = text.find("${", at)) != std::string_view::npos) {
    size_t close = text.find('}', at + 2);
    if (close == std::string_view::npos) break;
    Placeholder p = Split(text.substr(at + 2, close - at - 2));
    if (KnownKind(p)) uses.push_back({std::string(p.kind), std::string(p.name), std::string(p.pattern)});
    at = close + 1;
  }
  return uses;
}

}  // namespace platform
