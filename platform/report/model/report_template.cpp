/*
 * Reads a report template from JSON, checking it strictly, and writes it back. FromJson parses the
 * text, and the Read functions fill the structs through ObjectReader, which supplies defaults,
 * checks types and ranges and remembers the keys taken; the first fault throws ReportTemplateError
 * with its place. ToJson is the mirror image: a key added to one side must be added to the other,
 * or a saved template is refused or loses the value. FromFile and SaveToFile wrap the two with
 * file access and keep failures tied to a path.
 */
#include "platform/report/model/report_template.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/report/model/number_pattern.h"
#include "platform/report/model/placeholders.h"

namespace platform {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// FromJson demands exactly these two values and ToJson writes them, so changing either one makes
// templates saved earlier unreadable.
constexpr const char* kFormat = "quote-report";
constexpr int kVersion = 1;

// Sizes are in portrait, width first; ReportPage swaps the two for landscape.
struct PageSize {
  const char* name;
  double width, height;
};
constexpr PageSize kPageSizes[] = {{"A3", 297, 420}, {"A4", 210, 297},         {"A5", 148, 210},
                                   {"B5", 176, 250}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}};

[[noreturn]] void Fail(const std::string& place, const std::string& what) {
  throw ReportTemplateError("report template: " + place + ": " + what);
}

// A JSON object being read: every key taken is remembered, and Done()
// rejects the rest by name.
class ObjectReader {
 public:
  // Only a reference to the JSON value is kept, so the value must outlive the reader. The check
  // uses place_ because the parameter has already been moved from.
  ObjectReader(const json& value, std::string place) : value_(value), place_(std::move(place)) {
    if (!value.is_object()) Fail(place_, "expected an object");
  }
  // The key counts as taken even when it is absent, and before its value is checked. A key that is
  // never asked for is what Done() reports.
  const json* Find(const char* key) {
    taken_.insert(key);
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }
  // The root reader has an empty place, so its keys read "page" and not ".page".
  std::string Place(const char* key) const { return place_.empty() ? key : place_ + "." + key; }
  // The fallback applies only to an absent key: an explicit null is a wrong type and fails. The
  // fallback itself is not checked against the range.
  double Number(const char* key, double fallback, double min, double max) {
    const json* v = Find(key);
    if (v == nullptr) return fallback;
    if (!v->is_number()) Fail(Place(key), "expected a number");
    double d = v->get<double>();
    // Both limits are allowed. Written as a negated "inside" test, it would refuse a NaN too,
    // since comparisons with NaN are false.
    if (!(d >= min && d <= max)) Fail(Place(key), "out of range");
    return d;
  }
  bool Bool(const char* key, bool fallback) {
    const json* v = Find(key);
    if (v == nullptr) return fallback;
    if (!v->is_boolean()) Fail(Place(key), "expected true or false");
    return v->get<bool>();
  }
  std::string Text(const char* key, const std::string& fallback) {
    const json* v = Find(key);
    if (v == nullptr) return fallback;
    if (!v->is_string()) Fail(Place(key), "expected a text");
    return v->get<std::string>();
  }
  ReportAlign Align(const char* key) {
    std::string a = Text(key, "left");
    if (a == "left") return ReportAlign::Left;
    if (a == "center") return ReportAlign::Center;
    if (a == "right") return ReportAlign::Right;
    Fail(Place(key), "unknown alignment \"" + a + "\" (left, center, right)");
  }
  // Must come after the last read of the object, as any key not yet asked for would be refused as
  // unknown.
  void Done() const {
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      if (!taken_.count(it.key())) Fail(Place(it.key().c_str()), "unknown key");
    }
  }

 private:
  const json& value_;
  std::string place_;
  std::set<std::string> taken_;
};

constexpr double kMaxMm = 10000;

// Finds a faulty placeholder when the template is loaded, with the item's place, and not when a
// report is made from it.
void CheckText(const std::string& text, const std::string& place) {
  std::string fault = CheckPlaceholders(text);
  if (!fault.empty()) Fail(place, fault);
}

