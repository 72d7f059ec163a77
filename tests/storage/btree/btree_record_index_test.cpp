// The B-tree record index on tables of the test engine: builds, navigation,
// record numbers, unique checks, duplicates of leading columns, the bitmap
// upkeep of filtered cursors, key-size refusal and damaged pages.
#include "engine/storage/btree/btree_record_index.h"

#include "engine/storage/btree/btree_key_path.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/table/table_search.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/platform/text/text_test_support.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_record_manager.h"
#include "tests/storage/test_engine/test_table.h"
#include "tests/support/engine_error.h"

namespace roz::test {
namespace btree_record_index_test {

using roz::testing::FakeSession;

class RecordIndexTest : public ::testing::Test {
 protected:
  explicit RecordIndexTest(TestPageSizes sizes = {256, kDiskPageHeaderSize})
      : db_(sizes), session_(1), cursor_(session_, "T") {}

  // K INTEGER, S STRING(60); indexes as given.
  void Create(const std::vector<TestIndexSpec>& indexes) {
    table_ = &CreateTestTable(db_, cursor_, {{"K", atInteger, 0}, {"S", atString, 60}}, indexes);
  }
  RecordID Insert(std::optional<int32_t> k, const std::string& s = "") {
    cursor_.ClearRecord();
    if (k) cursor_.SetInt(0, *k);
    cursor_.SetText(1, s);
    EXPECT_TRUE(table_->InsertRecord(cursor_));
    return cursor_.CurrentRecordID;
  }
  TABSBTreeRecordIndex& Index(const std::string& name) {
    const int32_t id = table_->IndexManager->IndexDefs.FindByName(name)->ObjectID;
    return dynamic_cast<TABSBTreeRecordIndex&>(table_->IndexManager->GetIndex(id));
  }
  size_t BufferSize() const { return static_cast<size_t>(table_->FieldManager->FieldDefs.GetRecordBufferSize()) + TABSCursor::kRecordBufferTrailer; }
  int32_t IndexID(const std::string& name) { return table_->IndexManager->IndexDefs.FindByName(name)->ObjectID; }
  int32_t K() { return LoadLE<int32_t>(cursor_.CurrentRecordBuffer + table_->FieldManager->FieldDefs.GetItem(0).BufferOffset); }
  // K of every record the cursor walks forward from BOF.
  std::vector<int32_t> Walk() {
    std::vector<int32_t> keys;
    cursor_.Bof = true;
    cursor_.Eof = false;
    while (table_->GetRecord(cursor_, grmNext) == grOK) keys.push_back(K());
    return keys;
  }

