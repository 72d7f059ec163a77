/*
 * Opens a workbook through FreeXL and turns its cells into pairs of kind and text. The constructor
 * settles the handle first, from the file itself or from a mended copy, then checks version and
 * password and lists the sheets. SelectSheet must have succeeded before Cell may be called; it
 * also reads the formula results from the file at `path_`, so that file must still be there. Cell
 * lays those results over FreeXL's values, and UsedRange is built on Cell. FreeXL's error codes
 * and refused indexes leave through Fail as XlsError.
 */
#include "platform/xls/xls_reader.h"

#include <freexl.h>

#include <algorithm>

#include "platform/os/temp_file.h"
#include "platform/text/number_text.h"
#include "platform/xls/compound_file.h"
#include "platform/xls/compound_file_reader.h"
#include "platform/xls/empty_text_mend.h"

namespace platform {
namespace {

// Some codes share one text (a bad header and a bad signature both read "not a compound file"), so
// Fail adds the number to tell them apart.
const char* FreeXlText(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND:
      return "file not found";
    case FREEXL_NULL_HANDLE:
    case FREEXL_INVALID_HANDLE:
      return "invalid handle";
    case FREEXL_INSUFFICIENT_MEMORY:
      return "out of memory";
    case FREEXL_NULL_ARGUMENT:
    case FREEXL_INVALID_INFO_ARG:
      return "invalid argument";
    case FREEXL_INVALID_CFBF_HEADER:
      return "not a compound file";
    case FREEXL_CFBF_READ_ERROR:
      return "read error";
    case FREEXL_CFBF_SEEK_ERROR:
      return "seek error";
    case FREEXL_CFBF_INVALID_SIGNATURE:
      return "not a compound file";
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
      return "invalid sector size";
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
      return "empty FAT chain";
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
      return "invalid FAT entry";
    case FREEXL_BIFF_INVALID_BOF:
      return "invalid BOF record";
    case FREEXL_BIFF_INVALID_SST:
      return "invalid shared string table";
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
      return "invalid shared string index";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
      return "no workbook stream";
    case FREEXL_BIFF_ILLEGAL_SHEET_INDEX:
      return "no such sheet";
    case FREEXL_BIFF_UNSELECTED_SHEET:
      return "no sheet selected";
    case FREEXL_INVALID_CHARACTER:
      return "invalid character";
    case FREEXL_UNSUPPORTED_CHARSET:
      return "unsupported character set";
    case FREEXL_ILLEGAL_CELL_ROW_COL:
      return "cell outside the sheet";
    case FREEXL_ILLEGAL_RK_VALUE:
      return "invalid number";
    case FREEXL_INVALID_MINI_STREAM:
      return "invalid mini stream";
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
      return "invalid mini FAT entry";
    case FREEXL_CRAFTED_FILE:
      return "damaged file";
    default:
      return "unknown error";
  }
}

// Being noreturn, it lets callers go on after `if (...) Fail(...)` as if the checked condition
// held.
[[noreturn]] void Fail(int code, const std::string& path) {
  throw XlsError(code,
                 "Cannot read workbook " + path + ": " + FreeXlText(code) + " (FreeXL " + std::to_string(code) + ")");
}

// A text of blanks and control characters; a NUL inside it does not end it.
bool IsBlank(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed: the UTF-8 byte 0xE5 would be -27 there, below the
    // space, and Chinese text would pass for blank. As unsigned it is 229.
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  // An empty text ends up here too and counts as blank.
  return true;
}

// Gives a formula's cached result as a cell. Empty and Missing differ: the first is an empty cell,
// the second an Error cell that says so.
XlsCellValue FormulaCell(const FormulaResult& result) {
  switch (result.kind) {
    case FormulaResultKind::Number:
      return {XlsCellKind::Number, FloatToText(result.number)};
    case FormulaResultKind::Text:
      return {XlsCellKind::Text, result.text};
    case FormulaResultKind::Boolean:
      return {XlsCellKind::Boolean, result.text};
    case FormulaResultKind::Error:
      return {XlsCellKind::Error, result.text};
    case FormulaResultKind::Empty:
      return {};
    case FormulaResultKind::Missing:
      // Leaves the switch for the return below, so a formula without a result shows
      // kXlsNoResultText instead of looking empty.
      break;
  }
  return {XlsCellKind::Error, std::string(kXlsNoResultText)};
}

}  // namespace

