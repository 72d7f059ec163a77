// Scan conditions: copying, the array's errors, preparing, pruning, and the
// detaching of conjuncts for a scan.
#include "engine/core/cursor/scan_condition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/services/sql_services.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace scan_condition_test {

using test::ExpectEngineError;

// One `column op constant` conjunct.
struct Conjunct final : IExpressionNode {
  Conjunct(std::string column, TABSSearchConditionKind kind) : Column(std::move(column)), Kind(kind) {}
  std::string Column;
  TABSSearchConditionKind Kind;
};

// A conjunction whose conjuncts indexes can serve, with the scan-condition
// entry points as the SQL layer gives them: an index serves a conjunct on
// its first column, and a multi-column condition takes in a conjunct on its
// next column. Taken-out conjuncts stay alive here until they are put back.
class ConjunctionExpression final : public IExpression {
 public:
  // Each node sits in its own heap block, so the raw pointers in operands_ stay valid while owned_
  // grows. The operands keep the order of the initializer list, and the expected column lists rely
  // on that order.
  ConjunctionExpression(std::initializer_list<std::pair<const char*, TABSSearchConditionKind>> conjuncts) {
    for (const auto& [column, kind] : conjuncts) {
      owned_.push_back(std::make_unique<Conjunct>(column, kind));
      operands_.push_back(owned_.back().get());
    }
  }

  // Lists only the operands still in the conjunction, in their current order, so a conjunct that
  // was taken out is missing and one that was put back shows its new place.
  std::vector<std::string> Columns() const {
    std::vector<std::string> columns;
    for (const Conjunct* c : operands_) columns.push_back(c->Column);
    return columns;
  }
  // Searches the owned nodes and not the operands, so a conjunct is found even while it is taken
  // out. The first match wins, so a column should occur once per expression.
  Conjunct& Node(const std::string& column) const {
    for (const auto& c : owned_) {
      if (c->Column == column) return *c;
    }
    throw std::logic_error("no conjunct on " + column);
  }

  // Evaluation plays no part in these tests: the value and buffer overrides give fixed answers or
  // do nothing, and only IsEmpty looks at the operands.
  bool ParseValueExpression(std::string_view) override { return false; }
  TABSVariant* GetValue(KeepNull) override { return nullptr; }
  bool GetBooleanValue() override { return true; }
  void AssignRecordBuffer(const uint8_t*, int32_t) override {}
  bool IsEmpty() const override { return operands_.empty(); }
  void BindToCursor(TABSCursor&, IExpressionContext*, TABSCursor*) override {}

