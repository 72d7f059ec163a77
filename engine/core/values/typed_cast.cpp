// The cast rules between base types, and the two entry points that hand the
// result out as a memory-manager block or keep it in a CastValue.
#include "engine/core/values/typed_cast.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/core/values/date_encoding.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/iso_literals.h"
#include "engine/core/values/little_endian.h"
#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"
#include "platform/text/date_text.h"
#include "platform/text/number_text.h"

namespace roz {
namespace {

// Raised for a pair of types with no rule, before the source is read; the other code means the
// pair has a rule but this value could not be converted.
constexpr int32_t kNoCastRuleCode = 30052;
constexpr int32_t kCastFailedCode = 30051;

// Raised inside a cast for a value that cannot be converted; becomes 30051
// like every other failure of the conversion step.
struct ConversionFailed {};

[[noreturn]] void Fail() { throw ConversionFailed{}; }

bool IsText8(TABSBaseType type) { return type == btChar || type == btString || type == btMemo; }
bool IsWide(TABSBaseType type) { return type == btWideChar || type == btWideString || type == btWideMemo; }
bool IsFloat(TABSBaseType type) { return type == btSingle || type == btFloat || type == btExtended; }
// Tests a range of enumerators, so the order of TABSBaseType matters: a type inserted between
// btChar and btWideString would become a text target in every From function that asks this.
bool IsStringTarget(TABSBaseType type) { return type >= btChar && type <= btWideString; }

// ---- Reading the source -------------------------------------------------

// A fixed-width source must hold at least its width when its size is known.
const uint8_t* FixedSource(const void* source, int32_t size, int32_t width) {
  // A negative size means unknown, and then the caller vouches for the width. A larger size is
  // accepted and the extra bytes are ignored.
  if (source == nullptr || (size >= 0 && size < width)) Fail();
  return static_cast<const uint8_t*>(source);
}

std::string_view Text8Source(const void* source, int32_t size, TABSBaseType type) {
  const auto* chars = static_cast<const char*>(source);
  if (chars == nullptr) Fail();
  // A MEMO is counted, so zero bytes inside it belong to the text. The other 8-bit types end at
  // their first zero byte.
  if (type == btMemo) {
    if (size < 0) Fail();  // no terminator to stop at
    return {chars, static_cast<size_t>(size)};
  }
  if (size < 0) return {chars};
  // A text that fills its whole field has no terminator, so the size is the limit: "abc" and a
  // zero in a 10-byte field gives 3 characters, ten nonzero bytes give 10.
  const void* zero = std::memchr(chars, 0, static_cast<size_t>(size));
  return {chars, zero ? static_cast<size_t>(static_cast<const char*>(zero) - chars) : static_cast<size_t>(size)};
}

std::u16string WideSource(const void* source, int32_t size, TABSBaseType type) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  if (bytes == nullptr || (type == btWideMemo && size < 0)) Fail();
  std::u16string text;
  // An odd last byte is dropped, so size 5 gives 2 units. With an unknown size only a zero unit
  // ends the loop, which is why WIDEMEMO, which does not stop at zero, was refused above.
  size_t units_max = size < 0 ? SIZE_MAX : static_cast<size_t>(size) / 2;
  for (size_t i = 0; i < units_max; ++i) {
    auto unit = LoadLE<char16_t>(bytes + i * 2);
    if (unit == 0 && type != btWideMemo) break;
    text.push_back(unit);
  }
  return text;
}

int64_t IntegerSource(const uint8_t* data, TABSBaseType type) {
  const std::optional<int64_t> value = LoadIntegerValue(data, type);
  if (!value) Fail();
  return *value;
}

TExtended FloatSource(const uint8_t* data, TABSBaseType type) {
  switch (type) {
    case btSingle: return LoadLE<float>(data);
    case btFloat:
    case btCurrency: return LoadLE<double>(data);
    case btExtended: return LoadExtended(data);
    default: Fail();
  }
}

// ---- Writing the target -------------------------------------------------

template <typename T>
void PutFixed(CastValue& out, TABSBaseType to, T value) {
  // The width stored is that of T, so callers convert to the exact target type first; a wider
  // argument would store too many bytes.
  uint8_t bytes[sizeof(T)];
  StoreLE(bytes, value);
  out.SetFixed(to, bytes, sizeof(T));
}

// The low bytes of a two's-complement value, cut without any range check.
void PutInteger(CastValue& out, TABSBaseType to, uint64_t bits) {
  // Out-of-range values wrap instead of failing: 300 becomes 44 as btByte, 40000 becomes -25536 as
  // btSmallInt, and -1 becomes 65535 as btWord.
  switch (to) {
    case btShortInt: return PutFixed(out, to, static_cast<int8_t>(bits));
    case btSmallInt: return PutFixed(out, to, static_cast<int16_t>(bits));
    case btInteger: return PutFixed(out, to, static_cast<int32_t>(bits));
    case btLargeInt: return PutFixed(out, to, static_cast<int64_t>(bits));
    case btByte: return PutFixed(out, to, static_cast<uint8_t>(bits));
    case btWord: return PutFixed(out, to, static_cast<uint16_t>(bits));
    case btCardinal: return PutFixed(out, to, static_cast<uint32_t>(bits));
    default: Fail();
  }
}

// Rounded to the target precision; a finite value that does not fit fails.
void PutFloat(CastValue& out, TABSBaseType to, TExtended value) {
  // Infinities and NaN skip the range checks and are stored as they are. Only a finite value
  // beyond the target's largest, such as 1e39 for btSingle, fails.
  bool finite = std::isfinite(value);
  switch (to) {
    case btSingle:
      if (finite && std::fabs(value) > FLT_MAX) Fail();
      return PutFixed(out, to, static_cast<float>(value));
    case btFloat:
    case btCurrency:
      if (finite && std::fabs(value) > DBL_MAX) Fail();
      return PutFixed(out, to, static_cast<double>(value));
    case btExtended: {
      uint8_t bytes[kExtendedSize];
      StoreExtended(bytes, value);
      return out.SetFixed(to, bytes, kExtendedSize);
    }
    default: Fail();
  }
}

// True is stored as -1, all 16 bits set. Readers test for nonzero, so other nonzero values also
// count as true.
void PutLogical(CastValue& out, bool value) { PutFixed<int16_t>(out, btLogical, value ? -1 : 0); }

// The date goes at offset 0 and the time at 4, the layout that Cast reads back for a btDateTime
// source.
void PutStamp(CastValue& out, int32_t date, int32_t time) {
  uint8_t bytes[8];
  StoreLE(bytes, date);
  StoreLE(bytes + 4, time);
  out.SetFixed(btDateTime, bytes, 8);
}

void PutText(CastValue& out, TABSBaseType to, std::string text) {
  if (IsWide(to)) return out.SetWideText(to, platform::EngineToUtf16(text));
  out.SetText(to, std::move(text));
}

// A float truncated toward zero; it must fit 64 bits before it is cut.
int64_t TruncateChecked(TExtended value) {
  constexpr TExtended kTwo63 = 9223372036854775808.0L;
  // The condition is negated so that NaN, for which both comparisons are false, fails as well. The
  // upper bound excludes 2^63 because the largest int64_t is one less.
  if (!(value > -kTwo63 - 1.0L && value < kTwo63)) Fail();
  return static_cast<int64_t>(std::trunc(value));
}

// ---- Rules --------------------------------------------------------------

// Text read by an 8-bit rule. The ISO forms are tried only for CHAR and
// STRING sources; MEMO and the UTF-16 types use the locale parses alone.
void FromText8(std::string_view text, TABSBaseType to, bool try_iso, CastValue& out) {
  switch (to) {
    case btChar:
    case btString:
    case btWideChar:
    case btWideString: return PutText(out, to, std::string(text));
    case btShortInt:
    case btSmallInt:
    case btInteger:
    case btByte:
    // The number is parsed at 32 bits and then cut to the target, so "300" cast to btByte stores
    // 44. Widening through uint32_t loses nothing, since these targets keep at most the low 32
    // bits.
    case btWord: return PutInteger(out, to, static_cast<uint32_t>(platform::TextToInteger(text, platform::IntegerWidth::Bits32)));
    // CARDINAL needs the room above 2^31 - 1 that its own text form uses.
    case btLargeInt:
    case btCardinal: return PutInteger(out, to, static_cast<uint64_t>(platform::TextToInteger(text, platform::IntegerWidth::Bits64)));
    case btSingle:
    case btFloat:
    case btExtended: return PutFloat(out, to, platform::TextToFloat(text));
    case btCurrency: return PutFloat(out, to, platform::TextToCurrency(text));
    case btDate:
    case btDateTime: {
      TDateTime value = 0;
      // A text of another shape leaves the value alone and falls through to the locale parse. A
      // text of the right shape with impossible numbers, such as "2024-13-01", throws inside the
      // ISO parser, so the locale parse never sees it and the cast fails.
      if (!(try_iso && (ParseISODateTime(text, value) || ParseISODate(text, value)))) {
        value = to == btDate ? platform::TextToDate(text) : platform::TextToDateTime(text);
      }
      if (to == btDate) return PutFixed(out, to, DateTimeToDate(value));
      TABSTimeStamp stamp = DateTimeToTimeStamp(value);
      return PutStamp(out, stamp.Date, stamp.Time);
    }
    case btTime: {
      TDateTime value = 0;
      if (!(try_iso && ParseISOTime(text, value))) value = platform::TextToTime(text);
      return PutFixed(out, to, DateTimeToTime(value));
    }
    case btLogical: {
      // Any text other than "1" or "TRUE" in any letter case gives false instead of failing, the
      // empty text included. The "True" that FromLogical writes reads back as true.
      std::string upper = platform::AsciiUpperCase(text);
      return PutLogical(out, upper == "1" || upper == "TRUE");
    }
    case btBlob: {
      std::string bytes(text);
      // The terminator becomes part of the BLOB, so "abc" gives 4 bytes; CastValue::Size adds no
      // further one for btBlob.
      bytes.push_back('\0');
      return out.SetText(btBlob, std::move(bytes));
    }
    default: Fail();
  }
}

void FromText(const void* source, int32_t size, TABSBaseType from, TABSBaseType to, CastValue& out) {
  if (IsText8(from)) {
    std::string_view text = Text8Source(source, size, from);
    if (from == btMemo && (to == btChar || to == btString)) return out.SetText(to, std::string(text));
    return FromText8(text, to, from != btMemo, out);
  }
  std::u16string text = WideSource(source, size, from);
  switch (to) {
    // Wide to wide keeps the UTF-16 units as they are. A detour through the engine code page could
    // lose characters that the page lacks.
    case btWideChar:
    case btWideString: return out.SetWideText(to, std::move(text));
    case btBlob: {
      // The two extra zero bytes are the wide terminator, counted in the BLOB: "ab" gives 6 bytes.
      std::string bytes(text.size() * 2 + 2, '\0');
      std::memcpy(bytes.data(), text.data(), text.size() * 2);
      return out.SetText(btBlob, std::move(bytes));
    }
    // The remaining targets share the 8-bit rules after conversion to the engine code page, with
    // the ISO forms switched off.
    default: return FromText8(platform::Utf16ToEngine(text), to, false, out);
  }
}

void FromInteger(int64_t value, TABSBaseType to, CastValue& out) {
  if (IsStringTarget(to)) return PutText(out, to, std::to_string(value));
  if (IsIntegerBaseType(to)) return PutInteger(out, to, static_cast<uint64_t>(value));
  if (IsFloat(to) || to == btCurrency) return PutFloat(out, to, static_cast<TExtended>(value));
  // Dates and times take the integer as their raw stored number, cut to the low 32 bits without a
  // check: 4294967297 becomes 1.
  auto low32 = static_cast<int32_t>(static_cast<uint32_t>(value));
  switch (to) {
    case btDate:
    case btTime: return PutFixed(out, to, low32);
    case btDateTime: return PutStamp(out, low32, 0);
    // Tests all 64 bits, not low32: 4294967296 is true although its low half is zero.
    case btLogical: return PutLogical(out, value != 0);
    default: Fail();
  }
}

void FromFloat(TExtended value, TABSBaseType from, TABSBaseType to, CastValue& out) {
  if (IsStringTarget(to)) {
    return PutText(out, to, from == btCurrency ? platform::CurrencyToText(static_cast<double>(value))
                                               : platform::FloatToText(value));
  }
  // The fraction is dropped toward zero and the result then wraps like any integer: -2.9 gives -2,
  // and 300.7 as btByte gives 44.
  if (IsIntegerBaseType(to)) return PutInteger(out, to, static_cast<uint64_t>(TruncateChecked(value)));
  if (IsFloat(to) || to == btCurrency) return PutFloat(out, to, value);
  // Must stay ahead of the truncation below, or 0.5 would turn into 0 and read as false.
  if (to == btLogical) return PutLogical(out, value != 0.0L);
  int64_t whole = TruncateChecked(value);
  auto low32 = static_cast<int32_t>(static_cast<uint32_t>(whole));
  switch (to) {
    case btDate: return PutFixed(out, to, low32);
    // A time target takes the whole part as milliseconds and wraps it at one day, so 86400001.0
    // gives 1.
    case btTime: return PutFixed(out, to, static_cast<int32_t>(whole % kMSecsPerDay));
    case btDateTime: {
      // Here the fraction is a part of a day, unlike for a btTime target: 1.5 gives date 1 and
      // time 43200000, which is noon.
      auto time = static_cast<int32_t>(std::trunc((value - std::trunc(value)) * kMSecsPerDay));
      return PutStamp(out, low32, time);
    }
    default: Fail();
  }
}

void FromDate(int32_t date, TABSBaseType to, CastValue& out) {
  if (IsStringTarget(to)) {
    return PutText(out, to, date == kEmptyDate ? std::string() : platform::DateToText(DateToDateTime(date)));
  }
  // The day number is widened as a signed value first, so a negative date keeps its sign in a
  // 64-bit target.
  if (IsIntegerBaseType(to)) return PutInteger(out, to, static_cast<uint64_t>(static_cast<int64_t>(date)));
  if (IsFloat(to) || to == btCurrency) return PutFloat(out, to, date);
  switch (to) {
    case btDate: return PutFixed(out, to, date);
    case btTime: return PutFixed(out, to, static_cast<int32_t>(date % kMSecsPerDay));
    case btDateTime: return PutStamp(out, date, 0);
    case btLogical: return PutLogical(out, date != kEmptyDate);
    default: Fail();
  }
}

void FromTime(int32_t time, TABSBaseType to, CastValue& out) {
  if (IsStringTarget(to)) {
    // A time of 0 counts as empty, so midnight gives an empty text, just as it gives false for
    // btLogical below.
    return PutText(out, to, time == 0 ? std::string() : platform::TimeToText(TimeToDateTime(time)));
  }
  if (IsIntegerBaseType(to)) return PutInteger(out, to, static_cast<uint64_t>(static_cast<int64_t>(time)));
  if (IsFloat(to) || to == btCurrency) return PutFloat(out, to, time);
  switch (to) {
    case btDate:
    case btTime: return PutFixed(out, to, time);
    // kEmptyDate marks the stamp as having no date; FromDateTime then treats it as a time alone.
    case btDateTime: return PutStamp(out, kEmptyDate, time);
    case btLogical: return PutLogical(out, time != 0);
    default: Fail();
  }
}

void FromDateTime(int32_t date, int32_t time, TABSBaseType to, CastValue& out) {
  // Both halves must be empty. A stamp with only a time still has a text and is true as a logical.
  bool empty = date == kEmptyDate && time == 0;
  if (IsStringTarget(to)) {
    return PutText(out, to, empty ? std::string() : platform::DateTimeToText(TimeStampToDateTime({date, time})));
  }
  // Integer targets receive the day number alone; the time of day is dropped.
  if (IsIntegerBaseType(to)) return PutInteger(out, to, static_cast<uint64_t>(static_cast<int64_t>(date)));
  if (IsFloat(to) || to == btCurrency) {
    // A count of days, not a date-time.
    TExtended days = date == kEmptyDate ? 0.0L : static_cast<TExtended>(date);
    if (time != 0) days += static_cast<TExtended>(time) / kMSecsPerDay;
    // Currency is rounded to four decimals here, so a third of a day, 28800000 ms, gives 0.3333.
    if (to == btCurrency) days = std::nearbyint(days * 10000.0L) / 10000.0L;
    return PutFloat(out, to, days);
  }
  switch (to) {
    case btDate: return PutFixed(out, to, date);
    case btTime: return PutFixed(out, to, time);
    case btDateTime: return PutStamp(out, date, time);
    case btLogical: return PutLogical(out, !empty);
    default: Fail();
  }
}

void FromLogical(int16_t value, TABSBaseType to, CastValue& out) {
  if (IsStringTarget(to)) return PutText(out, to, value != 0 ? "True" : "False");
  // Numeric targets get 1 for true, not the stored -1.
  if (IsIntegerBaseType(to)) return PutInteger(out, to, value != 0 ? 1 : 0);
  if (IsFloat(to)) return PutFloat(out, to, value != 0 ? 1.0L : 0.0L);
  // Copies the 16 bits unchanged: a source holding 1 stays 1 and is not turned into -1.
  if (to == btLogical) return PutFixed(out, to, value);
  Fail();
}

// Chooses the rule set by source type alone; each From function then switches on the target.
// FixedSource runs before every fixed-width load, so a null or short source fails before any byte
// is read.
void Cast(const void* source, int32_t size, TABSBaseType from, TABSBaseType to, CastValue& out) {
  if (IsText8(from) || IsWide(from)) return FromText(source, size, from, to, out);
  if (IsIntegerBaseType(from)) {
    return FromInteger(IntegerSource(FixedSource(source, size, GetBaseTypeSize(from, 0)), from), to, out);
  }
  if (IsFloat(from) || from == btCurrency) {
    return FromFloat(FloatSource(FixedSource(source, size, GetBaseTypeSize(from, 0)), from), from, to, out);
  }
  // A date's text needs its calendar form; the table check asks the same.
  if (IsDateTimeBaseType(from) && IsStringTarget(to) &&
      !HasCalendarForm(from, FixedSource(source, size, from == btDateTime ? 8 : 4))) {
    Fail();
  }
  switch (from) {
    case btDate: return FromDate(LoadLE<int32_t>(FixedSource(source, size, 4)), to, out);
    case btTime: return FromTime(LoadLE<int32_t>(FixedSource(source, size, 4)), to, out);
    case btDateTime: {
      // One check of 8 bytes covers both loads below.
      const uint8_t* data = FixedSource(source, size, 8);
      return FromDateTime(LoadLE<int32_t>(data), LoadLE<int32_t>(data + 4), to, out);
    }
    case btLogical: return FromLogical(LoadLE<int16_t>(FixedSource(source, size, 2)), to, out);
    default: Fail();
  }
}

[[noreturn]] void ThrowCastError(int32_t code, TABSBaseType from, TABSBaseType to) {
  throw EABSException(code, "Cannot cast from '%s' to '%s'", {BaseTypeName(from), BaseTypeName(to)});
}

}  // namespace