// The match is exact, case included: "#N/A" is known, "#n/a" is not. It sees no cell kind, so a
// plain text cell reading "#N/A" gives true as well.
bool IsXlsErrorText(std::string_view text) {
  static constexpr std::string_view kTexts[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",          "#NAME?",
                                                "#NUM!",  "#N/A",    "#ERROR!", kXlsNoResultText};
  for (std::string_view known : kTexts) {
    if (text == known) return true;
  }
  return false;
}

// unique_ptr calls this for a handle that is not null, so the null case needs no check here.
void XlsReader::Closer::operator()(const void* handle) const noexcept { freexl_close(handle); }

// Whatever throws below, `handle_` already owns FreeXL's handle and closes it, although ~XlsReader
// does not run for a constructor that throws.
XlsReader::XlsReader(const std::string& path) : path_(path) {
  const void* handle = nullptr;
  int rc = freexl_open(path.c_str(), &handle);
  // FreeXL may hand out a handle even when it fails; it is closed either way.
  handle_.reset(handle);
  if (rc != FREEXL_OK) Fail(rc, path);
  // FreeXL 1.0.6 answers OK without a handle on an empty text, which a
  // mended copy does without, and on some texts that span more than two
  // records (xlrd reads such files).
  if (handle == nullptr) handle_.reset(handle = OpenMended());
  // OpenMended answers null too, when there was nothing to mend or the copy did not open, so the
  // handle is checked again before the queries below use it.
  if (handle == nullptr) {
    throw XlsError(FREEXL_NULL_HANDLE, "Cannot read workbook " + path +
                                           ": FreeXL gave no workbook (a text too long for it?) (FreeXL " +
                                           std::to_string(FREEXL_NULL_HANDLE) + ")");
  }
  unsigned int info = 0;
  // FreeXL accepts a workbook stream that starts with no BOF and then
  // finds nothing in it; that is a damaged file, not an empty workbook.
  if ((rc = freexl_get_info(handle, FREEXL_BIFF_VERSION, &info)) != FREEXL_OK) Fail(rc, path);
  if (info == FREEXL_UNKNOWN) Fail(FREEXL_BIFF_INVALID_BOF, path);
  if ((rc = freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info)) != FREEXL_OK) Fail(rc, path);
  if (info == FREEXL_BIFF_OBFUSCATED) {
    throw XlsError(kXlsEncrypted, "Cannot read workbook " + path + ": protected by a password");
  }
  unsigned int count = 0;
  if ((rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count)) != FREEXL_OK) Fail(rc, path);
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if ((rc = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name)) != FREEXL_OK) Fail(rc, path);
    // A missing name still takes a place in the list, because SelectSheet checks its index against
    // the list's size and positions must match FreeXL's.
    sheet_names_.emplace_back(name != nullptr ? name : "");
  }
}

XlsReader::~XlsReader() = default;

// Reads the workbook stream, mends it and wraps it in a new compound file made of a head and the
// padded stream. The caller takes ownership of the handle returned.
const void* XlsReader::OpenMended() {
  std::optional<std::vector<uint8_t>> stream;
  try {
    stream = MendEmptyTexts(ReadCompoundStream(path_, {"Workbook", "Book"}));
  } catch (const XlsError&) {
    return nullptr;  // the file's own error stands
  }
  if (!stream) return nullptr;
  // Unnamed: nothing is left behind, whatever happens to the program.
  File copy = CreateTempFile();
  // The head is made from the stream's true size, so it has to come before the resize, which pads
  // the stream with zeros and changes size().
  const std::vector<uint8_t> head = CompoundFileHead(u"Workbook", stream->size());
  stream->resize(CompoundFileStreamSpan(stream->size()), 0);
  copy.WriteAt(head.data(), head.size(), 0);
  copy.WriteAt(stream->data(), stream->size(), static_cast<int64_t>(head.size()));
  // FreeXL opens by path and the copy has no name, so it is reached through its descriptor:
  // descriptor 7 becomes "/proc/self/fd/7".
  const std::string name = "/proc/self/fd/" + std::to_string(copy.Descriptor());
  const void* handle = nullptr;
  if (freexl_open(name.c_str(), &handle) != FREEXL_OK) {
    if (handle != nullptr) freexl_close(handle);
    return nullptr;
  }
  mended_copy_ = std::move(copy);
  return handle;
}