  ScopedBTreeRecordIndex factory_;
  SearchSQLServices services_;
  ScopedSQLServices scoped_services_{services_};
  TestDatabaseData db_;
  FakeSession session_;
  TestCursor cursor_;
  TestTableData* table_ = nullptr;
};

TEST_F(RecordIndexTest, BuildOnEmptyAndFilledTables) {
  Create({{"EMPTY", {"K"}}});
  TABSNavigationInfo info;
  std::vector<uint8_t> buffer(BufferSize(), 0);
  info.Buffer = buffer.data();
  info.Mode = grmNext;
  info.Bof = true;
  Index("EMPTY").GetRecordByMode(1, info, 0, nullptr);
  EXPECT_EQ(info.Result, grError);
  RecordID record;
  EXPECT_EQ(NativeErrorOf([&] { Index("EMPTY").SetRecNo(1, record, 1); }), 20074);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 60; ++i) {
    Insert((i * 7) % 30);
    expected.push_back(i / 2);
  }
  // An index added to a filled table reads it through the cursor service.
  TABSIndexDefs defs;
  MakeIndexDefs({{"LATE", {"K"}}}, defs);
  table_->AddIndex(defs.GetItem(0), cursor_);
  Index("LATE").CheckIntegrity(1);
  Index("EMPTY").CheckIntegrity(1);
  EXPECT_GT(Index("LATE").Height(1), 1);
  for (const char* name : {"EMPTY", "LATE"}) {
    cursor_.IndexID = IndexID(name);
    EXPECT_EQ(Walk(), expected) << name;
  }
}

TEST_F(RecordIndexTest, EndsAndMovingOnFromAVanishedRecord) {
  Create({{"IK", {"K"}}});
  Insert(1);
  const RecordID two = Insert(2);
  Insert(2);
  Insert(3);
  TABSBTreeRecordIndex& index = Index("IK");
  std::vector<uint8_t> buffer(BufferSize(), 0);
  TABSNavigationInfo info;
  info.Buffer = buffer.data();
  info.Mode = grmPrior;
  info.Bof = true;
  index.GetRecordByMode(1, info, 0, nullptr);
  EXPECT_EQ(info.Result, grBOF);
  info = {};
  info.Buffer = buffer.data();
  info.Mode = grmNext;
  info.Eof = true;
  index.GetRecordByMode(1, info, 0, nullptr);
  EXPECT_EQ(info.Result, grEOF);
  EXPECT_EQ(NativeErrorOf([&] {
              info.Mode = grmCurrent;
              index.GetRecordByMode(1, info, 0, nullptr);
            }),
            20053);
  // Delete one record with key 2; from its key the next record is 3.
  ASSERT_TRUE(MoveToRecord(cursor_, 0, 2));
  cursor_.CurrentRecordID = two;
  MoveToRecord(cursor_, 0, 2);
  std::vector<uint8_t> gone(cursor_.CurrentRecordBuffer, cursor_.CurrentRecordBuffer + BufferSize());
  ASSERT_TRUE(table_->DeleteRecord(cursor_));
  info = {};
  info.Buffer = gone.data();
  info.Mode = grmNext;
  index.GetRecordByKey(1, info, 0, nullptr);
  ASSERT_EQ(info.Result, grOK);
  EXPECT_EQ(LoadLE<int32_t>(gone.data() + table_->FieldManager->FieldDefs.GetItem(0).BufferOffset), 3);
}

TEST_F(RecordIndexTest, PositionCacheReusedOnlyWhileItsStampHolds) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 120; ++k) Insert(k);
  cursor_.IndexID = IndexID("IK");
  cursor_.Bof = true;
  ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  ASSERT_EQ(cursor_.IndexPositionCache.IndexID, IndexID("IK"));
  // The cached path is taken as it stands while the stamp holds: a path
  // moved back one entry makes the step land on the same record again.
  auto cached = [&]() -> TABSKeyPath& {
    return dynamic_cast<TABSKeyPath&>(*cursor_.IndexPositionCache.KeyPath);
  };
  ASSERT_EQ(K(), 60);
  if (cached().Leaf().EntryIndex == 0) {
    ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  }
  const int32_t at = K();
  cached().Leaf().EntryIndex -= 1;
  ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  EXPECT_EQ(K(), at);
  // After a change the doctored path is not trusted: the record is located.
  cached().Leaf().EntryIndex -= 1;
  const RecordID here = cursor_.CurrentRecordID;
  MoveToRecord(cursor_, 0, 30);
  ASSERT_TRUE(table_->DeleteRecord(cursor_));
  cursor_.CurrentRecordID = here;
  cursor_.Bof = cursor_.Eof = false;
  ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  EXPECT_EQ(K(), at + 1);
}

TEST_F(RecordIndexTest, RecordNumbersRoundTripAndClamp) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 150; ++k) Insert((k * 37) % 150);
  TABSBTreeRecordIndex& index = Index("IK");
  for (int64_t n = 1; n <= 150; ++n) {
    RecordID record;
    index.SetRecNo(1, record, n);
    std::vector<uint8_t> buffer(BufferSize(), 0);
    TABSNavigationInfo info;
    info.Position = record;
    info.Buffer = buffer.data();
    table_->RecordManager->GetRecordByMode(1, info);
    ASSERT_EQ(LoadLE<int32_t>(buffer.data() + 1), n - 1);
    ASSERT_EQ(index.GetRecNo(1, record, buffer.data()), n);
  }
  RecordID first;
  RecordID zero;
  index.SetRecNo(1, first, 1);
  index.SetRecNo(1, zero, 0);
  EXPECT_EQ(zero, first);
  index.SetRecNo(1, zero, -7);
  EXPECT_EQ(zero, first);
  RecordID beyond;
  EXPECT_EQ(NativeErrorOf([&] { index.SetRecNo(1, beyond, 151); }), 20075);
  std::vector<uint8_t> missing(BufferSize(), 0);
  EXPECT_EQ(index.GetRecNo(1, RecordID{999, 0}, missing.data()), -1);
}