// ---- CastValue ------------------------------------------------------------

const void* CastValue::Data() const noexcept {
  // The pointer leads into this object, so it holds only until the next Set call or the end of the
  // CastValue.
  switch (holder_) {
    case Holder::Text: return text_.c_str();
    case Holder::Wide: return wide_.c_str();
    default: return fixed_;
  }
}

int32_t CastValue::Size() const noexcept {
  switch (holder_) {
    // BLOB bytes carry their own terminator; texts get theirs here.
    case Holder::Text: return static_cast<int32_t>(text_.size()) + (type_ == btBlob ? 0 : 1);
    case Holder::Wide: return static_cast<int32_t>(wide_.size() + 1) * 2;
    default: return fixed_size_;
  }
}

// The size is not compared with the room in fixed_, so callers must pass no more than it holds; a
// wider fixed type needs that buffer to grow.
void CastValue::SetFixed(TABSBaseType type, const void* bytes, int32_t size) {
  type_ = type;
  holder_ = Holder::Fixed;
  fixed_size_ = size;
  std::memcpy(fixed_, bytes, static_cast<size_t>(size));
}

// Strings or bytes set earlier remain in their own members; holder_ decides which one Data and
// Size look at.
void CastValue::SetText(TABSBaseType type, std::string text) {
  type_ = type;
  holder_ = Holder::Text;
  text_ = std::move(text);
}

