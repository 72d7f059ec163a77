// Helpers of the function-node tests: a text parsed as a value expression,
// evaluated over constants or over the columns of one fake plan row, and
// printed with its declared type and size.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/tree_printer.h"
#include "engine/sql/lexer/lexer.h"
#include "platform/os/errors.h"
#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"

namespace roz::test {

// One row of typed columns, as a plan operator hands them to field nodes.
class RowOperator : public IAlgebraOperator {
 public:
  struct Column {
    std::string Name;
    TABSAdvancedType Type;
    int32_t Size = 0;
    std::unique_ptr<TABSVariant> Value;
  };

  // A NULL column when `value` is null.
  void Add(std::string name, TABSAdvancedType type, int32_t size, const TABSVariant* value = nullptr) {
    auto holder = std::make_unique<TABSVariant>(AdvancedTypeToBaseType(type));
    if (value != nullptr) holder->Assign(*value, CopyMode::Copy);
    columns.push_back({std::move(name), type, size, std::move(holder)});
  }
  void AddText(std::string name, TABSAdvancedType type, int32_t size, std::string_view utf8) {
    TABSVariant value;
    if (IsWideStringAdvancedType(type)) {
      value.SetAsWideString(platform::Utf8ToUtf16(utf8));
    } else {
      value.SetAsString(platform::Utf8ToEngine(utf8));
    }
    value.ConvertTo(AdvancedTypeToBaseType(type));
    Add(std::move(name), type, size, &value);
  }
  void AddInt(std::string name, int32_t number) {
    TABSVariant value;
    value.SetAsInt32(number);
    Add(std::move(name), atInteger, 0, &value);
  }

  int32_t FindFields(std::string_view field_name, std::string_view /*table_name*/, TFindFieldsOptions /*options*/,
                     std::vector<int32_t>* result_list) override {
    int32_t count = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (platform::UpperCase(columns[i].Name) != platform::UpperCase(field_name)) continue;
      ++count;
      if (result_list != nullptr) result_list->push_back(static_cast<int32_t>(i));
    }
    return count;
  }
  std::string GetLinkName(int32_t field_no) const override { return At(field_no).Name; }
  TABSAdvancedType GetFieldType(int32_t field_no) const override { return At(field_no).Type; }
  int32_t GetFieldSize(int32_t field_no) const override { return At(field_no).Size; }
  int32_t GetFieldPrecision(int32_t /*field_no*/) const override { return 0; }
  void GetFieldValue(TABSVariant& value, int32_t field_no, bool /*allow_hidden*/) override {
    value.Assign(*At(field_no).Value, CopyMode::Copy);
  }
  void AddCondition(std::unique_ptr<TABSExpression> /*condition*/) override {}

  std::vector<Column> columns;

 private:
  const Column& At(int32_t field_no) const { return columns.at(static_cast<size_t>(field_no)); }
};

inline std::string ErrorLine(const EABSException& e) {
  std::string message = e.Message();
  if (const size_t tail = message.rfind(" - Native error: "); tail != std::string::npos) message.resize(tail);
  return "error " + std::to_string(e.NativeError()) + " " + platform::EngineToUtf8(message);
}

// Parses the UTF-8 text as a value, binds it to the row when there is one,
// and runs `body` on the expression; errors print as lines.
template <typename Body>
std::string WithExpression(std::string_view text, RowOperator* row, Body&& body) {
  try {
    TABSLexer lexer(platform::Utf8ToEngine(text), nullptr);
    if (!lexer.GetNextCommand()) return "blank";
    TABSExpression expression;
    if (expression.ParseValue(nullptr, lexer) == nullptr) return "nothing parsed";
    expression.State.Lexer = nullptr;
    if (row != nullptr) {
      expression.BindToAO(row, nullptr, nullptr);
    } else {
      expression.Root()->Prepare();
    }
    return body(expression);
  } catch (const EABSException& e) {
    return ErrorLine(e);
  } catch (const platform::EMathError& e) {
    return std::string("math ") + e.what();
  } catch (const platform::EConvertError& e) {
    return std::string("convert ") + e.what();
  }
}

inline std::string ValueText(const TABSVariant& value) { return platform::EngineToUtf8(FormatValueForTree(value)); }

// The value as "TYPE:text".
inline std::string Eval(std::string_view text, RowOperator* row = nullptr) {
  return WithExpression(text, row, [](TABSExpression& expression) {
    return ValueText(expression.Root()->GetValue());
  });
}

// The declared type and size, then the value: "TYPE(size) TYPE:text".
// Sizing comes first, as a statement sizes its columns before the rows.
inline std::string Typed(std::string_view text, RowOperator* row = nullptr) {
  return WithExpression(text, row, [](TABSExpression& expression) {
    TABSExprNode& root = *expression.Root();
    const int32_t size = root.GetDataSize();
    std::string declared = std::string(AdvancedTypeName(root.GetDataType())) + "(" + std::to_string(size) + ")";
    return declared + " " + ValueText(root.GetValue());
  });
}

struct Case {
  const char* Text;
  const char* Expected;
};

inline void ExpectEval(const std::vector<Case>& cases, RowOperator* row = nullptr) {
  for (const Case& c : cases) EXPECT_EQ(Eval(c.Text, row), c.Expected) << c.Text;
}

inline void ExpectTyped(const std::vector<Case>& cases, RowOperator* row = nullptr) {
  for (const Case& c : cases) EXPECT_EQ(Typed(c.Text, row), c.Expected) << c.Text;
}

}  // namespace roz::test
