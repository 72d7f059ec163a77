// The value-computing nodes: arithmetic and the mathematical functions,
// concatenation and the string functions, the date functions, CAST, CASE
// and COALESCE, the BLOB conversion, and the aggregate nodes as the parser
// fills them (their accumulation joins with the grouping operator).
//
// Each node works on copies of its children's values and leaves the result
// in its own value holder; the holders and the scratch texts keep their
// blocks from row to row, so a warm evaluation asks for no new memory
// unless a result grows. The families live in their own files:
// arithmetic_nodes.cpp, string_nodes.cpp, date_nodes.cpp,
// cast_case_nodes.cpp and blob_node.cpp.
#pragma once

#include <memory>
#include <string>

#include "engine/core/values/date_formatter.h"
#include "engine/sql/expressions/expr_node.h"

namespace roz {

// +, unary -, *, / and the numeric functions (ROZ .. SQRT, POWER, ROUND).
class TABSExprNodeArithmetic final : public TABSExprNode {
 public:
  explicit TABSExprNodeArithmetic(uint8_t op) : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  void Prepare() override;
  TABSVariant& GetValue() override;
  TABSAdvancedType GetDataType() override;

 private:
  TABSVariant& Sum();
  TABSVariant& Absolute();
  TABSVariant& Round();
  // The node's declared storage type, worked out once per binding.
  TABSBaseType ResultBaseType();

  TABSBaseType result_base_type_ = btUnknown;
};

// || and the string functions (UPPER .. SUBSTRING).
class TABSExprNodeStringFunction : public TABSExprNode {
 public:
  explicit TABSExprNodeStringFunction(uint8_t op)
      : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  void Prepare() override;
  TABSVariant& GetValue() override;
  TABSAdvancedType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  TABSVariant& Concatenate();
  // Value || other, as TABSVariant::Add concatenates, in the scratch texts.
  void Append(const TABSVariant& other);
  TABSVariant& ChangeCase();
  TABSVariant& Trim();
  TABSVariant& Length();
  TABSVariant& Position();
  TABSVariant& Substring();
  // The child's value copied into `target` as a text: 8-bit or wide as
  // it comes, a WIDEMEMO as wide text, anything else as 8-bit text.
  void CopyAsText(TABSExprNode& child, TABSVariant& target);
  TABSBaseType ResultBaseType();

  TABSBaseType result_base_type_ = btUnknown;
  // POS with a constant needle: its 8-bit and wide forms, made once.
  bool needle_ready_ = false;
  std::string needle8_;
  std::u16string needle16_;
  TABSVariant operand_;  // text operands that are not the result
  TABSVariant operand2_;
  std::string text_;     // scratch texts, kept from row to row
  std::u16string wide_;
  std::u16string operand_text16_;
};

// SYSDATE, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING and EXTRACT.
class TABSExprNodeDateFunction : public TABSExprNode {
 public:
  static constexpr int32_t kNoPart = -1;
  explicit TABSExprNodeDateFunction(uint8_t op) : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  TABSVariant& GetValue() override;
  TABSAdvancedType GetDataType() override;
  int32_t GetDataSize() override;

  // TODATE and TOSTRING: made from Format on first use.
  const TDateFormater& Formatter();

  int32_t DatePart = kNoPart;  // EXTRACT: YEAR 0 .. SECOND 5
  std::string Format;          // TODATE, TOSTRING
  bool HasFormat = false;

 private:
  std::unique_ptr<TDateFormater> formatter_;
};

// CAST(operand AS type [(size)]): the operand, then the size node when
// one was written.
class TABSExprNodeCast : public TABSExprNode {
 public:
  // The longest text a CAST to a string type keeps without a size.
  static constexpr int32_t kDefaultStringSize = 4096;

  explicit TABSExprNodeCast(TABSAdvancedType cast_type)
      : TABSExprNode(doCAST, TCaseInsensitive::No, TPartialCompare::No), CastType(cast_type) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  // A cast of a constant is worked out here, once.
  void Prepare() override;
  TABSVariant& GetValue() override;
  TABSAdvancedType GetDataType() override { return CastType; }
  int32_t GetDataSize() override;

  TABSExprNode* Operand() const { return Child(0); }
  TABSExprNode* SizeNode() const { return ChildCount() > 1 ? Child(1) : nullptr; }

  TABSAdvancedType CastType;

 private:
  void Compute();

