#include "app/data/savable_text.h"

#include <utility>

#include "platform/db/names.h"
#include "platform/text/code_page.h"

namespace app {

namespace savable_text {

// Bytes of the UTF-8 sequence starting at `at`, 0 when it is malformed.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

struct Label {
  const char* table;  // nullptr: any table
  const char* column;
  const char* label;
};

// The fields the program's forms store texts from, by their labels.
constexpr Label kLabels[] = {
    {"lxproductclass", "FName", "名称"},
    {"lxmaterial", "FName", "材料简称"},
    {"lxmaterial", "FAllName", "材料全称"},
    {"lxmaterial", "FEngName", "英文名称"},
    {"lxmaterial", "FMidu", "密度"},
    {"lxmaterial", "FUnit", "单位"},
    {"lxmaterial", "FMemo", "材料说明"},
    {"lxquote", "FCustomer", "客户名称"},
    {"lxquote", "FPhone", "电话"},
    {"lxquote", "FFax", "传真"},
    {"lxquote", "FDescription", "说明"},
    {"lxquote", "FModel", "型号"},
    {"lxquote", "FGuige", "规格"},
    {"lxquote", "FUnit", "单位"},
    {"lxquote", "FEntryDescription", "行备注"},
    {"picuslink", "fname", "客户名称"},
    {"picuslink", "fgroup", "分组"},
    {"picuslink", "fphone", "电话"},
    {"picuslink", "ffax", "传真"},
    {"picuslink", "flinker", "联系人"},
    {"picuslink", "flinkerphone", "联系电话"},
    {"picuslink", "faddress", "地址"},
    {"piperlink", "fname", "姓名"},
    {"piperlink", "fgroup", "联系人分组"},
    {"piperlink", "faddress", "住址"},
    {"piperlink", "fcompany", "公司"},
    {"piperlink", "fcompanyaddress", "地址"},
    {nullptr, "fmemo", "注释"},
    {nullptr, "FGuige", "规格"},
};

}  // namespace savable_text

std::string FirstUnsavableChar(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = savable_text::SequenceLength(text, at);
    if (length == 0) return "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
    const std::string_view character = text.substr(at, length);
    if (platform::EngineToUtf8(platform::Utf8ToEngine(character)) != character) return std::string(character);
    at += length;
  }
  return {};
}

UnsavableTextError::UnsavableTextError(std::string label, std::string character)
    : AppError("【" + label + "】中含有无法保存的字符：" + character),
      label_(std::move(label)),
      character_(std::move(character)) {}

void CheckSavable(std::string_view label, std::string_view text) {
  std::string character = FirstUnsavableChar(text);
  if (!character.empty()) throw UnsavableTextError(std::string(label), std::move(character));
}

std::string ColumnLabel(std::string_view table, std::string_view column) {
  for (const savable_text::Label& label : savable_text::kLabels) {
    if (label.table != nullptr && !platform::SameName(label.table, table)) continue;
    if (platform::SameName(label.column, column)) return label.label;
  }
  return std::string(column);
}

}  // namespace app
