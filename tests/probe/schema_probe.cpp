// probe schema layout|fielddef|load: record layouts and the stored forms of
// field, index and constraint definitions.
#include <iostream>
#include <memory>
#include <string>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/values/data_types.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/streams/memory_stream.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

// "TYPE" or "TYPE(size)" as a field's declared type and size.
void ParseFieldType(const std::string& text, roz::TABSFieldDef& field) {
  // Without a parenthesis the whole text is the type name and the size stays 0.
  std::string name = text;
  int32_t size = 0;
  size_t open = text.find('(');
  if (open != std::string::npos) {
    // The closing parenthesis must be the last character, so "CHAR(20" and "CHAR(20)x" are both
    // refused.
    if (text.back() != ')') throw UsageError();
    name = text.substr(0, open);
    // For "CHAR(20)" open is 4 and the length 8, so 8 - 4 - 2 = 2 characters, "20", are parsed.
    // Empty parentheses leave no digits, which ParseInteger turns into a usage error.
    size = static_cast<int32_t>(ParseInteger(text.substr(open + 1, text.size() - open - 2)));
  }
  roz::TABSAdvancedType declared = roz::SQLTypeNameToAdvancedType(name);
  if (declared == roz::atUnknown) throw UsageError();
  field.SetDataType(declared, size);
}

std::string FromHex(const std::string& hex) {
  // Two digits make one byte, so an odd count is refused up front; this also keeps hex[i + 1]
  // inside the text.
  if (hex.size() % 2 != 0) throw UsageError();
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw UsageError();
    };
    // "4f" becomes 4 * 16 + 15 = 79. Upper and lower case digits give the same byte.
    bytes.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return bytes;
}

// Builds a field list from the type arguments alone and prints where each field lands, in the
// record buffer and in the stored record, then the totals.
const ProbeCommand kLayout("schema", "layout", "<TYPE[(size)]> ...", [](const Args& args) -> int {
  roz::TABSFieldDefs fields;
  for (size_t i = 0; i < args.size(); ++i) {
    roz::TABSFieldDef& field = fields.AddCreated();
    // Fields are named by argument position, F0, F1 and so on, so repeated types still get
    // distinct names.
    field.SetName("F" + std::to_string(i));
    ParseFieldType(args[i], field);
  }
  // Comes after the loop because offsets depend on the types and sizes of the fields placed
  // before; the lines below print the result.
  fields.CalculateFieldOffsets();
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const roz::TABSFieldDef& field = fields.GetItem(i);
    std::cout << field.Name().str() << " data=" << field.DataSize << " stored=" << field.StoredSize
              << " buffer@" << field.BufferOffset << " stored@" << field.StoredOffset << '\n';
  }
  std::cout << "bitmap=" << fields.GetNullBitmapSize() << " buffer=" << fields.GetRecordBufferSize()
            << " stored=" << fields.GetStoredRecordSize() << '\n';
  return 0;
});

const ProbeCommand kFieldDef("schema", "fielddef", "<name> <TYPE[(size)]> <ObjectID> [<TYPE:default>]",
                             [](const Args& args) -> int {
                               if (args.size() < 3 || args.size() > 4) throw UsageError();
                               roz::TABSFieldDef field;
                               // The name is converted to the engine's encoding before it is
                               // stored, so the hex printed at the end holds engine bytes, not
                               // UTF-8.
                               field.SetName(EngineArg(args[0]));
                               ParseFieldType(args[1], field);
                               field.ObjectID = static_cast<int32_t>(ParseInteger(args[2]));
                               // The default is optional; with three arguments the field keeps the
                               // default value it was constructed with.
                               if (args.size() == 4) ParseTypedValue(args[3], field.DefaultValue);
                               roz::TABSMemoryStream stream;
                               field.SaveToStream(stream);
                               // These are the bytes of a single definition, whereas "schema load
                               // fields" reads a whole list.
                               std::cout << ToHex(stream.Memory(), static_cast<size_t>(stream.Size())) << '\n';
                               return 0;
                             });

void PrintFields(const roz::TABSFieldDefs& list) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const roz::TABSFieldDef& field = list.GetItem(i);
    std::cout << EngineText(field.Name().str()) << ' ' << roz::AdvancedTypeName(field.AdvancedFieldType)
              << " size=" << field.FieldSize << " id=" << field.ObjectID << '\n';
  }
}

void PrintIndexes(const roz::TABSIndexDefs& list) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const roz::TABSIndexDef& index = list.GetItem(i);
    std::cout << EngineText(index.Name().str()) << " id=" << index.ObjectID << " root=" << index.RootPageNo
              << " unique=" << (index.Unique != 0) << " primary=" << (index.Primary != 0) << " columns=";
    // Column marks are appended in a fixed order: a descending, case-insensitive column NAME
    // prints as NAME:desc:nocase, and commas separate columns.
    for (int32_t j = 0; j < index.GetColumnCount(); ++j) {
      const roz::TABSIndexColumn& column = index.GetColumn(j);
      std::cout << (j > 0 ? "," : "") << EngineText(column.FieldName.str()) << (column.Descending ? ":desc" : "")
                << (column.CaseInsensitive ? ":nocase" : "");
    }
    std::cout << '\n';
  }
}

const char* KindName(uint8_t kind) {
  switch (kind) {
    case roz::kConstraintPrimary: return "PRIMARY";
    case roz::kConstraintUnique: return "UNIQUE";
    case roz::kConstraintNotNull: return "NOTNULL";
    // Any kind byte other than the three above prints as CHECK, including a value that has no
    // constant here.
    default: return "CHECK";
  }
}

void PrintConstraints(const roz::TABSConstraintDefs& list) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const roz::TABSConstraintDef& def = list.GetItem(i);
    std::cout << KindName(def.ConstraintKind) << ' ' << EngineText(def.Name().str())
              << " table=" << EngineText(def.TableName.str()) << " target=" << EngineText(def.TargetName.str())
              << " targetid=" << def.TargetObjectID << '\n';
  }
}

// Decodes the hex into a memory stream, lets the list type named by the first argument read itself
// from it, and prints what was read. The hex is decoded before the kind is checked, and a mistake
// in either is a usage error.
const ProbeCommand kLoad("schema", "load", "<fields|indexes|constraints> <hex>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  const std::string bytes = FromHex(args[1]);
  roz::TABSMemoryStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position after the last byte, so it is moved back for the loader to start
  // at the first.
  stream.SetPosition(0);
  if (args[0] == "fields") {
    roz::TABSFieldDefs list;
    list.LoadFromStream(stream);
    PrintFields(list);
  } else if (args[0] == "indexes") {
    roz::TABSIndexDefs list;
    list.LoadFromStream(stream);
    PrintIndexes(list);
  } else if (args[0] == "constraints") {
    roz::TABSConstraintDefs list;
    list.LoadFromStream(stream);
    PrintConstraints(list);
  } else {
    throw UsageError();
  }
  // Shows how far the loader read: 40 hex digits make 20 bytes, so "end 20" means the list used
  // them all and a smaller number means bytes were left over.
  std::cout << "end " << stream.Position() << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
