// One-line texts of parsed SELECTs and query expressions, for the tables of
// well-formed statements.
//
//   query  := <node>[ order=<sort>][ into=<target>]
//   node   := select[ distinct][ top=n[,m]] <items> [into=<target> ]from=<refs>
//               [ where=<tree>][ group=<names>][ having=<tree>][ order=<sort>]
//           | (<node> union|except|intersect[ all][ corr[(names)]] <node>)
//   items  := * | item;item;...   item := name[ as alias] | expr:<tree>[ as alias][ repeat]
//   refs   := ref,ref,...         ref  := [mem:][db.]table[ alias][ pw=text]
//           | (<ref> <type>[ natural] join <ref>[ on <tree>][ using(names)])[ alias]
//           | {<query>}[ alias]
//   target := [mem:][immediate:][db.]table
#pragma once

#include <string>
#include <vector>

#include "engine/sql/expressions/tree_printer.h"
#include "engine/sql/statements/select/union_statement.h"

namespace roz {

// Walks a parsed statement recursively and returns it as one line of text, so that a whole parse
// can be compared with a single string. DescribeQuery prints the root node and then the clauses
// held by the query itself, Node goes down through set operations to the SELECTs, and
// DescribeSelect writes its clauses in a fixed order. A derived table leads from Reference back to
// DescribeQuery, so both entry points are declared ahead of the helpers that call them. The
// functions share no state and only read the statement.
inline std::string DescribeQuery(const TABSSQLUnion& query);
inline std::string DescribeSelect(const TABSSQLSelect& select);


namespace describe_detail {

// Callers test the where, having and on conditions for null first, so "nil" can appear only for a
// select item marked as an expression but holding none.
inline std::string Tree(const TABSExpression* expression) {
  return expression == nullptr ? "nil" : PrintExpressionTree(expression->Root());
}

inline std::string Names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// Prefixes stack in a fixed order: an immediate in-memory target X in database D gives
// "mem:immediate:D.X". Callers check IntoTableName first, because the prefixes would be printed
// even without a table name.
inline std::string Target(const TABSSQLCursorCommand& command) {
  std::string text;
  if (command.InMemory) text += "mem:";
  if (command.IntoImmediate) text += "immediate:";
  if (!command.IntoWrittenDatabaseName.empty()) text += command.IntoWrittenDatabaseName + ".";
  return text + command.IntoTableName;
}

// Takes the base command so that a single SELECT and a whole query can share it. Ascending order
// is left unmarked: T.A descending, then B, gives "T.A:desc;B".
inline std::string Sort(const TABSSQLCursorCommand& command) {
  std::string text;
  for (const TABSSortSpecification& entry : command.SortSpecification) {
    if (!text.empty()) text += ";";
    if (!entry.TableName.empty()) text += entry.TableName + ".";
    text += entry.FieldName;
    if (entry.Descending) text += ":desc";
  }
  return text;
}

inline const char* JoinTypeName(TABSJoinType type) {
  switch (type) {
    case TABSJoinType::Cross: return "cross";
    case TABSJoinType::Inner: return "inner";
    case TABSJoinType::Left: return "left";
    case TABSJoinType::Right: return "right";
    case TABSJoinType::Full: return "full";
  }
  // Reached only by a value outside the enumerators. Having no default case lets compilers warn
  // when a new join type is not handled.
  return "?";
}

inline std::string Reference(const TABSTableReference& reference) {
  std::string text;
  switch (reference.Kind) {
    case TABSReferenceKind::Table:
      if (reference.InMemory) text += "mem:";
      if (!reference.DatabaseName.empty()) text += reference.DatabaseName + ".";
      text += reference.TableName;
      break;
    case TABSReferenceKind::Join:
      // Both sides recurse and each join has its own parentheses, so nesting stays visible: "((a
      // left join b) inner join c)" differs from "(a left join (b inner join c))".
      text += "(" + Reference(*reference.Left) + " " + JoinTypeName(reference.JoinType) +
              (reference.Natural ? " natural" : "") + " join " + Reference(*reference.Right);
      if (reference.OnCondition) text += " on " + Tree(reference.OnCondition.get());
      if (reference.UsingFields) text += " using(" + Names(*reference.UsingFields) + ")";
      text += ")";
      break;
    case TABSReferenceKind::Derived:
      // The cast is to a reference, so a Query of another type throws std::bad_cast instead of
      // printing something misleading.
      text += "{" + DescribeQuery(dynamic_cast<const TABSSQLUnion&>(*reference.Query)) + "}";
      break;
  }
  // Appended after the closing bracket, so the alias of a join or derived table is not taken for
  // one of its inner tables.
  if (!reference.Pseudonym.empty()) text += " " + reference.Pseudonym;
  if (!reference.Password.empty()) text += " pw=" + reference.Password;
  return text;
}

inline std::string Node(const TABSQueryExprNode& node) {
  // Ends the recursion. Left and Right are dereferenced only for the other kinds, which need both.
  if (node.Kind == TABSQueryExprKind::Select) return DescribeSelect(*node.Select);
  const char* kind = node.Kind == TABSQueryExprKind::Union    ? "union"
                     : node.Kind == TABSQueryExprKind::Except ? "except"
                                                              : "intersect";
  std::string text = "(" + Node(*node.Left) + " " + kind;
  if (node.All) text += " all";
  // "corr" alone means no field list was given; with fields A and B it becomes "corr(A,B)".
  if (node.Corresponding) {
    text += " corr";
    if (node.CorrespondingFields) text += "(" + Names(*node.CorrespondingFields) + ")";
  }
  return text + " " + Node(*node.Right) + ")";
}

}  // namespace describe_detail


inline std::string DescribeSelect(const TABSSQLSelect& select) {
  std::string text = "select";
  if (select.Distinct) text += " distinct";
  // A negative number means the part was not given. A count of 5 prints "top=5", and with first
  // row 3 "top=5,3"; a first row without a count still prints the negative count before it.
  if (select.TopCount >= 0 || select.TopFirstRow >= 0) {
    text += " top=" + std::to_string(select.TopCount);
    if (select.TopFirstRow >= 0) text += "," + std::to_string(select.TopFirstRow);
  }
  text += " ";
  if (select.SelectAll) {
    text += "*";
  } else {
    std::string items;
    for (const TABSSelectListItem& item : select.Items) {
      if (!items.empty()) items += ";";
      if (item.IsExpression) {
        items += "expr:" + describe_detail::Tree(item.Expression.get());
      } else {
        items += item.TableName.empty() ? item.FieldName : item.TableName + "." + item.FieldName;
        if (item.AllFields) items += "[all]";
      }
      if (!item.Alias.empty()) items += " as " + item.Alias;
      if (item.RepeatedField) items += " repeat";
    }
    text += items;
  }
  if (!select.IntoTableName.empty()) text += " into=" + describe_detail::Target(select);
  std::string from;
  for (const auto& reference : select.References) from += (from.empty() ? "" : ",") + describe_detail::Reference(*reference);
  text += " from=" + from;
  if (select.WhereCondition) text += " where=" + describe_detail::Tree(select.WhereCondition.get());
  if (!select.GroupByFields.Items.empty()) {
    std::string group;
    for (const auto& item : select.GroupByFields.Items) {
      group += (group.empty() ? "" : ",") + (item.TableName.empty() ? "" : item.TableName + ".") + item.FieldName;
    }
    text += " group=" + group;
  }
  if (select.HavingCondition) text += " having=" + describe_detail::Tree(select.HavingCondition.get());
  if (!select.SortSpecification.empty()) text += " order=" + describe_detail::Sort(select);
  return text;
}

inline std::string DescribeQuery(const TABSSQLUnion& query) {
  std::string text = describe_detail::Node(*query.Root);
  if (!query.SortSpecification.empty()) text += " order=" + describe_detail::Sort(query);
  // For a single SELECT at the root, DescribeSelect has already handled the into target, so the
  // query's own target is shown only for a set operation.
  if (query.Root->Kind != TABSQueryExprKind::Select && !query.IntoTableName.empty()) {
    text += " into=" + describe_detail::Target(query);
  }
  return text;
}

}  // namespace roz
