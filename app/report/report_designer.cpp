/*
 * Keeps the state behind a report template designer and turns the texts typed into its cells into
 * changes of a template. An edit lands in design_, or as raw text in json_text_, and reaches the
 * template inside report_ only through Commit. Preview, closing and saving commit first when edits
 * are outstanding. A text or template that is refused is shown on the prompts and comes back as
 * false.
 */
#include "app/report/report_designer.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace report_designer {

constexpr std::string_view kEnginePrefix = "report template: ";

// Removes the prefix only at the very start, so "report template: bad width" becomes "bad width"
// and a reason without it passes unchanged.
std::string WithoutPrefix(std::string what) {
  if (what.starts_with(kEnginePrefix)) what.erase(0, kEnginePrefix.size());
  return what;
}

std::string NumberText(double value) { return FloatToStr(value); }

// A number typed into a property cell; the template's own ranges are
// checked when the design commits.
double ParseNumber(std::string_view text) { return static_cast<double>(StrToFloat(text)); }

// The indexes 0, 1 and 2 must agree with the order in AlignTexts and with ParseAlign, or a cell
// would read back as another alignment. Any value besides Center and Right shows as left.
std::string AlignText(platform::ReportAlign align) {
  const std::vector<std::string>& texts = ReportDesigner::AlignTexts();
  switch (align) {
    case platform::ReportAlign::Center:
      return texts[1];
    case platform::ReportAlign::Right:
      return texts[2];
    default:
      return texts[0];
  }
}

// Takes the shown text or the lower-case English word, with blanks around it ignored. Anything
// else, an empty cell included, throws, and the property setters turn that into a refusal.
platform::ReportAlign ParseAlign(std::string_view text) {
  const std::string_view t = Trim(text);
  const std::vector<std::string>& texts = ReportDesigner::AlignTexts();
  if (t == texts[0] || t == "left") return platform::ReportAlign::Left;
  if (t == texts[1] || t == "center") return platform::ReportAlign::Center;
  if (t == texts[2] || t == "right") return platform::ReportAlign::Right;
  throw std::invalid_argument("对齐方式只能是：左、居中、右");
}

// Index 0 of BoolTexts is false and 1 is true, the same order ItemPropertyText uses to show the
// bold cell.
bool ParseBool(std::string_view text) {
  const std::string_view t = Trim(text);
  const std::vector<std::string>& texts = ReportDesigner::BoolTexts();
  if (t == texts[0] || t == "false" || t == "0") return false;
  if (t == texts[1] || t == "true" || t == "1") return true;
  throw std::invalid_argument("只能是：是、否");
}

}  // namespace report_designer

const char* ReportDesigner::BandCaption(Band band) {
  switch (band) {
    case Band::Title:
      return "标题";
    case Band::PageHeader:
      return "页眉";
    case Band::ColumnHeader:
      return "列标题";
    case Band::Summary:
      return "合计";
    case Band::PageFooter:
      return "页脚";
  }
  // The switch has no default, so a compiler that checks enum switches can point out a band
  // without a caption; a value matching no case gets an empty one.
  return "";
}

const char* ReportDesigner::ItemPropertyCaption(ItemProperty property) {
  switch (property) {
    case ItemProperty::Text:
      return "文字";
    case ItemProperty::X:
      return "左(mm)";
    case ItemProperty::Y:
      return "上(mm)";
    case ItemProperty::Width:
      return "宽(mm)";
    case ItemProperty::Height:
      return "高(mm)";
    case ItemProperty::Align:
      return "对齐";
    case ItemProperty::FontSize:
      return "字号";
    case ItemProperty::Bold:
      return "粗体";
  }
  return "";
}

const char* ReportDesigner::ColumnPropertyCaption(ColumnProperty property) {
  switch (property) {
    case ColumnProperty::Field:
      return "字段";
    case ColumnProperty::Caption:
      return "标题";
    case ColumnProperty::Width:
      return "宽(mm)";
    case ColumnProperty::Align:
      return "对齐";
    case ColumnProperty::Pattern:
      return "格式";
    case ColumnProperty::When:
      return "条件字段";
    case ColumnProperty::Otherwise:
      return "否则字段";
  }
  return "";
}

// The order is part of the contract: AlignText and ParseAlign pick entries by position.
const std::vector<std::string>& ReportDesigner::AlignTexts() {
  static const std::vector<std::string> texts = {"左", "居中", "右"};
  return texts;
}

