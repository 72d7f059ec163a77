// TABSExpression: the one handle through which the engine uses an
// expression tree. It owns the root, holds the parser's state and offers
// the entry points: Locate and Lookup conditions, filter texts, the search
// conditions and values that statements parse, evaluation, binding,
// questions on the tree and the reshaping of conditions (AND flattening,
// conjuncts lent to index scans). The entry points that read SQL text run
// the grammar and are defined beside it
// (engine/sql/grammar/expression_parsing.cpp). Where a plan puts a
// condition's conjuncts is the planner's
// (engine/sql/planner/condition_placement.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/services/sql_services.h"
#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/expressions/parse_state.h"

namespace roz {

class TABSLexer;
class IAlgebraOperator;
struct TABSSelectListItem;

class TABSExpression : public IExpression {
 public:
  TABSExpression() = default;
  // The node becomes the root.
  explicit TABSExpression(std::unique_ptr<TABSExprNode> root);
  ~TABSExpression() override;
  TABSExpression(const TABSExpression&) = delete;
  TABSExpression& operator=(const TABSExpression&) = delete;

  void Clear() noexcept;
  // A deep copy of the tree with the parse state; nothing lent to a scan.
  std::unique_ptr<TABSExpression> Copy() const;
  TABSExprNode* Root() const noexcept { return root_.get(); }
  std::unique_ptr<TABSExprNode> TakeRoot() noexcept { return std::move(root_); }

  // ---- parsing ----
  // From the lexer's current token: the root becomes the search condition
  // (30118 with no token, 30066 when none parses), AND-flattened and, with
  // a cursor, prepared. owner: the statement, or null for texts that have
  // none (a subquery is then refused).
  void ParseBooleanCondition(const void* owner, TABSLexer& lexer);
  // From the lexer's current token; the root, or null when nothing parses
  // (30136 with no token).
  TABSExprNode* ParseValue(const void* owner, TABSLexer& lexer);
  // A parenthesised query from the lexer's current token, without row or
  // column checks (UPDATE's SET (a, b) = (subquery)); the root, or null
  // when the token does not start one.
  TABSExprNode* ParseSubqueryExpression(const void* owner, TABSLexer& lexer);
  // True when the text is one value expression with nothing after it; every
  // failure gives false.
  bool ParseValueExpression(std::string_view engine_text) override;
  void ParseFilter(TABSCursor& cursor, std::string_view text, const TABSFilterOptions& options) override;
  void ParseLocateCondition(TABSCursor& cursor, std::string_view key_fields,
                            std::span<const TABSVariant* const> key_values, const TABSLocateOptions& options) override;
  void ParseLookupCondition(TABSCursor& cursor, std::string_view field_name, const TABSVariant& value,
                            int32_t comparison_operator) override;

  // ---- evaluation ----
  TABSVariant* GetValue(KeepNull keep_null) override;
  bool GetBooleanValue() override;

  // ---- binding ----
  void AssignRecordBuffer(const uint8_t* record_buffer, int32_t side) override;
  void BindToCursor(TABSCursor& cursor, IExpressionContext* context, TABSCursor* second_cursor) override;
  // Binds the field references to plan operators and prepares the tree.
  void BindToAO(IAlgebraOperator* first, IAlgebraOperator* second, TABSCursor* outer_cursor);

  // ---- questions ----
  bool IsEmpty() const override;
  bool IsField() const;
  bool ContainsField() const;

  // ---- reshaping ----
  // Every AND directly below a root AND gives its operands to the root.
  void FlattenAnd();
  // The other expression's root joins this one's under AND; the other is
  // left empty.
  void AddAndExpression(TABSExpression& other);
  // Select-list aliases of plain columns become the columns they name.
  void ReplacePseudonyms(std::span<const TABSSelectListItem> items);

  // ---- scan conditions ----
  void CollectScanConditions(const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                             int32_t session_id) override;
  bool ExtractScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def) override;
  bool RefreshScanConditionKeys(TABSScanSearchCondition& condition, const TABSIndexDef& index_def,
                                int32_t session_id) override;
  void RemoveScanConditions(const TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) override;
  void ReserveConditions(int32_t count) override;
  void AddCondition(IExpressionNode& node) noexcept override;

  // The parse state; the options are read by the next parse.
  TABSParseState State;
  // Outcomes remembered while parsing (see TABSExprParser); tests switch
  // it off to compare with the plain backtracking parser.
  bool RememberOutcomes = true;
  // Productions worked out by the last parse.
  int64_t LastParseProductions = 0;

 private:
  // Takes the owner and the lexer and reads the current token (30136 at
  // the end of the command).
  void StartValueParse(const void* owner, TABSLexer& lexer);
  void Detach(const IExpressionNode* node);

  std::unique_ptr<TABSExprNode> root_;
  // Conjuncts lent to scan conditions: owned here until AddCondition puts
  // them back, so a failed scan neither leaks nor frees one twice.
  std::vector<std::unique_ptr<TABSExprNode>> detached_;
};

// ISQLServices::IsDefaultValueExpression over a fresh expression.
bool IsDefaultValueExpression(const TABSVariant& value);

// The declared type of an SQL type name (ASCII letters in any case);
// atUnknown for a name the type table lacks.
TABSAdvancedType AdvancedTypeByName(std::string_view name);

}  // namespace roz
