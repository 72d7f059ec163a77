// FindKey through the local cursor: a cursor without restrictions finds a
// key by the index alone, one with restrictions through the planned search;
// both give the same record, the same misses and the same errors.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "tests/datasets/fixtures/bridge_fixture.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace find_key_test {

// Names with repeats, inserted out of ID order.
struct SampleRow {
  int32_t Id;
  const char* Name;
};
constexpr SampleRow kRows[] = {{7, "c"}, {2, "a"}, {9, "e"}, {4, "c"}, {1, "b"}, {8, "c"},
                               {3, "b"}, {6, "a"}, {5, "d"}, {10, "e"}, {12, "g"}, {11, "f"}};

// A search key laid out as a record buffer, as the dataset builds it.
class SearchKey {
 public:
  explicit SearchKey(TABSLocalCursor& cursor)
      : cursor_(cursor), key_(MakeMemBlock(std::max(cursor.RecordBufferSize, cursor.DataSetRecordSize))) {}
  void Set(int32_t id, const char* name, int32_t field_count) {
    cursor_.InitRecord(key_.get(), TApplyDefaults::No);
    if (id >= 0) {
      TABSVariant value;
      value.SetAsInt32(id);
      cursor_.SetFieldValue(value, 0, TFieldNumbering::Visible, key_.get());
    }
    if (name != nullptr) {
      TABSVariant value;
      value.SetAsString(name);
      cursor_.SetFieldValue(value, 1, TFieldNumbering::Visible, key_.get());
    }
    cursor_.SearchKeyBuffer = key_.get();
    cursor_.SearchKeyFieldCount = field_count;
  }

 private:
  TABSLocalCursor& cursor_;
  MemBlock key_;
};

class FindKeyTest : public BridgeTest {
 protected:
  // The sample table with the rows above and two more indexes: NAME, and
  // NAME with ID.
  void FillSample(TABSLocalSession& session) {
    CreateSample(session, "T");
    OpenCursor open(session, "T");
    for (const SampleRow& row : kRows) ASSERT_EQ(open.Insert(row.Id, row.Name), 0);
    TABSIndexDef by_name;
    by_name.SetName("NAME_IDX");
    by_name.SetColumnsFromLists({"NAME"}, {""}, {""});
    open.cursor.AddIndex(by_name);
    TABSIndexDef by_name_id;
    by_name_id.SetName("NAME_ID_IDX");
    by_name_id.SetColumnsFromLists({"NAME", "ID"}, {"", ""}, {"", ""});
    open.cursor.AddIndex(by_name_id);
  }
};

// The ID of the first row in the index's order that meets the key, or -1.
// Equal keys of a one-column index come in record order, which is insertion
// order here.
int32_t Expected(const char* index, int32_t id, const char* name, int32_t field_count, TFindNearest nearest) {
  std::vector<SampleRow> rows(std::begin(kRows), std::end(kRows));
  const std::string by(index);
  std::stable_sort(rows.begin(), rows.end(), [&](const SampleRow& x, const SampleRow& y) {
    if (by == "ID_IDX") return x.Id < y.Id;
    const int c = std::string(x.Name).compare(y.Name);
    if (c != 0 || by == "NAME_IDX") return c < 0;
    return x.Id < y.Id;
  });
  for (const SampleRow& row : rows) {
    int c = 0;
    if (by == "ID_IDX") {
      c = row.Id < id ? -1 : row.Id > id ? 1 : 0;
    } else {
      c = std::string(row.Name).compare(name);
      c = c < 0 ? -1 : c > 0 ? 1 : 0;
      if (c == 0 && field_count == 2) c = row.Id < id ? -1 : row.Id > id ? 1 : 0;
    }
    if (c == 0 || (nearest == TFindNearest::Yes && c > 0)) return row.Id;
  }
  return -1;
}

