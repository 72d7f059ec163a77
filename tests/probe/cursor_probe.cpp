// probe cursor ...: the cursor's shared routines, on the fake cursor.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/fixtures/fake_cursor.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

// A comma-separated list; every comma separates two entries, so "" is one
// empty entry and "a," two, the second empty.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return {""};
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) items.push_back(EngineArg(item));
  if (!text.empty() && text.back() == ',') items.emplace_back();
  return items;
}

const ProbeCommand kProject("cursor", "project", "<table fields> <names> <aliases>", [](const Args& args) -> int {
  if (args.size() != 3) throw UsageError();
  roz::testing::FakeCursor cursor;
  for (const std::string& name : SplitList(args[0])) {
    roz::TABSFieldDef& field = cursor.table_fields.AddCreated();
    field.SetName(name);
    field.SetDataType(roz::atInteger, 0);
  }
  cursor.Open();
  cursor.SetProjection(SplitList(args[1]), SplitList(args[2]));
  std::string line;
  for (int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i) {
    const roz::TABSFieldDef& field = cursor.VisibleFieldDefs.GetItem(i);
    if (i > 0) line += ' ';
    line += EngineText(field.Name().str()) + "=" + std::to_string(field.FieldNoReference);
  }
  std::cout << line << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
