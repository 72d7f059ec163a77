/*
 * Turns a table into the bytes of a one-sheet BIFF8 stream. The sheet part is built first in its
 * own buffer, because writing the cells is what assigns font, format, XF and string indexes and
 * claims palette entries. The globals are then written from those collections, and the finished
 * sheet is appended behind them. BIFF refers to fonts and XFs by their position, so the numbers
 * handed out during the cell pass must match the order in which the records are written later. The
 * sheet's position is patched into the globals once their length is known.
 */
#include "platform/xls/biff_workbook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include "platform/text/code_page.h"
#include "platform/xls/biff_record_types.h"
#include "platform/xls/byte_sink.h"
#include "platform/xls/number_cell.h"
#include "platform/xls/sst_builder.h"
#include "platform/xls/xls_error.h"

namespace platform {
namespace {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr size_t kMaxCellChars = 32767;
// XFs 0 to 14 are style XFs and 15 is the plain cell XF; `BuildWorkbookStream` writes these
// sixteen first, so cell combinations start at 16.
constexpr uint16_t kDefaultCellXf = 15;
constexpr uint16_t kFirstCellXf = 16;
constexpr uint16_t kFirstCustomFormat = 164;
constexpr uint16_t kFontHeightTwips = 200;  // 10 pt
constexpr std::u16string_view kFontName = u"宋体";
constexpr uint8_t kGb2312Charset = 134;

// The default BIFF8 palette, entries 8 to 63.
constexpr std::array<uint32_t, 56> kDefaultPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// `limit` counts UTF-16 code units, not characters, so the result can be one unit shorter than
// `limit` when the cut falls inside a pair.
std::u16string Clip(std::u16string text, size_t limit) {
  if (text.size() > limit) {
    text.resize(limit);
    // Never leave half of a surrogate pair behind.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  }
  return text;
}

// Replaces the characters Excel forbids in sheet names and cuts to its limit of 31 units: "a/b"
// becomes "a_b". The cut also keeps the length within the single byte that BOUNDSHEET has for it.
std::u16string SheetName(const std::string& name) {
  std::u16string text = Utf8ToUtf16(name);
  for (char16_t& c : text) {
    if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' || c == u']') c = u'_';
  }
  text = Clip(std::move(text), 31);
  return text.empty() ? u"Sheet1" : text;
}

// Colours used by fonts live in the palette: a colour of the default
// palette keeps its entry; others take entries from the end.
class Palette {
 public:
  // Returns a BIFF colour index, which is the array position plus 8: 0xFF0000 sits at position 2
  // and gives 10. Where the default palette lists a colour twice, the first entry wins.
  uint16_t IndexOf(uint32_t rgb) {
    rgb &= 0xFFFFFF;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i] == rgb) return static_cast<uint16_t>(8 + i);
    }
    if (next_free_ >= 8) {  // entries 0-7 (black, white, primaries) stay
      entries_[next_free_] = rgb;
      // Counts down from 55 and stops below 8, so 48 entries can be replaced before `Nearest`
      // takes over.
      return static_cast<uint16_t>(8 + next_free_--);
    }
    return Nearest(rgb);
  }
  bool Changed() const { return entries_ != kDefaultPalette; }
  const std::array<uint32_t, 56>& Entries() const { return entries_; }

 private:
  // Least squared distance over the three channels. The largest possible sum is 3 * 255 * 255 =
  // 195075, well below the starting value, so some entry is always chosen.
  uint16_t Nearest(uint32_t rgb) const {
    auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    size_t best = 0;
    int best_distance = 1 << 30;
    for (size_t i = 0; i < entries_.size(); ++i) {
      int d = 0;
      for (int shift : {0, 8, 16}) {
        int delta = channel(rgb, shift) - channel(entries_[i], shift);
        d += delta * delta;
      }
      // Strictly less, so a tie goes to the lower index.
      if (d < best_distance) best_distance = d, best = i;
    }
    return static_cast<uint16_t>(8 + best);
  }
  std::array<uint32_t, 56> entries_ = kDefaultPalette;
  size_t next_free_ = 55;
};