const std::vector<std::string>& ReportDesigner::BoolTexts() {
  static const std::vector<std::string> texts = {"否", "是"};
  return texts;
}

std::string TemplateInvalidMessage(const std::string& reason) {
  return "模板有误，未能应用：" + report_designer::WithoutPrefix(reason);
}

std::string TemplateUnsavedMessage(const std::string& path, const std::string& reason) {
  std::string why = report_designer::WithoutPrefix(reason);
  // Replaces the whole reason, so the details behind "cannot write" are not shown; other reasons
  // stay as they are, less the prefix.
  if (why.starts_with("cannot write")) why = "无法写入文件";
  return "模板文件无法保存：" + path + "（" + why + "）";
}

ReportDesigner::ReportDesigner(platform::Prompts& prompts, PreviewFunction preview)
    : prompts_(prompts), preview_(std::move(preview)), design_(report_.Template()) {}

// Starts afresh on the given report: edits, pending JSON and earlier warnings are dropped, and
// both edit flags are cleared.
void ReportDesigner::Bind(const QuoteReport& report) {
  report_ = report;
  design_ = report_.Template();
  json_text_.clear();
  json_pending_ = false;
  dirty_ = false;
  unsaved_ = false;
  warnings_.clear();
}

void ReportDesigner::Open(const QuoteReport& report) {
  // Asks only when some edit has not been saved to a file. Yes discards the edits through Bind; no
  // keeps them and swaps just the data underneath.
  if (!unsaved_ || prompts_.ConfirmDefaultNo(kDiscardQuestion)) {
    Bind(report);
    return;
  }
  // The edits, committed or pending, go on with the new quote's data.
  platform::ReportTemplate committed = report_.Template();
  // The committed template has to be copied out before this assignment overwrites it. design_,
  // json_text_ and the flags are left alone, which is what carries uncommitted edits over.
  report_ = report;
  report_.SetTemplate(std::move(committed));
  warnings_.clear();
}

// dirty_ means report_ does not have the edit yet and is cleared by Commit; unsaved_ means no file
// has it yet and is cleared by Save. Bind clears both.
void ReportDesigner::MarkEdited() {
  dirty_ = true;
  unsaved_ = true;
}

// The result is false every time, so a caller can show the message and fail in one return
// statement.
bool ReportDesigner::Refuse(const std::string& message) {
  prompts_.Error(message);
  return false;
}

// Pending JSON has to be read into design_ before a cell edit, because applying it later would
// replace the whole design and lose that edit. False means the JSON was refused and the message
// has already been shown.
bool ReportDesigner::CanEditItems() { return !json_pending_ || ApplyJson(); }

const platform::ReportBand& ReportDesigner::BandOf(Band band) const {
  // The cast shares one switch between both accessors; MutableBand only selects a member, and the
  // result is const again here.
  return const_cast<ReportDesigner*>(this)->MutableBand(band);
}

platform::ReportBand& ReportDesigner::MutableBand(Band band) {
  switch (band) {
    case Band::Title:
      return design_.title;
    case Band::PageHeader:
      return design_.page_header;
    case Band::ColumnHeader:
      return design_.column_header;
    case Band::Summary:
      return design_.summary;
    case Band::PageFooter:
      return design_.page_footer;
  }
  throw std::logic_error("report designer: no such band");
}

std::string ReportDesigner::BandHeightText(Band band) const {
  const platform::ReportBand& b = BandOf(band);
  // An absent band shows an empty height, the same text that takes a band away in SetBandHeight.
  return b.present ? report_designer::NumberText(b.height_mm) : std::string();
}

bool ReportDesigner::SetBandHeight(Band band, std::string_view text) {
  if (!CanEditItems()) return false;
  platform::ReportBand& b = MutableBand(band);
  try {
    if (Trim(text).empty()) {
      // An empty height takes the band off the page, with its items.
      if (!b.present) return true;
      b = platform::ReportBand();
    } else {
      const double height = report_designer::ParseNumber(text);
      // The height alone is not enough for "no change": an absent band may hold the same number
      // and must still become present.
      if (b.present && height == b.height_mm) return true;
      b.height_mm = height;
      b.present = true;
    }
  } catch (const std::exception& error) {
    // The number is parsed before the band is touched, so a refused text leaves the band as it
    // was.
    return Refuse(error.what());
  }
  MarkEdited();
  return true;
}

