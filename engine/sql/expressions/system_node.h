// TABSExprNodeSystem: the system values ROWNUM and LASTAUTOINC(table,
// field).
#pragma once

#include <memory>
#include <string>

#include "engine/sql/expressions/expr_node.h"

namespace roz {

class TABSTable;

class TABSExprNodeSystem : public TABSExprNode {
 public:
  // ROWNUM takes no names. LASTAUTOINC opens its table here, in the
  // statement's session (the default one when empty), and keeps it open
  // until destruction; a field the table lacks raises 30337. Names are in
  // the engine code page, the session name in UTF-8.
  TABSExprNodeSystem(uint8_t op, bool in_memory, std::string database_name, std::string table_name,
                     std::string field_name, std::string session_name = "");
  ~TABSExprNodeSystem() override;

  // ROWNUM: the next row number, from 1, wrapping as a 32-bit integer.
  // LASTAUTOINC: the field's last autoincrement value of this session, as
  // a LARGEINT. Another code raises 30338.
  TABSVariant& GetValue() override;
  std::unique_ptr<TABSExprNode> Clone() const override;
  TABSAdvancedType GetDataType() override;  // INTEGER for ROWNUM, 0 for unknown codes
  int32_t GetDataSize() override { return 0; }

  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string SessionName;
  bool InMemory = false;
  TABSAdvancedType DataType = atUnknown;  // LASTAUTOINC: the field's declared type
  int32_t RowCounter = 0;
  std::unique_ptr<TABSTable> Table;  // LASTAUTOINC only; open
};

// Every ROWNUM of the tree counts from 1 again, as after a new parse: for
// a statement whose values are kept between runs.
void RestartRowNumbers(TABSExprNode* root);

}  // namespace roz
