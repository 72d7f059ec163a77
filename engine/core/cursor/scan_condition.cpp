// Scan conditions: copying, the condition array and the detaching of the
// chosen conditions' conjuncts.
#include "engine/core/cursor/scan_condition.h"

#include <algorithm>
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/services/sql_services.h"

namespace roz {

namespace {

constexpr int32_t kInvalidConditionCode = 10388;
constexpr int32_t kBadItemNoCode = 10413;
constexpr int32_t kNilItemCode = 10414;

}  // namespace

// ---- TABSScanSearchCondition ----

void TABSScanSearchCondition::ReleaseKeyBuffer() noexcept {
  // A borrowed buffer is only forgotten, never freed. The ownership flag keeps its old value here,
  // so a caller that installs another buffer has to set the flag itself.
  if (key_buffer_ != nullptr && !key_buffer_not_owned_) MemBlockDeleter{}(key_buffer_);
  key_buffer_ = nullptr;
  key_buffer_size_ = 0;
}

// The new block is obtained before the old one is released, so an allocation that throws leaves
// the condition with its former buffer and size. After a success, pointers taken earlier from an
// owned buffer are dead.
uint8_t* TABSScanSearchCondition::AllocKeyBuffer(int32_t size) {
  auto* block = static_cast<uint8_t*>(MemoryManager().AllocMem(size));
  ReleaseKeyBuffer();
  key_buffer_ = block;
  key_buffer_size_ = size;
  key_buffer_not_owned_ = false;
  return block;
}

// The current buffer is released first, so the buffer passed in must not be the block this
// condition owns. A nil buffer stores size 0 whatever size says, and the condition still counts as
// not owning.
void TABSScanSearchCondition::BorrowKeyBuffer(uint8_t* buffer, int32_t size) noexcept {
  ReleaseKeyBuffer();
  key_buffer_ = buffer;
  key_buffer_size_ = buffer != nullptr ? size : 0;
  key_buffer_not_owned_ = true;
}

void TABSScanSearchCondition::AddTakenNode(IExpression& source_expression, IExpressionNode& node) {
  // Both lists get their room before either grows. If a reserve throws, neither has a new entry,
  // so position j keeps meaning the same conjunct in both.
  SourceExpressions.reserve(SourceExpressions.size() + 1);
  TakenNodes.reserve(TakenNodes.size() + 1);
  SourceExpressions.push_back(&source_expression);
  TakenNodes.push_back(&node);
}

void TABSScanSearchCondition::Assign(const TABSScanSearchCondition& source) {
  if (&source == this) return;
  // A condition copied again and again (a kept plan given new keys) keeps
  // its block and its lists' room: nothing below can fail then.
  const bool fits = !key_buffer_not_owned_ && key_buffer_ != nullptr && source.key_buffer_ != nullptr &&
                    key_buffer_size_ == source.key_buffer_size_ &&
                    SourceExpressions.capacity() >= source.SourceExpressions.size() &&
                    TakenNodes.capacity() >= source.TakenNodes.size() && !IsMultiRange() && !source.IsMultiRange();
  // Otherwise everything that can fail comes first, so that a failure
  // changes nothing.
  MemBlock key_copy;
  std::vector<IExpression*> expressions;
  std::vector<IExpressionNode*> nodes;
  std::vector<std::vector<uint8_t>> list_keys;
  std::vector<TABSScanRange> any_of_ranges;
  if (!fits) {
    if (source.key_buffer_ != nullptr) {
      // The copy has an owner from the start, so it is freed if one of the list copies below
      // throws.
      key_copy = MakeMemBlock(source.key_buffer_size_);
      std::memcpy(key_copy.get(), source.key_buffer_, static_cast<size_t>(source.key_buffer_size_));
    }
    expressions = source.SourceExpressions;
    nodes = source.TakenNodes;
    list_keys = source.ListKeys;
    // The key bytes in the list keys are duplicated, but the ranges are shared pointers: both
    // conditions then refer to the same Lower and Upper objects.
    any_of_ranges = source.AnyOfRanges;
  }

  Kind = source.Kind;
  KeyFieldCount = source.KeyFieldCount;
  IndexID = source.IndexID;
  Expression = source.Expression;
  Removable = source.Removable;
  Partial = source.Partial;
  MatchesNothing = source.MatchesNothing;
  FixedKeys = source.FixedKeys;
  HalfOfRange = source.HalfOfRange;
  // ListKeys and AnyOfRanges need no copying on this path, since it is taken only when both sides
  // have them empty. The two assigns stay within the capacity tested above and so do not allocate.
  if (fits) {
    std::memcpy(key_buffer_, source.key_buffer_, static_cast<size_t>(key_buffer_size_));
    SourceExpressions.assign(source.SourceExpressions.begin(), source.SourceExpressions.end());
    TakenNodes.assign(source.TakenNodes.begin(), source.TakenNodes.end());
    return;
  }
  ReleaseKeyBuffer();
  key_buffer_size_ = source.key_buffer_size_;
  key_buffer_ = key_copy.release();
  // The block was made here, so it is owned even when the source only borrowed its buffer.
  key_buffer_not_owned_ = false;
  SourceExpressions = std::move(expressions);
  TakenNodes = std::move(nodes);
  ListKeys = std::move(list_keys);
  AnyOfRanges = std::move(any_of_ranges);
}

// ---- TABSDetachedConditions ----

void TABSDetachedConditions::RestoreChosenConditions() noexcept {
  for (auto& [expression, node] : taken_) {
    // A conjunct may be listed although its expression never finished giving it up, when a removal
    // threw. Adding it back would then put it in the expression twice, so only expressions
    // recorded as detached get theirs back.
    if (std::find(detached_expressions_.begin(), detached_expressions_.end(), expression) !=
        detached_expressions_.end()) {
      expression->AddCondition(*node);
    }
  }
  // With both lists empty, a second call, such as the destructor's after an explicit restore, does
  // nothing.
  taken_.clear();
  detached_expressions_.clear();
}

size_t TABSDetachedConditions::Count() const noexcept {
  return static_cast<size_t>(std::count_if(taken_.begin(), taken_.end(), [this](const auto& pair) {
    return std::find(detached_expressions_.begin(), detached_expressions_.end(), pair.first) !=
           detached_expressions_.end();
  }));
}

// ---- TABSScanSearchConditionArray ----

TABSScanSearchCondition& TABSScanSearchConditionArray::AddCondition(IExpression* expression) {
  auto condition = std::make_unique<TABSScanSearchCondition>(TKeyBufferOwnership::Owned);
  condition->Expression = expression;
  // The array holds pointers, so references to conditions stay valid when it grows; only deleting
  // a condition ends them.
  items_.push_back(std::move(condition));
  return *items_.back();
}

TABSScanSearchCondition& TABSScanSearchConditionArray::AddCopy(const TABSScanSearchCondition& condition) {
  if (condition.Expression == nullptr && condition.IndexID == TABSScanSearchCondition::kNoIndex) {
    throw EABSException(kInvalidConditionCode, "Invalid scan condition - indexID = %d, count = %d",
                        {condition.IndexID, Count()});
  }
  auto copy = std::make_unique<TABSScanSearchCondition>(TKeyBufferOwnership::Owned);
  copy->Assign(condition);
  items_.push_back(std::move(copy));
  return *items_.back();
}

void TABSScanSearchConditionArray::CopyFrom(const TABSScanSearchConditionArray& source) {
  if (&source == this) return;
  items_.resize(std::min(items_.size(), source.items_.size()));
  items_.reserve(source.items_.size());
  for (size_t i = 0; i < source.items_.size(); ++i) {
    // Reached once the conditions already held are used up. With 3 held and 5 in the source, 0 to
    // 2 are overwritten and 3 and 4 are new; with 5 held and 3 in the source, the resize has
    // already freed two.
    if (i == items_.size()) items_.push_back(std::make_unique<TABSScanSearchCondition>(TKeyBufferOwnership::Owned));
    items_[i]->Assign(*source.items_[i]);
  }
}

void TABSScanSearchConditionArray::Delete(int32_t i) {
  if (i < 0 || i >= Count()) {
    throw EABSException(kBadItemNoCode, "Invalid item number - ItemNo = %d, ItemCount = %d", {i, Count()});
  }
  // The array never makes an empty place; the test guards against one all
  // the same.
  if (items_[static_cast<size_t>(i)] == nullptr) ThrowNilPointer(kNilItemCode);
  items_.erase(items_.begin() + i);
}

void TABSScanSearchConditionArray::PrepareConditions(const TABSIndexDefs& index_defs, int32_t session_id) {
  // The expressions append index conditions behind the ones there are now.
  std::vector<IExpression*> expressions;
  // The count is taken before the loop because CollectScanConditions appends to this same array;
  // the appended conditions are not asked in turn.
  const int32_t initial_count = Count();
  for (int32_t i = 0; i < initial_count; ++i) {
    if (IExpression* expression = (*this)[i].Expression) {
      expressions.push_back(expression);
      expression->CollectScanConditions(index_defs, *this, session_id);
    }
  }
  if (expressions.empty()) return;

  // Here the count is read afresh each time, so the conditions just appended are extended along
  // with index conditions that were there before.
  for (int32_t i = 0; i < Count(); ++i) {
    TABSScanSearchCondition& condition = (*this)[i];
    if (condition.Expression != nullptr) continue;
    const TABSIndexDef* index_def = index_defs.FindByObjectID(condition.IndexID);
    if (index_def == nullptr || index_def->GetColumnCount() < 2 || condition.IsMultiRange()) continue;
    // Each success takes in the next index column, so the rounds end by the
    // last column at the latest.
    bool added = true;
    // An expression early in the list may only be able to serve column 3 after a later one has
    // supplied column 2, so a successful round is followed by another. With three columns and
    // KeyFieldCount 1, two rounds that each add one column end the loop at 3. The column limit is
    // tested between rounds, not between expressions.
    while (added && condition.KeyFieldCount < index_def->GetColumnCount()) {
      added = false;
      for (IExpression* expression : expressions) {
        if (expression->ExtractScanCondition(condition, *index_def)) added = true;
      }
    }
  }
}

// Example with five removable conditions, a = 3 and b = 1: deleting the first gives a = 2, b = 0;
// b's condition stays; deleting the next gives a = 1; a's condition stays and the last is deleted.
// Two remain, with a = 1 and b = 0. A b of -1 is never above i and stays -1.
void TABSScanSearchConditionArray::RemoveConditions(int32_t& a, int32_t& b) {
  // Positions before i have been examined and stay; deleting at i brings the
  // next condition to i.
  int32_t i = 0;
  while (i < Count()) {
    if (i != a && i != b && (*this)[i].Removable) {
      Delete(i);
      if (a > i) --a;
      if (b > i) --b;
    } else {
      ++i;
    }
  }
}

bool TABSScanSearchConditionArray::ExpressionMetBefore(int32_t i) const {
  const IExpression* expression = items_[static_cast<size_t>(i)]->Expression;
  for (int32_t j = 0; j < i; ++j) {
    if (items_[static_cast<size_t>(j)]->Expression == expression) return true;
  }
  return false;
}

// j must be a valid position in both lists of the condition. For a BETWEEN whose halves stand at 2
// and 4, TakesOut(2, 0, 4) finds the same conjunct and expression in the partner and gives true,
// while TakesOut(2, 0, -1) gives false.
bool TABSScanSearchConditionArray::TakesOut(int32_t position, size_t j, int32_t other) const {
  const TABSScanSearchCondition& condition = (*this)[position];
  if (!condition.HalfOfRange) return true;
  if (other < 0 || other == position || other >= Count()) return false;
  const TABSScanSearchCondition& partner = (*this)[other];
  for (size_t k = 0; k < partner.TakenNodes.size() && k < partner.SourceExpressions.size(); ++k) {
    if (partner.TakenNodes[k] == condition.TakenNodes[j] &&
        partner.SourceExpressions[k] == condition.SourceExpressions[j]) {
      return true;
    }
  }
  return false;
}

TABSDetachedConditions TABSScanSearchConditionArray::DetachChosenConditions(int32_t a, int32_t b) {
  TABSDetachedConditions detached;
  DetachChosenConditions(a, b, detached);
  return detached;
}

void TABSScanSearchConditionArray::DetachChosenConditions(int32_t a, int32_t b, TABSDetachedConditions& detached) {
  // Conjuncts still out from an earlier call go back first; rebuilding the lists over them would
  // lose them.
  detached.RestoreChosenConditions();
  if (a == b) b = -1;  // one condition is not taken out twice
  // Every expression the array stands for is visited once: at its first
  // condition.
  const auto for_each_expression = [this](auto&& visit) {
    for (int32_t i = 0; i < Count(); ++i) {
      IExpression* expression = items_[static_cast<size_t>(i)]->Expression;
      if (expression != nullptr && !ExpressionMetBefore(i)) visit(expression);
    }
  };
  const auto is_expression = [this](const IExpression* expression) {
    return std::any_of(items_.begin(), items_.end(),
                       [expression](const auto& condition) { return condition->Expression == expression; });
  };

  // Everything that can fail happens before the first conjunct leaves its
  // expression: the guard's lists are complete, and each expression has room
  // to take back what it gives up. A failure leaves the guard empty.
  try {
    for (const int32_t position : {a, b}) {
      if (position < 0 || position >= Count()) continue;
      const TABSScanSearchCondition& condition = *items_[static_cast<size_t>(position)];
      const size_t count = std::min(condition.TakenNodes.size(), condition.SourceExpressions.size());
      for (size_t j = 0; j < count; ++j) {
        if (!TakesOut(position, j, position == a ? b : a)) continue;
        std::pair<IExpression*, IExpressionNode*> pair{condition.SourceExpressions[j], condition.TakenNodes[j]};
        // Only expressions in this array are asked to remove conjuncts below, so a pair from
        // elsewhere is not recorded. The two halves of a range carry the same pair, which must be
        // listed once or it would be put back twice.
        if (is_expression(pair.first) &&
            std::find(detached.taken_.begin(), detached.taken_.end(), pair) == detached.taken_.end()) {
          detached.taken_.push_back(pair);
        }
      }
    }
    size_t expression_count = 0;
    for_each_expression([&](IExpression* expression) {
      ++expression_count;
      const auto count = std::count_if(detached.taken_.begin(), detached.taken_.end(),
                                       [expression](const auto& pair) { return pair.first == expression; });
      if (count > 0) expression->ReserveConditions(static_cast<int32_t>(count));
    });
    // Room for every distinct expression, also those that give up nothing, because the last loop
    // records each one it visits. Its push_back therefore cannot fail after a removal.
    detached.detached_expressions_.reserve(expression_count);
  } catch (...) {
    detached.taken_.clear();
    throw;
  }

  // An expression whose removal fails is taken to have given up nothing; the
  // guard puts back what those before it gave up.
  for_each_expression([&](IExpression* expression) {
    // The expression works from the same a and b as the lists above. What it removes has to agree
    // with the recorded pairs, since the guard puts back exactly those.
    expression->RemoveScanConditions(*this, a, b);
    detached.detached_expressions_.push_back(expression);
  });
}

}  // namespace roz
