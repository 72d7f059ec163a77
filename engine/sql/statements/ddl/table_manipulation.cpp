/*
 * Holds the steps shared by the statements that work on one table: reading its name, checking the
 * command's end, raising errors at the current token and filling a table component. Parsing fills
 * Table, ColumnDefs and IndexClauses; PrepareTable and AddIndexDefs later copy them into the
 * component, so they must run after it.
 */
#include "engine/sql/statements/ddl/table_manipulation.h"

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"

namespace roz {

namespace {

constexpr int32_t kUnexpectedTokenCode = 30246;
constexpr int32_t kNoQueryCode = 30786;

}  // namespace

void TABSDDLTableManipulation::RaiseAtToken(int32_t code, const char* message) const {
  throw EABSException(code, message, {Token.Text, Token.Line, Token.Column});
}

void TABSDDLTableManipulation::RaiseEnd(int32_t code) const {
  ThrowUnexpectedEnd(code, Token);
}

void TABSDDLTableManipulation::NextRequired(int32_t end_code) {
  if (!GetNextToken()) RaiseEnd(end_code);
}

void TABSDDLTableManipulation::ParseDDLTableName() {
  Table = ParseTableName();
}

void TABSDDLTableManipulation::EndCheck() {
  // Tests the current token, not the next, so a caller must already have moved past the last token
  // it used.
  if (GetCurrentToken()) ThrowAtFound(kUnexpectedTokenCode, TFoundTokenText::UnexpectedToken, Token);
}

TABSDatabaseAndTable TABSDDLTableManipulation::PrepareTable(bool with_fields) {
  if (Dataset == nullptr) throw EABSException(kNoQueryCode, "Table statement needs a query");
  TABSDatabaseAndTable reached =
      CreateDatabaseAndTable(*Dataset, Table.DatabaseName, Table.TableName, Table.Password, Table.InMemory,
                             "ExternalDb");
  if (with_fields) {
    TABSTable& table = reached.Table();
    // Cleared first so that only the statement's columns remain; a statement that parsed none ends
    // with an empty list.
    table.AdvFieldDefs.Clear();
    for (int32_t i = 0; i < ColumnDefs.Count(); ++i) CopyFieldDef(ColumnDefs.Items(i), table.AdvFieldDefs.Add());
  }
  return reached;
}

void TABSDDLTableManipulation::AddIndexDefs(TABSTable& table) const {
  table.GetIndexDefs().Clear();
  for (const ddl::TABSIndex& index : IndexClauses) {
    std::string fields, desc_fields, case_ins_fields;
    auto append = [](std::string& list, const std::string& name) {
      if (!list.empty()) list += ';';
      list += name;
    };
    // One pass builds three lists: "a, b DESC" gives fields "a;b" and descending fields "b".
    for (const ddl::TABSIndexField& field : index.Fields) {
      append(fields, field.Name);
      if (field.Descending) append(desc_fields, field.Name);
      if (field.CaseInsensitive) append(case_ins_fields, field.Name);
    }
    // The flags combine, so an index may carry both bits; an ordinary one keeps 0.
    platform::IndexOptions options = 0;
    if (index.Primary) options |= platform::ixPrimary;
    if (index.Unique) options |= platform::ixUnique;
    // Both lists receive the same definition, and an unnamed index gets its generated name in
    // each.
    for (TABSAdvIndexDefs* list : {&table.AdvIndexDefs, &table.RestructureIndexDefs}) {
      TABSAdvIndexDef& def = list->Add();
      def.Name = index.Name.empty() ? ddl::GeneratedIndexName(index) : index.Name;
      def.Fields = fields;
      def.DescFields = desc_fields;
      def.CaseInsFields = case_ins_fields;
      def.Options = options;
    }
  }
}

}  // namespace roz
