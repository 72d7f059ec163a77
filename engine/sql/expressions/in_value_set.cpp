/*
 * Answers membership in a constant list by binary search. The constructor keeps copies of the
 * non-null values; the first lookup with a given tested type makes Build cast them into the types
 * they are compared in, one sorted group per common type, and that result is kept for later rows.
 * Contains then casts the tested value into each group's type and searches there. Sorting and
 * searching must use the same comparison and sensitivity, or the search would miss values. Since
 * lookups fill the kept results, Contains changes the object.
 */
#include "engine/sql/expressions/in_value_set.h"

#include <algorithm>
#include <cmath>

#include "engine/core/errors/exception.h"
#include "engine/core/values/common_type.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/values/typed_cast.h"
#include "engine/core/values/variant_compare.h"

namespace roz {

namespace in_value_set {

// IN compares without case, over the whole text.
constexpr auto kSensitivity = platform::CaseSensitivity::Insensitive;

// The reference borrows the data, so the value or buffer behind it must outlive its use.
TypedValueRef Ref(const void* data, int32_t size, TABSBaseType type) { return {data, size, type, false}; }

TypedValueRef Ref(const TABSVariant& value) { return Ref(value.Data(), value.DataSize(), value.BaseType()); }

// A NaN is equal to every number in the engine's comparison, so no order
// holds it.
bool IsNaN(const void* data, TABSBaseType type) {
  switch (type) {
    case btSingle: return std::isnan(LoadLE<float>(static_cast<const uint8_t*>(data)));
    case btFloat:
    case btCurrency: return std::isnan(LoadLE<double>(static_cast<const uint8_t*>(data)));
    case btExtended: return std::isnan(LoadExtended(data));
    default: return false;
  }
}

// A MEMO is compared through a cast even with another MEMO, and bytes
// have no order of their own: those are left to the compare item by item.
bool Orderable(TABSBaseType type) {
  return type != btUnknown && !IsBlobBaseType(type) && type != btBytes && type != btVarBytes;
}

}  // namespace in_value_set

TInValueSet::TInValueSet(std::span<const TABSVariant* const> values) {
  values_.reserve(values.size());
  for (const TABSVariant* value : values) {
    // A list of nothing but NULLs leaves no values; Build then gives a usable result without
    // groups, and Contains answers false.
    if (value == nullptr || value->IsNull()) continue;
    auto copy = std::make_unique<TABSVariant>();
    copy->Assign(*value, CopyMode::Copy);
    values_.push_back(std::move(copy));
  }
}

// Usable starts false, so each early return rejects the whole set for this tested type. One value
// that cannot be placed is enough, as a partial set could answer false where the compare item by
// item would match or raise.
TInValueSet::ForTestedType TInValueSet::Build(TABSBaseType tested_type) const {
  ForTestedType built;
  if (!in_value_set::Orderable(tested_type)) return built;
  for (const std::unique_ptr<TABSVariant>& value : values_) {
    const TABSBaseType type = value->BaseType();
    if (!in_value_set::Orderable(type)) return built;
    // Compare casts both sides into the common type of the pair, unless
    // they are of one type.
    const TABSBaseType common =
        type == tested_type ? type : GetCommonBaseType(tested_type, type, CommonTypeUse::Comparison);
    if (common == btUnknown) return built;
    auto group =
        std::find_if(built.Groups.begin(), built.Groups.end(), [common](const Group& g) { return g.Common == common; });
    if (group == built.Groups.end()) {
      built.Groups.push_back({common, {}});
      group = std::prev(built.Groups.end());
    }
    auto cast = std::make_unique<TABSVariant>();
    if (type == common) {
      cast->Assign(*value, CopyMode::Copy);
    } else {
      CastValue into;
      try {
        CastTypedValueInto(value->Data(), value->DataSize(), type, common, into);
      } catch (const EABSException&) {
        // Item by item the compare would raise, or match before it.
        return built;
      }
      // The cast buffer lives for one turn of the loop only, so the group needs its own copy.
      cast->SetBuffer(into.Data(), into.Size(), common, CopyMode::Copy);
    }
    // A NaN would break the strict ordering that std::sort and std::lower_bound depend on. It is
    // tested after the cast, on the value that would be sorted.
    if (in_value_set::IsNaN(cast->Data(), common)) return built;
    group->Sorted.push_back(std::move(cast));
  }
  for (Group& group : built.Groups) {
    std::sort(group.Sorted.begin(), group.Sorted.end(),
              [](const std::unique_ptr<TABSVariant>& a, const std::unique_ptr<TABSVariant>& b) {
                return CompareTypedValues(in_value_set::Ref(*a), in_value_set::Ref(*b), -1,
                                          in_value_set::kSensitivity) == kCompareLess;
              });
  }
  built.Usable = true;
  return built;
}

std::optional<bool> TInValueSet::Contains(const TABSVariant& tested) {
  const TABSBaseType tested_type = tested.BaseType();
  // The range test guards the array index below, which has one slot for each type from 0 to
  // kLastBaseType.
  if (tested.IsNull() || static_cast<uint8_t>(tested_type) > kLastBaseType) return std::nullopt;
  std::unique_ptr<ForTestedType>& slot = by_tested_type_[static_cast<size_t>(tested_type)];
  // An unusable result is kept as well, so a type that failed once is not built again for every
  // row.
  if (!slot) slot = std::make_unique<ForTestedType>(Build(tested_type));
  if (!slot->Usable) return std::nullopt;
  for (const Group& group : slot->Groups) {
    TypedValueRef key = in_value_set::Ref(tested);
    // Declared outside the branch because key may point into its buffer until the search of this
    // group is done.
    CastValue cast;
    if (tested_type != group.Common) {
      try {
        CastTypedValueInto(tested.Data(), tested.DataSize(), tested_type, group.Common, cast);
      } catch (const EABSException&) {
        return std::nullopt;
      }
      key = in_value_set::Ref(cast.Data(), cast.Size(), group.Common);
    }
    if (in_value_set::IsNaN(key.Data, group.Common)) return std::nullopt;
    // This finds the first value not less than the key, which need not be equal. With 3, 7, 9
    // sorted, key 5 lands on 7 and fails the equality test below, while key 7 lands on 7 and
    // matches; key 10 lands on the end.
    const auto found = std::lower_bound(group.Sorted.begin(), group.Sorted.end(), key,
                                        [](const std::unique_ptr<TABSVariant>& value, const TypedValueRef& k) {
                                          return CompareTypedValues(in_value_set::Ref(*value), k, -1,
                                                                    in_value_set::kSensitivity) == kCompareLess;
                                        });
    if (found != group.Sorted.end() &&
        CompareTypedValues(in_value_set::Ref(**found), key, -1, in_value_set::kSensitivity) == kCompareEqual) {
      return true;
    }
  }
  // Reached only when every group was searched without a match; a doubt in one of them has already
  // returned no answer.
  return false;
}

}  // namespace roz
