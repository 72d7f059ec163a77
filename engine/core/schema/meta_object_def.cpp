// The base definition's copy and stored form, and the owning list.
#include "engine/core/schema/meta_object_def.h"

#include <stdexcept>
#include <utility>

#include "engine/core/schema/definition_stream.h"
#include "engine/core/errors/exception.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

// Keeps a definition's name together with its upper-case form, and owns the definitions of a list
// through unique pointers. Names are looked up and checked for repeats by their upper-case form,
// which SetName computes and Assign copies. The base list handles only the count in the stream;
// derived lists write and create the items. Copying a list goes through two hooks, ReuseItem and
// InternalAddCreated, which let a derived list reuse its items or append new ones.
constexpr int32_t kDuplicateNameCode = 10424;
constexpr int32_t kNotOverriddenCode = 30339;

using Items = std::vector<std::unique_ptr<TABSMetaObjectDef>>;

// Position of the first item whose upper-case name an earlier item bears;
// the count when the names differ. Lists hold tens of names at most (a
// wide join's work table): a pass over the earlier ones costs less than
// building anything to look them up in.
size_t FirstRepeatedName(const Items& items) {
  // For id, Name, ID the result is 2, since the third name repeats the first. An empty list gives
  // 0, which equals its count and so means no repeat.
  const size_t count = items.size();
  for (size_t i = 1; i < count; ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (items[j]->UpperName() == items[i]->UpperName()) return i;
    }
  }
  return count;
}

}  // namespace

namespace ds = definition_stream;

void TABSMetaObjectDef::SetName(const ShortString& name) {
  // Computed before any member changes, so a failure here leaves the old name whole.
  std::string upper = platform::UpperCase(name);
  const bool same = upper == name.str();
  name_ = name;
  if (same) {
    // An empty upper_name_ with name_is_upper_ set means the name is its own upper case: "ID"
    // stores nothing more, "Id" stores "ID" beside it. The two members must change together.
    upper_name_.clear();
  } else {
    upper_name_ = std::move(upper);
  }
  name_is_upper_ = same;
}

void TABSMetaObjectDef::Assign(const TABSMetaObjectDef& source) {
  // The source's upper case is its name's: copied, not mapped again (every
  // cursor's open copies the table's definitions).
  name_ = source.name_;
  name_is_upper_ = source.name_is_upper_;
  if (name_is_upper_) {
    upper_name_.clear();
  } else {
    upper_name_ = source.upper_name_;
  }
  ObjectID = source.ObjectID;
}

// The name is a length byte followed by that many bytes, without a terminator. The upper-case form
// is not written.
void TABSMetaObjectDef::SaveToStream(TABSStream& stream) const {
  auto length = static_cast<uint8_t>(name_.size());
  WriteStreamBuffer(&length, 1, stream, 10164);
  WriteStreamBuffer(name_.data(), length, stream, 10165);
  ds::Write<int32_t>(stream, ObjectID, 10168);
}

void TABSMetaObjectDef::LoadFromStream(TABSStream& stream) {
  auto length = ds::Read<uint8_t>(stream, 10166);
  std::string name(length, '\0');
  ReadStreamBuffer(name.data(), length, stream, 10167);
  // Goes through SetName because the upper-case form has to be computed from the loaded name.
  SetName(name);
  ObjectID = ds::Read<int32_t>(stream, 10169);
}

void TABSMetaObjectDefs::LoadFromStream(TABSStream& stream) {
  Clear();
  ItemCount = ds::Read<int32_t>(stream, 10159);
  // The minimum size comes from the derived list. ItemCount then tells the derived load how many
  // items to read, as the list itself is still empty.
  ds::CheckCount(stream, ItemCount, MinStoredItemSize(), 10159, "item count");
}

void TABSMetaObjectDefs::SaveToStream(TABSStream& stream) const { ds::Write<int32_t>(stream, GetCount(), 10158); }

