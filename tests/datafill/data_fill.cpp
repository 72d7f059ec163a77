/*
 * Turns column texts into specs and builds filled tables from them. ParseColumn splits a text at
 * its first two colons and leaves the last part to ParseGenerator; both throw BadColumn for text
 * they cannot read. FillTable replaces the table, then asks the generator of each column for a
 * value row by row. A value depends only on the row number and the spec, so equal specs give equal
 * rows. Indexes come last, once the rows are committed.
 */
#include "tests/datafill/data_fill.h"

#include <charconv>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/table/table.h"
#include "platform/db/definitions.h"

namespace roz::datafill {

namespace {

// The text must be a number from end to end: "12x" stops early at x, and an empty, negative or
// overflowing number fails too. The second argument only serves the message.
int64_t ParseNumber(std::string_view text, std::string_view whole) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    throw BadColumn("bad number in '" + std::string(whole) + "'");
  }
  return value;
}

}  // namespace

int64_t Generator::Value(int64_t row) const {
  switch (Form) {
    case Kind::Seq: return row + K;
    // Rows start at 1, hence the shift down and up again. With M = 3 and K = 10, rows 1 to 4 give
    // 11, 12, 13, 11.
    case Kind::Mod: return (row - 1) % M + 1 + K;
    // With M = 10 and K = 0, rows 1 to 3 give 1, 10, 9. As 7919 is prime, M rows in a row hold M
    // different values unless M is a multiple of 7919.
    case Kind::Mix: return ((row - 1) * 7919) % M + 1 + K;
  }
  return row + K;
}

std::string ColumnSpec::StringValue(int64_t row) const {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "s%09lld", static_cast<long long>(Values.Value(row)));
  // For g = 42 the text is "s000000042", and Size 5 leaves "s0000". Short columns therefore repeat
  // values, which matters for a unique index.
  return std::string(text, static_cast<size_t>(std::min<int32_t>(length, Size)));
}

Generator ParseGenerator(std::string_view text) {
  Generator generator;
  std::string_view head = text;
  // The offset is cut off first: "mod5+2" gives K = 2 and leaves "mod5" as the head.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    generator.K = ParseNumber(text.substr(plus + 1), text);
    head = text.substr(0, plus);
  }
  if (head == "seq") return generator;
  if (head.rfind("mod", 0) == 0) {
    generator.Form = Generator::Kind::Mod;
  } else if (head.rfind("mix", 0) == 0) {
    generator.Form = Generator::Kind::Mix;
  } else {
    throw BadColumn("unknown generator '" + std::string(text) + "'");
  }
  // A bare "mod" leaves an empty text here, which ParseNumber refuses. Zero has to be refused
  // below, since Value divides by M.
  generator.M = ParseNumber(head.substr(3), text);
  if (generator.M < 1) throw BadColumn("modulus below 1 in '" + std::string(text) + "'");
  return generator;
}

ColumnSpec ParseColumn(std::string_view text) {
  const size_t first = text.find(':');
  // Without a first colon this is npos as well, so the next check covers both missing colons, and
  // first == 0 catches an empty name.
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (first == 0 || second == std::string_view::npos) throw BadColumn("column '" + std::string(text) + "'");
  ColumnSpec column;
  column.Name = std::string(text.substr(0, first));
  const std::string_view type = text.substr(first + 1, second - first - 1);
  if (type == "INTEGER") {
    column.Type = ColumnType::Integer;
  } else if (type == "LARGEINT") {
    column.Type = ColumnType::LargeInt;
  } else if (type == "FLOAT") {
    column.Type = ColumnType::Float;
  } else if (type.rfind("STRING(", 0) == 0 && type.size() > 8 && type.back() == ')') {
    column.Type = ColumnType::String;
    // "STRING(20)" has 10 characters, so this takes 2 from position 7. The length check above
    // keeps out "STRING()".
    column.Size = static_cast<int32_t>(ParseNumber(type.substr(7, type.size() - 8), text));
    if (column.Size < 1) throw BadColumn("size below 1 in '" + std::string(text) + "'");
  } else {
    throw BadColumn("unknown type in '" + std::string(text) + "'");
  }
  column.Values = ParseGenerator(text.substr(second + 1));
  return column;
}

void FillTable(TABSDatabase& database, const TableSpec& spec) {
  TABSTable table;
  table.SetDatabaseName(database.DatabaseName());
  table.SetTableName(spec.Name);
  if (table.Exists()) table.DeleteTable();
  for (const ColumnSpec& column : spec.Columns) {
    TABSAdvFieldDef& field = table.AdvFieldDefs.Add();
    field.Name = column.Name;
    switch (column.Type) {
      case ColumnType::Integer: field.DataType = atInteger; break;
      case ColumnType::LargeInt: field.DataType = atLargeInt; break;
      case ColumnType::Float: field.DataType = atFloat; break;
      case ColumnType::String:
        field.DataType = atString;
        field.Size = column.Size;
        break;
    }
  }
  table.CreateTable();
  table.Open();
  // One value per column, each keeping its type from row to row.
  const auto values = std::make_unique<TABSVariant[]>(spec.Columns.size());
  // The table is created before the transaction starts, so a rollback takes back the rows and not
  // the table.
  database.StartTransaction();
  try {
    for (int64_t row = 1; row <= spec.Rows; ++row) {
      table.Append();
      for (size_t i = 0; i < spec.Columns.size(); ++i) {
        const ColumnSpec& column = spec.Columns[i];
        TABSVariant& value = values[i];
        switch (column.Type) {
          case ColumnType::Integer: {
            const auto number = static_cast<int32_t>(column.IntegerValue(row));
            value.SetBuffer(&number, sizeof number, btInteger, CopyMode::Copy);
            break;
          }
          case ColumnType::LargeInt: {
            const int64_t number = column.IntegerValue(row);
            value.SetBuffer(&number, sizeof number, btLargeInt, CopyMode::Copy);
            break;
          }
          case ColumnType::Float: value.SetAsDouble(column.FloatValue(row)); break;
          case ColumnType::String: value.SetAsString(column.StringValue(row)); break;
        }
        // The fields were defined in the order of spec.Columns, so i is also the field's number in
        // the table.
        table.SetFieldValue(value, static_cast<int32_t>(i), TFieldNumbering::Table);
      }
      table.Post();
    }
    database.Commit();
  } catch (...) {
    // A failed Commit may already have ended the transaction. A Rollback outside one raises its
    // own error, which would hide the first.
    if (database.InTransaction()) database.Rollback();
    throw;
  }
  // The prefixes keep the names apart when one column has both a unique and a plain index.
  for (const std::string& name : spec.UniqueIndexes) table.AddIndex("U_" + name, name, platform::ixUnique);
  for (const std::string& name : spec.PlainIndexes) table.AddIndex("I_" + name, name);
  table.Close();
}

}  // namespace roz::datafill
