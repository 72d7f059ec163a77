// TABSScanSearchCondition and TABSScanSearchConditionArray: the conditions
// with which the storage engine plans a filtered index scan.
//
// A condition either stands for a whole filter or query condition (its
// Expression) or for a search on one index with a key buffer. The array is
// filled from a cursor's restrictions, extended by the conjuncts that
// indexes can serve (PrepareConditions), pruned to the chosen conditions
// (RemoveConditions), and the chosen conditions' conjuncts are taken out of
// their expressions for the scan (DetachChosenConditions). The conjuncts go
// back when the guard that DetachChosenConditions returns ends, also when
// the scan throws, so a filter never loses a conjunct for good.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/cursor/search_condition_kind.h"

namespace roz {

class IExpression;
class IExpressionNode;
class TABSIndexDefs;

// Whether a condition frees its key buffer.
enum class TKeyBufferOwnership : bool { Owned = false, NotOwned = true };

class TABSScanSearchCondition;

// One index range of a union: a start condition and, when present, its
// partner on the same index.
struct TABSScanRange {
  std::shared_ptr<const TABSScanSearchCondition> Lower;
  std::shared_ptr<const TABSScanSearchCondition> Upper;
};

class TABSScanSearchCondition {
 public:
  static constexpr int32_t kNoIndex = -1;

  explicit TABSScanSearchCondition(TKeyBufferOwnership ownership = TKeyBufferOwnership::Owned)
      : key_buffer_not_owned_(ownership == TKeyBufferOwnership::NotOwned) {}
  ~TABSScanSearchCondition() { ReleaseKeyBuffer(); }
  TABSScanSearchCondition(const TABSScanSearchCondition&) = delete;
  TABSScanSearchCondition& operator=(const TABSScanSearchCondition&) = delete;

  // Copies everything but the ownership: a source key buffer is duplicated
  // into a block this condition owns (its own block, when that has the
  // size already); the two lists share their entries with the source. On
  // failure this condition is left unchanged.
  void Assign(const TABSScanSearchCondition& source);

  // A new zero-filled key buffer of `size` bytes, owned by the condition.
  uint8_t* AllocKeyBuffer(int32_t size);
  // Uses a buffer of someone else's, which must outlive the condition's use.
  void BorrowKeyBuffer(uint8_t* buffer, int32_t size) noexcept;
  uint8_t* KeyBuffer() const noexcept { return key_buffer_; }
  int32_t KeyBufferSize() const noexcept { return key_buffer_size_; }
  bool KeyBufferNotOwned() const noexcept { return key_buffer_not_owned_; }

  // Records one conjunct taken into this condition and the expression it
  // came from; the two lists grow together.
  void AddTakenNode(IExpression& source_expression, IExpressionNode& node);

  IExpression* Expression = nullptr;  // a whole filter or query condition; not owned
  TABSSearchConditionKind Kind = TABSSearchConditionKind::None;
  int32_t KeyFieldCount = 0;  // leading index columns that take part
  int32_t IndexID = kNoIndex;
  bool Removable = false;  // made from one conjunct; dropped when its index is not chosen
  // For each conjunct taken into this condition, the expression it came from
  // and the conjunct, at the same positions. Neither is owned.
  std::vector<IExpression*> SourceExpressions;
  std::vector<IExpressionNode*> TakenNodes;
  bool Partial = false;  // text values compare on the length of the search value
  // A conjunct no row can meet (a comparison with a NULL, an INTEGER column
  // equal to 12.5): the search ends without a read.
  bool MatchesNothing = false;
  // Every key was taken from a literal: written anew for another run it
  // comes out the same, MatchesNothing too, so a refresh leaves it be.
  bool FixedKeys = false;
  // One bound of a conjunct that two conditions answer together, a lower
  // and an upper one (BETWEEN): the conjunct leaves its expression only
  // when both are chosen, else it is tested on each row.
  bool HalfOfRange = false;
  // An equality with any of several values (IN): one key per value, each
  // laid out as the key buffer, in no particular order and possibly
  // repeated; the key buffer holds one of them. Such a condition selects
  // a superset of its conjunct's rows, which stays in its expression and
  // is tested on each of them; it is neither merged with nor extended by
  // other conditions.
  std::vector<std::vector<uint8_t>> ListKeys;
  // An OR each of whose branches an index range answers: the union of the
  // ranges, each given once per branch, possibly overlapping and on several
  // indexes (IndexID names the first). Like a list, it selects a superset
  // of its conjunct's rows, which stays in its expression and is tested on
  // each of them, unless each range holds only rows of its branch: then
  // the OR is its taken conjunct. It is neither merged with nor extended
  // by other conditions, and its Kind is None.
  std::vector<TABSScanRange> AnyOfRanges;
  // Whether the condition walks more than one range (a list or a union).
  bool IsMultiRange() const noexcept { return !ListKeys.empty() || !AnyOfRanges.empty(); }

