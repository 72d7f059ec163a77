/*
 * Checks how the engine reaches the SQL layer through one registered set of services: what the
 * defaults answer, and how nested registrations give way to each other. The remaining tests
 * exercise the fake services and fake expressions themselves, from parsing and evaluating
 * conjuncts to taking them out and putting them back. The last one runs a fake expression through
 * the real scan condition array.
 */
#include "engine/core/cursor/sql_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "engine/core/values/little_endian.h"

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/core/values/variant.h"
#include "tests/core/fixtures/fake_cursor.h"
#include "tests/core/fixtures/fake_expression.h"
#include "tests/core/fixtures/fake_sql_services.h"
#include "tests/support/engine_error_checks.h"

namespace roz {

namespace sql_services_test {

using testing::FakeConjunct;
using testing::FakeExpression;
using testing::FakeOp;
using testing::FakeSQLServices;
using test::NativeErrorOf;

TEST(SQLServicesTest, DefaultsStandInWhileNothingIsRegistered) {
  ISQLServices& services = SQLServices();
  EXPECT_EQ(services.CreateExpression(), nullptr);
  TABSVariant text;
  text.SetAsString("NEXT_TICK");
  EXPECT_FALSE(services.IsDefaultValueExpression(text));
  // Only a test that forgets its fake reaches these.
  testing::FakeCursor cursor;
  // The default cannot create cursors or BLOB streams and reports each with its own error number,
  // whereas a missing expression is just a null pointer.
  EXPECT_EQ(NativeErrorOf([&] { services.CreateLocalCursor(); }), 30500);
  EXPECT_EQ(NativeErrorOf([&] { services.CreateLocalBLOBStream(nullptr, 0, 1, cursor); }), 30501);
  DatabaseRegistryGuard guard;  // the default registry lock can be taken, and again
  // Taken on the same thread while the first guard is still alive, so the default lock must allow
  // nesting.
  DatabaseRegistryGuard again;
}

TEST(SQLServicesTest, ScopedRegistrationPutsThePreviousServicesBack) {
  // Kept as an address because the tests compare identity: leaving a scope must bring back the
  // very same object.
  ISQLServices* defaults = &SQLServices();
  FakeSQLServices outer;
  {
    ScopedSQLServices outer_scope(outer);
    EXPECT_EQ(&SQLServices(), &outer);
    FakeSQLServices inner;
    {
      ScopedSQLServices inner_scope(inner);
      EXPECT_EQ(&SQLServices(), &inner);
      EXPECT_NE(SQLServices().CreateExpression(), nullptr);
      EXPECT_EQ(inner.ExpressionsCreated, 1);
    }
    EXPECT_EQ(&SQLServices(), &outer);
  }
  EXPECT_EQ(&SQLServices(), defaults);
}

TEST(FakeSQLServicesTest, DefaultRuleOverTheFakeGrammar) {
  FakeSQLServices services;
  struct Case {
    const char* text;
    bool expression;
  };
  // A quoted text counts as an expression but a bare word and a plain number do not. Text that
  // does not parse, like the unfinished sum, gives false and no error.
  for (Case c : {Case{"NEXT_TICK", true}, Case{"5", false}, Case{"'abc'", true}, Case{"abc", false},
                 Case{"", false}, Case{"5 +", false}}) {
    TABSVariant value;
    value.SetAsString(c.text);
    EXPECT_EQ(services.IsDefaultValueExpression(value), c.expression) << c.text;
  }
  TABSVariant failing;
  failing.SetAsString("1/0");
  // Dividing by zero is passed on as an exception; answering false would hide the failure.
  EXPECT_THROW(services.IsDefaultValueExpression(failing), std::exception);
}

// A record of fields A INTEGER, B STRING(5), C INTEGER.
class FakeExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto [name, type, size] : {std::tuple{"A", atInteger, 0}, {"B", atString, 5}, {"C", atInteger, 0}}) {
      TABSFieldDef& field = fields_.AddCreated();
      field.SetName(name);
      field.SetDataType(type, size);
    }
    // Must run after the last field is added, since the buffer size and the offsets used below
    // come from it.
    fields_.CalculateFieldOffsets();
    record_.assign(static_cast<size_t>(fields_.GetRecordBufferSize()), 0);
    StoreLE<int32_t>(&record_[fields_.GetItem(0).BufferOffset], 5);
    std::memcpy(&record_[fields_.GetItem(1).BufferOffset], "abc", 3);
    // The record starts with its null flags, one bit per field from the lowest up: C is field 2,
    // and 1 << 2 is 0x04.
    record_[0] = 0x04;  // C is null
  }

  TABSFieldDefs fields_;
  std::vector<uint8_t> record_;
};