ReportItem ReadItem(const json& value, const std::string& place, const ReportPage& page) {
  (void)page;
  ObjectReader r(value, place);
  ReportItem item;
  // The struct's own initializers serve as fallbacks, so the defaults are kept in one place: an
  // item without "w_mm" stays 40 mm wide.
  item.x_mm = r.Number("x_mm", item.x_mm, 0, kMaxMm);
  item.y_mm = r.Number("y_mm", item.y_mm, 0, kMaxMm);
  item.w_mm = r.Number("w_mm", item.w_mm, 0, kMaxMm);
  item.h_mm = r.Number("h_mm", item.h_mm, 0, kMaxMm);
  item.text = r.Text("text", "");
  CheckText(item.text, r.Place("text"));
  item.align = r.Align("align");
  // Asked for first so that an absent key leaves the optional empty, which means the page's font
  // size. The fallback 0 is therefore not used.
  if (r.Find("font_size") != nullptr) item.font_size = r.Number("font_size", 0, 1, 200);
  item.bold = r.Bool("bold", false);
  item.border = r.Bool("border", false);
  r.Done();
  return item;
}

ReportBand ReadBand(const json& value, const std::string& place, const ReportPage& page) {
  ObjectReader r(value, place);
  ReportBand band;
  // Set even for an empty object, so a band given as {} differs from one left out and is written
  // again by ToJson.
  band.present = true;
  band.height_mm = r.Number("height_mm", 0, 0, kMaxMm);
  if (const json* items = r.Find("items")) {
    if (!items->is_array()) Fail(r.Place("items"), "expected an array");
    for (size_t i = 0; i < items->size(); ++i) {
      band.items.push_back(ReadItem((*items)[i], r.Place("items") + "[" + std::to_string(i) + "]", page));
    }
  }
  r.Done();
  return band;
}

ReportDetail ReadDetail(const json& value, const std::string& place) {
  ObjectReader r(value, place);
  ReportDetail detail;
  detail.row_height_mm = r.Number("row_height_mm", detail.row_height_mm, 1, kMaxMm);
  detail.grid_lines = r.Bool("grid_lines", detail.grid_lines);
  if (const json* columns = r.Find("columns")) {
    if (!columns->is_array()) Fail(r.Place("columns"), "expected an array");
    for (size_t i = 0; i < columns->size(); ++i) {
      std::string column_place = r.Place("columns") + "[" + std::to_string(i) + "]";
      ObjectReader c((*columns)[i], column_place);
      ReportColumn column;
      column.field = c.Text("field", "");
      if (column.field.empty()) Fail(c.Place("field"), "a column needs a field");
      // Only an absent caption takes the field's name; an explicit empty text stays empty.
      column.caption = c.Text("caption", column.field);
      column.width_mm = c.Number("width_mm", column.width_mm, 0, kMaxMm);
      column.align = c.Align("align");
      column.pattern = c.Text("pattern", "");
      // A pattern name passes unchecked because the data that defines it is not known yet.
      // Anything else must parse as a number pattern now.
      if (!column.pattern.empty() && !IsPatternName(column.pattern) && !ParseNumberPattern(column.pattern)) {
        Fail(c.Place("pattern"), "unknown number pattern \"" + column.pattern + "\"");
      }
      column.when = c.Text("when", "");
      column.otherwise = c.Text("otherwise", "");
      // Without "when" the field itself is printed on each row, so an "otherwise" could not take
      // effect.
      if (!column.otherwise.empty() && column.when.empty()) {
        Fail(c.Place("otherwise"), "\"otherwise\" needs a \"when\" field");
      }
      c.Done();
      detail.columns.push_back(std::move(column));
    }
  }
  r.Done();
  return detail;
}