// Holds the palette index rather than the RGB value, so colours that `Nearest` maps to one entry
// share a font. The ordering lets it serve as a map key.
struct FontKey {
  bool bold;
  uint16_t color;
  auto operator<=>(const FontKey&) const = default;
};

// Everything that tells two cell XFs apart; a new formatting property must be added here and in
// `PutXf`, or cells that differ in it would share one XF.
struct XfKey {
  uint16_t font;
  uint16_t format;
  XlsAlign align;
  bool border;
  bool wrap;
  auto operator<=>(const XfKey&) const = default;
};

// `type` is 0x0005 for the globals and 0x0010 for a worksheet.
void PutBof(ByteSink& out, uint16_t type) {
  ByteSink b;
  b.PutU16(0x0600);
  b.PutU16(type);
  b.PutU16(0x0DBB);
  b.PutU16(0x07CC);
  b.PutU32(0);
  b.PutU32(0x00000006);
  PutRecord(out, biff::kBof, b);
}

void PutEof(ByteSink& out) { PutRecord(out, biff::kEof, ByteSink()); }

void PutFont(ByteSink& out, bool bold, uint16_t color) {
  ByteSink b;
  b.PutU16(kFontHeightTwips);
  b.PutU16(bold ? 0x0001 : 0x0000);  // the old bold flag, beside the weight
  b.PutU16(color);
  b.PutU16(bold ? 700 : 400);
  b.PutU16(0);  // no super- or subscript
  b.PutU8(0);   // no underline
  b.PutU8(0);   // family
  b.PutU8(kGb2312Charset);
  b.PutU8(0);
  b.PutU8(static_cast<uint8_t>(kFontName.size()));
  // Marks the text as 16-bit units; the length byte before it counts units, not bytes.
  b.PutU8(0x01);
  b.PutUtf16(kFontName);
  PutRecord(out, 0x0031, b);
}

// `used` holds the flags for the attribute groups that the XF sets itself instead of leaving them
// to its parent style.
void PutXf(ByteSink& out, uint16_t font, uint16_t format, bool style, XlsAlign align, bool wrap, bool border,
           uint8_t used) {
  ByteSink b;
  b.PutU16(font);
  b.PutU16(format);
  b.PutU16(style ? 0xFFF5 : 0x0001);  // locked; a style XF has no parent
  // Horizontal alignment takes the low three bits, wrapping bit 3 and vertical alignment the bits
  // from 4 up.
  uint8_t alignment = static_cast<uint8_t>(align) | (wrap ? 0x08 : 0x00) | (1 << 4);  // vertically centred
  b.PutU8(alignment);
  b.PutU8(0);  // rotation
  b.PutU8(0);  // indent, shrink, direction
  b.PutU8(used);
  constexpr uint32_t kThin = 1;
  constexpr uint32_t kBlack = 8;
  // Four line styles of four bits each, then the left and right colours of seven bits each; the
  // top and bottom colours go into `more`.
  uint32_t lines = border ? (kThin | kThin << 4 | kThin << 8 | kThin << 12 | kBlack << 16 | kBlack << 23) : 0;
  uint32_t more = border ? (kBlack | kBlack << 7) : 0;
  b.PutU32(lines);
  b.PutU32(more);
  b.PutU16(0x20C0);  // pattern colours: automatic
  PutRecord(out, 0x00E0, b);
}

// The format a plain decimal text shows its own decimals with.
std::u16string DecimalsPattern(int decimals) {
  // Two decimals give "0.00", so trailing zeros of the text stay visible although the cell stores
  // a number.
  return decimals == 0 ? std::u16string(u"0") : u"0." + std::u16string(static_cast<size_t>(decimals), u'0');
}

// 70 pixels give 70 * 256 / 7 = 2560, ten characters; the cap of 65280 is Excel's 255 characters
// and also fits 16 bits.
uint16_t WidthUnits(int pixels) {
  // 1/256 of the width of '0', about 7 pixels in the default font.
  long units = std::lround(pixels * 256.0 / 7.0);
  return static_cast<uint16_t>(std::clamp(units, 0L, 255L * 256));
}

