/*
 * Links named components to an owner that lists them without owning them. Both sides hold plain
 * pointers, so whichever is destroyed first unhooks itself from the other. Insert, Remove and
 * SetName change the link or the name and report it through Notify to the listed components,
 * including the one concerned.
 */
#include "platform/db/component.h"

#include <algorithm>

#include "platform/db/database_error.h"

namespace platform {

namespace {

bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string WithComponentName(const Component* component, std::string_view message) {
  if (component == nullptr || component->Name().empty()) return std::string(message);
  return component->Name() + ": " + std::string(message);
}

}  // namespace

DatabaseError::DatabaseError(const Component* component, std::string_view message)
    : std::runtime_error(WithComponentName(component, message)) {}

Component::Component(ComponentOwner* owner) {
  // The derived part does not exist yet, so this component's own Added notice reaches only the
  // base OwnerChanged.
  if (owner != nullptr) owner->Insert(*this);
}

Component::~Component() {
  if (owner_ != nullptr) owner_->Remove(*this);
}

void Component::SetName(std::string_view name) {
  // Setting the same name again sends no notice, which also ends a chain of renames made from
  // within OwnerChanged.
  if (name_ == name) return;
  name_ = std::string(name);
  if (owner_ != nullptr) owner_->Notify(*this, ComponentChange::Renamed);
}

ComponentOwner::~ComponentOwner() {
  // The components outlive their listing; they only forget the owner.
  for (Component* component : components_) component->owner_ = nullptr;
}

Component* ComponentOwner::FindComponent(std::string_view name) const {
  for (Component* component : components_) {
    if (SameNameIgnoringAsciiCase(component->Name(), name)) return component;
  }
  return nullptr;
}

void ComponentOwner::Insert(Component& component) {
  if (component.owner_ == this) return;
  // Leaving the old owner first keeps a component in one list at a time.
  if (component.owner_ != nullptr) component.owner_->Remove(component);
  components_.push_back(&component);
  component.owner_ = this;
  Notify(component, ComponentChange::Added);
}

void ComponentOwner::Remove(Component& component) {
  auto found = std::find(components_.begin(), components_.end(), &component);
  if (found == components_.end()) return;
  // Sent before the entry is erased, so the leaving component is told too and can still reach its
  // owner.
  Notify(component, ComponentChange::Removed);
  components_.erase(found);
  component.owner_ = nullptr;
}

void ComponentOwner::Notify(Component& component, ComponentChange change) {
  // A copy: a notified component may rename itself or a neighbour.
  const std::vector<Component*> listed = components_;
  for (Component* neighbour : listed) neighbour->OwnerChanged(component, change);
}

}  // namespace platform