ReportPage ReadPage(const json& value) {
  ObjectReader r(value, "page");
  ReportPage page;
  page.size = r.Text("size", page.size);
  double w, h;
  // Called only to test the name; the width and height it fills in are not used here.
  if (!PageSizeMm(page.size, w, h)) Fail(r.Place("size"), "unknown page size \"" + page.size + "\"");
  std::string orientation = r.Text("orientation", "portrait");
  if (orientation != "portrait" && orientation != "landscape") {
    Fail(r.Place("orientation"), "expected \"portrait\" or \"landscape\"");
  }
  page.landscape = orientation == "landscape";
  if (const json* margins = r.Find("margins_mm")) {
    if (!margins->is_array() || margins->size() != 4)
      Fail(r.Place("margins_mm"), "expected [left, top, right, bottom]");
    // The order of the JSON array, left, top, right, bottom. ToJson writes the same order, and the
    // two must agree or margins change places on a round trip.
    double* targets[] = {&page.margin_left_mm, &page.margin_top_mm, &page.margin_right_mm, &page.margin_bottom_mm};
    for (size_t i = 0; i < 4; ++i) {
      const json& m = (*margins)[i];
      if (!m.is_number() || m.get<double>() < 0 || m.get<double>() > 1000) {
        Fail(r.Place("margins_mm") + "[" + std::to_string(i) + "]", "expected a number of mm");
      }
      *targets[i] = m.get<double>();
    }
  }
  page.font_family = r.Text("font_family", page.font_family);
  page.font_size = r.Number("font_size", page.font_size, 1, 200);
  r.Done();
  return page;
}

std::string LineAndColumn(std::string_view text, size_t byte) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

const char* AlignName(ReportAlign align) {
  switch (align) {
    case ReportAlign::Center:
      return "center";
    case ReportAlign::Right:
      return "right";
    default:
      return "left";
  }
}

// Leaves out "font_size" when the item has none. Writing the page's size instead would fix it in
// the item, and later changes to the page would no longer reach it.
ordered_json WriteBand(const ReportBand& band) {
  ordered_json out;
  out["height_mm"] = band.height_mm;
  ordered_json items = ordered_json::array();
  for (const ReportItem& item : band.items) {
    ordered_json i;
    i["x_mm"] = item.x_mm;
    i["y_mm"] = item.y_mm;
    i["w_mm"] = item.w_mm;
    i["h_mm"] = item.h_mm;
    i["text"] = item.text;
    i["align"] = AlignName(item.align);
    if (item.font_size) i["font_size"] = *item.font_size;
    i["bold"] = item.bold;
    i["border"] = item.border;
    items.push_back(std::move(i));
  }
  out["items"] = std::move(items);
  return out;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReportTemplateError("report template: cannot open " + path);
  try {
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (!in.bad()) return text;
  } catch (const std::exception&) {
    // The stream's own error (a folder, an I/O fault) says less than ours.
  }
  throw ReportTemplateError("report template: cannot read " + path);
}

}  // namespace

// Names must match exactly, including case. For an unknown name width and height are left as they
// were.
bool PageSizeMm(std::string_view name, double& width, double& height) {
  for (const PageSize& size : kPageSizes) {
    if (name == size.name) {
      width = size.width;
      height = size.height;
      return true;
    }
  }
  return false;
}

// A size set in code may be unknown to PageSizeMm; the starting values then stand, so the page
// counts as A4. For A4 in landscape the width is 297.
double ReportPage::WidthMm() const {
  double w = 210, h = 297;
  PageSizeMm(size, w, h);
  return landscape ? h : w;
}

double ReportPage::HeightMm() const {
  double w = 210, h = 297;
  PageSizeMm(size, w, h);
  return landscape ? w : h;
}