std::string ReportDesigner::ItemPropertyText(Band band, size_t index, ItemProperty property) const {
  using report_designer::NumberText;
  const platform::ReportItem& item = BandOf(band).items.at(index);
  switch (property) {
    case ItemProperty::Text:
      return item.text;
    case ItemProperty::X:
      return NumberText(item.x_mm);
    case ItemProperty::Y:
      return NumberText(item.y_mm);
    case ItemProperty::Width:
      return NumberText(item.w_mm);
    case ItemProperty::Height:
      return NumberText(item.h_mm);
    case ItemProperty::Align:
      return report_designer::AlignText(item.align);
    case ItemProperty::FontSize:
      return item.font_size ? NumberText(*item.font_size) : std::string();
    case ItemProperty::Bold:
      return BoolTexts()[item.bold ? 1 : 0];
  }
  return "";
}

bool ReportDesigner::SetItemProperty(Band band, size_t index, ItemProperty property, std::string_view text) {
  using report_designer::ParseNumber;
  if (!CanEditItems()) return false;
  // Works on a copy, so a text that fails to parse leaves the design untouched. The item is looked
  // up after CanEditItems, which may have replaced design_; an index out of range throws to the
  // caller instead of being shown as a refusal.
  platform::ReportItem item = MutableBand(band).items.at(index);
  try {
    switch (property) {
      case ItemProperty::Text:
        item.text = std::string(text);
        break;
      case ItemProperty::X:
        item.x_mm = ParseNumber(text);
        break;
      case ItemProperty::Y:
        item.y_mm = ParseNumber(text);
        break;
      case ItemProperty::Width:
        item.w_mm = ParseNumber(text);
        break;
      case ItemProperty::Height:
        item.h_mm = ParseNumber(text);
        break;
      case ItemProperty::Align:
        item.align = report_designer::ParseAlign(text);
        break;
      case ItemProperty::FontSize:
        // Empty: the page's size.
        if (Trim(text).empty()) {
          item.font_size.reset();
        } else {
          item.font_size = ParseNumber(text);
        }
        break;
      case ItemProperty::Bold:
        item.bold = report_designer::ParseBool(text);
        break;
    }
  } catch (const std::exception& error) {
    return Refuse(std::string(ItemPropertyCaption(property)) + "：" + error.what());
  }
  platform::ReportItem& target = MutableBand(band).items.at(index);
  // Retyping the same value succeeds without marking an edit, so it causes no later commit or
  // discard question.
  if (item == target) return true;
  target = std::move(item);
  MarkEdited();
  return true;
}

// Returns the new item's index. When pending JSON is refused, it returns the item count instead,
// which is one past the last valid index: 3 for a band with items 0 to 2.
size_t ReportDesigner::AddItem(Band band) {
  if (!CanEditItems()) return BandOf(band).items.size();
  platform::ReportBand& b = MutableBand(band);
  // Adding to an absent band brings the band back, with a starting height of 10 mm.
  if (!b.present) {
    b.present = true;
    b.height_mm = 10;
  }
  platform::ReportItem item;
  item.text = "新项目";
  b.items.push_back(std::move(item));
  MarkEdited();
  return b.items.size() - 1;
}

void ReportDesigner::RemoveItem(Band band, size_t index) {
  if (!CanEditItems()) return;
  platform::ReportBand& b = MutableBand(band);
  // Checked after CanEditItems, since applied JSON may hold fewer items. An index out of range is
  // ignored; after a removal, later items move down by one.
  if (index >= b.items.size()) return;
  b.items.erase(b.items.begin() + static_cast<std::ptrdiff_t>(index));
  MarkEdited();
}

std::string ReportDesigner::ColumnPropertyText(size_t index, ColumnProperty property) const {
  const platform::ReportColumn& column = design_.detail.columns.at(index);
  switch (property) {
    case ColumnProperty::Field:
      return column.field;
    case ColumnProperty::Caption:
      return column.caption;
    case ColumnProperty::Width:
      return report_designer::NumberText(column.width_mm);
    case ColumnProperty::Align:
      return report_designer::AlignText(column.align);
    case ColumnProperty::Pattern:
      return column.pattern;
    case ColumnProperty::When:
      return column.when;
    case ColumnProperty::Otherwise:
      return column.otherwise;
  }
  return "";
}