 private:
  void ReleaseKeyBuffer() noexcept;

  uint8_t* key_buffer_ = nullptr;  // a memory-manager block when owned
  int32_t key_buffer_size_ = 0;
  bool key_buffer_not_owned_;
};

// The conjuncts the chosen conditions took out of their expressions. They go
// back into their expressions, in list order, when RestoreChosenConditions
// is called or the guard ends, whichever comes first; room for them was
// reserved when they were taken out, so putting them back cannot fail.
class TABSDetachedConditions {
 public:
  TABSDetachedConditions() = default;
  TABSDetachedConditions(TABSDetachedConditions&& other) noexcept
      : taken_(std::exchange(other.taken_, {})), detached_expressions_(std::exchange(other.detached_expressions_, {})) {}
  TABSDetachedConditions& operator=(TABSDetachedConditions&&) = delete;
  TABSDetachedConditions(const TABSDetachedConditions&) = delete;
  TABSDetachedConditions& operator=(const TABSDetachedConditions&) = delete;
  ~TABSDetachedConditions() { RestoreChosenConditions(); }

  void RestoreChosenConditions() noexcept;
  // How many conjuncts are out of their expressions.
  size_t Count() const noexcept;

 private:
  friend class TABSScanSearchConditionArray;
  // The chosen conditions' conjuncts in list order, each once, and the
  // expressions that have given theirs up.
  std::vector<std::pair<IExpression*, IExpressionNode*>> taken_;
  std::vector<IExpression*> detached_expressions_;
};

class TABSScanSearchConditionArray {
 public:
  TABSScanSearchConditionArray() = default;
  TABSScanSearchConditionArray(const TABSScanSearchConditionArray&) = delete;
  TABSScanSearchConditionArray& operator=(const TABSScanSearchConditionArray&) = delete;
  TABSScanSearchConditionArray(TABSScanSearchConditionArray&&) noexcept = default;
  TABSScanSearchConditionArray& operator=(TABSScanSearchConditionArray&&) noexcept = default;

  int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  // Position i, 0 .. Count - 1; another position raises std::out_of_range.
  TABSScanSearchCondition& operator[](int32_t i) { return *items_.at(static_cast<size_t>(i)); }
  const TABSScanSearchCondition& operator[](int32_t i) const { return *items_.at(static_cast<size_t>(i)); }

  // Appends a condition that stands for the whole expression.
  TABSScanSearchCondition& AddCondition(IExpression* expression);
  // Appends a copy; a condition with neither an expression nor an index
  // raises 10388.
  TABSScanSearchCondition& AddCopy(const TABSScanSearchCondition& condition);
  // Becomes a copy of every condition of source, condition by condition,
  // reusing the conditions held and their key buffers: a kept plan that is
  // given new keys on every run allocates nothing once its shape settles.
  // On failure the array holds a part of the copy.
  void CopyFrom(const TABSScanSearchConditionArray& source);
  // Frees the condition at i; the places after it move down. A bad position
  // raises 10413.
  void Delete(int32_t i);

  // Lets every expression append index conditions for the conjuncts an index
  // can serve, then extends each index condition over further columns of a
  // multi-column index, round after round while an expression adds one.
  void PrepareConditions(const TABSIndexDefs& index_defs, int32_t session_id);
  // Deletes every removable condition other than the chosen a and b (b may
  // be -1), the last position included; a and b follow their conditions.
  void RemoveConditions(int32_t& a, int32_t& b);
  // Whether choosing the conditions at `position` and `other` (-1 for
  // none) takes the j-th conjunct of the one at `position` out of its
  // expression: a half of a range goes only with its other half.
  bool TakesOut(int32_t position, size_t j, int32_t other) const;
  // Takes the conjuncts of the conditions at a and b (b ignored when
  // negative) out of their expressions; the result puts them back.
  [[nodiscard]] TABSDetachedConditions DetachChosenConditions(int32_t a, int32_t b);
  // The same into a guard that has nothing out, reusing its room: a walk
  // that detaches on every step allocates nothing after its first.
  void DetachChosenConditions(int32_t a, int32_t b, TABSDetachedConditions& detached);

 private:
  // Whether the expression of the condition at i is met before i.
  bool ExpressionMetBefore(int32_t i) const;

  std::vector<std::unique_ptr<TABSScanSearchCondition>> items_;
};

}  // namespace roz