  // Adds at most one condition per conjunct, for the first index in definition order whose leading
  // column is the conjunct's. With indexes (A, B, C), (C) and (D, A), a conjunct on B adds nothing
  // here, because no index starts with B; it can only join later through ExtractScanCondition.
  void CollectScanConditions(const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                             int32_t session_id) override {
    ++collect_calls;
    for (Conjunct* conjunct : operands_) {
      for (int32_t i = 0; i < index_defs.GetCount(); ++i) {
        const TABSIndexDef& index = index_defs.GetItem(i);
        // A temporary index can serve only the session that owns it; for another session the
        // search goes on with the next index.
        if (index.Temporary && index.OwnerSessionID != session_id) continue;
        if (index.GetColumnCount() == 0 || index.GetColumn(0).FieldName.str() != conjunct->Column) continue;
        TABSScanSearchCondition condition;
        condition.IndexID = index.ObjectID;
        condition.Kind = conjunct->Kind;
        condition.KeyFieldCount = 1;
        condition.Removable = true;
        condition.AllocKeyBuffer(8);
        // Records the node together with the expression it came from. The conjunct stays among the
        // operands until RemoveScanConditions looks it up through this pair.
        condition.AddTakenNode(*this, *conjunct);
        conditions.AddCopy(condition);
        break;
      }
    }
  }
  // Takes in at most one column per call and returns true when it did, so a caller can repeat the
  // call until nothing more fits. The conjunct is only recorded, not removed, so several
  // conditions can take in the same one.
  bool ExtractScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def) override {
    ++extract_calls;
    if (condition.KeyFieldCount >= index_def.GetColumnCount()) return false;
    // The number of columns already covered is also the zero-based position of the next one: on
    // (A, B, C) with KeyFieldCount 1 this is B. The check above keeps the position inside the
    // index.
    const std::string next = index_def.GetColumn(condition.KeyFieldCount).FieldName.str();
    for (Conjunct* conjunct : operands_) {
      if (conjunct->Column != next) continue;
      condition.AddTakenNode(*this, *conjunct);
      ++condition.KeyFieldCount;
      return true;
    }
    return false;
  }
  // Takes the conjuncts of the conditions at positions a and b out of the operands, where a
  // negative position means no condition. Only the operand pointers go; owned_ keeps the nodes
  // alive, so they can be put back by address.
  void RemoveScanConditions(const TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) override {
    // Throws before an operand is erased, so a failing expression still has all its conjuncts and
    // only expressions handled earlier need theirs back.
    if (fail_remove) throw std::runtime_error("remove failed");
    for (int32_t position : {a, b}) {
      if (position < 0) continue;
      const TABSScanSearchCondition& condition = conditions[position];
      for (size_t j = 0; j < condition.TakenNodes.size(); ++j) {
        // A condition can hold conjuncts of several expressions; each expression removes just its
        // own.
        if (condition.SourceExpressions[j] != this) continue;
        auto it = std::find(operands_.begin(), operands_.end(), condition.TakenNodes[j]);
        // A node may already be gone when a and b name the same condition or two conditions took
        // in the same conjunct, and erasing end() would be undefined behaviour.
        if (it != operands_.end()) operands_.erase(it);
      }
    }
  }
  // Makes room before conjuncts leave, so that putting them back needs no allocation. The total is
  // kept for the tests to compare with the number taken out.
  void ReserveConditions(int32_t count) override {
    reserved += count;
    operands_.reserve(operands_.size() + static_cast<size_t>(count));
  }
  // Conjuncts are also put back while an exception unwinds the stack, so this must not throw. It
  // appends, which means a conjunct that was taken out may return to a different place.
  void AddCondition(IExpressionNode& node) noexcept override {
    // Within the reservation the vector never grows its storage.
    if (operands_.size() == operands_.capacity()) grew_without_room = true;
    operands_.push_back(static_cast<Conjunct*>(&node));
  }

  int collect_calls = 0;
  int extract_calls = 0;
  int32_t reserved = 0;
  bool fail_remove = false;
  bool grew_without_room = false;

 private:
  // Owns the nodes for the expression's whole life; operands_ points to those of them that
  // currently take part in the conjunction.
  std::vector<std::unique_ptr<Conjunct>> owned_;
  std::vector<Conjunct*> operands_;  // the root AND's operands
};

constexpr auto kEqual = TABSSearchConditionKind::Equal;
constexpr auto kGreater = TABSSearchConditionKind::Greater;
constexpr auto kLess = TABSSearchConditionKind::Less;

// Gives the index a chosen ObjectID, by which the tests recognise conditions later. The two
// further lists passed with the column names hold one empty string per column, to match the names
// in length.
void AddIndex(TABSIndexDefs& defs, int32_t id, std::initializer_list<const char*> columns) {
  TABSIndexDef& index = defs.AddCreated();
  index.SetName("I" + std::to_string(id));
  index.ObjectID = id;
  std::vector<std::string> names(columns.begin(), columns.end());
  index.SetColumnsFromLists(names, std::vector<std::string>(names.size()), std::vector<std::string>(names.size()));
}

// Shows the array's order at a glance: entries that stand for a whole expression have no index and
// appear as -1.
std::vector<int32_t> IndexIds(const TABSScanSearchConditionArray& conditions) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < conditions.Count(); ++i) ids.push_back(conditions[i].IndexID);
  return ids;
}

// ---- conditions ----