ReportTemplate ReportTemplate::FromJson(std::string_view text) {
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    // nlohmann's text ends with what it found: "...: syntax error while parsing ...".
    std::string what = e.what();
    size_t detail = what.find(": ");
    // The parser counts bytes from 1 while LineAndColumn takes an offset from 0, hence the
    // subtraction; the guard keeps a 0 from wrapping around.
    throw ReportTemplateError("report template: not valid JSON at " + LineAndColumn(text, e.byte > 0 ? e.byte - 1 : 0) +
                              (detail == std::string::npos ? "" : what.substr(detail)));
  }
  ObjectReader r(root, "");
  // Checked before the rest, so a JSON file of another kind is refused for its format and not for
  // some unknown key.
  if (r.Text("format", "") != kFormat) Fail("format", std::string("expected \"") + kFormat + "\"");
  // The fallback 0 makes a missing version fail. The comparison is between numbers, so 1.0 passes
  // and 1.5 does not.
  if (r.Number("version", 0, 0, 1e9) != kVersion) Fail("version", "expected 1");
  ReportTemplate tpl;
  if (const json* page = r.Find("page")) tpl.page = ReadPage(*page);
  if (const json* bands = r.Find("bands")) {
    ObjectReader b(*bands, "bands");
    struct Slot {
      const char* name;
      ReportBand* band;
    };
    // Ties each JSON band name to its member. The same table drives the reading and the check for
    // unknown bands, so a new band of this kind needs one entry here and one in ToJson.
    const Slot slots[] = {{"title", &tpl.title},
                          {"pageHeader", &tpl.page_header},
                          {"columnHeader", &tpl.column_header},
                          {"summary", &tpl.summary},
                          {"pageFooter", &tpl.page_footer}};
    for (const Slot& slot : slots) {
      if (const json* band = b.Find(slot.name)) *slot.band = ReadBand(*band, b.Place(slot.name), tpl.page);
    }
    if (const json* detail = b.Find("detail")) tpl.detail = ReadDetail(*detail, "bands.detail");
    // Takes the place of b.Done() so that the message speaks of a band and not of a key.
    for (auto it = bands->begin(); it != bands->end(); ++it) {
      bool known = it.key() == "detail";
      for (const Slot& slot : slots) known = known || it.key() == slot.name;
      if (!known) Fail("bands." + it.key(), "unknown band");
    }
  }
  r.Done();
  return tpl;
}

ReportTemplate ReportTemplate::FromFile(const std::string& path) {
  // Outside the try because its errors already name the path; inside, the path would appear twice.
  std::string text = ReadWholeFile(path);
  try {
    return FromJson(text);
  } catch (const ReportTemplateError& e) {
    throw ReportTemplateError(path + ": " + e.what());
  }
}

std::string ReportTemplate::ToJson() const {
  // ordered_json keeps the order of insertion, where plain json would sort the keys, so the
  // statements below set the layout of the file.
  ordered_json root;
  root["format"] = kFormat;
  root["version"] = kVersion;
  ordered_json p;
  p["size"] = page.size;
  p["orientation"] = page.landscape ? "landscape" : "portrait";
  p["margins_mm"] = {page.margin_left_mm, page.margin_top_mm, page.margin_right_mm, page.margin_bottom_mm};
  p["font_family"] = page.font_family;
  p["font_size"] = page.font_size;
  root["page"] = std::move(p);
  ordered_json bands = ordered_json::object();
  const std::pair<const char*, const ReportBand*> before[] = {
      {"title", &title}, {"pageHeader", &page_header}, {"columnHeader", &column_header}};
  for (auto [name, band] : before) {
    // Absent bands are skipped, or reading back would mark them present. The detail has no such
    // flag and is written even when it holds only defaults.
    if (band->present) bands[name] = WriteBand(*band);
  }
  ordered_json d;
  d["row_height_mm"] = detail.row_height_mm;
  d["grid_lines"] = detail.grid_lines;
  ordered_json columns = ordered_json::array();
  for (const ReportColumn& column : detail.columns) {
    ordered_json c;
    c["field"] = column.field;
    c["caption"] = column.caption;
    c["width_mm"] = column.width_mm;
    c["align"] = AlignName(column.align);
    c["pattern"] = column.pattern;
    if (!column.when.empty()) c["when"] = column.when;
    if (!column.otherwise.empty()) c["otherwise"] = column.otherwise;
    columns.push_back(std::move(c));
  }
  d["columns"] = std::move(columns);
  bands["detail"] = std::move(d);
  const std::pair<const char*, const ReportBand*> after[] = {{"summary", &summary}, {"pageFooter", &page_footer}};
  for (auto [name, band] : after) {
    if (band->present) bands[name] = WriteBand(*band);
  }
  root["bands"] = std::move(bands);
  return root.dump(2) + "\n";
}

void ReportTemplate::SaveToFile(const std::string& path) const {
  // Written beside the target and renamed over it: a failed save keeps the
  // old template.
  std::string text = ToJson();
  std::string temporary = path + ".saving";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test because buffered text may reach the disk only now, and a full disk
    // shows up as a failed close.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      throw ReportTemplateError("report template: cannot write " + path);
    }
  }
  // Both names are in the same folder, so the rename does not have to cross file systems.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw ReportTemplateError("report template: cannot write " + path);
  }
}

}  // namespace platform
