// ReportDesigner: the logic of the template designer window (TReportDesignForm),
// without Qt. It works on its own copy of a quote report: the design is
// edited item by item (bands, their items, the detail columns) or as the
// template's JSON text; any change makes it Dirty; Commit parses the design
// and makes it the report's template; "预览" and closing commit first when
// dirty; Save writes the report's template to a file.
//
// Refusals and failures go to the prompts as error boxes; the design and
// the report stay as they were.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report/quote_report.h"
#include "platform/report/model/report_template.h"

namespace platform {
class Prompts;
}  // namespace platform

namespace app {

class ReportDesigner {
 public:
  // The bands that hold items, in the order of a page.
  enum class Band { Title, PageHeader, ColumnHeader, Summary, PageFooter };
  static constexpr Band kBands[] = {Band::Title, Band::PageHeader, Band::ColumnHeader, Band::Summary, Band::PageFooter};
  static const char* BandCaption(Band band);

  enum class ItemProperty { Text, X, Y, Width, Height, Align, FontSize, Bold };
  static constexpr ItemProperty kItemProperties[] = {ItemProperty::Text,     ItemProperty::X,      ItemProperty::Y,
                                                     ItemProperty::Width,    ItemProperty::Height, ItemProperty::Align,
                                                     ItemProperty::FontSize, ItemProperty::Bold};
  static const char* ItemPropertyCaption(ItemProperty property);

  // When and Otherwise: the column prints Field on rows where the When
  // field holds a value, else Otherwise (column_choice.h).
  enum class ColumnProperty { Field, Caption, Width, Align, Pattern, When, Otherwise };
  static constexpr ColumnProperty kColumnProperties[] = {
      ColumnProperty::Field,   ColumnProperty::Caption, ColumnProperty::Width,    ColumnProperty::Align,
      ColumnProperty::Pattern, ColumnProperty::When,    ColumnProperty::Otherwise};
  static const char* ColumnPropertyCaption(ColumnProperty property);

  // The texts of the alignments and switches as the property tables show
  // them; the parsers take these and the template's own words.
  static const std::vector<std::string>& AlignTexts();  // 左, 居中, 右
  static const std::vector<std::string>& BoolTexts();   // 否, 是

  // Shows the report's modal preview; returns the warnings of its run.
  using PreviewFunction = std::function<std::vector<std::string>(const QuoteReport&)>;

  ReportDesigner(platform::Prompts& prompts, PreviewFunction preview);

  static constexpr const char* kDiscardQuestion = "模板设计尚未保存，确定要放弃吗？";

  // Binds the designer to a copy of the report just loaded: the design
  // starts from its template, nothing is dirty, the warnings are cleared.
  void Bind(const QuoteReport& report);
  // A design run: Bind, but edits never saved are asked about first
  // (kDiscardQuestion); kept, they go on (committed or not) with the new
  // report's data.
  void Open(const QuoteReport& report);
  const QuoteReport& Report() const { return report_; }
  const platform::ReportTemplate& Design() const { return design_; }
  // Edits not yet committed to the report.
  bool Dirty() const { return dirty_; }
  // Edits not yet written by "保存" (committed or not).
  bool Unsaved() const { return unsaved_; }

  // --- Bands and items. A band that gets an item or a height is present.
  const platform::ReportBand& BandOf(Band band) const;
  std::string BandHeightText(Band band) const;
  bool SetBandHeight(Band band, std::string_view text);
  std::string ItemPropertyText(Band band, size_t item, ItemProperty property) const;
  bool SetItemProperty(Band band, size_t item, ItemProperty property, std::string_view text);
  // A new item at the end of the band; its index.
  size_t AddItem(Band band);
  void RemoveItem(Band band, size_t item);

  // --- Detail columns.
  std::string ColumnPropertyText(size_t column, ColumnProperty property) const;
  bool SetColumnProperty(size_t column, ColumnProperty property, std::string_view text);
  // A new column at the end; its index.
  size_t AddColumn();
  void RemoveColumn(size_t column);

  // --- The JSON page. Its text is the design's JSON until edited; an edit
  // stays pending (and the item edits wait) until it is applied.
  std::string JsonText() const;
  void SetJsonText(std::string text);
  bool JsonPending() const { return json_pending_; }
  // Reads the pending text into the design; false (error shown, still
  // pending) when it is no valid template.
  bool ApplyJson();

  // The design parsed (FromJson) becomes the report's template; false
  // (error shown, still dirty) when it is no valid template.
  bool Commit();

  // "预览": commits when dirty, then the report's modal preview; its
  // warnings are kept. False when the commit was refused.
  bool Button1Click();
  // Closing: commits when dirty. True when the window may hide; a design
  // that does not commit keeps it open, so no edit is lost unseen.
  bool FormClose();
  // "保存": commits when dirty, then writes the report's template to the
  // path (beside it and renamed). False (error box naming the path) when
  // the commit or the writing fails.
  bool Save(const std::string& path);

  // The unknown-placeholder warnings of the last preview.
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  platform::ReportBand& MutableBand(Band band);
  bool Refuse(const std::string& message);
  void MarkEdited();
  bool CanEditItems();

  platform::Prompts& prompts_;
  PreviewFunction preview_;
  QuoteReport report_;
  platform::ReportTemplate design_;
  std::string json_text_;
  bool json_pending_ = false;
  bool dirty_ = false;
  bool unsaved_ = false;
  std::vector<std::string> warnings_;
};

// The message of a template that does not commit.
std::string TemplateInvalidMessage(const std::string& reason);
// The message of a template that cannot be written.
std::string TemplateUnsavedMessage(const std::string& path, const std::string& reason);

}  // namespace app
