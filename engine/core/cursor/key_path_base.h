// TABSKeyPathBase: the empty base of a B-tree key path. The cursor's index
// position cache owns a key path without knowing what one holds; the
// storage engine's TABSKeyPath derives from it.
#pragma once

namespace roz {

class TABSKeyPathBase {
 public:
  virtual ~TABSKeyPathBase() = 0;

 protected:
  TABSKeyPathBase() = default;
  TABSKeyPathBase(const TABSKeyPathBase&) = default;
  TABSKeyPathBase& operator=(const TABSKeyPathBase&) = default;
};

inline TABSKeyPathBase::~TABSKeyPathBase() = default;

}  // namespace roz
