// Copies between dataset fields of different kinds; the first matching case
// decides.
#include "engine/datasets/records/field_value_copy.h"

#include <cstring>

#include "engine/core/values/little_endian.h"

namespace roz {

using enum platform::FieldType;
using platform::Bytes;
using platform::FieldValue;
using platform::TField;

namespace {

// Where the content of a BLOB copy starts: behind the graphic header when the
// source is a graphic field that has one, else at 0.
size_t BlobCopyStart(const TField& source, const Bytes& bytes) {
  if (source.DataType() != ftGraphic || bytes.size() < kGraphicHeaderSize) return 0;
  const uint8_t* header = bytes.data();
  bool has_header = LoadLE<uint16_t>(header) == 1 && LoadLE<uint16_t>(header + 2) == 0x0100 &&
                    static_cast<int64_t>(LoadLE<int32_t>(header + 4)) ==
                        static_cast<int64_t>(bytes.size()) - kGraphicHeaderSize;
  // A header with nothing behind it is copied whole, header and all.
  return has_header && bytes.size() > kGraphicHeaderSize ? kGraphicHeaderSize : 0;
}

}  // namespace

void CopyDataSetFieldValue(const TField& source, TField& destination) {
  if (source.DataType() == ftVarBytes) {
    FieldValue value = source.Value();
    if (value != destination.Value()) destination.SetValue(value);
  } else if (source.DataType() == ftLargeint) {
    if (source.IsNull()) {
      destination.Clear();
    } else {
      destination.SetAsLargeInt(source.AsLargeInt());
    }
  } else if (source.IsBlob() && destination.IsBlob()) {
    Bytes bytes = source.ReadBlob();
    size_t start = BlobCopyStart(source, bytes);
    destination.WriteBlob(std::span<const uint8_t>(bytes).subspan(start));
  } else if (source.DataType() == ftWideString && destination.IsBlob()) {
    std::u16string text = source.AsWideString();
    Bytes bytes(text.size() * 2);
    if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    destination.WriteBlob(bytes);
  } else if (destination.DataType() == ftWideString && source.IsBlob()) {
    Bytes bytes = source.ReadBlob();
    std::u16string text(bytes.size() / 2, u'\0');  // an odd last byte is dropped
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
    destination.SetAsWideString(text);
  } else if (destination.DataType() == ftLargeint) {
    // A null stays null rather than turning into 0.
    if (source.IsNull()) {
      destination.Clear();
    } else {
      destination.SetAsLargeInt(source.AsInteger());
    }
  } else {
    destination.Assign(source);
  }
}

}  // namespace roz
