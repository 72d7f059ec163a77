// TABSExprNodeSystem: the system values ROWNUM and LASTAUTOINC(table,
// field).
#pragma once

#include <string>

#include "engine/sql/expressions/expr_node.h"

namespace roz {

class TABSExprNodeSystem : public TABSExprNode {
 public:
  // ROWNUM takes no names.
  TABSExprNodeSystem(uint8_t op, bool in_memory, std::string database_name, std::string table_name,
                     std::string field_name);

  // ROWNUM: the next row number, from 1, wrapping as a 32-bit integer.
  // Another code raises 30338. LASTAUTOINC reads its table through the
  // table component, which this node does not hold yet: it raises the
  // abstract-call error.
  TABSVariant& GetValue() override;
  std::unique_ptr<TABSExprNode> Clone() const override;
  TABSAdvancedType GetDataType() override;  // INTEGER for ROWNUM, 0 for unknown codes
  int32_t GetDataSize() override { return 0; }

  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  bool InMemory = false;
  TABSAdvancedType DataType = atUnknown;  // LASTAUTOINC: the field's declared type
  int32_t RowCounter = 0;
};

}  // namespace roz
