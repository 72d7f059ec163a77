// Field: the typed and text accessors over the native buffer forms.
#include "platform/db/field.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/db/database_error.h"
#include "platform/db/dataset_base.h"
#include "platform/os/errors.h"
#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"
#include "platform/text/date_text.h"
#include "platform/text/number_text.h"

namespace platform {

namespace {

// The native storage forms that the accessors switch on. DateTime and TimeStamp both hold a double
// but count differently: DateTime in milliseconds, TimeStamp as a TDateTime stored unchanged. Date
// and Time are 32-bit integers.
enum class Kind : uint8_t { Integer, Boolean, Float, Date, Time, DateTime, TimeStamp, Text, Wide, Bytes, VarBytes, Memo, Blob, Other };

// The memo types are picked out before the blob test because their bytes are text in the engine
// code page and get converted, while Kind::Blob bytes pass unchanged. A type that matches nothing
// becomes Other; reading a non-null field of that kind ends in AccessError.
Kind KindOf(FieldType type) {
  if (IsIntegerFieldType(type)) return Kind::Integer;
  if (IsFloatFieldType(type)) return Kind::Float;
  if (IsTextFieldType(type)) return Kind::Text;
  switch (type) {
    case ftBoolean: return Kind::Boolean;
    case ftDate: return Kind::Date;
    case ftTime: return Kind::Time;
    case ftDateTime: return Kind::DateTime;
    case ftTimeStamp: return Kind::TimeStamp;
    case ftWideString: return Kind::Wide;
    case ftBytes: return Kind::Bytes;
    case ftVarBytes: return Kind::VarBytes;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: return Kind::Memo;
    default: return IsBlobFieldType(type) ? Kind::Blob : Kind::Other;
  }
}

bool IsDateKind(Kind kind) {
  return kind == Kind::Date || kind == Kind::Time || kind == Kind::DateTime || kind == Kind::TimeStamp;
}

std::string IntegerText(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room. to_chars writes no terminator, hence the explicit end pointer.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof(digits), value);
  return std::string(digits, result.ptr);
}

// Copies bytes instead of casting the pointer, so the buffer needs no particular alignment. The
// caller must supply at least sizeof(T) bytes.
template <typename T>
T Load(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

// Folds ASCII letters only. An empty prefix matches every word, so callers must deal with empty
// text first, as SetAsString does.
bool StartsWithIgnoringCase(std::string_view word, std::string_view prefix) {
  if (prefix.size() > word.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = word[i];
    char b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

int64_t FloatToInteger(double value, int64_t low, int64_t high) {
  // Nearest integer, ties to the even one.
  double rounded = std::round(value);
  // std::round sends ties away from zero, so a tie is redone on half the value: 2.5 becomes 2 *
  // round(1.25) = 2, and 3.5 becomes 2 * round(1.75) = 4.
  if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
  // Compared as doubles: 2^63 is exact, and anything past the range fails.
  if (!(rounded >= static_cast<double>(low) && rounded <= static_cast<double>(high)) ||
      (high == INT64_MAX && rounded >= 9223372036854775808.0)) {
    // NaN ends here too, since it fails both comparisons. INT64_MAX needs its own test because it
    // turns into 2^63 as a double: 2^63 itself would pass the <= and then overflow the cast.
    throw EConvertError(FloatToText(value) + " is not a valid integer value");
  }
  return static_cast<int64_t>(rounded);
}

// Terminated text needs room for its zero and ftVarBytes for a 16-bit length. Size 20 gives 21
// bytes for ftString, 42 for ftWideString, 22 for ftVarBytes and a plain 20 for ftBytes. Types not
// listed give 0, having no fixed-size form here.
int32_t NativeDataSize(FieldType type, int32_t size) {
  switch (type) {
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftDateTime:
    case ftTimeStamp: return 8;
    case ftString:
    case ftFixedChar:
    case ftGuid: return size + 1;
    case ftWideString: return (size + 1) * 2;
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    default: return 0;
  }
}

// data_size_ is derived once from type and size, and the text and byte accessors allocate their
// buffers by it, so the three must stay in step.
Field::Field(std::string field_name, FieldType type, int32_t size, platform::FieldKind kind)
    : field_name_(std::move(field_name)),
      data_type_(type),
      size_(size),
      data_size_(NativeDataSize(type, size)),
      kind_(kind) {}

Field::~Field() = default;

// A field without a dataset reports no value and thus reads as null, while SetData throws.
bool Field::GetData(void* buffer) const { return dataset_ != nullptr && dataset_->GetFieldData(*this, buffer); }

void Field::SetData(const void* buffer) {
  if (dataset_ == nullptr) throw DatabaseError("Field '" + DisplayName() + "' has no dataset");
  dataset_->SetFieldData(*this, buffer);
}

// A null buffer asks only whether there is a value, so GetFieldData has to accept one.
bool Field::IsNull() const { return !GetData(nullptr); }

// Throws on every call. Accessors that return a value rely on this and have no return after it.
void Field::AccessError(const char* type_name) const {
  throw DatabaseError("Cannot access field '" + DisplayName() + "' as type " + type_name);
}

// Takes the full 64-bit value before narrowing: 40000 for an ftSmallint is refused, where a bare
// cast would wrap it to -25536. Both limits are themselves allowed.
void Field::CheckRange(int64_t value, int64_t low, int64_t high) const {
  if (value < low || value > high) {
    throw DatabaseError(IntegerText(value) + " is not a valid value for field '" + DisplayName() +
                        "'. The allowed range is " + IntegerText(low) + " to " + IntegerText(high));
  }
}

// Null reads as 0, so a caller that must tell the two apart tests IsNull first, as AsVariant and
// Value do.
double Field::ReadDouble() const {
  double native = 0;
  if (!GetData(&native)) return 0;
  return native;
}

std::string Field::ReadEngineText() const {
  std::string buffer(static_cast<size_t>(data_size_), '\0');
  if (!GetData(buffer.data())) return {};
  // The value ends at its first zero byte. std::string keeps a terminator behind its contents, so
  // the scan stops even when the value fills the buffer.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// ---------------------------------------------------------------- integers

int64_t Field::AsLargeInt() const {
  switch (KindOf(data_type_)) {
    case Kind::Integer: {
      // Eight bytes hold the widest integer form, so one buffer serves them all and the switch
      // reads back only the bytes of the actual type. ftWord is loaded unsigned: the bits 0xFFFF
      // give 65535 there, but -1 for ftSmallint.
      alignas(8) unsigned char native[8] = {};
      if (!GetData(native)) return 0;
      switch (data_type_) {
        case ftSmallint: return Load<int16_t>(native);
        case ftWord: return Load<uint16_t>(native);
        case ftLargeint: return Load<int64_t>(native);
        default: return Load<int32_t>(native);
      }
    }
    case Kind::Float: return FloatToInteger(ReadDouble(), INT64_MIN, INT64_MAX);
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo: {
      if (IsNull()) return 0;
      return TextToInteger(AsEngineString(), IntegerWidth::Bits64);
    }
    default:
      // Null gives 0 even for a type with no integer conversion; the error comes only when there
      // is a value to convert. The other typed reads follow the same rule.
      if (IsNull()) return 0;
      AccessError("LargeInt");
  }
}

// A float outside the 32-bit range throws EConvertError, but an ftLargeint is cut without an
// error: 4294967297 reads as 1. Callers that need the whole value use AsLargeInt.
int32_t Field::AsInteger() const {
  switch (KindOf(data_type_)) {
    case Kind::Float: return static_cast<int32_t>(FloatToInteger(ReadDouble(), INT32_MIN, INT32_MAX));
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo:
      if (IsNull()) return 0;
      return static_cast<int32_t>(TextToInteger(AsEngineString(), IntegerWidth::Bits32));
    case Kind::Integer:
      // A large integer gives its low 32 bits.
      return static_cast<int32_t>(AsLargeInt());
    default:
      if (IsNull()) return 0;
      AccessError("Integer");
  }
}

// Widening first leaves the range check to one place, against the field's own type.
void Field::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

void Field::SetAsLargeInt(int64_t value) {
  switch (KindOf(data_type_)) {
    case Kind::Integer: {
      alignas(8) unsigned char native[8] = {};
      switch (data_type_) {
        case ftSmallint: {
          CheckRange(value, INT16_MIN, INT16_MAX);
          const auto narrow = static_cast<int16_t>(value);
          std::memcpy(native, &narrow, sizeof(narrow));
          break;
        }
        case ftWord: {
          CheckRange(value, 0, UINT16_MAX);
          const auto narrow = static_cast<uint16_t>(value);
          std::memcpy(native, &narrow, sizeof(narrow));
          break;
        }
        case ftLargeint: std::memcpy(native, &value, sizeof(value)); break;
        // The remaining integer types are stored in 32 bits, matching the default branch in
        // AsLargeInt. A new width needs a case in both switches and in NativeDataSize.
        default: {
          CheckRange(value, INT32_MIN, INT32_MAX);
          const auto narrow = static_cast<int32_t>(value);
          std::memcpy(native, &narrow, sizeof(narrow));
          break;
        }
      }
      SetData(native);
      return;
    }
    case Kind::Float: SetAsFloat(static_cast<double>(value)); return;
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo: SetAsString(IntegerText(value)); return;
    default: AccessError("LargeInt");
  }
}

// ---------------------------------------------------------------- floats

double Field::AsFloat() const {
  const Kind kind = KindOf(data_type_);
  switch (kind) {
    case Kind::Float: return ReadDouble();
    case Kind::Integer: return static_cast<double>(AsLargeInt());
    // A date read as a float is the TDateTime number itself, and SetAsFloat takes the same number
    // back.
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime:
    case Kind::TimeStamp: return AsDateTime();
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo:
      if (IsNull()) return 0;
      return TextToFloat(AsEngineString());
    default:
      if (IsNull()) return 0;
      AccessError("Float");
  }
}

void Field::SetAsFloat(double value) {
  const Kind kind = KindOf(data_type_);
  switch (kind) {
    case Kind::Float: SetData(&value); return;
    case Kind::Integer: {
      // These limits bound only the conversion from double; SetAsLargeInt then applies the
      // narrower range of the field. For an ftSmallint 123.6 becomes 124, while 40000.0 passes
      // here and fails in CheckRange.
      const int64_t low = data_type_ == ftLargeint ? INT64_MIN : INT32_MIN;
      const int64_t high = data_type_ == ftLargeint ? INT64_MAX : INT32_MAX;
      SetAsLargeInt(FloatToInteger(value, low, high));
      return;
    }
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime:
    case Kind::TimeStamp: SetAsDateTime(value); return;
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo: SetAsString(FloatToText(value)); return;
    default: AccessError("Float");
  }
}

// ---------------------------------------------------------------- Booleans

bool Field::AsBoolean() const {
  switch (KindOf(data_type_)) {
    case Kind::Boolean: {
      int16_t native = 0;
      // SetAsBoolean stores -1 for true, but any non-zero word is accepted. Null reads as false.
      return GetData(&native) && native != 0;
    }
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo: {
      const std::string text = AsEngineString();
      // Only the first character decides: "Yes", "true" and "1" are true, while "0", empty text
      // and text with a leading blank are false.
      return !text.empty() && std::string_view("YyTt1").find(text[0]) != std::string_view::npos;
    }
    default:
      if (IsNull()) return false;
      AccessError("Boolean");
  }
}

void Field::SetAsBoolean(bool value) {
  switch (KindOf(data_type_)) {
    case Kind::Boolean: {
      const int16_t native = value ? -1 : 0;
      SetData(&native);
      return;
    }
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo: SetAsString(value ? "True" : "False"); return;
    default: AccessError("Boolean");
  }
}

// ---------------------------------------------------------------- dates

TDateTime Field::AsDateTime() const {
  switch (KindOf(data_type_)) {
    case Kind::Date: {
      int32_t native = 0;
      if (!GetData(&native)) return 0;
      // The stored day count starts kDateDelta days before day zero of TDateTime; SetAsDateTime
      // adds the same constant back.
      return static_cast<double>(native) - kDateDelta;
    }
    case Kind::Time: {
      int32_t native = 0;
      if (!GetData(&native)) return 0;
      // Milliseconds since midnight become a fraction of a day: 21600000 out of 86400000, six in
      // the morning, gives 0.25.
      return static_cast<double>(native) / kMSecsPerDay;
    }
    case Kind::DateTime: {
      // Milliseconds on one line from 0001-01-01; before 1899-12-30 the time
      // of day still counts forwards from the day's start.
      double native = 0;
      if (!GetData(&native)) return 0;
      // With floor, msec stays a forward count within the day even for a negative total. Six in
      // the morning on the day before day zero splits into days = kDateDelta - 1 and msec =
      // 21600000, which reach ComposeDateTime as day -1 and fraction 0.25.
      const double days = std::floor(native / kMSecsPerDay);
      const double msec = native - days * kMSecsPerDay;
      return ComposeDateTime(days - kDateDelta, msec / kMSecsPerDay);
    }
    case Kind::TimeStamp: return ReadDouble();
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo:
      if (IsNull()) return 0;
      return TextToDateTime(AsEngineString());
    default:
      if (IsNull()) return 0;
      AccessError("DateTime");
  }
}

void Field::SetAsDateTime(TDateTime value) {
  switch (KindOf(data_type_)) {
    case Kind::Date: {
      // A date field keeps only the day part and drops the time; a time field does the reverse.
      const int32_t native = SplitDateTime(value).day + kDateDelta;
      SetData(&native);
      return;
    }
    case Kind::Time: {
      const int32_t native = SplitDateTime(value).msec;
      SetData(&native);
      return;
    }
    case Kind::DateTime: {
      const DayAndTime parts = SplitDateTime(value);
      // The inverse of the split in AsDateTime. The product is formed in double because a day
      // count times 86400000 leaves the 32-bit range from 25 days on.
      const double native = (static_cast<double>(parts.day) + kDateDelta) * kMSecsPerDay + parts.msec;
      SetData(&native);
      return;
    }
    case Kind::TimeStamp: SetData(&value); return;
    case Kind::Text:
    case Kind::Wide:
    case Kind::Memo: SetAsString(DateTimeToText(value)); return;
    default: AccessError("DateTime");
  }
}

// ---------------------------------------------------------------- text

std::string Field::AsEngineString() const {
  switch (KindOf(data_type_)) {
    case Kind::Text: return ReadEngineText();
    case Kind::Memo:
    case Kind::Blob: {
      Bytes bytes = ReadBlob();
      return std::string(bytes.begin(), bytes.end());
    }
    case Kind::Wide: return Utf16ToEngine(AsWideString());
    // Raw bytes must skip the default branch, whose code page conversion could alter them.
    case Kind::Bytes:
    case Kind::VarBytes: return AsString();
    default: return Utf8ToEngine(AsString());
  }
}

// This method and SetAsString hand work to each other: text and memo come here from SetAsString,
// while byte fields and the default kinds go there. For each kind one of the two must do the
// storing, or the calls would never end.
void Field::SetAsEngineString(std::string_view text) {
  switch (KindOf(data_type_)) {
    case Kind::Text: {
      std::string native(static_cast<size_t>(data_size_), '\0');
      // Text that is too long is shortened without an error. An ftString of size 10 has 11 zeroed
      // bytes and takes at most 10, so the terminator survives.
      const size_t keep = CutAtCharBoundary(text, static_cast<size_t>(size_));
      std::memcpy(native.data(), text.data(), keep);
      SetData(native.data());
      return;
    }
    case Kind::Memo:
    case Kind::Blob:
      WriteBlob(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      return;
    case Kind::Wide: SetAsWideString(EngineToUtf16(text)); return;
    case Kind::Bytes:
    case Kind::VarBytes: SetAsString(text); return;
    default: SetAsString(EngineToUtf8(text)); return;
  }
}

std::string Field::AsString() const {
  const Kind kind = KindOf(data_type_);
  switch (kind) {
    case Kind::Text: {
      // Read on the stack where it fits: one string made, the one returned.
      char small[256];
      std::string large;
      char* native = small;
      const auto size = static_cast<size_t>(data_size_);
      // An ftString of size 255 needs 256 bytes and still fits on the stack; size 256 needs 257
      // and takes the heap buffer.
      if (size > sizeof(small)) {
        large.resize(size);
        native = large.data();
      }
      std::memset(native, 0, size);
      if (!GetData(native)) return {};
      // The scan is bounded because the stack array has no terminator behind it if the value fills
      // every byte.
      const std::string_view text(native, strnlen(native, size));
      // ASCII reads the same in both.
      if (IsAscii(text)) return std::string(text);
      return EngineToUtf8(text);
    }
    case Kind::Memo: return EngineToUtf8(AsEngineString());
    case Kind::Wide: return Utf16ToUtf8(AsWideString());
    case Kind::Blob: return AsEngineString();
    case Kind::Bytes: {
      // ftBytes stores no length, so the full width comes back: "ab" written to a field of size 4
      // reads as four bytes, the last two zero.
      std::string native(static_cast<size_t>(data_size_), '\0');
      if (!GetData(native.data())) return {};
      return native;
    }
    case Kind::VarBytes: {
      std::string native(static_cast<size_t>(data_size_), '\0');
      if (!GetData(native.data())) return {};
      // The cap keeps an oversized length prefix from claiming more than the field holds. With
      // size 4 and "abc" stored, the prefix is 3 and substr(2, 3) steps over its two bytes.
      const size_t length = std::min<size_t>(Load<uint16_t>(native.data()), static_cast<size_t>(size_));
      return native.substr(2, length);
    }
    default: break;
  }
  // Null must be settled before formatting, because the typed reads below turn it into 0 or false
  // and it would come out as text such as "0" or "False".
  if (IsNull()) return {};
  switch (kind) {
    case Kind::Integer: return IntegerText(AsLargeInt());
    case Kind::Boolean: return AsBoolean() ? "True" : "False";
    case Kind::Float: return FloatToText(ReadDouble());
    case Kind::Date: return DateToText(AsDateTime());
    case Kind::Time: return TimeToText(AsDateTime());
    case Kind::DateTime:
    case Kind::TimeStamp: return DateTimeToText(AsDateTime());
    default: AccessError("String");
  }
}

void Field::SetAsString(std::string_view utf8) {
  const Kind kind = KindOf(data_type_);
  switch (kind) {
    case Kind::Text:
    case Kind::Memo: SetAsEngineString(Utf8ToEngine(utf8)); return;
    case Kind::Wide: SetAsWideString(Utf8ToUtf16(utf8)); return;
    case Kind::Blob:
      WriteBlob(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
      return;
    case Kind::Bytes: {
      std::string native(static_cast<size_t>(data_size_), '\0');
      std::memcpy(native.data(), utf8.data(), std::min(utf8.size(), native.size()));
      SetData(native.data());
      return;
    }
    case Kind::VarBytes: {
      std::string native(static_cast<size_t>(data_size_), '\0');
      // The prefix records what is kept, not what was offered: six bytes for a field of size 4
      // store four and the length 4.
      const auto length = static_cast<uint16_t>(std::min(utf8.size(), static_cast<size_t>(size_)));
      std::memcpy(native.data(), &length, sizeof(length));
      std::memcpy(native.data() + 2, utf8.data(), length);
      SetData(native.data());
      return;
    }
    default: break;
  }
  // For the kinds below, empty text means null; those handled above store an empty value instead.
  // The Boolean case depends on this check, as an empty prefix would match "False".
  if (utf8.empty()) {
    Clear();
    return;
  }
  switch (kind) {
    // Parsed at 64 bits and narrowed later, so a number too large for a small field gets the range
    // error that names the field.
    case Kind::Integer: SetAsLargeInt(TextToInteger(utf8, IntegerWidth::Bits64)); return;
    case Kind::Boolean:
      // The input may be any leading part of the word: "f", "FAL" and "false" give False, while
      // "falsey" is longer than the word and is refused.
      if (StartsWithIgnoringCase("False", utf8)) {
        SetAsBoolean(false);
      } else if (StartsWithIgnoringCase("True", utf8)) {
        SetAsBoolean(true);
      } else {
        throw DatabaseError("'" + std::string(utf8) + "' is not a valid boolean value for field '" + DisplayName() +
                            "'");
      }
      return;
    case Kind::Float: SetAsFloat(data_type_ == ftCurrency ? TextToCurrency(utf8) : TextToFloat(utf8)); return;
    case Kind::Date: SetAsDateTime(TextToDate(utf8)); return;
    case Kind::Time: SetAsDateTime(TextToTime(utf8)); return;
    case Kind::DateTime:
    case Kind::TimeStamp: SetAsDateTime(TextToDateTime(utf8)); return;
    default: AccessError("String");
  }
}

std::u16string Field::AsWideString() const {
  switch (KindOf(data_type_)) {
    case Kind::Wide: {
      // size_ counts 16-bit units here, so size_ + 1 of them match the (size + 1) * 2 bytes of
      // NativeDataSize.
      std::u16string native(static_cast<size_t>(size_ + 1), u'\0');
      if (!GetData(native.data())) return {};
      native.resize(std::char_traits<char16_t>::length(native.c_str()));
      return native;
    }
    case Kind::Text:
    case Kind::Memo: return EngineToUtf16(AsEngineString());
    default: return Utf8ToUtf16(AsString());
  }
}

void Field::SetAsWideString(std::u16string_view value) {
  switch (KindOf(data_type_)) {
    case Kind::Wide: {
      size_t keep = std::min(value.size(), static_cast<size_t>(size_));
      // Never keep half of a surrogate pair.
      if (keep > 0 && keep < value.size() && value[keep - 1] >= 0xD800 && value[keep - 1] <= 0xDBFF) --keep;
      std::u16string native(static_cast<size_t>(size_ + 1), u'\0');
      std::memcpy(native.data(), value.data(), keep * sizeof(char16_t));
      SetData(native.data());
      return;
    }
    case Kind::Text:
    case Kind::Memo: SetAsEngineString(Utf16ToEngine(value)); return;
    default: SetAsString(Utf16ToUtf8(value)); return;
  }
}

// ---------------------------------------------------------------- variants

Variant Field::AsVariant() const {
  if (IsNull()) return Variant::Null();
  // The types named here keep their exact width or form; the second switch handles the rest by
  // kind, and what remains travels as engine text.
  switch (data_type_) {
    case ftSmallint: return Variant::Int16(static_cast<int16_t>(AsLargeInt()));
    case ftWord: return Variant::UInt16(static_cast<uint16_t>(AsLargeInt()));
    case ftInteger:
    case ftAutoInc: return Variant::Int32(static_cast<int32_t>(AsLargeInt()));
    case ftLargeint: return Variant::Int64(AsLargeInt());
    case ftBoolean: return Variant::Boolean(AsBoolean());
    case ftCurrency: return Variant::Currency(ReadDouble());
    case ftWideString: return Variant::OleStr(AsWideString());
    default: break;
  }
  switch (KindOf(data_type_)) {
    case Kind::Float: return Variant::Double(ReadDouble());
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime:
    case Kind::TimeStamp: return Variant::Date(AsDateTime());
    case Kind::Bytes:
    case Kind::VarBytes: {
      std::vector<Variant> items;
      // A byte field becomes an array with one varByte item per byte, padding zeros of ftBytes
      // included.
      for (char byte : AsString()) items.push_back(Variant::UInt8(static_cast<uint8_t>(byte)));
      return Variant::Array(std::move(items));
    }
    default: return Variant::String(AsEngineString());
  }
}

void Field::SetAsVariant(const Variant& value) {
  // Both clear the field here; SetFieldsFromValues filters out empty values before they get this
  // far.
  if (value.IsEmpty() || value.IsNull()) {
    Clear();
    return;
  }
  switch (value.VarType()) {
    // Each type read must be the one the typed factory stores for that code. A variant built
    // through the public constructor with another payload throws std::bad_variant_access.
    case varShortInt: SetAsLargeInt(value.As<int8_t>()); return;
    case varSmallint: SetAsLargeInt(value.As<int16_t>()); return;
    case varInteger: SetAsLargeInt(value.As<int32_t>()); return;
    case varInt64: SetAsLargeInt(value.As<int64_t>()); return;
    case varByte: SetAsLargeInt(value.As<uint8_t>()); return;
    case varWord: SetAsLargeInt(value.As<uint16_t>()); return;
    case varLongWord: SetAsLargeInt(value.As<uint32_t>()); return;
    case varSingle: SetAsFloat(value.As<float>()); return;
    case varDouble:
    case varCurrency: SetAsFloat(value.As<double>()); return;
    case varDate: SetAsDateTime(value.As<double>()); return;
    case varBoolean: SetAsBoolean(value.As<bool>()); return;
    case varOleStr: SetAsWideString(value.As<std::u16string>()); return;
    case varString: SetAsEngineString(value.As<std::string>()); return;
    default: AccessError("Variant");
  }
}

// ---------------------------------------------------------------- whole values

FieldValue Field::Value() const {
  if (IsNull()) return std::monostate{};
  switch (KindOf(data_type_)) {
    case Kind::Integer: return AsLargeInt();
    // Booleans share int64_t with the integers, as dates share double with the floats, so SetValue
    // has to consult the field's kind to pick the setter.
    case Kind::Boolean: return int64_t{AsBoolean() ? 1 : 0};
    case Kind::Float: return ReadDouble();
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime:
    case Kind::TimeStamp: return AsDateTime();
    case Kind::Wide: return AsWideString();
    case Kind::Bytes:
    case Kind::VarBytes:
    case Kind::Blob: {
      if (KindOf(data_type_) == Kind::Blob) return ReadBlob();
      const std::string bytes = AsString();
      return Bytes(bytes.begin(), bytes.end());
    }
    default: return AsEngineString();
  }
}

void Field::SetValue(const FieldValue& value) {
  // The case numbers are positions in FieldValue's list of alternatives, so reordering that list
  // would break this switch.
  switch (value.index()) {
    case 0: Clear(); return;
    case 1: {
      const int64_t number = std::get<int64_t>(value);
      if (KindOf(data_type_) == Kind::Boolean) {
        SetAsBoolean(number != 0);
      } else {
        SetAsLargeInt(number);
      }
      return;
    }
    case 2: {
      const double number = std::get<double>(value);
      if (IsDateKind(KindOf(data_type_))) {
        SetAsDateTime(number);
      } else {
        SetAsFloat(number);
      }
      return;
    }
    case 3: SetAsEngineString(std::get<std::string>(value)); return;
    case 4: SetAsWideString(std::get<std::u16string>(value)); return;
    default: {
      const Bytes& bytes = std::get<Bytes>(value);
      if (IsBlob()) {
        WriteBlob(bytes);
      } else {
        SetAsString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      }
      return;
    }
  }
}

Bytes Field::ReadBlob() const {
  // For a field that is no blob the bytes are its engine text; WriteBlob mirrors this through
  // SetAsEngineString.
  if (!IsBlob()) {
    const std::string text = AsEngineString();
    return Bytes(text.begin(), text.end());
  }
  // A field without a dataset, or with a closed one, reads as empty, whereas WriteBlob throws when
  // there is no dataset.
  if (dataset_ == nullptr || !dataset_->Active()) return {};
  std::unique_ptr<BlobStream> stream = dataset_->CreateBlobStream(const_cast<Field&>(*this), BlobMode::Read);
  if (!stream) return {};
  Bytes bytes(static_cast<size_t>(stream->Size()));
  stream->Seek(0, SeekOrigin::Begin);
  // A stream that gives less than its size would hand back a cut value as if
  // it were whole.
  if (!bytes.empty() && stream->Read(bytes.data(), static_cast<int64_t>(bytes.size())) !=
                            static_cast<int64_t>(bytes.size())) {
    throw EStreamError("Stream read error");
  }
  return bytes;
}

void Field::WriteBlob(std::span<const uint8_t> bytes) {
  if (!IsBlob()) {
    SetAsEngineString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return;
  }
  if (dataset_ == nullptr) throw DatabaseError("Field '" + DisplayName() + "' has no dataset");
  std::unique_ptr<BlobStream> stream = dataset_->CreateBlobStream(*this, BlobMode::Write);
  if (!stream) throw DatabaseError("Cannot access field '" + DisplayName() + "' as type Blob");
  // Drops the old value first, so that 4 bytes written over 10 do not leave the last 6 behind. For
  // an empty span this is the whole write.
  stream->SetSize(0);
  // A stream that could not reach its value (a lock not had) takes nothing;
  // the post would then store the field empty and report success.
  if (!bytes.empty() &&
      stream->Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size())) {
    throw EStreamError("Stream write error");
  }
}

}  // namespace platform
