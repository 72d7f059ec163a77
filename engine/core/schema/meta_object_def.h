// TABSMetaObjectDef and TABSMetaObjectDefs: the base of every schema
// definition (a name and an object id) and of the owning lists of them.
//
// Stored form of the base part, at the start of every definition:
//   u8     L, the name's length        write 10164, read 10166
//   L      the name's bytes            write 10165, read 10167
//   Int32  ObjectID                    write 10168, read 10169
//
// A list's own stored form starts with an Int32 item count (write 10158,
// read 10159); each list then writes its items.
//
// Names compare without regard to case after the locale upper case of the
// engine code page. Each definition keeps its upper-cased name, refreshed
// when it is renamed, so a lookup converts only the name asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/short_string.h"

namespace roz {

class TABSStream;

class TABSMetaObjectDef {
 public:
  TABSMetaObjectDef() = default;
  virtual ~TABSMetaObjectDef() = default;
  TABSMetaObjectDef(const TABSMetaObjectDef&) = delete;
  TABSMetaObjectDef& operator=(const TABSMetaObjectDef&) = delete;

  const ShortString& Name() const noexcept { return name_; }
  void SetName(const ShortString& name);
  const std::string& UpperName() const noexcept { return name_is_upper_ ? name_.str() : upper_name_; }

  // Copies the name and the id (and, in the derived classes, their own
  // fields) from the source.
  virtual void Assign(const TABSMetaObjectDef& source);
  virtual void LoadFromStream(TABSStream& stream);
  virtual void SaveToStream(TABSStream& stream) const;

  int32_t ObjectID = -1;  // -1: none yet

 protected:
  explicit TABSMetaObjectDef(int32_t object_id) : ObjectID(object_id) {}

 private:
  ShortString name_;
  // Most names are their own upper case: those keep no second copy, which
  // spares an allocation per copied definition with a long name.
  std::string upper_name_;
  bool name_is_upper_ = true;
};

// The owning list; the typed lists below give typed access to it.
class TABSMetaObjectDefs {
 public:
  TABSMetaObjectDefs() = default;
  virtual ~TABSMetaObjectDefs() = default;
  TABSMetaObjectDefs(const TABSMetaObjectDefs&) = delete;
  TABSMetaObjectDefs& operator=(const TABSMetaObjectDefs&) = delete;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(items_.size()); }

  // Clear, then reads ItemCount; each list then reads its items.
  virtual void LoadFromStream(TABSStream& stream);
  // Writes the count; each list then writes its items.
  virtual void SaveToStream(TABSStream& stream) const;
  // A copy of each source item in order, in place of what the list held;
  // a name met twice raises 10424 "Duplicate field name %s". What was copied
  // before the duplicate, or before an item whose copy failed, stays. Items
  // held from an earlier fill take the copies where ReuseItem allows, so a
  // list filled again and again (a cursor's or a dataset's at each open)
  // allocates nothing once it holds enough.
  virtual void Assign(const TABSMetaObjectDefs& source);

  void Delete(int32_t index);
  void Move(int32_t from, int32_t to);
  void Clear() noexcept { items_.clear(); }
  // Room for that many items without moving the list again.
  void Reserve(int32_t count) {
    if (count > 0) items_.reserve(static_cast<size_t>(count));
  }

  // Whether no two items bear the same name: what Assign from this list
  // checks.
  bool NamesDiffer() const;
  // Position of the first item of that name (locale upper case); -1 if none.
  int32_t IndexOfName(std::string_view name) const;
  int32_t IndexOfObjectID(int32_t object_id) const;

  int32_t ItemCount = 0;  // the count most recently read by LoadFromStream

 protected:
  // Creates an item of the list's kind and appends it; lists that do not
  // provide it raise 30339.
  virtual TABSMetaObjectDef& InternalAddCreated();
  // For Assign: copies `source` into `item`, an item the list holds from an
  // earlier fill, so that it ends exactly as a new item of the list's kind
  // would after the same copy. False, with `item` untouched, where the list
  // cannot promise that; the base promises it for no item.
  virtual bool ReuseItem(TABSMetaObjectDef& item, const TABSMetaObjectDef& source);
  virtual const char* ClassName() const = 0;
  // Least bytes one stored item takes, to refuse a count the stream cannot
  // hold.
  virtual int32_t MinStoredItemSize() const = 0;

  int32_t AddBase(std::unique_ptr<TABSMetaObjectDef> item);
  void InsertBase(int32_t index, std::unique_ptr<TABSMetaObjectDef> item);
  void SetBase(int32_t index, std::unique_ptr<TABSMetaObjectDef> item);
  // Inline: field lookups run per value read.
  TABSMetaObjectDef& ItemAt(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) CheckIndex(index, GetCount());
    return *items_[static_cast<size_t>(index)];
  }

 private:
  void CheckIndex(int32_t index, int32_t count) const;
  int32_t IndexOfUpperName(const std::string& upper) const;

  std::vector<std::unique_ptr<TABSMetaObjectDef>> items_;
};

// Typed access over the owning list; Item is the list's definition class.
template <typename Item>
class TABSTypedDefs : public TABSMetaObjectDefs {
 public:
  // A bad index raises std::out_of_range "List index out of bounds (%d)".
  Item& GetItem(int32_t index) const { return static_cast<Item&>(ItemAt(index)); }
  Item* FindByName(std::string_view name) const {
    int32_t index = IndexOfName(name);
    return index < 0 ? nullptr : &GetItem(index);
  }
  Item* FindByObjectID(int32_t object_id) const {
    int32_t index = IndexOfObjectID(object_id);
    return index < 0 ? nullptr : &GetItem(index);
  }
  int32_t AddItem(std::unique_ptr<Item> item) { return AddBase(std::move(item)); }
  // index 0 to GetCount().
  void Insert(int32_t index, std::unique_ptr<Item> item) { InsertBase(index, std::move(item)); }
  // Frees the old item and puts the new one in its place.
  void SetItem(int32_t index, std::unique_ptr<Item> item) { SetBase(index, std::move(item)); }

 protected:
  // Appends a new default item of the list's class or of one derived from it.
  template <typename Made = Item>
  Made& AddNew() {
    auto item = std::make_unique<Made>();
    Made& added = *item;
    AddItem(std::move(item));
    return added;
  }
};

}  // namespace roz