TEST_F(RecordIndexTest, UniqueKeys) {
  Create({{"U", {"K"}, true}, {"PLAIN", {"S"}}});
  Insert(1, "a");
  Insert(2, "a");
  std::vector<uint8_t> probe(cursor_.CurrentRecordBuffer, cursor_.CurrentRecordBuffer + BufferSize());
  EXPECT_FALSE(Index("U").IsKeyUnique(1, probe.data()));
  EXPECT_TRUE(Index("PLAIN").IsKeyUnique(1, probe.data()));
  StoreLE<int32_t>(probe.data() + 1, 3);
  EXPECT_TRUE(Index("U").IsKeyUnique(1, probe.data()));
  EXPECT_TRUE(Index("U").IsKeyUniqueForUpdate(1, cursor_.CurrentRecordBuffer, cursor_.CurrentRecordBuffer));
}

// A unique or primary index added over rows that repeat its key is refused
// with the duplicate error; the table keeps its indexes, its rows and its
// pages. Keys compare as at an insert, so two NULLs repeat a key.
TEST_F(RecordIndexTest, UniqueIndexOverRepeatedKeysIsNotBuilt) {
  struct Case {
    TestIndexSpec Spec;
    bool Built;
  };
  const Case cases[] = {
      {{"UK", {"K"}, true}, false},           // K 1 twice
      {{"PK", {"K"}, false, true}, false},    // primary alike
      {{"US", {"S"}, true}, false},           // S NULL twice
      {{"UKS", {"K", "S"}, true}, true},      // no pair repeats
      {{"PKS", {"K", "S"}, false, true}, true},
      {{"UNS", {"S"}, true, false, true}, false},  // 'a' and 'A' without case
      {{"PLAIN", {"K"}}, true},
  };
  Create({{"IK", {"K"}}});
  // K, S: (1, a), (1, A), (2, NULL), (3, NULL), (NULL, b).
  const std::vector<std::pair<std::optional<int32_t>, std::optional<std::string>>> rows = {
      {1, "a"}, {1, "A"}, {2, std::nullopt}, {3, std::nullopt}, {std::nullopt, "b"}};
  for (const auto& [k, text] : rows) {
    cursor_.ClearRecord();
    if (k) {
      cursor_.SetInt(0, *k);
    } else {
      cursor_.SetNull(0);
    }
    if (text) {
      cursor_.SetText(1, *text);
    } else {
      cursor_.SetNull(1);
    }
    ASSERT_TRUE(table_->InsertRecord(cursor_));
  }
  // The cases run on one table: a refused build must leave it fit for the
  // next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Spec.Name);
    table_->Commit(1, TInTransaction::No);
    const std::map<int32_t, std::vector<uint8_t>> pages_before = db_.Store().Images;
    const int32_t index_count = table_->IndexManager->IndexDefs.GetCount();
    const RecordID position = cursor_.CurrentRecordID;
    TABSIndexDefs defs;
    MakeIndexDefs({c.Spec}, defs);
    if (c.Built) {
      table_->AddIndex(defs.GetItem(0), cursor_);
      Index(c.Spec.Name).CheckIntegrity(1);
      cursor_.IndexID = IndexID(c.Spec.Name);
      EXPECT_EQ(Walk().size(), rows.size());
    } else {
      ExpectEngineError([&] { table_->AddIndex(defs.GetItem(0), cursor_); }, 30790,
                        "Cannot create unique index '" + c.Spec.Name + "' on table 'T'. Duplicate found.");
      table_->Commit(1, TInTransaction::No);
      EXPECT_EQ(db_.Store().Images, pages_before);
      EXPECT_EQ(table_->IndexManager->IndexDefs.GetCount(), index_count);
      EXPECT_EQ(table_->IndexManager->IndexDefs.FindByName(c.Spec.Name), nullptr);
      EXPECT_EQ(cursor_.CurrentRecordID, position);
      Index("IK").CheckIntegrity(1);
      cursor_.IndexID = IndexID("IK");
      EXPECT_EQ(Walk().size(), rows.size());
    }
    cursor_.IndexID = 0;
  }
}