TEST(TABSScanSearchConditionTest, AssignCopiesTheKeyBufferIntoOneOfItsOwn) {
  uint8_t key[4] = {1, 2, 3, 4};
  ConjunctionExpression expression{{"A", kEqual}};
  // Both conditions are created as not owning a key, so the ownership checked after the Assign
  // comes from the copying itself and not from how either side was constructed.
  TABSScanSearchCondition source(TKeyBufferOwnership::NotOwned);
  source.BorrowKeyBuffer(key, 4);
  source.Kind = kLess;
  source.KeyFieldCount = 2;
  source.IndexID = 9;
  source.Expression = &expression;
  source.Removable = true;
  source.Partial = true;
  source.AddTakenNode(expression, expression.Node("A"));

  TABSScanSearchCondition copy(TKeyBufferOwnership::NotOwned);
  copy.AllocKeyBuffer(2);  // freed by the Assign
  copy.Assign(source);
  EXPECT_FALSE(copy.KeyBufferNotOwned());
  // The source's key is a stack array. A copy that kept this address while counting itself the
  // owner would later free memory that was never allocated.
  ASSERT_NE(copy.KeyBuffer(), key);
  EXPECT_EQ(std::memcmp(copy.KeyBuffer(), key, 4), 0);
  EXPECT_EQ(copy.KeyBufferSize(), 4);
  EXPECT_EQ(copy.Kind, kLess);
  EXPECT_EQ(copy.KeyFieldCount, 2);
  EXPECT_EQ(copy.IndexID, 9);
  EXPECT_EQ(copy.Expression, &expression);
  EXPECT_TRUE(copy.Removable);
  EXPECT_TRUE(copy.Partial);
  EXPECT_EQ(copy.TakenNodes, source.TakenNodes);
  EXPECT_EQ(copy.SourceExpressions, source.SourceExpressions);

  // A source without a key buffer leaves none.
  TABSScanSearchCondition bare;
  copy.Assign(bare);
  EXPECT_EQ(copy.KeyBuffer(), nullptr);
  EXPECT_TRUE(copy.TakenNodes.empty());
}

TEST(TABSScanSearchConditionTest, AFailedAssignLeavesTheConditionAsItWas) {
  TABSScanSearchCondition source;
  source.AllocKeyBuffer(1000);
  source.IndexID = 3;
  TABSScanSearchCondition target;
  uint8_t* old_key = target.AllocKeyBuffer(8);
  target.IndexID = 1;

  TABSMemoryManager& mm = MemoryManager();
  ScopeGuard reset([&] { mm.Limit = 0; });
  // Leaves room for 100 more bytes, so the 1000-byte key cannot be allocated. Even giving back the
  // target's 8 bytes first would not make enough room.
  mm.Limit = mm.AllocatedMemory + 100;
  EXPECT_THROW(target.Assign(source), EABSException);
  mm.Limit = 0;
  // The same address shows that the old buffer was not released before the new one was obtained,
  // and the unchanged IndexID below that no field was assigned ahead of the failing allocation.
  EXPECT_EQ(target.KeyBuffer(), old_key);
  EXPECT_EQ(target.KeyBufferSize(), 8);
  EXPECT_EQ(target.IndexID, 1);
}

// What a copy must equal, field by field, with a key of its own.
void ExpectSameCondition(const TABSScanSearchCondition& copy, const TABSScanSearchCondition& source) {
  EXPECT_EQ(copy.Expression, source.Expression);
  EXPECT_EQ(copy.Kind, source.Kind);
  EXPECT_EQ(copy.KeyFieldCount, source.KeyFieldCount);
  EXPECT_EQ(copy.IndexID, source.IndexID);
  EXPECT_EQ(copy.Removable, source.Removable);
  EXPECT_EQ(copy.Partial, source.Partial);
  EXPECT_EQ(copy.MatchesNothing, source.MatchesNothing);
  EXPECT_EQ(copy.SourceExpressions, source.SourceExpressions);
  EXPECT_EQ(copy.TakenNodes, source.TakenNodes);
  EXPECT_EQ(copy.ListKeys, source.ListKeys);
  EXPECT_FALSE(copy.KeyBufferNotOwned());
  // Stops the helper on a size mismatch, because the comparison below reads the source's size from
  // both buffers.
  ASSERT_EQ(copy.KeyBufferSize(), source.KeyBufferSize());
  if (source.KeyBuffer() == nullptr) {
    EXPECT_EQ(copy.KeyBuffer(), nullptr);
  } else {
    ASSERT_NE(copy.KeyBuffer(), source.KeyBuffer());
    EXPECT_EQ(std::memcmp(copy.KeyBuffer(), source.KeyBuffer(), static_cast<size_t>(source.KeyBufferSize())), 0);
  }
}

