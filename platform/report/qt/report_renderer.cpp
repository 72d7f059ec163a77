/*
 * Works in two passes. The constructor splits the data rows into pages and stores in pages_ which
 * rows each page holds and where its rows and summary start; Render then walks that plan and
 * paints it, band by band. Positions stay in millimetres until the drawing calls, where one scale
 * factor turns them into device pixels. FooterTop and ColumnHeaderHeight serve both passes, so the
 * space reserved matches the space painted. Painting also collects warnings_, so the warnings are
 * complete only after Render.
 */
#include "platform/report/qt/report_renderer.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <stdexcept>

#include "platform/report/model/column_choice.h"
#include "platform/report/model/placeholders.h"

namespace platform {
namespace {

constexpr double kCellPaddingMm = 1.0;
constexpr double kLineWidthMm = 0.2;

// The match is exact and case-sensitive: "a3" or an unknown name gives A4.
QPageSize::PageSizeId SizeId(const std::string& name) {
  if (name == "A3") return QPageSize::A3;
  if (name == "A5") return QPageSize::A5;
  if (name == "B5") return QPageSize::B5;
  if (name == "Letter") return QPageSize::Letter;
  if (name == "Legal") return QPageSize::Legal;
  return QPageSize::A4;
}

Qt::Alignment Flags(ReportAlign align) {
  switch (align) {
    case ReportAlign::Center:
      return Qt::AlignHCenter;
    case ReportAlign::Right:
      return Qt::AlignRight;
    default:
      return Qt::AlignLeft;
  }
}

}  // namespace

ReportRenderer::ReportRenderer(ReportTemplate tpl, ReportData data) : tpl_(std::move(tpl)), data_(std::move(data)) {
  // Runs after both members are filled, because it reads tpl_ and data_ and the parameters have
  // been moved from.
  Layout();
}

QPageLayout ReportRenderer::PageLayout() const {
  // With zero margins device.width() spans the whole sheet, as Render's scale assumes; a device
  // margin would make everything smaller.
  return QPageLayout(QPageSize(SizeId(tpl_.page.size)),
                     tpl_.page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

// With a 10 mm margin, a 15 mm page header and a 20 mm title, page 0 starts its rows at 45 mm and
// later pages at 25 mm.
double ReportRenderer::BandTop(size_t page_index) const {
  double y = tpl_.page.margin_top_mm;
  if (tpl_.page_header.present) y += tpl_.page_header.height_mm;
  if (page_index == 0 && tpl_.title.present) y += tpl_.title.height_mm;
  return y;
}

double ReportRenderer::FooterTop() const {
  double bottom = tpl_.page.HeightMm() - tpl_.page.margin_bottom_mm;
  return tpl_.page_footer.present ? bottom - tpl_.page_footer.height_mm : bottom;
}

double ReportRenderer::ColumnHeaderHeight() const {
  if (!tpl_.column_header.present) return 0;
  // Captions are painted one detail row high, so a 5 mm band over 7 mm rows still reserves 7 mm.
  return std::max(tpl_.column_header.height_mm, tpl_.detail.row_height_mm);
}

void ReportRenderer::Layout() {
  const double row_h = tpl_.detail.row_height_mm;
  const double header_h = ColumnHeaderHeight();
  const double footer_top = FooterTop();
  pages_.clear();
  pages_.emplace_back();
  double y = BandTop(0);
  // An empty report never enters the loop below, yet its column header needs this position.
  pages_.back().detail_top_mm = y;
  const size_t rows = data_.RowCount();
  for (size_t row = 0; row < rows;) {
    // Fetched again on each pass, since emplace_back may move the pages.
    Page& page = pages_.back();
    // The first row of a page brings the column header along: with an 8 mm header and 6 mm rows it
    // needs 14 mm, the next ones 6 mm.
    double need = (page.row_count == 0 ? header_h : 0) + row_h;
    // The tolerance keeps a row that ends exactly at the footer from being pushed out by rounding
    // in the repeated additions.
    bool fits = y + need <= footer_top + 1e-9;
    // A later page without rows gains nothing from a break: it takes the
    // row even when the bands leave too little room.
    bool fresh = page.row_count == 0 && pages_.size() > 1;
    // A break leaves row unchanged, so the same row is tried again on the new page, which must
    // take it; this ends the loop even for a row taller than the page. Page 0 is not fresh, so a
    // tall title can leave it without rows.
    if (!fits && !fresh) {
      pages_.emplace_back();
      y = BandTop(pages_.size() - 1);
      continue;
    }
    if (page.row_count == 0) {
      page.first_row = row;
      page.column_header = header_h > 0;
      page.detail_top_mm = y;
      y += header_h;
    }
    y += row_h;
    ++page.row_count;
    ++row;
  }
  // Without rows the column header still appears, and y moves down so that the summary starts
  // below it.
  if (rows == 0 && header_h > 0) {
    pages_.front().column_header = true;
    y += header_h;
  }
  if (tpl_.summary.present) {
    bool fits = y + tpl_.summary.height_mm <= footer_top + 1e-9;
    bool fresh = pages_.back().row_count == 0 && pages_.size() > 1;
    // At most one break: a summary too tall for a whole page still goes on the new one.
    if (!fits && !fresh) {
      pages_.emplace_back();
      y = BandTop(pages_.size() - 1);
    }
    pages_.back().summary = true;
    pages_.back().summary_top_mm = y;
  }
}

void ReportRenderer::Render(QPagedPaintDevice& device) {
  // Must come before begin, which opens the first page, and before the width is read for the
  // scale.
  if (!device.setPageLayout(PageLayout())) throw std::runtime_error("report: the device refused the page layout");
  QPainter painter;
  if (!painter.begin(&device)) throw std::runtime_error("report: cannot paint on the device");
  // An A4 portrait page 9921 pixels wide gives 9921 / 210, about 47.2 pixels per mm; the same
  // factor serves both axes.
  const double scale = device.width() / tpl_.page.WidthMm();  // device pixels per mm
  for (size_t i = 0; i < pages_.size(); ++i) {
    // begin has already opened the first page, so a call for i == 0 would leave a blank sheet in
    // front.
    if (i > 0 && !device.newPage()) throw std::runtime_error("report: cannot start a new page");
    PaintPage(painter, i, scale);
  }
  painter.end();
}

void ReportRenderer::PaintBand(QPainter& painter, const ReportBand& band, const char* name, double top_mm, size_t page,
                               std::optional<size_t> record, double scale) {
  const double left = tpl_.page.margin_left_mm;
  // The page index becomes a number counted from 1. The page count is already final here, so even
  // the first page can show the total.
  PlaceholderContext context{&data_, record, static_cast<int>(page) + 1, PageCount()};
  for (size_t i = 0; i < band.items.size(); ++i) {
    const ReportItem& item = band.items[i];
    QRectF rect((left + item.x_mm) * scale, (top_mm + item.y_mm) * scale, item.w_mm * scale, item.h_mm * scale);
    std::string where = std::string(name) + " item " + std::to_string(i + 1);
    // Equal messages from a band repeated on several pages collapse into one, because warnings_ is
    // a set.
    std::string text = ExpandPlaceholders(item.text, context, where, warnings_);
    QFont font(QString::fromStdString(tpl_.page.font_family));
    font.setPointSizeF(item.font_size.value_or(tpl_.page.font_size));
    font.setBold(item.bold);
    painter.setFont(font);
    if (item.border) painter.drawRect(rect);
    // Padding applies left and right only: a 30 mm item leaves 28 mm for text, while its border
    // keeps the full width.
    QRectF inner = rect.adjusted(kCellPaddingMm * scale, 0, -kCellPaddingMm * scale, 0);
    painter.drawText(inner, Flags(item.align) | Qt::AlignVCenter | Qt::TextWordWrap, QString::fromStdString(text));
  }
}

void ReportRenderer::PaintPage(QPainter& painter, size_t index, double scale) {
  const Page& page = pages_[index];
  const double left = tpl_.page.margin_left_mm;
  const double row_h = tpl_.detail.row_height_mm;
  // This pen stays set for the whole page and also draws the item borders in PaintBand.
  QPen pen(Qt::black);
  pen.setWidthF(kLineWidthMm * scale);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);

  // The record placeholders of page bands see: the page's first row, else
  // the last one before it.
  std::optional<size_t> page_record;
  if (page.row_count > 0) {
    page_record = page.first_row;
  } else if (data_.RowCount() > 0 && index > 0) {
    // A later page without rows holds just the summary, so the last data row is the one before it.
    // Page 0 has no earlier row and gets no record.
    page_record = data_.RowCount() - 1;
  }

  if (tpl_.page_header.present) {
    PaintBand(painter, tpl_.page_header, "pageHeader", tpl_.page.margin_top_mm, index, page_record, scale);
  }
  if (index == 0 && tpl_.title.present) {
    // Must agree with BandTop(0), which places the rows directly below the title.
    double top = tpl_.page.margin_top_mm + (tpl_.page_header.present ? tpl_.page_header.height_mm : 0);
    PaintBand(painter, tpl_.title, "title", top, index, data_.RowCount() > 0 ? std::optional<size_t>(0) : std::nullopt,
              scale);
  }

  QFont cell_font(QString::fromStdString(tpl_.page.font_family));
  cell_font.setPointSizeF(tpl_.page.font_size);
  double y = page.detail_top_mm;
  if (page.column_header) {
    QFont bold = cell_font;
    bold.setBold(true);
    painter.setFont(bold);
    double x = left;
    for (const ReportColumn& column : tpl_.detail.columns) {
      QRectF rect(x * scale, y * scale, column.width_mm * scale, row_h * scale);
      if (tpl_.detail.grid_lines) painter.drawRect(rect);
      painter.drawText(rect.adjusted(kCellPaddingMm * scale, 0, -kCellPaddingMm * scale, 0),
                       Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, QString::fromStdString(column.caption));
      x += column.width_mm;
    }
    PaintBand(painter, tpl_.column_header, "columnHeader", y, index, page_record, scale);
    y += ColumnHeaderHeight();
  }

  // Checked apart from the rows, so an unknown field is reported even when the report has none.
  for (const ReportColumn& column : tpl_.detail.columns) {
    for (const std::string& field : ColumnFields(column)) {
      if (!data_.ColumnIndex(field)) warnings_.insert("detail column " + column.field + ": unknown field " + field);
    }
  }
  // Needed after the header, which leaves the bold font or the font of its last item on the
  // painter.
  painter.setFont(cell_font);
  for (size_t r = page.first_row; r < page.first_row + page.row_count; ++r) {
    double x = left;
    for (const ReportColumn& column : tpl_.detail.columns) {
      QRectF rect(x * scale, y * scale, column.width_mm * scale, row_h * scale);
      if (tpl_.detail.grid_lines) painter.drawRect(rect);
      // The field is chosen anew for each row. If it is unknown, the cell keeps its grid box but
      // stays without text.
      if (const std::optional<size_t> field = data_.ColumnIndex(ChosenField(column, data_, r))) {
        const std::optional<std::string> pattern = ResolvePattern(column.pattern, &data_);
        if (!pattern) warnings_.insert("detail column " + column.field + ": unknown number pattern " + column.pattern);
        std::string text = ValueText(data_.Value(r, *field), pattern.value_or(""));
        painter.drawText(rect.adjusted(kCellPaddingMm * scale, 0, -kCellPaddingMm * scale, 0),
                         Flags(column.align) | Qt::AlignVCenter | Qt::TextWordWrap, QString::fromStdString(text));
      }
      x += column.width_mm;
    }
    y += row_h;
  }

  if (page.summary) {
    std::optional<size_t> last = data_.RowCount() > 0 ? std::optional<size_t>(data_.RowCount() - 1) : std::nullopt;
    PaintBand(painter, tpl_.summary, "summary", page.summary_top_mm, index, last, scale);
  }
  if (tpl_.page_footer.present) {
    // Anchored to the page bottom, not to y, so the footer stays in place on a half-filled page.
    PaintBand(painter, tpl_.page_footer, "pageFooter", FooterTop(), index, page_record, scale);
  }
}

}  // namespace platform
