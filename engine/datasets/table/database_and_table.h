// A table reached from a query: the table component for a name, in the
// query's own database or in another database file with a database
// component made for it. The SQL statements and the SELECT plans reach
// their tables so.
#pragma once

#include <memory>
#include <string_view>

namespace roz {

class TABSDataSet;
class TABSDatabase;
class TABSTable;

// A table a statement reaches, with the database component made for it.
// Both are freed together, the table first, whichever way the statement
// ends; nothing is opened until the statement opens the table.
class TABSDatabaseAndTable {
 public:
  TABSDatabaseAndTable(std::unique_ptr<TABSDatabase> database, std::unique_ptr<TABSTable> table) noexcept;
  ~TABSDatabaseAndTable();
  TABSDatabaseAndTable(TABSDatabaseAndTable&&) noexcept;
  TABSDatabaseAndTable& operator=(TABSDatabaseAndTable&&) noexcept;
  TABSDatabaseAndTable(const TABSDatabaseAndTable&) = delete;
  TABSDatabaseAndTable& operator=(const TABSDatabaseAndTable&) = delete;

  TABSTable& Table() const { return *table_; }
  // Unused (not open) when the table lives in the query's own database.
  TABSDatabase& Database() const { return *database_; }
  // Frees the table, then the database; safe to repeat.
  void FreeDatabaseAndTable() noexcept;
  // Hand the two over to owners that keep the database alive for as long
  // as the table.
  std::unique_ptr<TABSTable> TakeTable() noexcept;
  std::unique_ptr<TABSDatabase> TakeDatabase() noexcept;

 private:
  std::unique_ptr<TABSDatabase> database_;
  std::unique_ptr<TABSTable> table_;
};

// Makes a table component for table_name, in the database file
// database_file_name (with password) when one is given, else in the
// query's database; the query's session and its database's MultiUser and
// DisableTempFiles are taken over. Names are in the engine code page. The
// database made for another file is named name_prefix and a GUID.
TABSDatabaseAndTable CreateDatabaseAndTable(const TABSDataSet& dataset, std::string_view database_file_name,
                                            std::string_view table_name, std::string_view password,
                                            bool in_memory, std::string_view name_prefix = "TEMP_DB");

// The table component of CreateDatabaseAndTable for a table of the query's
// own database: no database component is made for it.
std::unique_ptr<TABSTable> CreateOwnDatabaseTable(const TABSDataSet& dataset, std::string_view table_name,
                                                  bool in_memory);

}  // namespace roz