void XlsReader::SelectSheet(int index) {
  // Checked before the cast below, which would turn index 65536 into sheet 0.
  if (index < 0 || index >= static_cast<int>(sheet_names_.size())) Fail(FREEXL_BIFF_ILLEGAL_SHEET_INDEX, path_);
  int rc = freexl_select_active_worksheet(handle_.get(), static_cast<unsigned short>(index));
  if (rc != FREEXL_OK) Fail(rc, path_);
  unsigned int rows = 0;
  unsigned short columns = 0;
  if ((rc = freexl_worksheet_dimensions(handle_.get(), &rows, &columns)) != FREEXL_OK) Fail(rc, path_);
  // FreeXL hands out no formula results but numbers; the rest come from
  // the workbook stream itself.
  FormulaResults formulas = ReadFormulaResults(ReadCompoundStream(path_, {"Workbook", "Book"}), index);
  // The calls that can throw come before these assignments, so index, size and formula results
  // change together.
  selected_ = index;
  rows_ = rows;
  columns_ = columns;
  formulas_ = std::move(formulas);
}

XlsCellValue XlsReader::Cell(uint32_t row, uint32_t column) const {
  if (selected_ < 0) Fail(FREEXL_BIFF_UNSELECTED_SHEET, path_);
  // `columns_` was an unsigned short, so a column that passes this test also fits the cast below.
  if (row >= rows_ || column >= columns_) Fail(FREEXL_ILLEGAL_CELL_ROW_COL, path_);
  FreeXL_CellValue value;
  int rc = freexl_get_cell_value(handle_.get(), row, static_cast<unsigned short>(column), &value);
  if (rc != FREEXL_OK) Fail(rc, path_);
  if (auto formula = formulas_.find({row, column}); formula != formulas_.end()) {
    // A number FreeXL read keeps its date or integer form.
    const bool freexl_number = value.type != FREEXL_CELL_NULL && value.type != FREEXL_CELL_TEXT &&
                               value.type != FREEXL_CELL_SST_TEXT;
    // A cached number that FreeXL read as a date falls through to the switch and stays a Date.
    // Where FreeXL has nothing or a text, and for results other than numbers, the cached result
    // wins.
    if (formula->second.kind != FormulaResultKind::Number || !freexl_number) return FormulaCell(formula->second);
  }
  switch (value.type) {
    case FREEXL_CELL_INT:
      return {XlsCellKind::Integer, std::to_string(value.value.int_value)};
    case FREEXL_CELL_DOUBLE:
      return {XlsCellKind::Number, FloatToText(value.value.double_value)};
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      return {XlsCellKind::Text, value.value.text_value};
    case FREEXL_CELL_DATE:
      return {XlsCellKind::Date, value.value.text_value};
    case FREEXL_CELL_DATETIME:
      return {XlsCellKind::DateTime, value.value.text_value};
    case FREEXL_CELL_TIME:
      return {XlsCellKind::Time, value.value.text_value};
    default:
      return {};
  }
}

// Reads the whole sheet through Cell, so the cost grows with rows times columns. With no sheet
// selected both counts are 0 and the range stays empty.
XlsUsedRange XlsReader::UsedRange() const {
  XlsUsedRange range;
  for (uint32_t r = 0; r < rows_; ++r) {
    for (uint32_t c = 0; c < columns_; ++c) {
      XlsCellValue cell = Cell(r, c);
      if (cell.kind == XlsCellKind::Empty) continue;
      if (cell.kind == XlsCellKind::Text && IsBlank(cell.text)) continue;
      if (range.empty) {
        // The first hit sets all four bounds. Taking the minimum with the initial zeros would keep
        // a lone value at row 4, column 2 stretched back to row 0, column 0.
        range = {false, r, r, c, c};
      } else {
        range.first_row = std::min(range.first_row, r);
        range.last_row = std::max(range.last_row, r);
        range.first_column = std::min(range.first_column, c);
        range.last_column = std::max(range.last_column, c);
      }
    }
  }
  return range;
}

}  // namespace platform
