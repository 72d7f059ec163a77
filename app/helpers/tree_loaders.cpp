/*
 * Fills tree views from database rows, giving each node a TBases record that says which row of
 * which table it stands for. The top-level loaders differ only in the Source they pass;
 * LoadTopLevel clears the tree, runs the statement and adds the nodes. LoadProductClassChildren is
 * a second stage that hangs model rows under class nodes already in the tree. Both stages open the
 * data module's Q2 query and close it on leaving, so a caller must not be partway through rows of
 * its own on Q2.
 */
#include "app/helpers/tree_loaders.h"

#include <map>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/tree/tree_model.h"

namespace app {

namespace tree_loaders {

// Where a loader reads the node fields from.
struct Source {
  const char* sql;
  // These name columns of the statement's result; one that is absent fails the load.
  const char* id;
  const char* name;
  const char* table;  // TableName of every node, or null: the row's ftablename
};

// Reads the named fields once, then adds one top-level node per row.
void LoadTopLevel(platform::TreeModel& tree, const Source& source) {
  platform::TreeModel::UpdateScope update(tree);
  // Cleared before the query opens, so a failing statement leaves an empty tree, not the old
  // nodes.
  tree.Clear();
  roz::TABSQuery& query = frmData().Open(QueryRole::Q2, source.sql);
  CloseOnExit close(query);
  platform::Field& id = query.FieldByNameOrFail(source.id);
  // A null source.table switches two things: FParentID is not looked up and every ParentID is 0,
  // and each row supplies its own table name.
  platform::Field* parent = source.table != nullptr ? &query.FieldByNameOrFail("FParentID") : nullptr;
  platform::Field& name = query.FieldByNameOrFail(source.name);
  platform::Field* table = source.table == nullptr ? &query.FieldByNameOrFail("ftablename") : nullptr;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    TBases record;
    record.ID = id.IsNull() ? 0 : id.AsInteger();
    record.ParentID = parent == nullptr || parent->IsNull() ? 0 : parent->AsInteger();
    record.Name = name.AsString();
    record.TableName = table != nullptr ? table->AsString() : std::string(source.table);
    // Copied out first: the record is moved in the same call, and the order in which arguments are
    // initialised is not fixed.
    std::string text = record.Name;
    tree.Add(nullptr, std::move(text), std::move(record), kClassImage, kClassSelectedImage);
  }
}

}  // namespace tree_loaders

void LoadProductClassTree(platform::TreeModel& tree) {
  tree_loaders::LoadTopLevel(
      tree, {" select * from lxproductclass where FHide=0 and FParentID=0 order by FIndex", "FClassID", "FName",
             "lxproductclass"});
}

void LoadMaterialTree(platform::TreeModel& tree) {
  tree_loaders::LoadTopLevel(
      tree, {" select * from lxmaterial where FHide=0 and FParentID=0 order by FIndex", "FItemID", "FName", "lxmaterial"});
}

void LoadCustomerTree(platform::TreeModel& tree) {
  tree_loaders::LoadTopLevel(
      tree, {" select * from picuslink where FHide=0 and FParentID=0 order by FIndex", "FItemID", "FName", "picuslink"});
}

void LoadLinkerTree(platform::TreeModel& tree) {
  tree_loaders::LoadTopLevel(
      tree, {" select * from piperlink where FHide=0 and FParentID=0 order by FIndex", "FItemID", "FName", "piperlink"});
}

void LoadKnowledgeTree(platform::TreeModel& tree) {
  // With no FParentID condition in the statement, every row that is not hidden becomes a top-level
  // node.
  tree_loaders::LoadTopLevel(tree,
                             {" select * from piknowledgeindex where FHide=0 order by FIndex", "FItemID", "FCaption", nullptr});
}

void LoadProductClassChildren(platform::TreeModel& tree, platform::TreeNode* first) {
  if (first == nullptr) return;
  platform::TreeModel::UpdateScope update(tree);
  // The classes to fill, by identifier; two nodes of one identifier both get
  // the models.
  std::multimap<int32_t, platform::TreeNode*> classes;
  for (platform::TreeNode* node = first; node != nullptr; node = node->NextSibling()) {
    const TBases* record = node->DataAs<TBases>();
    // Skipping nodes that have children keeps a repeated call from adding the models twice. A
    // class without models is looked up again each time.
    if (record != nullptr && record->ParentID == 0 && !node->HasChildren()) classes.emplace(record->ID, node);
  }
  if (classes.empty()) return;
  // All models in one statement; the FIndex order holds within each class.
  roz::TABSQuery& query = frmData().Open(
      QueryRole::Q2, " select * from lxproductclass where FHide=0 and FParentID<>0 order by FIndex");
  CloseOnExit close(query);
  platform::Field& id = query.FieldByNameOrFail("FClassID");
  platform::Field& parent = query.FieldByNameOrFail("FParentID");
  platform::Field& name = query.FieldByNameOrFail("FName");
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    if (parent.IsNull()) continue;
    const int32_t parent_id = parent.AsInteger();
    // With nodes of identifiers 5, 5 and 7 waiting, a row of parent 5 is added twice and a row of
    // parent 9 nowhere, its range being empty.
    auto [from, to] = classes.equal_range(parent_id);
    for (auto it = from; it != to; ++it) {
      TBases record;
      record.ID = id.IsNull() ? 0 : id.AsInteger();
      record.ParentID = parent_id;
      record.Name = name.AsString();
      record.TableName = "lxproductclass";
      tree.Add(it->second, record.Name, record, kModelImage, kModelImage);
    }
  }
}

}  // namespace app