  bool constant_ready_ = false;
  std::string text_;
  std::u16string wide_;
};

// CASE: the children are the operand (simple form only), the WHEN and THEN
// values in pairs, and the ELSE result when there is one.
class TABSExprNodeCase : public TABSExprNode {
 public:
  TABSExprNodeCase() : TABSExprNode(doNone, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  void Prepare() override;
  TABSVariant& GetValue() override;
  TABSAdvancedType GetDataType() override;
  // Casts every result of another type to the result type first.
  int32_t GetDataSize() override;

  TABSExprNode* CaseOperand() const { return HasOperand ? Child(0) : nullptr; }
  int32_t WhenCount() const { return (ChildCount() - (HasOperand ? 1 : 0) - (HasElse ? 1 : 0)) / 2; }
  TABSExprNode* When(int32_t i) const { return Child(ThenIndex(i) - 1); }
  TABSExprNode* Then(int32_t i) const { return Child(ThenIndex(i)); }
  TABSExprNode* Else() const { return HasElse ? Child(ChildCount() - 1) : nullptr; }

  bool HasOperand = false;
  bool HasElse = false;

 private:
  int32_t ThenIndex(int32_t i) const { return (HasOperand ? 1 : 0) + 2 * i + 1; }

  TABSBaseType result_base_type_ = btUnknown;
};

// COALESCE(arguments): the arguments are the children.
class TABSExprNodeCoalesce : public TABSExprNode {
 public:
  TABSExprNodeCoalesce() : TABSExprNode(doNone, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  void Prepare() override;
  TABSVariant& GetValue() override;
  TABSAdvancedType GetDataType() override;
  // Casts every argument of another type to the result type first.
  int32_t GetDataSize() override;

 private:
  TABSBaseType result_base_type_ = btUnknown;
};

// MIMETOBIN over a STRING constant: its Base64 text decoded once.
class TABSExprNodeBlob : public TABSExprNode {
 public:
  explicit TABSExprNodeBlob(uint8_t op) : TABSExprNode(op, TCaseInsensitive::No, TPartialCompare::No) {}
  std::unique_ptr<TABSExprNode> Clone() const override;

  TABSVariant& GetValue() override;
  TABSAdvancedType GetDataType() override { return atString; }
  int32_t GetDataSize() override { return 0; }

 private:
  bool decoded_ = false;
  std::string bytes_;  // the decoded bytes and one 0 byte
};

// COUNT, SUM, AVG, MIN, MAX and COUNT(*): reset, accumulated row by row and
// read once a group is complete, driven by the grouping operator
// (aggregate_node.cpp).
class TABSExprNodeAggregate : public TABSExprNode {
 public:
  TABSExprNodeAggregate(uint8_t op, bool distinct);
  ~TABSExprNodeAggregate() override;
  std::unique_ptr<TABSExprNode> Clone() const override;

  // Reads the group's result; reading it again gives the same value.
  TABSVariant& GetValue() override;
  bool IsAggregated() override { return true; }
  bool IsCountAll() override { return Operator == doCOUNTALL; }
  void ResetAggregate() override;
  void AccumulateAggregate() override;
  void SetAggregateCount(int32_t count) override { RowCount = count; }
  TABSAdvancedType GetDataType() override;
  int32_t GetDataSize() override;
  // Only a grouping operator evaluates an aggregate.
  bool CanEvaluateAtAO(IAlgebraOperator* op, IAlgebraOperator* outer_op, bool hidden_option,
                       TABSCursor* outer_cursor) override;
  bool FieldsInList(std::string_view /*list*/) override { return true; }

  bool Distinct;
  int32_t RowCount = 0;
  TABSVariant Sum;  // AVG's running sum, a FLOAT

 private:
  // The values a DISTINCT aggregate has taken in the current group.
  class DistinctSet;
  // True when the value is met for the first time in the group.
  bool FirstTimeMet(const TABSVariant& value);

  TABSVariant no_argument_;  // the null COUNT(*) takes for its argument
  std::unique_ptr<DistinctSet> distinct_;
};

// The shorter names the parser and the tree printer use.
using TABSExprNodeString = TABSExprNodeStringFunction;
using TABSExprNodeDate = TABSExprNodeDateFunction;

// ---- helpers shared by the families ----

// The node's declared type, falling back to `fallback` when the children
// have none in common (a NULL result still needs some type).
TABSBaseType DeclaredBaseType(TABSExprNode& node, TABSBaseType fallback);
// Makes target a NULL of `type`, keeping its block when the type is already
// that one.
void SetNullOfType(TABSVariant& target, TABSBaseType type);
// Copies the value into target, reusing target's block when it fits.
void CopyValueInto(TABSVariant& target, const TABSVariant& source);
// The same, converted to `type` on the way when both are numbers, so that
// arithmetic over mixed types does not convert (and allocate) in place.
void CopyValueAs(TABSVariant& target, const TABSVariant& source, TABSBaseType type);
// The text size a value of `type` (declared size `size`) needs, as CAST to
// a string type sizes it; -1 for a type without a rule.
int32_t CastTextSize(TABSAdvancedType type, int32_t size);
// The same for the operand's declared type; a type without a rule raises
// 30466.
int32_t TextSizeOf(TABSExprNode& operand);
// Puts a cast to `type` between the parent and its child at `index`.
void WrapInCast(TABSExprNode& parent, int32_t index, TABSAdvancedType type);
// Stores an 8-bit (wide) text; the empty text is NULL of that type. The
// scratch string keeps its capacity for the next row.
void StoreText(TABSVariant& target, std::string_view text, TABSBaseType type = btString);
void StoreWideText(TABSVariant& target, std::u16string_view text, TABSBaseType type = btWideString);
// The text of a non-null 8-bit string value, read where it lies.
std::string_view Text8View(const TABSVariant& value);
// The UTF-16 text of a non-null wide string value, into `out`.
void WideTextInto(const TABSVariant& value, std::u16string& out);

}  // namespace roz
