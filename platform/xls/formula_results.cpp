/*
 * Collects cell values from one worksheet of a workbook stream in two walks. The first covers the
 * global records and gathers what the second needs: the BIFF version, the code page, the sheet
 * offsets and, if one contains a NUL, the shared strings. The second starts at the chosen sheet's
 * BOF and fills the map by cell. A text result spans two steps, since its FORMULA record only
 * announces it and `awaiting` remembers the cell until the STRING record arrives. The text readers
 * may consume CONTINUE records, so they share the caller's RecordWalk.
 */
#include "platform/xls/formula_results.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/text/code_page.h"
#include "platform/xls/biff_record_types.h"
#include "platform/xls/biff_record_walk.h"
#include "platform/xls/sst_reader.h"

namespace platform {
namespace formula_results {

using namespace biff;

const char* ErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#ERROR!";
  }
}

std::string EightBitText(std::string_view bytes, uint16_t code_page) {
  if (IsAscii(bytes)) return std::string(bytes);
  // The code page of the program's own workbooks; others read as Latin-1.
  if (code_page == 936) {
    std::u16string wide = EngineToUtf16(bytes);
    // When the engine itself works in UTF-8, its conversion does not fit code page 936 bytes, and
    // the Latin-1 reading below is used.
    if (EngineCodePage() != CodePage::Utf8) return Utf16ToUtf8(wide);
  }
  std::u16string latin(bytes.begin(), bytes.end());
  // Where char is signed, byte 0xE9 was widened to 0xFFE9; the cast brings it back to 0x00E9.
  for (char16_t& c : latin) c = static_cast<unsigned char>(c);
  return Utf16ToUtf8(latin);
}

// BIFF8: character count, option flags per piece (bit 0: UTF-16), the
// characters possibly running on into CONTINUE records.
std::optional<std::string> Biff8Text(const Record& first, RecordWalk& walk) {
  if (first.size < 3) return std::nullopt;
  size_t left = U16(first.data);
  std::u16string text;
  const uint8_t* p = first.data + 2;
  const uint8_t* end = first.data + first.size;
  while (true) {
    if (p >= end) return std::nullopt;
    // Each piece starts with its own option byte, so a text can change between one and two bytes
    // per character at a record break.
    const bool wide = (*p++ & 1) != 0;
    const size_t width = wide ? 2 : 1;
    while (left > 0 && p + width <= end) {
      text += wide ? static_cast<char16_t>(U16(p)) : static_cast<char16_t>(*p);
      p += width;
      --left;
    }
    if (left == 0) return Utf16ToUtf8(text);
    // Peeking leaves a record of another type in place for the caller's loop.
    std::optional<Record> next = walk.Peek();
    if (!next || next->type != kContinue) return std::nullopt;
    walk.Next();
    p = next->data;
    end = next->data + next->size;
  }
}

std::optional<std::string> Biff5Text(const Record& r, uint16_t code_page) {
  if (r.size < 2) return std::nullopt;
  const size_t count = U16(r.data);
  if (2 + count > r.size) return std::nullopt;
  return EightBitText(std::string_view(reinterpret_cast<const char*>(r.data + 2), count), code_page);
}

bool HasNul(const std::u16string& text) { return text.find(u'\0') != std::u16string::npos; }

}  // namespace formula_results