// The array may reuse the conditions it already holds, so leftovers are the risk: stale lists,
// buffers of the wrong size, surplus entries, or a write into memory that is only borrowed. The
// source has key sizes 0, 8, 4 and 4, and each earlier layout collides with these in a different
// way.
TEST(TABSScanSearchConditionArrayTest, CopyFromMakesEachConditionOverWhateverTheArrayHeld) {
  ConjunctionExpression expression{{"A", kEqual}, {"B", kLess}};
  uint8_t borrowed[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // The source: a whole expression, a two-column key, a bound without a
  // taken conjunct, and a list of keys.
  TABSScanSearchConditionArray source;
  source.AddCondition(&expression);
  TABSScanSearchCondition key;
  key.IndexID = 4;
  key.Kind = kEqual;
  key.KeyFieldCount = 2;
  key.Removable = true;
  // The last escape is octal, so \10 is the value 8 and the key holds the bytes 1 to 8.
  std::memcpy(key.AllocKeyBuffer(8), "\1\2\3\4\5\6\7\10", 8);
  key.AddTakenNode(expression, expression.Node("A"));
  key.AddTakenNode(expression, expression.Node("B"));
  source.AddCopy(key);
  TABSScanSearchCondition bound;
  bound.IndexID = 5;
  bound.Kind = kGreater;
  bound.KeyFieldCount = 1;
  bound.Partial = true;
  bound.MatchesNothing = true;
  std::memcpy(bound.AllocKeyBuffer(4), "wxyz", 4);
  source.AddCopy(bound);
  TABSScanSearchCondition list;
  list.IndexID = 6;
  list.Kind = kEqual;
  list.KeyFieldCount = 1;
  list.AllocKeyBuffer(4);
  // Two keys of four bytes each, the same length as the key buffer. The other source conditions
  // have no list, so a list left over in their slots would show.
  list.ListKeys = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  source.AddCopy(list);

  // What the target held before: nothing, fewer, more, keys of other sizes
  // or borrowed, a list where the source has none.
  const std::vector<std::vector<int32_t>> earlier_key_sizes = {
      {}, {8}, {0, 8, 4, 4, 8, 8}, {4, 2, 16, 8}, {-1, -1, -1}};
  // Each number describes one earlier condition: a positive one owns a key of that size, 0 has no
  // key and a negative one borrows the shared array. With {4, 2, 16, 8} the first slot must lose
  // its key, the second grow from 2 to 8 bytes and the third shrink from 16 to 4; the six-entry
  // layout must drop two entries.
  for (const std::vector<int32_t>& sizes : earlier_key_sizes) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    TABSScanSearchConditionArray target;
    for (const int32_t size : sizes) {
      // The reference is used only until the next AddCondition, which may move the array's
      // storage.
      TABSScanSearchCondition& earlier = target.AddCondition(nullptr);
      earlier.IndexID = 99;
      earlier.ListKeys = {{0}};
      if (size > 0) earlier.AllocKeyBuffer(size);
      if (size < 0) earlier.BorrowKeyBuffer(borrowed, 8);
    }
    target.CopyFrom(source);
    ASSERT_EQ(target.Count(), source.Count());
    for (int32_t i = 0; i < source.Count(); ++i) ExpectSameCondition(target[i], source[i]);
    // The borrowed array must not serve as the target of a copy: writing the two-column key or the
    // bound into it would leave 1 or 'w' in the first byte.
    EXPECT_EQ(borrowed[0], 9);
  }

  // A copy over conditions of the same shape writes into the key buffers
  // they own.
  TABSScanSearchConditionArray kept;
  kept.CopyFrom(source);
  const uint8_t* key_buffer = kept[1].KeyBuffer();
  // Changes the source between the two copies, so the second one must really write the bytes; an
  // equal address alone would also result from a copy that did nothing.
  source[1].KeyBuffer()[0] = 42;
  kept.CopyFrom(source);
  EXPECT_EQ(kept[1].KeyBuffer(), key_buffer);
  ExpectSameCondition(kept[1], source[1]);
}

