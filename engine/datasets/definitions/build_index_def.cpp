/*
 * Turns the textual description of an index into one engine index definition with a record per key
 * column. The list texts are cut up first, then come the two refusals that need nothing but the
 * parameters, and only after them is index_def written. Key length limits are matched to fields by
 * position, the descending and case-insensitive lists by name. A field missing from field_defs is
 * noticed inside the column loop, when index_def already holds the new name, marks and earlier
 * columns.
 */
#include "engine/datasets/definitions/build_index_def.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"
#include "platform/text/number_text.h"

namespace roz {

namespace {

constexpr int32_t kNoIndexNameCode = 20048;
constexpr int32_t kNoIndexFieldsCode = 20049;
constexpr int32_t kIndexFieldNotFoundCode = 20050;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Cut at each "," and ";"; the parts keep their positions, blanks around
// each dropped. An empty text gives no part.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> parts;
  // all_of is true for an empty range, so an empty text and one of blanks alone both end here.
  if (std::all_of(text.begin(), text.end(), IsBlank)) return parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of(",;", start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!part.empty() && IsBlank(part.front())) part.remove_prefix(1);
    while (!part.empty() && IsBlank(part.back())) part.remove_suffix(1);
    // Empty parts are kept so that later ones do not shift: "10;;5" gives "10", "" and "5".
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    // After a trailing separator start equals the text's size, which substr accepts, so "a;" gives
    // "a" and an empty second part.
    start = end + 1;
  }
  return parts;
}

// Only `name` is upper-cased here; the list must already have gone through UpperAll.
bool ListHas(const std::vector<std::string>& upper_list, const std::string& name) {
  return std::find(upper_list.begin(), upper_list.end(), platform::UpperCase(name)) != upper_list.end();
}

std::vector<std::string> UpperAll(std::vector<std::string> list) {
  for (std::string& name : list) name = platform::UpperCase(name);
  return list;
}

}  // namespace

void BuildIndexDef(TABSIndexDef& index_def, std::string_view name, std::string_view fields,
                   const platform::FieldDefs& field_defs, std::string_view key_length_limits,
                   std::string_view case_ins_fields, std::string_view desc_fields, bool temporary,
                   platform::IndexOptions options) {
  const std::vector<std::string> field_list = SplitList(fields);
  const std::vector<std::string> desc_list = UpperAll(SplitList(desc_fields));
  const std::vector<std::string> case_list = UpperAll(SplitList(case_ins_fields));
  const std::vector<std::string> limit_list = SplitList(key_length_limits);
  if (name.empty()) throw EABSException(kNoIndexNameCode, "Invalid index name '%s'", {""});
  // Only an empty or blank text is refused here; "," gives two empty names, which go on to the
  // lookup below.
  if (field_list.empty()) throw EABSException(kNoIndexFieldsCode, "Cannot find index field '%s'", {""});

  index_def.SetName(name);
  index_def.Unique = (options & platform::ixUnique) != 0 ? 1 : 0;
  index_def.Primary = (options & platform::ixPrimary) != 0 ? 1 : 0;
  index_def.Temporary = temporary ? 1 : 0;
  index_def.SetColumnCount(static_cast<int32_t>(field_list.size()));
  for (size_t j = 0; j < field_list.size(); ++j) {
    const std::string& field = field_list[j];
    // The name is turned into UTF-8 for the lookup only; the column stores it in the engine code
    // page.
    if (!field_defs.Find(platform::EngineToUtf8(field))) {
      throw EABSException(kIndexFieldNotFoundCode, "Cannot find index field '%s'", {field});
    }
    TABSIndexColumn& column = index_def.GetColumn(static_cast<int32_t>(j));
    column.FieldName = field;
    // A list that is not empty replaces the option altogether: for fields "A;B" with desc_fields
    // "B", A is ascending even under ixDescending.
    const bool descending =
        desc_list.empty() ? (options & platform::ixDescending) != 0 : ListHas(desc_list, field);
    const bool case_insensitive =
        case_list.empty() ? (options & platform::ixCaseInsensitive) != 0 : ListHas(case_list, field);
    column.Descending = descending ? 0xFF : 0;
    column.CaseInsensitive = case_insensitive ? 0xFF : 0;
    column.MaxIndexedSize = kDefaultKeyLengthLimit;
    // For four fields and the limits "10;;5" the columns get 10, 20, 5 and 20.
    if (j < limit_list.size() && !limit_list[j].empty()) {
      column.MaxIndexedSize =
          static_cast<int32_t>(platform::TextToInteger(limit_list[j], platform::IntegerWidth::Bits32));
    }
  }
}

}  // namespace roz
