// ReportRenderer: lays a template's bands out with QPainter on any
// QPagedPaintDevice (PDF writer, printer, preview), no display needed.
//
// Per page: the page header at the top, the title below it on the first
// page, then the column header (the detail columns' captions, then its own
// items) above the detail rows, the page footer at the bottom. A page ends
// when the next row does not fit above the footer; the summary follows the
// last row, on a new page when it does not fit. Positions are in mm from
// the band's top-left corner inside the margins.
#pragma once

#include <QPageLayout>
#include <set>
#include <string>
#include <vector>

#include "platform/report/model/report_data.h"
#include "platform/report/model/report_template.h"

class QPagedPaintDevice;
class QPainter;

namespace platform {

class ReportRenderer {
 public:
  // Template and data are copied: the report keeps its own.
  ReportRenderer(ReportTemplate tpl, ReportData data);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Unknown placeholders met so far ("<band> item <n>: unknown ...").
  std::vector<std::string> Warnings() const { return {warnings_.begin(), warnings_.end()}; }
  // The page size and orientation, without margins (the bands keep them).
  QPageLayout PageLayout() const;

  // Sets the device's page layout and paints every page.
  void Render(QPagedPaintDevice& device);

 private:
  struct Page {
    size_t first_row = 0;
    size_t row_count = 0;
    bool column_header = false;
    double detail_top_mm = 0;  // where the column header (or first row) starts
    bool summary = false;
    double summary_top_mm = 0;
  };
  void Layout();
  double BandTop(size_t page_index) const;
  double FooterTop() const;
  double ColumnHeaderHeight() const;
  void PaintPage(QPainter& painter, size_t index, double scale);
  void PaintBand(QPainter& painter, const ReportBand& band, const char* name, double top_mm, size_t page,
                 std::optional<size_t> record, double scale);

  ReportTemplate tpl_;
  ReportData data_;
  std::vector<Page> pages_;
  std::set<std::string> warnings_;
};

}  // namespace platform
