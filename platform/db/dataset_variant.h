// platform::Variant: the dynamically typed value that the dataset framework
// hands across its interfaces (field values, parameters).
//
// The type code follows the OLE Automation numbering plus 256 for 8-bit
// strings; the payload is a std::variant of the native forms. Currency and
// date travel as doubles (the amount, and days since 30 December 1899).
// An array (key values of a multi-field search, lookup results) holds
// variants of its own.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform {

enum VarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varBoolean = 11,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varInt64 = 20,
  varString = 256,  // 8-bit text in the engine code page
  varArray = 0x200C,  // array of variants
};

class Variant {
 public:
  using Payload = std::variant<std::monostate, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t,
                               float, double, bool, std::string, std::u16string, std::vector<Variant>>;

  Variant() = default;  // empty
  static Variant Null() { return Variant(varNull, std::monostate{}); }
  static Variant Int8(int8_t value) { return Variant(varShortInt, value); }
  static Variant Int16(int16_t value) { return Variant(varSmallint, value); }
  static Variant Int32(int32_t value) { return Variant(varInteger, value); }
  static Variant Int64(int64_t value) { return Variant(varInt64, value); }
  static Variant UInt8(uint8_t value) { return Variant(varByte, value); }
  static Variant UInt16(uint16_t value) { return Variant(varWord, value); }
  static Variant UInt32(uint32_t value) { return Variant(varLongWord, value); }
  static Variant Single(float value) { return Variant(varSingle, value); }
  static Variant Double(double value) { return Variant(varDouble, value); }
  static Variant Currency(double amount) { return Variant(varCurrency, amount); }
  static Variant Date(double date_time) { return Variant(varDate, date_time); }
  static Variant Boolean(bool value) { return Variant(varBoolean, value); }
  static Variant String(std::string engine_text) { return Variant(varString, std::move(engine_text)); }
  static Variant OleStr(std::u16string text) { return Variant(varOleStr, std::move(text)); }
  static Variant Array(std::vector<Variant> items) { return Variant(varArray, std::move(items)); }

  // Any code with any payload; the typed factories above keep the two in step.
  Variant(uint16_t var_type, Payload payload) : var_type_(var_type), payload_(std::move(payload)) {}

  uint16_t VarType() const noexcept { return var_type_; }
  bool IsEmpty() const noexcept { return var_type_ == varEmpty; }
  bool IsNull() const noexcept { return var_type_ == varNull; }
  bool IsArray() const noexcept { return var_type_ == varArray; }
  // The items of an array; throws std::bad_variant_access for any other value.
  const std::vector<Variant>& Items() const { return std::get<std::vector<Variant>>(payload_); }
  const Payload& Value() const noexcept { return payload_; }

  // The payload as T; throws std::bad_variant_access when it holds another form.
  template <typename T>
  const T& As() const {
    return std::get<T>(payload_);
  }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  uint16_t var_type_ = varEmpty;
  Payload payload_;
};

}  // namespace platform