// Follows the same steps as SetItemProperty: copy, parse, compare, then store. Names and patterns
// are trimmed, while the caption keeps its blanks as typed.
bool ReportDesigner::SetColumnProperty(size_t index, ColumnProperty property, std::string_view text) {
  if (!CanEditItems()) return false;
  platform::ReportColumn column = design_.detail.columns.at(index);
  try {
    switch (property) {
      case ColumnProperty::Field:
        column.field = std::string(Trim(text));
        break;
      case ColumnProperty::Caption:
        column.caption = std::string(text);
        break;
      case ColumnProperty::Width:
        column.width_mm = report_designer::ParseNumber(text);
        break;
      case ColumnProperty::Align:
        column.align = report_designer::ParseAlign(text);
        break;
      case ColumnProperty::Pattern:
        column.pattern = std::string(Trim(text));
        break;
      case ColumnProperty::When:
        column.when = std::string(Trim(text));
        break;
      case ColumnProperty::Otherwise:
        column.otherwise = std::string(Trim(text));
        break;
    }
  } catch (const std::exception& error) {
    return Refuse(std::string(ColumnPropertyCaption(property)) + "：" + error.what());
  }
  platform::ReportColumn& target = design_.detail.columns.at(index);
  if (column == target) return true;
  target = std::move(column);
  MarkEdited();
  return true;
}

// Returns the new column's index, or the column count when pending JSON is refused, as AddItem
// does.
size_t ReportDesigner::AddColumn() {
  if (!CanEditItems()) return design_.detail.columns.size();
  platform::ReportColumn column;
  column.field = "型号";
  column.caption = "型号";
  design_.detail.columns.push_back(std::move(column));
  MarkEdited();
  return design_.detail.columns.size() - 1;
}

void ReportDesigner::RemoveColumn(size_t index) {
  if (!CanEditItems()) return;
  std::vector<platform::ReportColumn>& columns = design_.detail.columns;
  if (index >= columns.size()) return;
  columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(index));
  MarkEdited();
}

// Pending text comes back exactly as typed, even if it does not parse, so it can be corrected.
std::string ReportDesigner::JsonText() const { return json_pending_ ? json_text_ : design_.ToJson(); }

void ReportDesigner::SetJsonText(std::string text) {
  // Handing back the text that is already shown is no edit, so merely visiting the JSON view
  // leaves nothing pending.
  if (text == JsonText()) return;
  json_text_ = std::move(text);
  json_pending_ = true;
  MarkEdited();
}

// FromJson throws before the assignment, so refused JSON leaves design_ as it was and the text
// pending. dirty_ stays set on success, because report_ has not received the design yet.
bool ReportDesigner::ApplyJson() {
  if (!json_pending_) return true;
  try {
    design_ = platform::ReportTemplate::FromJson(json_text_);
  } catch (const platform::ReportTemplateError& error) {
    return Refuse(TemplateInvalidMessage(error.what()));
  }
  json_text_.clear();
  json_pending_ = false;
  return true;
}

bool ReportDesigner::Commit() {
  if (!ApplyJson()) return false;
  // Item edits are checked only here: the text of the design read back
  // through the template's own reader.
  platform::ReportTemplate committed;
  // Reads into a separate template, so a failed check changes neither report_ nor the edits in
  // design_.
  try {
    committed = platform::ReportTemplate::FromJson(design_.ToJson());
  } catch (const platform::ReportTemplateError& error) {
    return Refuse(TemplateInvalidMessage(error.what()));
  }
  report_.SetTemplate(committed);
  // The copy into report_ must come before this move empties committed. The design takes the
  // read-back form too, so editor and report agree; unsaved_ stays set until a file is written.
  design_ = std::move(committed);
  dirty_ = false;
  return true;
}

bool ReportDesigner::Button1Click() {
  // The preview shows report_, not design_, so outstanding edits are committed first; if that is
  // refused, there is no preview and the earlier warnings remain.
  if (dirty_ && !Commit()) return false;
  warnings_ = preview_(report_);
  return true;
}

// Committing is not saving: unsaved_ survives, and a later Open still asks before discarding the
// edits.
bool ReportDesigner::FormClose() { return !dirty_ || Commit(); }

bool ReportDesigner::Save(const std::string& path) {
  if (dirty_ && !Commit()) return false;
  try {
    report_.Template().SaveToFile(path);
  } catch (const std::exception& error) {
    return Refuse(TemplateUnsavedMessage(path, error.what()));
  }
  // Reached only after the file was written. If writing fails, the edits stay committed in report_
  // but still count as unsaved.
  unsaved_ = false;
  return true;
}

}  // namespace app
