#include "engine/sql/expressions/system_node.h"

#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"

namespace roz {

namespace {

constexpr int32_t kUnknownOperatorCode = 30338;

}  // namespace

TABSExprNodeSystem::TABSExprNodeSystem(uint8_t op, bool in_memory, std::string database_name,
                                       std::string table_name, std::string field_name)
    : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No),
      DatabaseName(std::move(database_name)),
      TableName(std::move(table_name)),
      FieldName(std::move(field_name)),
      InMemory(in_memory) {}

std::unique_ptr<TABSExprNode> TABSExprNodeSystem::Clone() const {
  auto copy = std::make_unique<TABSExprNodeSystem>(Operator, InMemory, DatabaseName, TableName, FieldName);
  CopyBaseTo(*copy);
  copy->DataType = DataType;
  copy->RowCounter = RowCounter;
  return copy;
}

TABSVariant& TABSExprNodeSystem::GetValue() {
  switch (Operator) {
    case doROWNUM:
      // Unsigned arithmetic wraps where a signed overflow would be undefined.
      RowCounter = static_cast<int32_t>(static_cast<uint32_t>(RowCounter) + 1u);
      Value.SetAsInt32(RowCounter);
      return Value;
    case doLASTAUTOINC:
      throw platform::EAbstractError();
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

}  // namespace roz