void CastValue::SetWideText(TABSBaseType type, std::u16string text) {
  type_ = type;
  holder_ = Holder::Wide;
  wide_ = std::move(text);
}

// ---- Entry points -----------------------------------------------------------

bool HasCastRule(TABSBaseType from, TABSBaseType to) {
  // Answers from the types alone, so a true result still leaves the value free to fail. The order
  // of the tests counts: text sources reach every target not refused by the first two tests, so
  // the btBlob refusal after them applies only to other sources.
  auto target = static_cast<uint8_t>(to);
  if (target == 0 || target > kLastBaseType) return false;
  if (to == btMemo || to == btWideMemo || to == btBytes || to == btVarBytes) return false;
  if (IsText8(from) || IsWide(from)) return true;
  if (to == btBlob) return false;
  if (from == btLogical) return !(IsDateTimeBaseType(to) || to == btCurrency);
  if (from == btCurrency) return !IsDateTimeBaseType(to);
  // Sources that no earlier test has settled, such as btBlob and btBytes, have no rule at all.
  return IsIntegerBaseType(from) || IsFloat(from) || IsDateTimeBaseType(from);
}

void CastTypedValueInto(const void* source, int32_t source_size, TABSBaseType from, TABSBaseType to,
                        CastValue& result) {
  // Stands outside the try block; inside it, the catch-all would replace the missing-rule code
  // with 30051.
  if (!HasCastRule(from, to)) ThrowCastError(kNoCastRuleCode, from, to);
  try {
    Cast(source, source_size, from, to, result);
  } catch (...) {
    // Whatever went wrong inside (a parse, a range, memory) is a failed cast.
    ThrowCastError(kCastFailedCode, from, to);
  }
}

