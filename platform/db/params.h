// Param / Params: the named parameters of an SQL text, with their values,
// and the scan that finds the parameter markers in the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dataset_variant.h"
#include "platform/db/field_type.h"

namespace platform {

class Field;

class Param {
 public:
  explicit Param(std::string name = {}, FieldType type = ftUnknown) : name_(std::move(name)), data_type_(type) {}

  // UTF-8.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  FieldType DataType() const { return data_type_; }
  void SetDataType(FieldType type) { data_type_ = type; }

  // Empty until a value is given; setting a value binds the parameter.
  const Variant& Value() const { return value_; }
  void SetValue(Variant value);
  bool IsNull() const { return value_.IsNull() || value_.IsEmpty(); }
  void Clear() { value_ = Variant::Null(); }
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }

  // Typed setters; each also sets the data type. Text is UTF-8 and kept in
  // the engine code page.
  void SetAsString(std::string_view utf8);
  void SetAsWideString(std::u16string text);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsCurrency(double value);
  void SetAsBoolean(bool value);
  void SetAsDate(double date);
  void SetAsDateTime(double date_time);

  // The field's type and value (a null field gives a null value).
  void AssignFromField(const Field& field);

 private:
  std::string name_;
  FieldType data_type_;
  Variant value_;
  bool bound_ = false;
};

class Params {
 public:
  Params() = default;
  Params(const Params& other);
  Params& operator=(const Params& other);

  Param& Add(std::string name, FieldType type = ftUnknown);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  Param& operator[](int32_t index) { return *items_.at(static_cast<size_t>(index)); }
  const Param& operator[](int32_t index) const { return *items_.at(static_cast<size_t>(index)); }
  // The first parameter of that name, without regard to case; nullptr when none.
  Param* FindParam(std::string_view name) const;
  // As FindParam; none raises DatabaseError "Parameter '%s' not found".
  Param& ParamByName(std::string_view name) const;
  void Clear() { items_.clear(); }
  // Every parameter of this list takes the value (and type) of the first
  // parameter of the same name in the source; the others keep theirs.
  void AssignValuesByName(const Params& source);

  // Finds the parameter markers of an SQL text (UTF-8): a colon followed by
  // a name, outside quoted text ('...', "..." or `...`). The name runs up to
  // a blank, comma, semicolon, closing parenthesis, CR or LF; a name written
  // in quotes (:"a b") loses them. Two colons stand for one colon. With
  // `create`, one parameter per marker is added, in order, repeated names
  // included. Returns the text with each marker replaced by '?' and each
  // double colon by a single one.
  std::string ParseParamsInSQL(std::string_view sql, bool create);

 private:
  std::vector<std::unique_ptr<Param>> items_;  // stable addresses
};

}  // namespace platform