TEST_F(FakeExpressionTest, ConjunctionsEvaluateAgainstTheRecordBuffer) {
  struct Case {
    const char* text;
    bool result;
  };
  // The last case shows that the null flag decides: the bytes of C are all zero, yet C = 0 is
  // false. The lower-case "and" shows that keywords ignore case.
  for (Case c : {Case{"A = 5", true}, Case{"A > 4 AND B = 'abc'", true}, Case{"A >= 6", false},
                 Case{"B < 'abd' and C IS NULL", true}, Case{"C IS NOT NULL", false}, Case{"C = 0", false}}) {
    FakeExpression expression(&fields_);
    ASSERT_TRUE(expression.ParseValueExpression(c.text)) << c.text;
    expression.AssignRecordBuffer(record_.data(), 0);
    EXPECT_EQ(expression.GetBooleanValue(), c.result) << c.text;
  }
}

TEST_F(FakeExpressionTest, ConjunctsComeOutAndGoBackAtTheEnd) {
  FakeExpression expression(&fields_);
  ASSERT_TRUE(expression.ParseValueExpression("A = 5 AND B = 'x' AND C IS NULL"));
  expression.AssignRecordBuffer(record_.data(), 0);
  // B holds abc, so the conjunct on 'x' alone makes the conjunction false. Taking it out must turn
  // the result to true, and putting it back to false again.
  EXPECT_FALSE(expression.GetBooleanValue());
  FakeConjunct* b = expression.Conjuncts()[1];
  ASSERT_TRUE(expression.TakeOut(*b));
  EXPECT_TRUE(expression.GetBooleanValue());
  expression.ReserveConditions(1);
  expression.AddCondition(*b);
  ASSERT_EQ(expression.Conjuncts().size(), 3u);
  EXPECT_EQ(expression.Conjuncts()[2], b);
  EXPECT_FALSE(expression.GetBooleanValue());
}

TEST_F(FakeExpressionTest, ASingleConjunctRootGoesAwayAndComesBack) {
  FakeExpression expression(&fields_);
  FakeConjunct& only = expression.AddConjunct("A", FakeOp::Equal, int64_t{5});
  EXPECT_FALSE(expression.RootIsAnd());
  ASSERT_TRUE(expression.TakeOut(only));
  EXPECT_TRUE(expression.IsEmpty());
  EXPECT_EQ(expression.GetValue(KeepNull::No), nullptr);
  // Without a root there is nothing to evaluate, so the result is an error and not the true that
  // an empty conjunction might suggest.
  EXPECT_EQ(NativeErrorOf([&] { expression.GetBooleanValue(); }), 30110);
  expression.AddCondition(only);
  EXPECT_FALSE(expression.IsEmpty());
  // A root AND without operands counts as empty, just like a missing root.
  expression.MakeEmptyAndRoot();
  EXPECT_TRUE(expression.IsEmpty());
}

TEST_F(FakeExpressionTest, ScanConditionsFromConjunctsThroughTheRealArray) {
  TABSIndexDefs indexes;
  TABSIndexDef& ab = indexes.AddCreated();
  ab.ObjectID = 1;
  ab.SetColumnsFromLists({"A", "B"}, {"", ""}, {"", ""});
  FakeExpression expression(&fields_);
  // The conjunct on B stands first and the names are in lower case, so neither the written order
  // nor the case may decide which column leads the key.
  ASSERT_TRUE(expression.ParseValueExpression("b = 'abc' AND a > 4 AND C IS NULL"));
  TABSScanSearchConditionArray conditions;
  conditions.AddCondition(&expression);
  conditions.PrepareConditions(indexes, 0);
  // The conjunct on A is served by the index and then extended over B.
  ASSERT_EQ(conditions.Count(), 2);
  // Position 0 is the expression itself; position 1 is the condition made for the index.
  EXPECT_EQ(conditions[1].IndexID, 1);
  EXPECT_EQ(conditions[1].Kind, TABSSearchConditionKind::Greater);
  EXPECT_EQ(conditions[1].KeyFieldCount, 2);
  {
    TABSDetachedConditions detached = conditions.DetachChosenConditions(1, -1);
    ASSERT_EQ(expression.Conjuncts().size(), 1u);
    EXPECT_EQ(expression.Conjuncts()[0]->Op, FakeOp::IsNull);
  }
  ASSERT_EQ(expression.Conjuncts().size(), 3u);
  EXPECT_EQ(expression.DetachedCount(), 0);
  expression.AssignRecordBuffer(record_.data(), 0);
  // All three conjuncts are back and hold for the record: 5 > 4, B is abc and C is null.
  EXPECT_TRUE(expression.GetBooleanValue());
}

}  // namespace sql_services_test
}  // namespace roz
