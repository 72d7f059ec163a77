/*
 * Implements the two system values as one node class that switches on its operator code. ROWNUM is
 * a counter inside the node, while LASTAUTOINC asks a table that the constructor opens and the
 * node owns. RestartRowNumbers walks a tree to reset the counters between runs.
 */
#include "engine/sql/expressions/system_node.h"

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/datasets/table/table.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kUnknownOperatorCode = 30338;
constexpr int32_t kFieldNotFoundCode = 30337;

}  // namespace

TABSExprNodeSystem::TABSExprNodeSystem(uint8_t op, bool in_memory, std::string database_name,
                                       std::string table_name, std::string field_name, std::string session_name)
    : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No),
      DatabaseName(std::move(database_name)),
      TableName(std::move(table_name)),
      FieldName(std::move(field_name)),
      SessionName(std::move(session_name)),
      InMemory(in_memory) {
  // ROWNUM stops here, so its Table stays null; GetValue reads Table only for LASTAUTOINC.
  if (op != doLASTAUTOINC) return;
  Table = std::make_unique<TABSTable>();
  // The value is per session: the statement's own, not the default one.
  if (!SessionName.empty()) Table->SetSessionName(SessionName);
  Table->SetDatabaseName(DatabaseName);
  Table->SetTableName(platform::EngineToUtf8(TableName));
  Table->SetInMemory(InMemory);
  Table->Open();
  const TABSAdvFieldDef* field = Table->AdvFieldDefs.FindByName(FieldName);
  // The destructor does not run when a constructor throws, but the Table member is still destroyed
  // and frees the component.
  if (field == nullptr) throw EABSException(kFieldNotFoundCode, "Field '%s' not found", {FieldName});
  DataType = field->DataType;
}

TABSExprNodeSystem::~TABSExprNodeSystem() {
  // Freeing the component closes the table; a destructor must not throw.
  if (Table) BestEffort("a destructor never throws", [this] { Table->Close(); });
}

std::unique_ptr<TABSExprNode> TABSExprNodeSystem::Clone() const {
  // Cloning runs the constructor again, so a LASTAUTOINC copy opens a table of its own and can
  // fail as the first one could.
  auto copy = std::make_unique<TABSExprNodeSystem>(Operator, InMemory, DatabaseName, TableName, FieldName, SessionName);
  CopyBaseTo(*copy);
  copy->RowCounter = RowCounter;
  return copy;
}

TABSVariant& TABSExprNodeSystem::GetValue() {
  switch (Operator) {
    case doROWNUM:
      // Unsigned arithmetic wraps where a signed overflow would be undefined.
      RowCounter = static_cast<int32_t>(static_cast<uint32_t>(RowCounter) + 1u);
      // Each call advances the counter, so evaluating the node twice for one row uses up two
      // numbers. From 0 the first call gives 1; after 2147483647 comes -2147483648.
      Value.SetAsInt32(RowCounter);
      return Value;
    case doLASTAUTOINC:
      Value.SetAsInt64(Table->GetLastAutoincValue(platform::EngineToUtf8(FieldName)));
      return Value;
    default:
      throw EABSException(kUnknownOperatorCode, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
}

TABSAdvancedType TABSExprNodeSystem::GetDataType() {
  switch (Operator) {
    case doROWNUM: return atInteger;
    case doLASTAUTOINC: return DataType;
    default: return atUnknown;
  }
}

void RestartRowNumbers(TABSExprNode* root) {
  if (root == nullptr) return;
  // Zero makes the next GetValue return 1. LASTAUTOINC nodes are reset too, which changes nothing
  // as they never read the counter.
  if (auto* system = dynamic_cast<TABSExprNodeSystem*>(root)) system->RowCounter = 0;
  for (const auto& child : root->Children) RestartRowNumbers(child.get());
}

}  // namespace roz
