// Generated tables: columns written NAME:TYPE:<generator>, where the
// generator gives an integer g for row i (1-based):
//
//   seq       g = i
//   mod<m>    g = (i - 1) mod m + 1
//   mix<m>    g = ((i - 1) * 7919) mod m + 1
//
// each optionally followed by +<k> (k >= 0), which adds k. TYPE is INTEGER
// or LARGEINT (stores g), FLOAT (g / 4) or STRING(n) ("s" and g zero-padded
// to 9 digits, cut to n bytes).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace roz {
class TABSDatabase;
}

namespace roz::datafill {

// A column text that does not follow the form above.
class BadColumn : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

enum class ColumnType : uint8_t { Integer, LargeInt, Float, String };

struct Generator {
  enum class Kind : uint8_t { Seq, Mod, Mix } Form = Kind::Seq;
  int64_t M = 1;
  int64_t K = 0;
  int64_t Value(int64_t row) const;
};

struct ColumnSpec {
  std::string Name;
  ColumnType Type = ColumnType::Integer;
  int32_t Size = 0;  // STRING only
  Generator Values;

  int64_t IntegerValue(int64_t row) const { return Values.Value(row); }
  double FloatValue(int64_t row) const { return static_cast<double>(Values.Value(row)) / 4.0; }
  std::string StringValue(int64_t row) const;
};

Generator ParseGenerator(std::string_view text);
ColumnSpec ParseColumn(std::string_view text);

struct TableSpec {
  std::string Name;
  int64_t Rows = 0;
  std::vector<ColumnSpec> Columns;
  std::vector<std::string> UniqueIndexes;  // column names
  std::vector<std::string> PlainIndexes;
};

// Makes the table in the open database component, replacing one of that
// name, inserts the rows in one transaction and then adds the indexes.
void FillTable(TABSDatabase& database, const TableSpec& spec);

}  // namespace roz::datafill
