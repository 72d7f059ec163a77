// The tree views of the catalogue and the registers: one top-level node per
// class row (FParentID 0, FHide 0, in FIndex order), each carrying a TBases
// record. All run on ABSQ2, inside the tree's update bracket.
#pragma once

namespace platform {
class TreeModel;
class TreeNode;
}  // namespace platform

namespace app {

// Images of the nodes: a class, a selected class, a model.
inline constexpr int kClassImage = 0;
inline constexpr int kClassSelectedImage = 1;
inline constexpr int kModelImage = 3;

// Each of these replaces the tree's nodes.
void LoadProductClassTree(platform::TreeModel& tree);  // lxproductclass, ID = FClassID
void LoadMaterialTree(platform::TreeModel& tree);      // lxmaterial
void LoadCustomerTree(platform::TreeModel& tree);      // picuslink
void LoadLinkerTree(platform::TreeModel& tree);        // piperlink
// piknowledgeindex: every shown row, Name = FCaption, TableName = ftablename.
void LoadKnowledgeTree(platform::TreeModel& tree);

// Adds the shown models of each class node from `first` through its next
// siblings that has no children yet, in FIndex order, with image 3. A null
// `first` adds nothing.
void LoadProductClassChildren(platform::TreeModel& tree, platform::TreeNode* first);

}  // namespace app
