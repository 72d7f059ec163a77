// The named objects of the abstract session.
#include "engine/core/cursor/base_session.h"

#include <algorithm>

#include "platform/text/case_mapping.h"
#include "platform/text/char_boundary.h"

namespace roz {

namespace {

// Keeps a session's named objects in one owning list, searched from the front by name or ID.
// Adding first removes the object being replaced, then appends the new one, so a replacement moves
// to the end.
constexpr size_t kMaxNameLength = 255;

}  // namespace

void TABSSessionNamedObject::SetName(std::string_view name) {
  name_.assign(name.substr(0, platform::CutAtCharBoundary(name, kMaxNameLength)));
}

TABSBaseSession::~TABSBaseSession() = default;

void TABSBaseSession::AddNamedObject(std::unique_ptr<TABSSessionNamedObject> object) {
  if (!object) return;
  // Room first, so that a failure cannot leave the old object gone and the
  // new one unowned.
  named_objects_.reserve(named_objects_.size() + 1);
  // An object with ID -1 is matched by name, so its name must be set before it is added. Without a
  // match the lookup gives nil and nothing is removed.
  RemoveNamedObject(object->ID == -1 ? FindNamedObjectByName(object->Name()) : FindNamedObjectByID(object->ID));
  named_objects_.push_back(std::move(object));
}

TABSSessionNamedObject* TABSBaseSession::FindNamedObjectByName(std::string_view name) {
  for (const auto& object : named_objects_) {
    if (platform::SameUpperCase(object->Name(), name)) return object.get();
  }
  return nullptr;
}

TABSSessionNamedObject* TABSBaseSession::FindNamedObjectByID(int32_t id) {
  for (const auto& object : named_objects_) {
    if (object->ID == id) return object.get();
  }
  return nullptr;
}

void TABSBaseSession::DeleteNamedObject(int32_t id) { RemoveNamedObject(FindNamedObjectByID(id)); }

void TABSBaseSession::RemoveNamedObject(const TABSSessionNamedObject* object) {
  if (object == nullptr) return;
  auto it = std::find_if(named_objects_.begin(), named_objects_.end(),
                         [object](const auto& item) { return item.get() == object; });
  // Erasing destroys the object, so pointers to it from the Find methods dangle afterwards. The
  // others keep their order.
  if (it != named_objects_.end()) named_objects_.erase(it);
}

}  // namespace roz
