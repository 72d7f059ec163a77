// TABSExportToSqlOptions: the table's stored options for an SQL export.
// Nothing in the system reads them; they are kept so that a stored table
// component keeps its settings.
#pragma once

namespace roz {

class TABSExportToSqlOptions {
 public:
  void Assign(const TABSExportToSqlOptions& source) { *this = source; }

  bool Structure = true;
  bool AddDropTable = true;
  bool BlobSettings = false;
  bool Data = false;
  bool FieldNamesInInserts = false;
};

}  // namespace roz
