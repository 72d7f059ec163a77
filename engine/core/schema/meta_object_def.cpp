// The base definition's copy and stored form, and the owning list.
#include "engine/core/schema/meta_object_def.h"

#include <stdexcept>

#include "engine/core/schema/definition_stream.h"
#include "engine/core/errors/exception.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr int32_t kDuplicateNameCode = 10424;
constexpr int32_t kNotOverriddenCode = 30339;

}  // namespace

namespace ds = definition_stream;

void TABSMetaObjectDef::SetName(const ShortString& name) {
  std::string upper = platform::UpperCase(name);
  name_ = name;
  upper_name_ = std::move(upper);
}

void TABSMetaObjectDef::Assign(const TABSMetaObjectDef& source) {
  // The source's upper case is its name's: copied, not mapped again (every
  // cursor's open copies the table's definitions).
  name_ = source.name_;
  upper_name_ = source.upper_name_;
  ObjectID = source.ObjectID;
}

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
  SetName(name);
  ObjectID = ds::Read<int32_t>(stream, 10169);
}

void TABSMetaObjectDefs::LoadFromStream(TABSStream& stream) {
  Clear();
  ItemCount = ds::Read<int32_t>(stream, 10159);
  ds::CheckCount(stream, ItemCount, MinStoredItemSize(), 10159, "item count");
}

void TABSMetaObjectDefs::SaveToStream(TABSStream& stream) const { ds::Write<int32_t>(stream, GetCount(), 10158); }

void TABSMetaObjectDefs::Assign(const TABSMetaObjectDefs& source) {
  Clear();
  for (const auto& item : source.items_) {
    if (IndexOfUpperName(item->UpperName()) >= 0) {
      throw EABSException(kDuplicateNameCode, "Duplicate field name %s", {item->Name().str()});
    }
    InternalAddCreated().Assign(*item);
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
  items_.insert(items_.begin() + to, std::move(item));
}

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

TABSMetaObjectDef& TABSMetaObjectDefs::InternalAddCreated() {
  throw EABSException(kNotOverriddenCode, "The method '%s' not overrided in class '%s'",
                      {"InternalAddCreated", ClassName()});
}

int32_t TABSMetaObjectDefs::AddBase(std::unique_ptr<TABSMetaObjectDef> item) {
  if (!item) throw std::invalid_argument("a definition list holds no empty entries");
  items_.push_back(std::move(item));
  return GetCount() - 1;
}

void TABSMetaObjectDefs::InsertBase(int32_t index, std::unique_ptr<TABSMetaObjectDef> item) {
  CheckIndex(index, GetCount() + 1);
  if (!item) throw std::invalid_argument("a definition list holds no empty entries");
  items_.insert(items_.begin() + index, std::move(item));
}

void TABSMetaObjectDefs::SetBase(int32_t index, std::unique_ptr<TABSMetaObjectDef> item) {
  CheckIndex(index, GetCount());
  if (!item) throw std::invalid_argument("a definition list holds no empty entries");
  items_[index] = std::move(item);
}

void TABSMetaObjectDefs::CheckIndex(int32_t index, int32_t count) const {
  if (index < 0 || index >= count) {
    throw std::out_of_range(FormatText("List index out of bounds (%d)", {index}));
  }
}

}  // namespace roz
