// Component: a named part of the program's data layer (a session, a database,
// a dataset), optionally listed by an owner.
//
// An owner is a plain container: it lists its components without owning them
// and tells each listed component when one is added, renamed or removed, so a
// component can keep its automatic name unique among its neighbours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ComponentOwner;

enum class ComponentChange : uint8_t { Added, Renamed, Removed };

class Component {
 public:
  explicit Component(ComponentOwner* owner = nullptr);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // UTF-8.
  const std::string& Name() const { return name_; }
  virtual void SetName(std::string_view name);

  ComponentOwner* Owner() const { return owner_; }

  // Told by the owner about a neighbour (or this component) being added,
  // renamed or removed.
  virtual void OwnerChanged(Component& /*component*/, ComponentChange /*change*/) {}

 private:
  friend class ComponentOwner;
  std::string name_;
  ComponentOwner* owner_ = nullptr;
};

class ComponentOwner {
 public:
  ComponentOwner() = default;
  ~ComponentOwner();
  ComponentOwner(const ComponentOwner&) = delete;
  ComponentOwner& operator=(const ComponentOwner&) = delete;

  const std::vector<Component*>& Components() const { return components_; }
  // The first component of that name, compared without regard to ASCII case;
  // nullptr when none.
  Component* FindComponent(std::string_view name) const;

  void Insert(Component& component);
  void Remove(Component& component);

 private:
  friend class Component;
  void Notify(Component& component, ComponentChange change);
  std::vector<Component*> components_;
};

}  // namespace platform
