// ReportTemplate: a report layout of our own format, read from and written
// back to JSON (UTF-8):
//
//   {"format": "quote-report", "version": 1,
//    "page": {"size": "A4", "orientation": "portrait"|"landscape",
//             "margins_mm": [left, top, right, bottom],
//             "font_family": "...", "font_size": 10},
//    "bands": {"title": band, "pageHeader": band, "columnHeader": band,
//              "detail": {"row_height_mm": h, "grid_lines": true,
//                         "columns": [{"field", "caption", "width_mm",
//                                      "align", "pattern", "when",
//                                      "otherwise"}, ...]},
//              "summary": band, "pageFooter": band}}
//   band = {"height_mm": h, "items": [{"x_mm", "y_mm", "w_mm", "h_mm",
//            "text", "align", "font_size", "bold", "border"}, ...]}
//
// A column with "when" prints "field" on rows whose "when" field holds a
// value (not empty, and not zero when it is a number) and "otherwise" (or
// nothing) on the others: a price column that shows the floated price only
// where the line has a float. "when" and "otherwise" are written only when
// set, so templates without them read and write as before.
//
// Missing optional keys take the defaults below; an unknown key, a value of
// the wrong type, an unknown band, size, alignment or number pattern is a
// ReportTemplateError naming its place ("bands.detail.columns[2].align").
// Item texts hold placeholders (placeholders.h).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ReportTemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ReportAlign { Left, Center, Right };

struct ReportItem {
  double x_mm = 0;
  double y_mm = 0;
  double w_mm = 40;
  double h_mm = 6;
  std::string text;
  ReportAlign align = ReportAlign::Left;
  std::optional<double> font_size;  // points; the page's when absent
  bool bold = false;
  bool border = false;
  bool operator==(const ReportItem&) const = default;
};

struct ReportBand {
  bool present = false;  // named in the template
  double height_mm = 0;
  std::vector<ReportItem> items;
  bool operator==(const ReportBand&) const = default;
};

struct ReportColumn {
  std::string field;
  std::string caption;
  double width_mm = 25;
  ReportAlign align = ReportAlign::Left;
  std::string pattern;  // number format or pattern name; empty: the value as it comes
  std::string when;       // the field that chooses; empty: always `field`
  std::string otherwise;  // printed where `when` holds no value
  bool operator==(const ReportColumn&) const = default;
};

struct ReportDetail {
  double row_height_mm = 7;
  bool grid_lines = true;
  std::vector<ReportColumn> columns;
  bool operator==(const ReportDetail&) const = default;
};

struct ReportPage {
  std::string size = "A4";  // A3, A4, A5, B5, Letter, Legal
  bool landscape = false;
  double margin_left_mm = 15;
  double margin_top_mm = 15;
  double margin_right_mm = 15;
  double margin_bottom_mm = 15;
  std::string font_family = "WenQuanYi Micro Hei";
  double font_size = 10;
  bool operator==(const ReportPage&) const = default;

  // Width and height in mm, turned for landscape.
  double WidthMm() const;
  double HeightMm() const;
};

struct ReportTemplate {
  ReportPage page;
  ReportBand title;
  ReportBand page_header;
  ReportBand column_header;
  ReportDetail detail;
  ReportBand summary;
  ReportBand page_footer;
  bool operator==(const ReportTemplate&) const = default;

  static ReportTemplate FromJson(std::string_view json);
  static ReportTemplate FromFile(const std::string& path);
  // Every key written, defaults included, so that reading it back gives
  // the same template.
  std::string ToJson() const;
  void SaveToFile(const std::string& path) const;
};

// The page sizes a template may name, in mm (portrait).
bool PageSizeMm(std::string_view name, double& width, double& height);

}  // namespace platform
