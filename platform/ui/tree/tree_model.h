// TreeModel: the program's tree views without Qt. Nodes carry a text, the
// caller's data (the forms hang a record on every node), a normal and a
// selected image index, an expanded flag and children. The model owns its
// nodes; node pointers stay valid until the node is deleted. A Qt view
// (platform/ui/qt/tree_view.h) shows it and reports the user's selection back.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class TreeModel;

class TreeNode {
 public:
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  const std::string& Text() const { return text_; }
  void SetText(std::string text);

  // The caller's data; DataAs<T>() is null when the node holds no T.
  std::any& Data() { return data_; }
  const std::any& Data() const { return data_; }
  template <class T>
  T* DataAs() { return std::any_cast<T>(&data_); }
  template <class T>
  const T* DataAs() const { return std::any_cast<T>(&data_); }

  int ImageIndex() const { return image_; }
  int SelectedIndex() const { return selected_image_; }
  void SetImages(int image, int selected_image);

  TreeNode* Parent() const { return parent_; }
  int Level() const;
  int Index() const;  // among its siblings
  int Count() const { return static_cast<int>(children_.size()); }
  TreeNode* Child(int index) const { return children_.at(static_cast<size_t>(index)).get(); }
  TreeNode* FirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
  TreeNode* NextSibling() const;
  TreeNode* PrevSibling() const;
  bool HasChildren() const { return !children_.empty(); }

  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded);

 private:
  friend class TreeModel;
  TreeNode(TreeModel* model, TreeNode* parent) : model_(model), parent_(parent) {}

  TreeModel* model_;
  TreeNode* parent_;
  std::string text_;
  std::any data_;
  int image_ = -1;
  int selected_image_ = -1;
  bool expanded_ = false;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

class TreeObserver {
 public:
  enum : unsigned { kStructure = 1, kNodes = 2, kSelection = 4, kExpansion = 8 };
  virtual ~TreeObserver() = default;
  virtual void TreeChanged(unsigned what) = 0;
};

class TreeModel {
 public:
  TreeModel();
  TreeModel(const TreeModel&) = delete;
  TreeModel& operator=(const TreeModel&) = delete;
  ~TreeModel();

  // Runs when the selected node changes through Select (the user's clicks
  // come through Select too); not when a deletion drops the selection.
  std::function<void(TreeNode* selected)> onChange;

  // Appends a node under `parent` (null: at the top level).
  TreeNode* Add(TreeNode* parent, std::string text, std::any data = {}, int image = -1, int selected_image = -1);
  // Deletes the node and its children; the selection is dropped if inside.
  void Delete(TreeNode* node);
  void Clear();

  int TopCount() const { return static_cast<int>(top_.size()); }
  TreeNode* Top(int index) const { return top_.at(static_cast<size_t>(index)).get(); }
  TreeNode* FirstNode() const { return top_.empty() ? nullptr : top_.front().get(); }
  int NodeCount() const;

  TreeNode* Selected() const { return selected_; }
  void Select(TreeNode* node);

  void ExpandAll();
  void CollapseAll();

  // The first node, depth first from the top, for which `match` is true.
  TreeNode* Find(const std::function<bool(const TreeNode&)>& match) const;
  // Every node, depth first, parents before children.
  void ForEach(const std::function<void(TreeNode&)>& visit) const;

  // Update bracket: one notification at the outermost end.
  void BeginUpdate() { ++update_depth_; }
  void EndUpdate();
  class UpdateScope {
   public:
    explicit UpdateScope(TreeModel& tree) : tree_(tree) { tree_.BeginUpdate(); }
    ~UpdateScope() { tree_.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

   private:
    TreeModel& tree_;
  };

  void AddObserver(TreeObserver* observer);
  void RemoveObserver(TreeObserver* observer);

 private:
  friend class TreeNode;
  std::vector<std::unique_ptr<TreeNode>>& SiblingsOf(const TreeNode* node);
  const std::vector<std::unique_ptr<TreeNode>>& SiblingsOf(const TreeNode* node) const;
  bool Contains(const TreeNode* ancestor, const TreeNode* node) const;
  void Notify(unsigned what);

  std::vector<std::unique_ptr<TreeNode>> top_;
  TreeNode* selected_ = nullptr;
  int update_depth_ = 0;
  unsigned pending_ = 0;
  std::vector<TreeObserver*> observers_;
};

}  // namespace platform
