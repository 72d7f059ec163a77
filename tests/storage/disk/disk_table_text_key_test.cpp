// Text index keys longer than the part an index keeps: searches, order and
// index contents stay right while records change under the keys a search
// met before, through updates, deletes, rollbacks and failed operations,
// in both case modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/core/values/little_endian.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/storage/test_engine/disk_test_cursor.h"
#include "tests/storage/test_engine/test_filter.h"

namespace roz::test {
namespace disk_table_text_key_test {

// Names share a prefix longer than the 20 bytes a key keeps, in GBK and
// in ASCII, and differ after it in case too.
const std::vector<std::string> kPrefixes = {"交联聚乙烯绝缘护套电力电缆", "PVC-INSULATED FLEXIBLE CABLE "};
const std::vector<std::string> kTails = {"a", "B", "b", "一", "二", "Ab", "aB", "三四", "z9", "Z0"};

class TextKeyTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    TABSDiskDatabaseSettings settings;
    settings.FileName = Path();
    settings.MaxConnections = 4;
    settings.PageSize = page_size_;
    data_ = std::make_unique<TABSDiskDatabaseData>(settings);
    data_->CreateDatabase();
    session_ = std::make_unique<DiskTestSession>(*data_);
    session_->Connect();
    cursor_ = std::make_unique<DiskTestCursor>(*session_, "names");
    cursor_->Create({{"ID", atInteger, 0}, {"NAME", atString, 60}},
                    {{"BYID", {"ID"}, true, false},
                     {"BYNAME", {"NAME"}, false, false},
                     {"BYNAME_NC", {"NAME"}, false, false, true}});
    cursor_->Open();
  }
  void TearDown() override {
    cursor_.reset();
    session_.reset();
    data_.reset();
    TempDirTest::TearDown();
  }