void CheckTextForm(const void* value, TABSBaseType type) {
  // Applies the same check that Cast makes before turning a date or time into text, but builds no
  // text. The error names btString as the target, whatever text type the caller has in mind.
  if (!HasCalendarForm(type, value)) ThrowCastError(kCastFailedCode, type, btString);
}

CastResult CastTypedValue(const void* source, int32_t source_size, TABSBaseType from, TABSBaseType to) {
  CastValue value;
  CastTypedValueInto(source, source_size, from, to, value);
  CastResult result;
  // The conversion has already reported its own errors; this block gives a failed allocation the
  // same 30051.
  try {
    result.Size = value.Size();
    result.Block = MakeMemBlock(result.Size);
  } catch (...) {
    ThrowCastError(kCastFailedCode, from, to);
  }
  // The bytes must be copied because value, which owns them, ends with this function. The block
  // passes to the caller.
  std::memcpy(result.Block.get(), value.Data(), static_cast<size_t>(result.Size));
  return result;
}

MemBlock CastTypedValueBuffer(const void* source, int32_t source_size, TABSBaseType from, TABSBaseType to) {
  // The size is dropped here, so a caller that needs the length of a text or BLOB result should
  // use CastTypedValue.
  return CastTypedValue(source, source_size, from, to).Block;
}

}  // namespace roz