TEST_F(RecordIndexTest, TruncatedKeysReadRecordsOnlyForEqualPrefixes) {
  TABSIndexDefs defs;
  Create({});
  MakeIndexDefs({{"IS", {"S"}}}, defs);
  defs.GetItem(0).GetColumn(0).MaxIndexedSize = 20;
  table_->AddIndex(defs.GetItem(0), cursor_);
  const std::string prefix(25, 'p');
  for (int32_t i = 0; i < 120; ++i) Insert(i, prefix + std::to_string(1000 + (i * 53) % 120));
  for (int32_t i = 0; i < 30; ++i) Insert(1000 + i, "short" + std::to_string(i));
  Index("IS").CheckIntegrity(1);
  cursor_.IndexID = IndexID("IS");
  std::vector<int32_t> walked = Walk();
  ASSERT_EQ(walked.size(), 150u);
  auto& records = dynamic_cast<TestRecordManager&>(*table_->RecordManager);
  // Short values never need a record read.
  const int64_t before = records.RecordReads;
  MoveToRecord(cursor_, 0, 1005);
  const int64_t after_move = records.RecordReads;
  EXPECT_GE(Index("IS").GetRecNo(1, cursor_.CurrentRecordID, cursor_.CurrentRecordBuffer), 1);
  EXPECT_EQ(records.RecordReads, after_move);
  // A shared prefix needs reads, but only along one search path.
  MoveToRecord(cursor_, 0, 60);
  const int64_t start = records.RecordReads;
  EXPECT_GE(Index("IS").GetRecNo(1, cursor_.CurrentRecordID, cursor_.CurrentRecordBuffer), 1);
  EXPECT_LE(records.RecordReads - start, 40);
  EXPECT_GT(records.RecordReads - start, 0);
  (void)before;
  // Key searches find every long value, reading records along one path.
  std::vector<uint8_t> key(BufferSize(), 0);
  cursor_.SearchKeyBuffer = key.data();
  cursor_.SearchKeyFieldCount = 1;
  for (int32_t i = 0; i < 120; i += 7) {
    const std::string text = prefix + std::to_string(1000 + i);
    std::fill(key.begin(), key.end(), 0);
    std::copy(text.begin(), text.end(), key.begin() + table_->FieldManager->FieldDefs.GetItem(1).BufferOffset);
    const int64_t reads_before = records.RecordReads;
    ASSERT_TRUE(table_->FindKey(cursor_, 1)) << text;
    EXPECT_LE(records.RecordReads - reads_before, 60) << text;
    ASSERT_EQ(table_->GetRecord(cursor_, grmCurrent), grOK);
    EXPECT_EQ(cursor_.CurrentRecordBuffer[0] & 1, 0);
    std::string found(reinterpret_cast<const char*>(cursor_.CurrentRecordBuffer) +
                      table_->FieldManager->FieldDefs.GetItem(1).BufferOffset);
    EXPECT_EQ(found, text);
  }
}

// Text keys in every code page and both case modes: an index whose stored
// keys keep 20 bytes walks its texts in the collator's order and finds
// each of them, among Han, Latin, full-width and mixed texts and texts
// that share prefixes longer than the stored key.
class TextKeyIndexTest : public RecordIndexTest,
                         public ::testing::WithParamInterface<std::tuple<platform::CodePage, bool>> {};