  std::string Name(std::mt19937& random) {
    std::string utf8 = kPrefixes[random() % kPrefixes.size()];
    for (size_t n = 1 + random() % 3; n > 0; --n) utf8 += kTails[random() % kTails.size()];
    return platform::Utf8ToEngine(utf8);
  }
  bool Insert(int64_t id, const std::string& name) {
    cursor_->ClearRecord();
    cursor_->SetInt(0, id);
    cursor_->SetText(1, name);
    return cursor_->Insert();
  }
  // Positions the cursor on the record by its ID, through the ID index.
  bool MoveTo(int64_t id) {
    return Find("BYID", [&](uint8_t* key) {
      const TABSFieldDef& field = cursor_->Table->FieldManager->FieldDefs.GetItem(0);
      StoreLE<int32_t>(key + field.BufferOffset, static_cast<int32_t>(id));
    });
  }
  // Finds the first record of the name through the index.
  bool FindName(const std::string& index, const std::string& name) {
    return Find(index, [&](uint8_t* key) {
      const TABSFieldDef& field = cursor_->Table->FieldManager->FieldDefs.GetItem(1);
      std::copy(name.begin(), name.end(), key + field.BufferOffset);
    });
  }
  template <typename Fill>
  bool Find(const std::string& index, Fill fill) {
    std::vector<uint8_t> key(static_cast<size_t>(cursor_->RecordBufferSize) + TABSCursor::kRecordBufferTrailer, 0);
    fill(key.data());
    cursor_->IndexID = cursor_->Table->IndexManager->IndexDefs.FindByName(index)->ObjectID;
    cursor_->SearchKeyBuffer = key.data();
    cursor_->SearchKeyFieldCount = 1;
    const bool found = cursor_->Table->FindKey(*cursor_, 1) && cursor_->Table->GetRecord(*cursor_, grmCurrent) == grOK;
    cursor_->SearchKeyBuffer = nullptr;
    cursor_->IndexID = -1;
    return found;
  }
  // Every name of the model is found through both indexes (the first of
  // equal names case-insensitively has one of them), each index walks its
  // records in the collation's order, and holds exactly one entry per record.
  void ExpectIndexesMatch(const std::map<int64_t, std::string>& model, const std::string& when) {
    SCOPED_TRACE(when);
    for (const auto& [id, name] : model) {
      ASSERT_TRUE(FindName("BYNAME", name)) << id;
      EXPECT_EQ(cursor_->GetText(1), name) << id;
      ASSERT_TRUE(FindName("BYNAME_NC", name)) << id;
      EXPECT_EQ(platform::CompareText(cursor_->GetText(1), name, platform::CaseSensitivity::Insensitive), 0) << id;
    }
    for (const auto& [index, sensitivity] :
         {std::pair{"BYNAME", platform::CaseSensitivity::Sensitive},
          std::pair{"BYNAME_NC", platform::CaseSensitivity::Insensitive}}) {
      auto& btree = dynamic_cast<TABSBTreeRecordIndex&>(cursor_->Table->IndexManager->GetIndex(
          cursor_->Table->IndexManager->IndexDefs.FindByName(index)->ObjectID));
      btree.CheckIntegrity(session_id());
      std::unique_ptr<TABSKeyPath> path(btree.CreateKeyPath());
      std::vector<std::string> walked;
      for (bool found = btree.FindFirstEntry(session_id(), *path); found; found = btree.NextEntry(session_id(), *path)) {
        walked.push_back(RecordNameAt(btree.ReadRecordID(session_id(), *path)));
      }
      ASSERT_EQ(walked.size(), model.size()) << index;
      for (size_t i = 1; i < walked.size(); ++i) {
        EXPECT_LE(platform::CompareText(walked[i - 1], walked[i], sensitivity), 0) << index << ' ' << i;
      }
    }
  }
  int32_t session_id() const { return session_->SessionID; }
  TABSBTreeRecordIndex& Index(const std::string& name) {
    return dynamic_cast<TABSBTreeRecordIndex&>(cursor_->Table->IndexManager->GetIndex(
        cursor_->Table->IndexManager->IndexDefs.FindByName(name)->ObjectID));
  }
  std::string RecordNameAt(RecordID record_id) {
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor_->RecordBufferSize) + TABSCursor::kRecordBufferTrailer, 0);
    TABSNavigationInfo info;
    info.Mode = grmCurrent;
    info.Position = record_id;
    info.Buffer = buffer.data();
    cursor_->Table->RecordManager->GetRecordByMode(session_->SessionID, info);
    EXPECT_EQ(info.Result, grOK);
    const TABSFieldDef& field = cursor_->Table->FieldManager->FieldDefs.GetItem(1);
    return reinterpret_cast<const char*>(buffer.data() + field.BufferOffset);
  }

  int32_t page_size_ = 4096;
  ScopedBTreeRecordIndex index_;
  SearchSQLServices services_;
  ScopedSQLServices scoped_services_{services_};
  std::unique_ptr<TABSDiskDatabaseData> data_;
  std::unique_ptr<DiskTestSession> session_;
  std::unique_ptr<DiskTestCursor> cursor_;
};

TEST_F(TextKeyTest, SearchesStayRightAsRecordsChangeUnderKeysMetBefore) {
  std::mt19937 random(17);
  std::map<int64_t, std::string> model;
  session_->StartTransaction();
  for (int64_t id = 1; id <= 300; ++id) {
    model[id] = Name(random);
    ASSERT_TRUE(Insert(id, model[id]));
  }
  session_->Commit(TFlushOnCommit::No);
  ExpectIndexesMatch(model, "inserted");
  const std::map<int64_t, std::string> committed = model;

  // Changes in a transaction, each phase searched after: new names move
  // records among keys the searches before met.
  session_->StartTransaction();
  for (int64_t id = 1; id <= 300; id += 7) {
    ASSERT_TRUE(MoveTo(id));
    cursor_->KeepOldRecord();
    model[id] = Name(random);
    cursor_->SetText(1, model[id]);
    ASSERT_TRUE(cursor_->Update()) << id;
  }
  ExpectIndexesMatch(model, "updated");
  for (int64_t id = 3; id <= 300; id += 11) {
    ASSERT_TRUE(MoveTo(id));
    cursor_->KeepOldRecord();
    ASSERT_TRUE(cursor_->Delete()) << id;
    model.erase(id);
  }
  ExpectIndexesMatch(model, "deleted");
  for (int64_t id = 301; id <= 340; ++id) {
    model[id] = Name(random);
    ASSERT_TRUE(Insert(id, model[id]));
  }
  ExpectIndexesMatch(model, "inserted again");
  // A failed insert (the ID is taken) leaves everything as it was.
  EXPECT_FALSE(Insert(5, kPrefixes[0] + "a"));
  ExpectIndexesMatch(model, "after a failed insert");
  session_->Rollback();
  ExpectIndexesMatch(committed, "rolled back");
}

