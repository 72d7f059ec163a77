/*
 * Owns a table together with the database it may work on, and builds such pairs after the settings
 * of an existing dataset. CreateDatabaseAndTable makes the database, has CreateOwnDatabaseTable
 * prepare a table in the dataset's session, and points that table at the new database when a file
 * name is given. Wherever the pair is freed, the table goes before the database.
 */
#include "engine/datasets/table/database_and_table.h"

#include <string>
#include <utility>

#include "engine/datasets/database/database.h"
#include "engine/datasets/database/other_database.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/table/table.h"
#include "platform/text/code_page.h"

namespace roz {

TABSDatabaseAndTable::TABSDatabaseAndTable(std::unique_ptr<TABSDatabase> database,
                                           std::unique_ptr<TABSTable> table) noexcept
    : database_(std::move(database)), table_(std::move(table)) {}

TABSDatabaseAndTable::~TABSDatabaseAndTable() { FreeDatabaseAndTable(); }

TABSDatabaseAndTable::TABSDatabaseAndTable(TABSDatabaseAndTable&& other) noexcept
    : database_(std::move(other.database_)), table_(std::move(other.table_)) {}

TABSDatabaseAndTable& TABSDatabaseAndTable::operator=(TABSDatabaseAndTable&& other) noexcept {
  // A self-move would otherwise free the pair it is meant to keep. The old pair is freed up front,
  // since assigning database_ first would destroy the old database under its table.
  if (this != &other) {
    FreeDatabaseAndTable();
    database_ = std::move(other.database_);
    table_ = std::move(other.table_);
  }
  return *this;
}

void TABSDatabaseAndTable::FreeDatabaseAndTable() noexcept {
  // The table first: it may still hold the database.
  table_.reset();
  database_.reset();
}

// Leaves the member null, so the pair frees only what remains. A caller that takes both has to
// keep the order itself: table first.
std::unique_ptr<TABSTable> TABSDatabaseAndTable::TakeTable() noexcept { return std::move(table_); }

std::unique_ptr<TABSDatabase> TABSDatabaseAndTable::TakeDatabase() noexcept { return std::move(database_); }

TABSDatabaseAndTable CreateDatabaseAndTable(const TABSDataSet& dataset, std::string_view database_file_name,
                                            std::string_view table_name, std::string_view password,
                                            bool in_memory, std::string_view name_prefix) {
  const std::string file_name = platform::EngineToUtf8(database_file_name);
  const std::string password_text = platform::EngineToUtf8(password);
  // Declared before the table, so if a later step raises, unwinding destroys the table first.
  std::unique_ptr<TABSDatabase> database = MakeOtherDatabase({.NamePrefix = name_prefix,
                                                              .SessionName = dataset.SessionName(),
                                                              .FileName = file_name,
                                                              .Password = password_text,
                                                              .SettingsFrom = dataset.Database()});

  std::unique_ptr<TABSTable> table = CreateOwnDatabaseTable(dataset, table_name, in_memory);
  // CreateOwnDatabaseTable named the dataset's own database; this overrides it. With an empty file
  // name the table stays on the dataset's database.
  if (!database_file_name.empty()) table->SetDatabaseName(database->DatabaseName());
  return TABSDatabaseAndTable(std::move(database), std::move(table));
}

std::unique_ptr<TABSTable> CreateOwnDatabaseTable(const TABSDataSet& dataset, std::string_view table_name,
                                                  bool in_memory) {
  auto table = std::make_unique<TABSTable>();
  table->SetSessionName(dataset.SessionName());
  table->SetDatabaseName(dataset.DatabaseName());
  table->SetTableName(platform::EngineToUtf8(table_name));
  // Either source is enough: an in-memory dataset makes the table in-memory even when the caller
  // passes false.
  table->SetInMemory(in_memory || dataset.InMemory());
  return table;
}

}  // namespace roz