// ---- the array's errors ----

TEST(TABSScanSearchConditionArrayTest, AddCopyRefusesAConditionWithoutExpressionOrIndex) {
  TABSScanSearchConditionArray conditions;
  ConjunctionExpression expression{};
  conditions.AddCondition(&expression);
  conditions.AddCondition(&expression);
  ExpectEngineError([&] { conditions.AddCopy(TABSScanSearchCondition()); }, 10388,
                    "Invalid scan condition - indexID = -1, count = 2");
  EXPECT_EQ(conditions.Count(), 2);
  // Index 0 is a valid index, unlike the -1 of a fresh condition, so a test for a value above zero
  // would wrongly refuse it.
  TABSScanSearchCondition on_index;
  on_index.IndexID = 0;
  EXPECT_EQ(conditions.AddCopy(on_index).IndexID, 0);
  // An expression is enough without an index. The argument is also an element of the array being
  // extended, so the copy must come out right even if the storage moves.
  EXPECT_EQ(conditions.AddCopy(conditions[0]).Expression, &expression);
}

TEST(TABSScanSearchConditionArrayTest, DeleteRefusesABadPosition) {
  TABSScanSearchConditionArray conditions;
  ConjunctionExpression expression{};
  for (int i = 0; i < 3; ++i) conditions.AddCondition(&expression);
  // With three entries the valid positions are 0 to 2, so these are the nearest bad ones on either
  // side.
  for (int32_t bad : {-1, 3}) {
    ExpectEngineError([&] { conditions.Delete(bad); }, 10413,
                      "Invalid item number - ItemNo = " + std::to_string(bad) + ", ItemCount = 3");
  }
  // Marks the middle entry; after position 0 is deleted it must come first, followed by the
  // unmarked last one with its -1.
  conditions[1].IndexID = 7;
  conditions.Delete(0);
  EXPECT_EQ(IndexIds(conditions), (std::vector<int32_t>{7, -1}));
}

// ---- preparing ----

TEST(TABSScanSearchConditionArrayTest, PrepareCollectsConjunctsThenExtendsConditionsColumnByColumn) {
  TABSIndexDefs indexes;
  AddIndex(indexes, 10, {"A", "B", "C"});
  AddIndex(indexes, 11, {"C"});
  AddIndex(indexes, 12, {"D", "A"});
  ConjunctionExpression filter{{"A", kEqual}, {"B", kEqual}, {"C", kGreater}};
  ConjunctionExpression condition{{"D", kEqual}};

  TABSScanSearchConditionArray conditions;
  conditions.AddCondition(&filter);
  conditions.AddCondition(&condition);
  // It has no expression and no taken conjunct, and it stands in the array before preparing
  // starts, so collected conditions must be added behind it.
  TABSScanSearchCondition range;  // a condition from the cursor's range
  range.IndexID = 11;
  range.KeyFieldCount = 1;
  conditions.AddCopy(range);
  conditions.PrepareConditions(indexes, 0);

  // Extending needs more than one round here, but the conjuncts are collected only once;
  // collecting again would add the same conditions twice.
  EXPECT_EQ(filter.collect_calls, 1);
  EXPECT_EQ(condition.collect_calls, 1);
  // The range's condition, then A on 10 and C on 11 from the filter, D on 12.
  ASSERT_EQ(IndexIds(conditions), (std::vector<int32_t>{-1, -1, 11, 10, 11, 12}));
  // The condition on (A, B, C) took in B in the first round and C in the
  // second; the one on (D, A) took in A from the other expression.
  EXPECT_EQ(conditions[3].KeyFieldCount, 3);
  // C is also the conjunct behind the condition on index 11. Both may hold it, since preparing
  // leaves the expressions' operands as they are.
  EXPECT_EQ(conditions[3].TakenNodes,
            (std::vector<IExpressionNode*>{&filter.Node("A"), &filter.Node("B"), &filter.Node("C")}));
  EXPECT_EQ(conditions[5].KeyFieldCount, 2);
  EXPECT_EQ(conditions[5].TakenNodes, (std::vector<IExpressionNode*>{&condition.Node("D"), &filter.Node("A")}));
  // The two lists run in parallel: the source at position j is the expression that the node at
  // position j must go back to.
  EXPECT_EQ(conditions[5].SourceExpressions, (std::vector<IExpression*>{&condition, &filter}));
  // One-column indexes are not extended.
  EXPECT_EQ(conditions[2].KeyFieldCount, 1);
  EXPECT_EQ(conditions[4].KeyFieldCount, 1);
}