// Small pages: a few hundred names make a tree of three levels, with
// splits of leaves, nodes and the root along the way.
class SmallPageTextKeyTest : public TextKeyTest {
 protected:
  SmallPageTextKeyTest() { page_size_ = 512; }

  // All names tie on the part a key keeps.
  std::string TiedName(std::mt19937& random) {
    std::string utf8 = kPrefixes[0];
    for (size_t n = 1 + random() % 4; n > 0; --n) utf8 += kTails[random() % kTails.size()];
    return platform::Utf8ToEngine(utf8);
  }
};

TEST_F(SmallPageTextKeyTest, InsertsAmongTiedKeysStayInOrderBetweenSearches) {
  std::mt19937 random(29);
  std::map<int64_t, std::string> model;
  int64_t next_id = 1;
  // Searches between inserts meet the children's first entries the
  // inserts go on to change.
  auto insert = [&](const std::string& name) {
    model[next_id] = name;
    ASSERT_TRUE(Insert(next_id, name)) << next_id;
    if (next_id % 25 == 0) {
      const auto& [id, met] = *std::next(model.begin(), static_cast<long>(random() % model.size()));
      ASSERT_TRUE(FindName("BYNAME", met)) << id;
      ASSERT_TRUE(FindName("BYNAME_NC", met)) << id;
    }
    ++next_id;
  };
  session_->StartTransaction();
  for (int i = 0; i < 600; ++i) ASSERT_NO_FATAL_FAILURE(insert(TiedName(random)));
  EXPECT_GE(Index("BYNAME").Height(session_id()), 3);
  ExpectIndexesMatch(model, "random order");
  // Each name below all others: every insert displaces the first entry of
  // the first leaf, and of every node above it.
  for (int n = 149; n >= 0; --n) {
    // Room for any int, not just 0..149: an optimiser that loses the
    // loop's range warns of truncation otherwise.
    char digits[sizeof("0-2147483648")];
    std::snprintf(digits, sizeof(digits), "0%03d", n);
    ASSERT_NO_FATAL_FAILURE(insert(platform::Utf8ToEngine(kPrefixes[0] + digits)));
  }
  ExpectIndexesMatch(model, "descending at the front");
  // A run of names goes, emptying leaves, and comes back.
  std::vector<std::pair<int64_t, std::string>> gone;
  for (const auto& entry : model) {
    if (entry.second.find(platform::Utf8ToEngine("一")) != std::string::npos) gone.push_back(entry);
  }
  for (const auto& [id, name] : gone) {
    ASSERT_TRUE(MoveTo(id));
    cursor_->KeepOldRecord();
    ASSERT_TRUE(cursor_->Delete()) << id;
    model.erase(id);
  }
  ExpectIndexesMatch(model, "deleted");
  for (const auto& [id, name] : gone) ASSERT_NO_FATAL_FAILURE(insert(name));
  ExpectIndexesMatch(model, "inserted again");
  session_->Commit(TFlushOnCommit::No);
  ExpectIndexesMatch(model, "committed");
}

}  // namespace disk_table_text_key_test
}  // namespace roz::test
