// TABSBTreePageController: what a B-tree page does by its kind. A page
// forwards the tree algorithms (insert, delete, find, free, check) to its
// leaf or node controller.
#pragma once

#include <cstdint>

#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_key_ref.h"

namespace roz {

// First or last qualifying entry in key order.
enum class TreeEnd : uint8_t { First, Last };
enum class KeepRoot : bool { No = false, Yes = true };
enum class MergedInto : uint8_t { Prior, Next };

class TABSBTreePage;
class TABSFirstEntryMemo;

class TABSBTreePageController {
 public:
  explicit TABSBTreePageController(TABSBTreePage& page) : page_(page) {}
  virtual ~TABSBTreePageController() = default;
  TABSBTreePageController(const TABSBTreePageController&) = delete;
  TABSBTreePageController& operator=(const TABSBTreePageController&) = delete;

  virtual int CompareEntry(KeyCompare mode, int32_t session_id, uint8_t* key, const uint8_t* record_id,
                           int32_t index) = 0;
  virtual void InsertEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) = 0;
  virtual bool DeleteEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) = 0;
  virtual void FreePages(int32_t session_id, KeepRoot keep_root, int32_t depth) = 0;
  virtual void CheckIntegrity(int32_t session_id, TABSKeyPath& path) = 0;
  virtual bool FindEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) = 0;
  // Push the path down to the first (last) leaf; the leaf level is pushed
  // even when that leaf is empty, with entry 0 (-1), so that a step from it
  // reaches the next (previous) entry. Answers whether it holds an entry.
  virtual bool FindFirst(int32_t session_id, TABSKeyPath& path) = 0;
  virtual bool FindLast(int32_t session_id, TABSKeyPath& path) = 0;
  // `memo`, when given, keeps the children's first entries a halving reads.
  virtual bool FindByCondition(int32_t session_id, TreeEnd end, TABSKeyPath& path, uint8_t kind, uint8_t* key,
                               TABSFirstEntryMemo* memo) = 0;
  // The first (last) entry of the subtree, or of the nearest leaf beyond it
  // when its end leaves are empty; false when there is none.
  virtual bool GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth) = 0;
  virtual bool GetLastEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth) = 0;

 protected:
  TABSBTreePage& page_;
};

}  // namespace roz