TEST_P(TextKeyIndexTest, OrderAndSearchAsTheCollator) {
  const auto [code_page, no_case] = GetParam();
  platform::test::ScopedCodePage scoped(code_page);
  const std::vector<std::string> utf8_texts = {
      "电缆", "电线", "电力电缆", "交联聚乙烯绝缘护套电力电缆一二三", "交联聚乙烯绝缘护套电力电缆一二四",
      "交联聚乙烯绝缘护套电力电缆一二", "交联聚乙烯绝缘护套电力电缆十", "交联聚乙烯绝缘护套电力电缆ａ",
      "交联聚乙烯绝缘护套电力电缆Ａ", "交联聚乙烯绝缘护套电力电缆a", "交联聚乙烯绝缘护套电力电缆", "ＹＪＶ２２铠装电缆",
      "YJV22铠装电缆", "yjv22铠装电缆", "abc", "ABC", "Abd", "abcdefghijklmnopqrstuvwxyz-1",
      "abcdefghijklmnopqrstuvwxyz-2", "abcdefghijklmnopqrstuvwxyZ-1", "中文Abc", "中文abc", "中文ａｂｃ", "1号",
      "10号", "2号", "一号", "阿", "安", "-", " ", "", "caf\u00e9", "cafe", "CAFÉ", "·间隔", "α", "Α"};
  TABSIndexDefs defs;
  Create({});
  MakeIndexDefs({{"IS", {"S"}, false, false, no_case}}, defs);
  defs.GetItem(0).GetColumn(0).MaxIndexedSize = 20;
  table_->AddIndex(defs.GetItem(0), cursor_);
  std::vector<std::string> texts;
  for (const std::string& utf8 : utf8_texts) texts.push_back(platform::Utf8ToEngine(utf8));
  for (size_t i = 0; i < texts.size(); ++i) Insert(static_cast<int32_t>(i), texts[i]);
  Index("IS").CheckIntegrity(1);
  const platform::CaseSensitivity sensitivity =
      no_case ? platform::CaseSensitivity::Insensitive : platform::CaseSensitivity::Sensitive;
  const int32_t s_offset = table_->FieldManager->FieldDefs.GetItem(1).BufferOffset;
  auto current_text = [&] { return std::string(reinterpret_cast<const char*>(cursor_.CurrentRecordBuffer) + s_offset); };
  cursor_.IndexID = IndexID("IS");
  std::vector<std::string> walked;
  cursor_.Bof = true;
  cursor_.Eof = false;
  while (table_->GetRecord(cursor_, grmNext) == grOK) walked.push_back(current_text());
  ASSERT_EQ(walked.size(), texts.size());
  // The index orders by the stored 20 bytes first, then by the whole text.
  auto compare = [&](const std::string& a, const std::string& b) {
    const int stored = platform::CompareTextThroughCollator(a.substr(0, 20), b.substr(0, 20), sensitivity);
    return stored != 0 ? stored : platform::CompareTextThroughCollator(a, b, sensitivity);
  };
  for (size_t i = 1; i < walked.size(); ++i) {
    // Without case, texts equal but for case may come in either order.
    EXPECT_LT(compare(walked[i - 1], walked[i]), no_case ? 1 : 0)
        << platform::EngineToUtf8(walked[i - 1]) << " before " << platform::EngineToUtf8(walked[i]);
  }
  std::vector<uint8_t> key(BufferSize(), 0);
  cursor_.SearchKeyBuffer = key.data();
  cursor_.SearchKeyFieldCount = 1;
  for (const std::string& text : texts) {
    if (text.empty()) continue;  // an empty text is stored as null
    std::fill(key.begin(), key.end(), 0);
    std::copy(text.begin(), text.end(), key.begin() + s_offset);
    ASSERT_TRUE(table_->FindKey(cursor_, 1)) << platform::EngineToUtf8(text);
    ASSERT_EQ(table_->GetRecord(cursor_, grmCurrent), grOK);
    EXPECT_EQ(platform::CompareTextThroughCollator(current_text(), text, sensitivity), 0)
        << platform::EngineToUtf8(text) << " found " << platform::EngineToUtf8(current_text());
  }
  cursor_.SearchKeyBuffer = nullptr;
}

INSTANTIATE_TEST_SUITE_P(CodePagesAndCaseModes, TextKeyIndexTest,
                         ::testing::Combine(::testing::Values(platform::CodePage::Gbk, platform::CodePage::Gb18030,
                                                              platform::CodePage::Utf8),
                                            ::testing::Bool()));

TEST_F(RecordIndexTest, OversizedKeysAreRefusedByName) {
  Create({});
  TABSIndexDefs defs;
  MakeIndexDefs({{"HUGE", {"S"}}}, defs);
  defs.GetItem(0).GetColumn(0).MaxIndexedSize = 60;
  // 256-byte pages with a 40-byte header hold fewer than three 67-byte entries.
  ExpectEngineError([&] { table_->AddIndex(defs.GetItem(0), cursor_); }, 20310, ::testing::HasSubstr("HUGE"));
  EXPECT_EQ(NativeErrorOf([&] { table_->AddIndex(defs.GetItem(0), cursor_); }), 20310);
}

TEST_F(RecordIndexTest, DamagedPageHeaderGivesAnEngineError) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 5; ++k) Insert(k);
  const int32_t root = Index("IK").RootPageNo();
  // The entry count of the root leaf, far beyond the page, in the page the
  // cache hands out.
  TABSPage* page = db_.Store().GetPage(1, root, ptTableIndex, true);
  StoreLE<uint16_t>(page->Data() + 14, 0xFFFF);
  db_.Store().PutPage(*page);
  cursor_.IndexID = IndexID("IK");
  const int32_t code = NativeErrorOf([&] { Walk(); });
  EXPECT_EQ(code, 20303);
}