TEST(TABSScanSearchConditionArrayTest, WithoutExpressionsNothingIsExtended) {
  TABSIndexDefs indexes;
  // The index has a second column to offer, so the count of 1 checked below comes from the lack of
  // an expression to ask and not from a lack of columns.
  AddIndex(indexes, 10, {"A", "B"});
  TABSScanSearchConditionArray conditions;
  TABSScanSearchCondition range;
  range.IndexID = 10;
  range.KeyFieldCount = 1;
  conditions.AddCopy(range);
  conditions.PrepareConditions(indexes, 0);
  EXPECT_EQ(conditions.Count(), 1);
  EXPECT_EQ(conditions[0].KeyFieldCount, 1);
}

// ---- pruning ----

TEST(TABSScanSearchConditionArrayTest, RemoveConditionsDropsTheRemovableOnesTheLastIncluded) {
  ConjunctionExpression expression{};
  TABSScanSearchConditionArray conditions;
  const std::vector<std::pair<int32_t, bool>> layout = {
      {1, true}, {2, false}, {3, true}, {4, true}, {5, true}, {6, true}};
  for (const auto& [id, removable] : layout) {
    TABSScanSearchCondition condition;
    condition.IndexID = id;
    condition.Removable = removable;
    conditions.AddCopy(condition);
  }
  int32_t a = 3;  // id 4
  int32_t b = 4;  // id 5
  // Ids 1, 3 and 6 go because they are removable and not chosen. Id 2 stays as not removable, and
  // 4 and 5 stay because a and b point to them. Both positions are passed by reference and follow
  // their entries: two entries before id 4 vanish, so a moves from 3 to 1.
  conditions.RemoveConditions(a, b);
  EXPECT_EQ(IndexIds(conditions), (std::vector<int32_t>{2, 4, 5}));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);

  int32_t only = 0;
  int32_t none = -1;
  conditions[0].Removable = true;
  // Id 2 is removable now but chosen, so it stays, while 4 and 5 lose the protection they had in
  // the first call. A position of -1 means that there is no second choice and must come back
  // unchanged.
  conditions.RemoveConditions(only, none);
  EXPECT_EQ(IndexIds(conditions), (std::vector<int32_t>{2}));
  EXPECT_EQ(only, 0);
  EXPECT_EQ(none, -1);
}

// ---- detaching for a scan ----

class DetachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddIndex(indexes_, 10, {"A", "B"});
    AddIndex(indexes_, 11, {"C"});
    conditions_.AddCondition(&filter_);
    conditions_.AddCondition(&condition_);
    // X and Y have no index and B leads none, so B enters only by extending the condition on A.
    // The two conjuncts on C each get a condition of their own on index 11, one per expression.
    conditions_.PrepareConditions(indexes_, 0);
    // filter, condition, (A, B) on 10, C on 11, D on 11.
    ASSERT_EQ(IndexIds(conditions_), (std::vector<int32_t>{-1, -1, 10, 11, 11}));
  }

  TABSIndexDefs indexes_;
  // The conjuncts that can be detached stand between others, so their return to the end of the
  // list is visible in the column order.
  ConjunctionExpression filter_{{"A", kEqual}, {"X", kEqual}, {"C", kGreater}, {"B", kEqual}};
  ConjunctionExpression condition_{{"C", kLess}, {"Y", kEqual}};
  // Holds plain pointers to the two expressions, and is declared after them so that it is
  // destroyed first.
  TABSScanSearchConditionArray conditions_;
};