void TABSMetaObjectDefs::Assign(const TABSMetaObjectDefs& source) {
  if (&source == this) {
    Clear();
    return;
  }
  const size_t count = source.items_.size();
  // Items before the first repeated name are copied, and the error follows at the end. For A, B,
  // a, C the target ends up holding A and B, and the exception names "a".
  const size_t copied = FirstRepeatedName(source.items_);
  items_.reserve(count);
  size_t i = 0;
  try {
    for (; i < copied; ++i) {
      const TABSMetaObjectDef& item = *source.items_[i];
      if (i < items_.size()) {
        if (ReuseItem(*items_[i], item)) continue;
        // New items from here on.
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i), items_.end());
      }
      InternalAddCreated().Assign(item);
    }
  } catch (...) {
    // The item at i may be half copied, so it is dropped with any old ones behind it. The list
    // keeps just the items copied in full.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i), items_.end());
    throw;
  }
  // Removes what is left over when the target was longer than the copied part.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(copied), items_.end());
  if (copied < count) {
    throw EABSException(kDuplicateNameCode, "Duplicate field name %s", {source.items_[copied]->Name().str()});
  }
}

void TABSMetaObjectDefs::Delete(int32_t index) {
  CheckIndex(index, GetCount());
  items_.erase(items_.begin() + index);
}

void TABSMetaObjectDefs::Move(int32_t from, int32_t to) {
  if (from == to) return;
  CheckIndex(from, GetCount());
  CheckIndex(to, GetCount());
  auto item = std::move(items_[from]);
  items_.erase(items_.begin() + from);
  // The position is taken after the removal, so the item ends at index to: moving 0 to 2 in A, B,
  // C, D gives B, C, A, D.
  items_.insert(items_.begin() + to, std::move(item));
}

bool TABSMetaObjectDefs::NamesDiffer() const { return FirstRepeatedName(items_) == items_.size(); }

// The case of the name does not matter; IndexOfUpperName expects a name that is already in upper
// case.
int32_t TABSMetaObjectDefs::IndexOfName(std::string_view name) const {
  return IndexOfUpperName(platform::UpperCase(name));
}

int32_t TABSMetaObjectDefs::IndexOfUpperName(const std::string& upper) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->UpperName() == upper) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TABSMetaObjectDefs::IndexOfObjectID(int32_t object_id) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->ObjectID == object_id) return static_cast<int32_t>(i);
  }
  return -1;
}

// A derived list has to override this before Assign can append to it; ClassName puts its name in
// the message.
TABSMetaObjectDef& TABSMetaObjectDefs::InternalAddCreated() {
  throw EABSException(kNotOverriddenCode, "The method '%s' not overrided in class '%s'",
                      {"InternalAddCreated", ClassName()});
}

bool TABSMetaObjectDefs::ReuseItem(TABSMetaObjectDef&, const TABSMetaObjectDef&) { return false; }

int32_t TABSMetaObjectDefs::AddBase(std::unique_ptr<TABSMetaObjectDef> item) {
  // Nulls are refused wherever an item comes in, because the searches and Assign use the pointers
  // without testing them.
  if (!item) throw std::invalid_argument("a definition list holds no empty entries");
  items_.push_back(std::move(item));
  return GetCount() - 1;
}

void TABSMetaObjectDefs::InsertBase(int32_t index, std::unique_ptr<TABSMetaObjectDef> item) {
  // One more than the count is allowed, so inserting at the end appends.
  CheckIndex(index, GetCount() + 1);
  if (!item) throw std::invalid_argument("a definition list holds no empty entries");
  items_.insert(items_.begin() + index, std::move(item));
}

void TABSMetaObjectDefs::SetBase(int32_t index, std::unique_ptr<TABSMetaObjectDef> item) {
  CheckIndex(index, GetCount());
  if (!item) throw std::invalid_argument("a definition list holds no empty entries");
  // The definition that stood here is destroyed, and references to it become invalid.
  items_[index] = std::move(item);
}

void TABSMetaObjectDefs::CheckIndex(int32_t index, int32_t count) const {
  if (index < 0 || index >= count) {
    throw std::out_of_range(FormatText("List index out of bounds (%d)", {index}));
  }
}

}  // namespace roz
