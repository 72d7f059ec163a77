#include "platform/db/params.h"

#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/names.h"
#include "platform/text/code_page.h"

namespace platform {

void Param::SetValue(Variant value) {
  value_ = std::move(value);
  bound_ = true;
}

void Param::SetAsString(std::string_view utf8) {
  data_type_ = ftString;
  SetValue(Variant::String(Utf8ToEngine(utf8)));
}

void Param::SetAsWideString(std::u16string text) {
  data_type_ = ftWideString;
  SetValue(Variant::OleStr(std::move(text)));
}

void Param::SetAsInteger(int32_t value) {
  data_type_ = ftInteger;
  SetValue(Variant::Int32(value));
}

void Param::SetAsLargeInt(int64_t value) {
  data_type_ = ftLargeint;
  SetValue(Variant::Int64(value));
}

void Param::SetAsFloat(double value) {
  data_type_ = ftFloat;
  SetValue(Variant::Double(value));
}

void Param::SetAsCurrency(double value) {
  data_type_ = ftCurrency;
  SetValue(Variant::Currency(value));
}

void Param::SetAsBoolean(bool value) {
  data_type_ = ftBoolean;
  SetValue(Variant::Boolean(value));
}

void Param::SetAsDate(double date) {
  data_type_ = ftDate;
  SetValue(Variant::Date(date));
}

void Param::SetAsDateTime(double date_time) {
  data_type_ = ftDateTime;
  SetValue(Variant::Date(date_time));
}

void Param::AssignFromField(const Field& field) {
  data_type_ = field.DataType();
  SetValue(field.IsNull() ? Variant::Null() : field.AsVariant());
}

Params::Params(const Params& other) { *this = other; }

Params& Params::operator=(const Params& other) {
  if (&other == this) return *this;
  items_.clear();
  for (const auto& param : other.items_) items_.push_back(std::make_unique<Param>(*param));
  return *this;
}

Param& Params::Add(std::string name, FieldType type) {
  return *items_.emplace_back(std::make_unique<Param>(std::move(name), type));
}

Param* Params::FindParam(std::string_view name) const {
  for (const auto& param : items_) {
    if (SameName(param->Name(), name)) return param.get();
  }
  return nullptr;
}

Param& Params::ParamByName(std::string_view name) const {
  Param* param = FindParam(name);
  if (param == nullptr) throw DatabaseError("Parameter '" + std::string(name) + "' not found");
  return *param;
}

void Params::AssignValuesByName(const Params& source) {
  for (auto& param : items_) {
    const Param* from = source.FindParam(param->Name());
    if (from == nullptr || from == param.get()) continue;
    param->SetDataType(from->DataType());
    param->SetValue(from->Value());
    param->SetBound(from->Bound());
  }
}

namespace {

bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

bool EndsName(char c) { return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n'; }

// A name written in quotes loses them: :"a b" is the parameter a b.
std::string StripQuotes(std::string_view name) {
  std::string stripped;
  stripped.reserve(name.size());
  for (char c : name) {
    if (!IsQuote(c)) stripped.push_back(c);
  }
  return stripped;
}

}  // namespace

std::string Params::ParseParamsInSQL(std::string_view sql, bool create) {
  // UTF-8 never has these ASCII bytes inside a multi-byte character, so the
  // scan can go byte by byte. Quoted text ends only at the quote that opened
  // it: a double quote inside 'it"s' opens nothing. A doubled quote closes
  // and reopens, which keeps the text quoted.
  std::string result;
  result.reserve(sql.size());
  char quote = 0;  // the quote that opened the text we are in; 0 outside
  size_t pos = 0;
  while (pos < sql.size()) {
    const char c = sql[pos];
    if (c == ':' && quote == 0) {
      if (pos + 1 < sql.size() && sql[pos + 1] == ':') {
        result.push_back(':');
        pos += 2;
        continue;
      }
      // The name: up to a terminator outside quotes.
      size_t end = pos + 1;
      char name_quote = 0;
      while (end < sql.size() && (name_quote != 0 || !EndsName(sql[end]))) {
        if (name_quote == 0 && IsQuote(sql[end])) {
          name_quote = sql[end];
        } else if (sql[end] == name_quote) {
          name_quote = 0;
        }
        ++end;
      }
      std::string_view raw = sql.substr(pos + 1, end - pos - 1);
      if (raw.empty()) {
        // A colon without a name is plain text.
        result.push_back(':');
        ++pos;
        continue;
      }
      if (create) Add(IsQuote(raw.front()) ? StripQuotes(raw) : std::string(raw));
      result.push_back('?');
      quote = name_quote;  // an unclosed quote in the name stays open
      pos = end;
      continue;
    }
    if (quote == 0 && IsQuote(c)) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    }
    result.push_back(c);
    ++pos;
  }
  return result;
}

}  // namespace platform