TEST_F(DetachTest, TheChosenConjunctsLeaveForTheScanAndComeBackAtTheEnd) {
  {
    // The inner block stands for the scan: when it ends, the guard's destructor puts the conjuncts
    // back.
    TABSDetachedConditions detached = conditions_.DetachChosenConditions(2, 3);
    EXPECT_EQ(detached.Count(), 3u);
    EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X"}));
    EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"C", "Y"}));
    // One reservation for each of A, B and C. The other expression gives up nothing and so is not
    // asked for room.
    EXPECT_EQ(filter_.reserved, 3);
    EXPECT_EQ(condition_.reserved, 0);
  }
  // Appended in list order: the first condition's A and B, then the
  // second's C (the filter's, collected before the other expression's).
  EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X", "A", "B", "C"}));
  EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"C", "Y"}));
  EXPECT_FALSE(filter_.grew_without_room);
}

TEST_F(DetachTest, AConjunctOfTheOtherExpressionComesBackToItsOwn) {
  {
    // Position 4 is the condition on C that came from condition_, so filter_ must keep its own
    // conjunct on C although the column and the index are the same.
    TABSDetachedConditions detached = conditions_.DetachChosenConditions(4, -1);
    EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"Y"}));
    EXPECT_EQ(filter_.Columns().size(), 4u);
    detached.RestoreChosenConditions();
    EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"Y", "C"}));
  }
  // Put back once only.
  EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"Y", "C"}));
}

TEST_F(DetachTest, AScanThatThrowsStillPutsTheConjunctsBack) {
  // The guard lives inside the lambda, so it has been destroyed by unwinding before the columns
  // are looked at.
  auto scan = [&] {
    TABSDetachedConditions detached = conditions_.DetachChosenConditions(2, -1);
    EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X", "C"}));
    throw EABSException(10382, "Invalid condition number = %d, count = %d", {7, 5});
  };
  EXPECT_THROW(scan(), EABSException);
  std::vector<std::string> columns = filter_.Columns();
  // Only the full set matters in this test, so the order in which the conjuncts returned is
  // levelled out.
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns, (std::vector<std::string>{"A", "B", "C", "X"}));
}

TEST_F(DetachTest, AFailedRemovalPutsBackWhatTheEarlierExpressionsGaveUp) {
  condition_.fail_remove = true;  // fails after the filter gave up A and B
  EXPECT_THROW((void)conditions_.DetachChosenConditions(2, 4), std::runtime_error);
  // A and B had already left when the second expression threw; they return behind X and C. The
  // second expression threw before it erased anything, so its order is unchanged.
  EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X", "C", "A", "B"}));
  EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"C", "Y"}));
}

TEST_F(DetachTest, OneConditionChosenTwiceIsTakenOutOnce) {
  {
    TABSDetachedConditions detached = conditions_.DetachChosenConditions(2, 2);
    // A and B count once each. Counting them for both positions would put each of them back twice.
    EXPECT_EQ(detached.Count(), 2u);
  }
  EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X", "C", "A", "B"}));
}

TEST_F(DetachTest, AGuardServesStepAfterStepAndPutsBackAfterAFailedRemoval) {
  TABSDetachedConditions detached;
  conditions_.DetachChosenConditions(2, 3, detached);
  EXPECT_EQ(detached.Count(), 3u);
  EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X"}));
  // The next step takes out what it chose: the guard first puts back what
  // the last one left out.
  conditions_.DetachChosenConditions(4, -1, detached);
  EXPECT_EQ(detached.Count(), 1u);
  // A, B and C were returned before the new step took the other expression's conjunct on C, so
  // just one conjunct is out now.
  EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X", "A", "B", "C"}));
  EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"Y"}));
  detached.RestoreChosenConditions();
  EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"Y", "C"}));

  condition_.fail_remove = true;  // fails after the filter gave up A and B
  EXPECT_THROW(conditions_.DetachChosenConditions(2, 4, detached), std::runtime_error);
  // With a guard passed in, a failed removal leaves A and B out until the guard restores them; the
  // overload that returns a guard has put them back by the time its exception arrives.
  EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X", "C"}));
  detached.RestoreChosenConditions();
  EXPECT_EQ(filter_.Columns(), (std::vector<std::string>{"X", "C", "A", "B"}));
  EXPECT_EQ(condition_.Columns(), (std::vector<std::string>{"Y", "C"}));
  EXPECT_EQ(detached.Count(), 0u);
}

}  // namespace scan_condition_test
}  // namespace roz
