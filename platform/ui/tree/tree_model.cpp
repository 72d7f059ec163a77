/*
 * Keeps an owning forest of nodes and tells observers what kind of change happened. Calls that
 * alter nodes or the selection edit the data first and then pass a change bit to `Notify`, which
 * gathers bits while an update bracket is open and otherwise delivers them at once. Whole-tree
 * walks go through `ForEach` and sibling lookups through `SiblingsOf`, so top-level nodes and
 * children are handled alike. A node pointer dies with its node, so deletion drops a selection
 * inside the removed subtree first.
 */
#include "platform/ui/tree/tree_model.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

// ---------------------------------------------------------------- nodes

void TreeNode::SetText(std::string text) {
  text_ = std::move(text);
  model_->Notify(TreeObserver::kNodes);
}

void TreeNode::SetImages(int image, int selected_image) {
  image_ = image;
  selected_image_ = selected_image;
  model_->Notify(TreeObserver::kNodes);
}

int TreeNode::Level() const {
  int level = 0;
  for (const TreeNode* p = parent_; p; p = p->parent_) ++level;
  return level;
}

// Linear search among the siblings; `NextSibling` and `PrevSibling` pay the same cost, so stepping
// through a long list with them is quadratic.
int TreeNode::Index() const {
  const auto& siblings = model_->SiblingsOf(this);
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

TreeNode* TreeNode::NextSibling() const {
  const auto& siblings = model_->SiblingsOf(this);
  size_t next = static_cast<size_t>(Index()) + 1;
  return next < siblings.size() ? siblings[next].get() : nullptr;
}

TreeNode* TreeNode::PrevSibling() const {
  int index = Index();
  return index > 0 ? model_->SiblingsOf(this)[static_cast<size_t>(index) - 1].get() : nullptr;
}

void TreeNode::SetExpanded(bool expanded) {
  // An unchanged flag raises no bit, so `ExpandAll` on a fully open tree notifies nobody.
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  model_->Notify(TreeObserver::kExpansion);
}

// ---------------------------------------------------------------- model

TreeModel::TreeModel() = default;
TreeModel::~TreeModel() = default;

// A node without a parent is top-level, and its owning pointer sits in `top_`.
std::vector<std::unique_ptr<TreeNode>>& TreeModel::SiblingsOf(const TreeNode* node) {
  return node->parent_ ? node->parent_->children_ : top_;
}

const std::vector<std::unique_ptr<TreeNode>>& TreeModel::SiblingsOf(const TreeNode* node) const {
  return node->parent_ ? node->parent_->children_ : top_;
}

TreeNode* TreeModel::Add(TreeNode* parent, std::string text, std::any data, int image, int selected_image) {
  if (parent && parent->model_ != this) throw std::invalid_argument("tree node of another tree");
  std::unique_ptr<TreeNode> node(new TreeNode(this, parent));
  node->text_ = std::move(text);
  node->data_ = std::move(data);
  node->image_ = image;
  node->selected_image_ = selected_image;
  // Taken before the move below leaves `node` empty.
  TreeNode* raw = node.get();
  (parent ? parent->children_ : top_).push_back(std::move(node));
  Notify(TreeObserver::kStructure);
  return raw;
}

// Climbs from `node` to its root and starts at `node` itself, so a node counts as containing
// itself.
bool TreeModel::Contains(const TreeNode* ancestor, const TreeNode* node) const {
  for (const TreeNode* p = node; p; p = p->parent_) {
    if (p == ancestor) return true;
  }
  return false;
}

void TreeModel::Delete(TreeNode* node) {
  if (!node) return;
  if (node->model_ != this) throw std::invalid_argument("tree node of another tree");
  unsigned what = TreeObserver::kStructure;
  // Has to precede the erase: the climb reads the parent links of the selected node, which may be
  // freed with the subtree.
  if (selected_ && Contains(node, selected_)) {
    selected_ = nullptr;
    what |= TreeObserver::kSelection;
  }
  auto& siblings = SiblingsOf(node);
  // Erasing the owning pointer frees the node and all its descendants.
  siblings.erase(std::find_if(siblings.begin(), siblings.end(), [node](const auto& n) { return n.get() == node; }));
  Notify(what);
}

void TreeModel::Clear() {
  if (top_.empty()) return;
  unsigned what = TreeObserver::kStructure | (selected_ ? TreeObserver::kSelection : 0u);
  selected_ = nullptr;
  top_.clear();
  Notify(what);
}

int TreeModel::NodeCount() const {
  int count = 0;
  ForEach([&count](TreeNode&) { ++count; });
  return count;
}

void TreeModel::Select(TreeNode* node) {
  if (node && node->model_ != this) throw std::invalid_argument("tree node of another tree");
  if (node == selected_) return;
  selected_ = node;
  Notify(TreeObserver::kSelection);
  // Runs at once even inside an update bracket, while observers wait for the outermost
  // `EndUpdate`.
  if (onChange) onChange(node);
}

void TreeModel::ExpandAll() {
  BeginUpdate();
  ForEach([](TreeNode& node) { node.SetExpanded(true); });
  EndUpdate();
}

void TreeModel::CollapseAll() {
  BeginUpdate();
  ForEach([](TreeNode& node) { node.SetExpanded(false); });
  EndUpdate();
}

TreeNode* TreeModel::Find(const std::function<bool(const TreeNode&)>& match) const {
  TreeNode* found = nullptr;
  ForEach([&](TreeNode& node) {
    // The walk cannot stop early; once a node is found, `match` is no longer called and the first
    // hit stays.
    if (!found && match(node)) found = &node;
  });
  return found;
}

void TreeModel::ForEach(const std::function<void(TreeNode&)>& visit) const {
  // Depth first without recursion limits: an explicit stack of nodes.
  std::vector<TreeNode*> stack;
  // Pushed in reverse so that the first node pops first: with A (child A1) and B on top, the order
  // is A, A1, B.
  for (auto it = top_.rbegin(); it != top_.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TreeNode* node = stack.back();
    stack.pop_back();
    // Children are read after the visit, so ones added by `visit` are walked too; `visit` must not
    // delete this node or any still on the stack.
    visit(*node);
    for (int i = node->Count() - 1; i >= 0; --i) stack.push_back(node->Child(i));
  }
}

void TreeModel::EndUpdate() {
  if (update_depth_ == 0) return;
  if (--update_depth_ > 0 || pending_ == 0) return;
  // Adds no new bit and only delivers what `pending_` gathered.
  Notify(0);
}

void TreeModel::Notify(unsigned what) {
  pending_ |= what;
  if (update_depth_ > 0) return;
  unsigned change = pending_;
  // Cleared before the calls, so a change made by an observer starts a fresh mask.
  pending_ = 0;
  // Iterates over a copy because an observer may add or remove observers while being called.
  std::vector<TreeObserver*> observers = observers_;
  for (TreeObserver* observer : observers) observer->TreeChanged(change);
}

void TreeModel::AddObserver(TreeObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void TreeModel::RemoveObserver(TreeObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace platform