// One pixel at 96 dpi is 0.75 pt or 15 twips, so 20 pixels give 300; from 546 pixels on the result
// stays at 8180.
uint16_t HeightTwips(int pixels) {
  return static_cast<uint16_t>(std::clamp(pixels * 15, 1, 409 * 20));  // 96 dpi; Excel's limit 409 pt
}

}  // namespace

std::vector<uint8_t> BuildWorkbookStream(const XlsTable& table) {
  // Widths and heights a caller left out take the defaults.
  auto width_of = [&table](int c) {
    // -1 means no width was given, so no COLINFO is written; 0 means hidden.
    return static_cast<size_t>(c) < table.column_widths.size() ? table.column_widths[c] : -1;
  };
  auto height_of = [&table](int r) {
    return static_cast<size_t>(r) < table.row_heights.size() ? table.row_heights[r] : 0;
  };
  std::vector<int> visible;  // table column of each sheet column
  for (int c = 0; c < table.ColumnCount(); ++c) {
    if (width_of(c) != 0) visible.push_back(c);
  }
  // Hidden columns do not count towards the limit. The check also keeps the row and column numbers
  // below within their 16-bit fields.
  if (visible.size() > static_cast<size_t>(kMaxColumns) || table.RowCount() > kMaxRows) {
    throw XlsError(kXlsTableTooLarge, "The table does not fit an .xls sheet (65536 rows, 256 columns)");
  }

  Palette palette;
  std::map<FontKey, uint16_t> fonts;
  std::map<std::u16string, uint16_t> formats;  // pattern -> format index
  std::map<XfKey, uint16_t> xfs;
  SstBuilder sst;

  auto font_of = [&](const XlsCell& cell) -> uint16_t {
    // Plain black text uses font 0, whose colour is automatic, and claims no palette entry.
    if (!cell.bold && (cell.font_color & 0xFFFFFF) == 0) return 0;
    FontKey key{cell.bold, palette.IndexOf(cell.font_color)};
    // Font index 4 does not exist in BIFF: the fifth record is index 5.
    auto [it, added] = fonts.try_emplace(key, static_cast<uint16_t>(fonts.size() + 5));
    return it->second;
  };
  auto format_of = [&](const std::u16string& pattern) -> uint16_t {
    if (pattern.empty()) return 0;  // built-in General
    if (pattern == u"0") return 1;  // built-in "0"
    // The size is read before the insertion, so the first pattern gets 164, the next 165; a known
    // pattern keeps its number.
    auto [it, added] = formats.try_emplace(pattern, static_cast<uint16_t>(kFirstCustomFormat + formats.size()));
    return it->second;
  };
  auto xf_of = [&](const XlsCell& cell, uint16_t format) -> uint16_t {
    XfKey key{font_of(cell), format, cell.align, cell.border, cell.wrap};
    // Unformatted cells share XF 15 and add nothing to `xfs`.
    if (key == XfKey{0, 0, XlsAlign::General, false, false}) return kDefaultCellXf;
    auto [it, added] = xfs.try_emplace(key, static_cast<uint16_t>(kFirstCellXf + xfs.size()));
    return it->second;
  };

  // The sheet first: it decides the fonts, formats, XFs and strings.
  ByteSink sheet;
  // An estimate to avoid regrowth: a ROW record takes 20 bytes, a text cell 14 and a number cell
  // 18.
  sheet.Bytes().reserve(static_cast<size_t>(table.RowCount()) * (20 + visible.size() * 16) + 4096);
  PutBof(sheet, 0x0010);
  {
    ByteSink b;
    b.PutU32(0);
    // DIMENSIONS holds the first row and column and one past the last, so an empty sheet has zeros
    // throughout.
    b.PutU32(static_cast<uint32_t>(visible.empty() ? 0 : table.RowCount()));
    b.PutU16(0);
    b.PutU16(static_cast<uint16_t>(table.RowCount() == 0 ? 0 : visible.size()));
    b.PutU16(0);
    PutRecord(sheet, 0x0200, b);
  }
  for (size_t s = 0; s < visible.size(); ++s) {
    int width = width_of(visible[s]);
    if (width < 0) continue;
    ByteSink b;
    // First and last column of the range; each record covers one sheet column, numbered after
    // hidden ones are dropped.
    b.PutU16(static_cast<uint16_t>(s));
    b.PutU16(static_cast<uint16_t>(s));
    b.PutU16(WidthUnits(width));
    b.PutU16(kDefaultCellXf);
    b.PutU16(0);
    b.PutU16(0);
    PutRecord(sheet, 0x007D, b);
  }
  if (!visible.empty()) {
    for (int r = 0; r < table.RowCount(); ++r) {
      int height = height_of(r);
      ByteSink b;
      b.PutU16(static_cast<uint16_t>(r));
      b.PutU16(0);
      b.PutU16(static_cast<uint16_t>(visible.size()));
      // Without a given height the top bit marks the default one, 255 twips or 12.75 pt.
      b.PutU16(height > 0 ? HeightTwips(height) : static_cast<uint16_t>(0x8000 | 255));
      b.PutU16(0);
      b.PutU16(0);
      b.PutU16(height > 0 ? 0x0140 : 0x0100);  // custom height flag
      b.PutU16(kDefaultCellXf);
      PutRecord(sheet, 0x0208, b);
    }
  }
  // Cell records go straight into the sheet: no buffer per record.
  auto cell_header = [&sheet](uint16_t type, uint16_t size, int row, size_t col, uint16_t xf) {
    sheet.PutU16(type);
    sheet.PutU16(size);
    sheet.PutU16(static_cast<uint16_t>(row));
    sheet.PutU16(static_cast<uint16_t>(col));
    sheet.PutU16(xf);
  };
  for (int r = 0; r < table.RowCount(); ++r) {
    for (size_t s = 0; s < visible.size(); ++s) {
      const XlsCell& cell = table.At(visible[s], r);
      // A finite number wins over the text. NaN or infinity falls through to the text branches,
      // since a NUMBER cell cannot show them.
      if (cell.number && std::isfinite(cell.number->value)) {
        cell_header(0x0203, 14, r, s, xf_of(cell, format_of(Utf8ToUtf16(cell.number->format))));  // NUMBER
        sheet.Put<double>(cell.number->value);
      } else if (cell.text.empty()) {
        // An empty cell without a border gets no record at all, even if it is bold or aligned.
        if (cell.border) cell_header(0x0201, 6, r, s, xf_of(cell, 0));  // BLANK: keeps the borders
      } else if (auto number = ParsePlainDecimal(cell.text)) {
        cell_header(0x0203, 14, r, s, xf_of(cell, format_of(DecimalsPattern(number->decimals))));  // NUMBER
        sheet.Put<double>(number->value);
      } else {
        uint16_t xf = xf_of(cell, 0);
        uint32_t index = sst.Add(Clip(Utf8ToUtf16(cell.text), kMaxCellChars));
        cell_header(0x00FD, 10, r, s, xf);  // LABELSST
        sheet.PutU32(index);
      }
    }
  }
  {
    ByteSink b;
    b.PutU16(0x06B6);  // gridlines, headers, zeros, default colour, outline, selected, active
    b.PutU16(0);
    b.PutU16(0);
    b.PutU16(64);
    b.PutU16(0);
    b.PutU16(0);
    b.PutU16(0);
    b.PutU32(0);
    PutRecord(sheet, 0x023E, b);
  }
  {
    ByteSink b;
    b.PutU16(100);
    b.PutU16(100);
    PutRecord(sheet, 0x00A0, b);  // zoom 100%
  }
  PutEof(sheet);

  // Globals.
  ByteSink out;
  PutBof(out, 0x0005);
  {
    ByteSink b;
    b.PutU16(1200);  // UTF-16
    PutRecord(out, biff::kCodePage, b);
  }
  {
    ByteSink b;
    b.PutU16(0x01E0);
    b.PutU16(0x005A);
    b.PutU16(0x3FCF);
    b.PutU16(0x2A4E);
    b.PutU16(0x0038);
    b.PutU16(0);
    b.PutU16(0);
    b.PutU16(1);
    b.PutU16(0x0258);
    PutRecord(out, 0x003D, b);  // WINDOW1
  }
  {
    ByteSink b;
    b.PutU16(0);
    PutRecord(out, 0x0022, b);  // DATEMODE 1900
  }
  // Fonts 0 to 3. With index 4 skipped, the next record is font 5, which is where `font_of` starts
  // counting.
  for (int i = 0; i < 4; ++i) PutFont(out, false, 0x7FFF);
  {
    std::vector<std::pair<uint16_t, FontKey>> ordered;
    for (const auto& [key, index] : fonts) ordered.emplace_back(index, key);
    // The map is ordered by key, not by index; written in map order, XFs would point at the wrong
    // fonts.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, key] : ordered) PutFont(out, key.bold, key.color);
  }
  // Map order is fine here because each FORMAT record carries its own index.
  for (const auto& [pattern, index] : formats) {
    ByteSink b;
    b.PutU16(index);
    b.PutU16(static_cast<uint16_t>(pattern.size()));
    b.PutU8(0x01);
    b.PutUtf16(pattern);
    PutRecord(out, 0x041E, b);
  }
  PutXf(out, 0, 0, true, XlsAlign::General, false, false, 0x00);
  for (int i = 1; i < 15; ++i) PutXf(out, 0, 0, true, XlsAlign::General, false, false, 0xF4);
  PutXf(out, 0, 0, false, XlsAlign::General, false, false, 0x00);
  {
    std::vector<std::pair<uint16_t, XfKey>> ordered;
    for (const auto& [key, index] : xfs) ordered.emplace_back(index, key);
    // Same reason as for the fonts: the n-th pair here must become XF 16 + n, the number already
    // stored in the cells.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, key] : ordered) {
      PutXf(out, key.font, key.format, false, key.align, key.wrap, key.border, 0xFC);
    }
  }
  {
    ByteSink b;
    b.PutU16(0x8000);  // built-in style "Normal" on XF 0
    b.PutU8(0);
    b.PutU8(0xFF);
    PutRecord(out, 0x0293, b);
  }
  if (palette.Changed()) {
    ByteSink b;
    b.PutU16(56);
    for (uint32_t rgb : palette.Entries()) {
      b.PutU8(static_cast<uint8_t>(rgb >> 16));
      b.PutU8(static_cast<uint8_t>(rgb >> 8));
      b.PutU8(static_cast<uint8_t>(rgb));
      b.PutU8(0);
    }
    PutRecord(out, 0x0092, b);
  }
  size_t sheet_offset_at;
  {
    std::u16string name = SheetName(table.sheet_name);
    ByteSink b;
    b.PutU32(0);  // the sheet's BOF position, set below
    b.PutU16(0);  // visible worksheet
    b.PutU8(static_cast<uint8_t>(name.size()));
    b.PutU8(0x01);
    b.PutUtf16(name);
    // Skips the four-byte record header; the position is the first field of the body. It has to be
    // taken before `PutRecord` grows `out`.
    sheet_offset_at = out.Size() + 4;
    PutRecord(out, biff::kBoundSheet, b);
  }
  // The strings were collected during the cell pass, so the table is complete only now.
  sst.WriteTo(out);
  PutEof(out);
  // With the globals finished, the current size is exactly where the sheet's BOF lands; any record
  // added after this line and before the sheet would make the position wrong.
  out.PutAt<uint32_t>(sheet_offset_at, static_cast<uint32_t>(out.Size()));
  out.PutBytes(sheet.Bytes().data(), sheet.Size());
  return out.Take();
}

}  // namespace platform