FormulaResults ReadFormulaResults(const std::vector<uint8_t>& stream, int sheet) {
  using namespace formula_results;
  FormulaResults results;
  RecordWalk globals(stream, 0);
  std::optional<Record> bof = globals.Next();
  if (!bof || bof->type != kBof || bof->size < 2) return results;
  const bool biff8 = U16(bof->data) == 0x0600;
  uint16_t code_page = 1252;
  std::vector<uint32_t> sheet_offsets;
  // The shared strings, when one holds a NUL.
  std::vector<std::u16string> shared;
  for (std::optional<Record> r = globals.Next(); r && r->type != kEof; r = globals.Next()) {
    if (r->type == kCodePage && r->size >= 2) code_page = U16(r->data);
    if (r->type == kSharedStrings && biff8) {
      std::optional<std::vector<std::u16string>> strings = ReadSharedStrings(*r, globals);
      // Without a NUL in the table `shared` stays empty, and the size test in the sheet loop then
      // passes over all LABELSST cells.
      if (strings && std::any_of(strings->begin(), strings->end(), HasNul)) shared = std::move(*strings);
    }
    if (r->type == kBoundSheet && r->size >= 4) {
      sheet_offsets.push_back(U32(r->data));
    }
  }
  if (sheet < 0 || static_cast<size_t>(sheet) >= sheet_offsets.size()) return results;

  RecordWalk walk(stream, sheet_offsets[static_cast<size_t>(sheet)]);
  std::optional<Record> sheet_bof = walk.Next();
  if (!sheet_bof || sheet_bof->type != kBof) return results;
  // An embedded chart brings its own BOF and EOF inside the sheet. Records at depth 2 or more are
  // skipped, and the sheet's own EOF takes the depth to 0 and ends the loop.
  int depth = 1;
  // The formula whose text result the next STRING record carries.
  std::optional<std::pair<uint32_t, uint32_t>> awaiting;
  for (std::optional<Record> r = walk.Next(); r && depth > 0; r = walk.Next()) {
    if (r->type == kBof) ++depth;
    if (r->type == kEof) --depth;
    if (depth != 1) continue;
    // Shared-formula, ARRAY and TABLE records may stand between a FORMULA and its STRING, so they
    // keep the wait alive. Another record at this depth ends it, and the cell stays Missing.
    if (awaiting && r->type != kSharedFormula && r->type != kArray && r->type != kTable) {
      if (r->type == kString) {
        std::optional<std::string> text = biff8 ? Biff8Text(*r, walk) : Biff5Text(*r, code_page);
        if (text) results[*awaiting] = {FormulaResultKind::Text, 0, std::move(*text)};
      }
      awaiting.reset();
    }
    // A text holding a NUL, which FreeXL would hand out cut there.
    if (r->type == kLabelSst && r->size >= 10 && U32(r->data + 6) < shared.size() &&
        HasNul(shared[U32(r->data + 6)])) {
      results[{U16(r->data), U16(r->data + 2)}] = {FormulaResultKind::Text, 0, Utf16ToUtf8(shared[U32(r->data + 6)])};
      continue;
    }
    if (r->type == kLabel && r->size >= 8) {
      // Past the 6 bytes of row, column and format, a LABEL has the same text layout as a STRING
      // record, so the same readers serve both.
      const Record label{r->type, r->data + 6, static_cast<uint16_t>(r->size - 6), r->at};
      std::optional<std::string> text = biff8 ? Biff8Text(label, walk) : Biff5Text(label, code_page);
      if (text && text->find('\0') != std::string::npos) {
        results[{U16(r->data), U16(r->data + 2)}] = {FormulaResultKind::Text, 0, std::move(*text)};
      }
      continue;
    }
    if (r->type == kBoolErr && r->size >= 8) {
      // A constant TRUE or FALSE, or an error value such as pasting an
      // erring formula's value leaves.
      const uint8_t value = r->data[6];
      // Byte 7 tells the two kinds apart: 0 for a Boolean, otherwise an error code in byte 6.
      results[{U16(r->data), U16(r->data + 2)}] =
          r->data[7] == 0 ? FormulaResult{FormulaResultKind::Boolean, 0, value != 0 ? "TRUE" : "FALSE"}
                          : FormulaResult{FormulaResultKind::Error, 0, ErrorText(value)};
      continue;
    }
    // 6 bytes of row, column and format and 8 bytes of result must be present.
    if (r->type != kFormula || r->size < 14) continue;
    const std::pair<uint32_t, uint32_t> cell{U16(r->data), U16(r->data + 2)};
    const uint8_t* value = r->data + 6;
    FormulaResult result;
    // The 8 bytes are a double unless the last two are both 0xFF, a pattern that as a double would
    // be a NaN. Then byte 0 selects the kind and byte 2 holds the value: 02 00 07 00 00 00 FF FF
    // is an error with code 0x07, "#DIV/0!".
    if (value[6] != 0xFF || value[7] != 0xFF) {
      result.kind = FormulaResultKind::Number;
      std::memcpy(&result.number, value, 8);
    } else if (value[0] == 0) {
      awaiting = cell;  // Missing until its STRING record comes
    } else if (value[0] == 1) {
      result = {FormulaResultKind::Boolean, 0, value[2] != 0 ? "TRUE" : "FALSE"};
    } else if (value[0] == 2) {
      result = {FormulaResultKind::Error, 0, ErrorText(value[2])};
    } else if (value[0] == 3) {
      result.kind = FormulaResultKind::Empty;  // an empty text, =IF(A1="","",...) and the like
    }
    // Stored even while the text is pending, so a formula without a usable result is still listed,
    // as Missing.
    results[cell] = std::move(result);
  }
  return results;
}

}  // namespace platform
