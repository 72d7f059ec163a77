// TABSTableReference: one entry of a FROM list, or one input of a join, as
// the SELECT parsed it and its plan reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace roz {

class TABSDatabase;
class TABSExpression;
class IPlannedQuery;

enum class TABSReferenceKind : uint8_t { Table = 0, Join = 1, Derived = 2 };
enum class TABSJoinType : uint8_t { Cross = 0, Inner = 1, Left = 2, Right = 3, Full = 4 };

struct TABSTableReference {
  TABSTableReference();
  ~TABSTableReference();
  TABSTableReference(const TABSTableReference&) = delete;
  TABSTableReference& operator=(const TABSTableReference&) = delete;

  TABSReferenceKind Kind = TABSReferenceKind::Table;
  std::string DatabaseName;  // another database file; empty for the query's own
  std::string TableName;     // as written
  std::string Pseudonym;     // the alias; may be empty
  std::string Password;      // of the table's database file
  bool InMemory = false;     // MEMORY was written, or the query is in memory
  // Joins only.
  bool Natural = false;
  TABSJoinType JoinType = TABSJoinType::Cross;
  std::unique_ptr<TABSTableReference> Left;
  std::unique_ptr<TABSTableReference> Right;
  std::optional<std::vector<std::string>> UsingFields;
  std::unique_ptr<TABSExpression> OnCondition;  // until the join operator takes it
  // Derived tables only.
  std::unique_ptr<IPlannedQuery> Query;
  // Tables only: the database component made for the table while the plan
  // is built.
  std::unique_ptr<TABSDatabase> Database;
};

}  // namespace roz
