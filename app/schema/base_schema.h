// The base shape of the program's database: the tables as they stand before
// any upgrade (UpgradeDatabase adds the rest), their indexes and the
// initial rows of a new database.
#pragma once

#include <string>
#include <vector>

namespace app {

class DataModule;

struct ColumnDef {
  std::string Name;
  std::string Type;  // as CREATE TABLE takes it: INTEGER, FLOAT, DATE, AUTOINC, VARCHAR(n)
};

struct TableDef {
  std::string Name;
  std::vector<ColumnDef> Columns;  // physical order
};

struct IndexDef {
  std::string Table;
  std::string Column;
};

const std::vector<TableDef>& BaseTables();
// Non-unique one-column indexes: of the base tables, then of the
// consumption tables the upgrade copies.
const std::vector<IndexDef>& BaseIndexes();
const std::vector<IndexDef>& CopyIndexes();

// Creates the base tables with their indexes and fills the initial rows
// (in one transaction). The database must be connected and empty.
void CreateBaseShape(DataModule& data);
// Creates the given indexes ("<table>_<column>").
void CreateIndexes(DataModule& data, const std::vector<IndexDef>& indexes);

// The digest the login compares with: lower-case hexadecimal MD5 of the
// empty password.
inline constexpr const char* kEmptyPasswordDigest = "d41d8cd98f00b204e9800998ecf8427e";

}  // namespace app