TEST_F(FindKeyTest, TheIndexAloneAndThePlannedSearchFindTheSameRecord) {
  struct Case {
    const char* Index;
    int32_t Id;
    const char* Name;
    int32_t FieldCount;
  };
  const Case cases[] = {
      {"ID_IDX", 5, nullptr, 1},        {"ID_IDX", 1, nullptr, 1},      {"ID_IDX", 12, nullptr, 1},
      {"ID_IDX", 0, nullptr, 1},        {"ID_IDX", 13, nullptr, 1},     {"NAME_IDX", -1, "c", 1},
      {"NAME_IDX", -1, "a", 1},         {"NAME_IDX", -1, "g", 1},       {"NAME_IDX", -1, "bb", 1},
      {"NAME_IDX", -1, "", 1},          {"NAME_IDX", -1, "z", 1},       {"NAME_ID_IDX", -1, "c", 1},
      {"NAME_ID_IDX", 8, "c", 2},       {"NAME_ID_IDX", 5, "c", 2},     {"NAME_ID_IDX", 9, "c", 2},
      {"NAME_ID_IDX", 100, "g", 2},     {"NAME_ID_IDX", 0, "e", 2},
  };
  for (const bool on_disk : {false, true}) {
    auto session = on_disk ? Connected(OnFile(NewFile("find.db"))) : Connected(Named("MEMORY"));
    FillSample(*session);
    OpenCursor open(*session, "T");
    TABSLocalCursor& cursor = open.cursor;
    SearchKey key(cursor);
    for (const Case& c : cases) {
      for (const TFindNearest nearest : {TFindNearest::No, TFindNearest::Yes}) {
        for (const bool restricted : {false, true}) {
          SCOPED_TRACE(std::string(on_disk ? "disk " : "memory ") + c.Index + " " + std::to_string(c.Id) + " " +
                       (c.Name != nullptr ? c.Name : "-") + " fields " + std::to_string(c.FieldCount) +
                       (nearest == TFindNearest::Yes ? " nearest" : " exact") +
                       (restricted ? " restricted" : " unrestricted"));
          cursor.SetIndexName(c.Index);
          // A filter that passes every record still makes the search plan.
          if (restricted) {
            cursor.FilterCallback = [](const uint8_t*) { return true; };
          } else {
            cursor.FilterCallback = nullptr;
          }
          // Stand on a known record first: a miss must leave it there.
          cursor.First();
          ASSERT_EQ(open.Read(grmNext), grOK);
          const RecordID before = cursor.CurrentRecordID;
          const int32_t expected = Expected(c.Index, c.Id, c.Name, c.FieldCount, nearest);
          key.Set(c.Id, c.Name, c.FieldCount);
          const bool found = cursor.FindKey(nearest);
          cursor.SearchKeyBuffer = nullptr;
          ASSERT_EQ(found, expected != -1);
          if (found) {
            EXPECT_FALSE(cursor.Bof);
            EXPECT_FALSE(cursor.Eof);
            ASSERT_EQ(open.Read(grmCurrent), grOK);
            EXPECT_EQ(open.Id(), expected);
          } else {
            EXPECT_TRUE(cursor.CurrentRecordID == before);
            EXPECT_FALSE(cursor.Bof);
            EXPECT_FALSE(cursor.Eof);
          }
        }
      }
    }
    cursor.FilterCallback = nullptr;
  }
}

TEST_F(FindKeyTest, WithoutAnIndexOrRowsAsThePlannedSearch) {
  for (const bool restricted : {false, true}) {
    SCOPED_TRACE(restricted ? "restricted" : "unrestricted");
    auto session = Connected(Named("MEMORY"));
    CreateSample(*session, "T");
    OpenCursor open(*session, "T");
    TABSLocalCursor& cursor = open.cursor;
    if (restricted) cursor.FilterCallback = [](const uint8_t*) { return true; };
    SearchKey key(cursor);
    key.Set(1, nullptr, 1);
    // An empty table has nothing to find, index or not.
    EXPECT_FALSE(cursor.FindKey(TFindNearest::No));
    ASSERT_EQ(open.Insert(1, "a"), 0);
    cursor.First();
    // A key search needs the cursor's index.
    key.Set(1, nullptr, 1);
    EXPECT_EQ(test::NativeErrorOf([&] { cursor.FindKey(TFindNearest::No); }), 20258);
    EXPECT_TRUE(cursor.Bof);
    cursor.SetIndexName("ID_IDX");
    EXPECT_TRUE(cursor.FindKey(TFindNearest::No));
    cursor.SearchKeyBuffer = nullptr;
    cursor.FilterCallback = nullptr;
  }
}

}  // namespace find_key_test
}  // namespace roz::testing