TEST_F(RecordIndexTest, KeySearchNeedsAnIndex) {
  Create({{"IK", {"K"}}});
  Insert(1);
  std::vector<uint8_t> key(BufferSize(), 0);
  cursor_.SearchKeyBuffer = key.data();
  cursor_.SearchKeyFieldCount = 1;
  ExpectEngineError([&] { table_->FindKey(cursor_, 1); }, 20258,
                    "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
  EXPECT_EQ(NativeErrorOf([&] { table_->FindKey(cursor_, 1); }), 20258);
  cursor_.IndexID = IndexID("IK");
  StoreLE<int32_t>(key.data() + 1, 1);
  EXPECT_TRUE(table_->FindKey(cursor_, 1));
  StoreLE<int32_t>(key.data() + 1, 2);
  const RecordID here = cursor_.CurrentRecordID;
  EXPECT_FALSE(table_->FindKey(cursor_, 1));
  EXPECT_EQ(cursor_.CurrentRecordID, here);
}

// --- bitmap upkeep ------------------------------------------------------------

class BitmapUpkeepTest : public RecordIndexTest {
 protected:
  // K >= 10 as the cursor's filter.
  void FilterAtLeastTen(TestCursor& cursor) {
    auto filter = std::make_unique<TestFilter>(table_->FieldManager->FieldDefs);
    std::vector<uint8_t> value(BufferSize(), 0);
    StoreLE<int32_t>(value.data() + 1, 10);
    filter->Add(0, TestOp::GreaterOrEqual, value.data());
    cursor.FilterExpression = std::move(filter);
  }
};

TEST_F(BitmapUpkeepTest, AnotherSessionsInsertIsCountedAfterARebuild) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 30; ++k) Insert(k);
  FilterAtLeastTen(cursor_);
  EXPECT_EQ(table_->GetRecordCount(cursor_), 20);
  FakeSession other_session(2);
  TestCursor other(other_session, "T");
  other.Bind(*table_);
  other.ClearRecord();
  other.SetInt(0, 77);
  other.SetText(1, "");
  ASSERT_TRUE(table_->InsertRecord(other));
  EXPECT_EQ(table_->GetRecordCount(cursor_), 21);
}

TEST_F(BitmapUpkeepTest, ADeleteKeepsTheBitmapValid) {
  Create({{"IK", {"K"}}});
  for (int32_t k = 0; k < 30; ++k) Insert(k);
  FilterAtLeastTen(cursor_);
  EXPECT_EQ(table_->GetRecordCount(cursor_), 20);
  auto& bitmap = dynamic_cast<TABSRecordBitmap&>(*cursor_.RecordBitmap);
  ASSERT_TRUE(bitmap.Active);
  ASSERT_TRUE(MoveToRecord(cursor_, 0, 15));
  ASSERT_TRUE(table_->DeleteRecord(cursor_));
  EXPECT_TRUE(bitmap.Active);
  EXPECT_FALSE(bitmap.IsOutdated());
  EXPECT_EQ(table_->GetRecordCount(cursor_), 19);
  cursor_.IndexID = IndexID("IK");
  cursor_.ResetRecordBitmap();
  EXPECT_EQ(table_->GetRecordCount(cursor_), 19);
  std::vector<int32_t> walked = Walk();
  EXPECT_EQ(walked.size(), 19u);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), 15), 0);
}

TEST_F(BitmapUpkeepTest, APositiveIndexFieldCountCountsEachLeadingValueOnce) {
  Create({{"KS", {"K", "S"}}});
  for (int32_t i = 0; i < 40; ++i) Insert(i % 7, "v" + std::to_string(i));
  cursor_.IndexID = IndexID("KS");
  cursor_.IndexFieldCount = 1;
  EXPECT_EQ(table_->GetRecordCount(cursor_), 7);
  EXPECT_EQ(Walk(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  // A step from inside a group moves to the next leading value.
  cursor_.ResetRecordBitmap();
  ASSERT_TRUE(MoveToRecord(cursor_, 0, 3));
  cursor_.Bof = cursor_.Eof = false;
  ASSERT_EQ(table_->GetRecord(cursor_, grmNext), grOK);
  EXPECT_EQ(K(), 4);
}

}  // namespace btree_record_index_test
}  // namespace roz::test
