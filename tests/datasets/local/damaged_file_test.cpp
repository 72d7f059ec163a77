// Damaged database files as a caller of the local cursor meets them: one
// page of each kind is zeroed, has one header byte changed, holds a copy of
// another page, or is cut off with the rest of the file. Every read gives
// an engine error or the right rows, never fewer rows with success, and
// the table check fails whenever a read does.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/table/index_manager.h"
#include "tests/datasets/fixtures/bridge_fixture.h"

namespace roz::testing {
namespace damaged_file_test {

// NameOf relies on this number sharing no factor with 13, so IDs 0 to 399 get 400 different names.
// Another count has to keep that, stay within three digits for the names to sort by number, and
// still give the tree the height that Build asks for.
constexpr int32_t kRows = 400;

// ID 1 gives "n013" and ID 31 gives "n003" (403 % 400), so a scan by name visits the rows in quite
// another order than one by ID.
std::string NameOf(int32_t id) {
  char text[8];
  std::snprintf(text, sizeof(text), "n%03d", (id * 13) % kRows);  // another order than the IDs'
  return text;
}

// The first test wins: ID 280 divides by both 40 and 7 and gets 9000 bytes. ID 0 also gets 9000,
// ID 7 gets 200 and ID 1 none.
size_t BlobSizeOf(int32_t id) {
  if (id % 40 == 0) return 9000;  // pages of its own
  if (id % 7 == 0) return 200;
  return 0;
}

std::vector<uint8_t> BlobOf(int32_t id) {
  std::vector<uint8_t> bytes(BlobSizeOf(id));
  // i * 7 alone repeats every 256 bytes as a byte value. The i / 251 term shifts later stretches,
  // so pieces of a long BLOB put together in the wrong order do not compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(id * 31 + i * 7 + i / 251);
  return bytes;
}

enum class PageKind { Record, IndexNode, IndexLeaf, Blob, FreeSpaceMap, TableList };
enum class Damage { Zeroed, HeaderByte, CopiedFromAnother, CutFile };

// The text becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores, so a new kind needs a name without spaces.
const char* KindName(PageKind kind) {
  switch (kind) {
    case PageKind::Record: return "Record";
    case PageKind::IndexNode: return "IndexNode";
    case PageKind::IndexLeaf: return "IndexLeaf";
    case PageKind::Blob: return "Blob";
    case PageKind::FreeSpaceMap: return "FreeSpaceMap";
    case PageKind::TableList: return "TableList";
  }
  return "?";
}

const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::Zeroed: return "Zeroed";
    case Damage::HeaderByte: return "HeaderByte";
    case Damage::CopiedFromAnother: return "CopiedFromAnother";
    case Damage::CutFile: return "CutFile";
  }
  return "?";
}

// What a caller got from one operation.
enum class Outcome { Error, Right, ChangedValues, FewerRows };

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Error: return "error";
    case Outcome::Right: return "right";
    case Outcome::ChangedValues: return "changed values";
    case Outcome::FewerRows: return "fewer rows";
  }
  return "?";
}

// Filled by Fixture::Build while the file is whole. The offsets stay usable after the session has
// closed, when the damage is applied to plain bytes.
struct PageMap {
  int64_t PageSize = 0;
  std::map<int32_t, int64_t> Offsets;            // page number -> file offset, every page
  std::map<PageKind, std::vector<int32_t>> Of;  // pages of each kind, in page order
};

// Inserts (ID, NAME, NOTE); the result code.
int32_t InsertRow(OpenCursor& open, int32_t id) {
  open.cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
  TABSVariant value;
  value.SetAsInt32(id);
  open.cursor.SetFieldValue(value, 0, TFieldNumbering::Visible);
  TABSVariant name;
  name.SetAsString(NameOf(id));
  open.cursor.SetFieldValue(name, 1, TFieldNumbering::Visible);
  // A row without a BLOB leaves NOTE as InitRecord set it. The scan later expects an empty byte
  // vector for such a row.
  if (BlobSizeOf(id) > 0) open.SetBlob(2, BlobOf(id));
  open.cursor.PostRecord(TRecordEdit::Insert);
  return open.cursor.ResultCode;
}

// Build has to succeed before Apply is called, because Target and Source look pages up in the map
// it fills. The session must be closed between the two, since Apply rewrites the whole file.
class Fixture {
 public:
  explicit Fixture(const std::string& file) : file_(file) {}

  // Fills a table of the connected session's file and finds its pages.
  void Build(TABSLocalSession& connected) {
    TABSLocalSession* session = &connected;
    OpenCursor open(*session, "T");
    session->StartTransaction();
    // An ASSERT leaves only Build, not the test that called it, so the caller has to ask for a
    // fatal failure itself.
    for (int32_t id = 0; id < kRows; ++id) ASSERT_EQ(InsertRow(open, id), 0) << id;
    session->Commit(TFlushOnCommit::No);
    TABSIndexDef by_name;
    by_name.SetName("NAME_IDX");
    by_name.SetColumnsFromLists({"NAME"}, {""}, {""});
    open.cursor.AddIndex(by_name);
    // Where things lie: page kinds from the headers, index pages from the index.
    auto& data = dynamic_cast<TABSDiskDatabaseData&>(*session->DatabaseData());
    TABSDiskPageManager& pages = data.DiskPageManager();
    map_.PageSize = pages.PageSize();
    // Read after the index is built, so that the pages added for it are in the image too.
    const std::vector<uint8_t> bytes = Bytes();
    for (int32_t page_no = 0; page_no < pages.GetPageCount(); ++page_no) {
      const int64_t offset = pages.PageOffset(page_no);
      // A page that is not wholly in the file image ends the search, so every recorded offset has
      // a full page of bytes behind it.
      if (offset + map_.PageSize > static_cast<int64_t>(bytes.size())) break;
      map_.Offsets[page_no] = offset;
      switch (page_header::PageType(bytes.data() + offset)) {
        case ptTableRecord: map_.Of[PageKind::Record].push_back(page_no); break;
        case ptTableBlob: map_.Of[PageKind::Blob].push_back(page_no); break;
        case ptPFS: map_.Of[PageKind::FreeSpaceMap].push_back(page_no); break;
        case ptTableList: map_.Of[PageKind::TableList].push_back(page_no); break;
        default: break;
      }
    }
    TABSBaseIndexManager& indexes = *open.cursor.TableData()->IndexManager;
    const TABSIndexDef* def = indexes.IndexDefs.FindByName("NAME_IDX");
    ASSERT_NE(def, nullptr);
    auto& index = dynamic_cast<TABSBTreeRecordIndex&>(indexes.GetIndex(def->ObjectID));
    const int32_t session_id = session->SessionID;
    // With a single level the root would also be the leaf, and the node and leaf cases would
    // damage the same page.
    ASSERT_GE(index.Height(session_id), 2) << "the index must have a node level";
    TABSKeyPath path;
    ASSERT_TRUE(index.FindFirstEntry(session_id, path));
    map_.Of[PageKind::IndexNode].push_back(path.Levels[0].PageNo);
    // A leaf in the middle of the walk: entries before it and after it.
    for (int32_t i = 0; i < kRows / 2; ++i) ASSERT_TRUE(index.NextEntry(session_id, path));
    map_.Of[PageKind::IndexLeaf].push_back(path.Leaf().PageNo);
    // operator[] makes an empty list for a kind that was not found, so it fails here by name.
    // Target would otherwise index into an empty vector.
    for (PageKind kind : {PageKind::Record, PageKind::IndexNode, PageKind::IndexLeaf, PageKind::Blob,
                          PageKind::FreeSpaceMap, PageKind::TableList}) {
      ASSERT_FALSE(map_.Of[kind].empty()) << KindName(kind);
    }
    ASSERT_GE(map_.Of[PageKind::Record].size(), 3U);
  }

  std::vector<uint8_t> Bytes() const {
    std::ifstream in(file_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The page of that kind to damage: the first record page (where a scan
  // starts), else one in the middle of its kind.
  int32_t Target(PageKind kind) const {
    // With five pages of a kind the one at index 2 is taken, with a single page that one.
    const std::vector<int32_t>& pages = map_.Of.at(kind);
    return kind == PageKind::Record ? pages.front() : pages[pages.size() / 2];
  }

  // Another page for a copy: of the same kind where there is one, else a record page.
  int32_t Source(PageKind kind, int32_t target) const {
    // Build records one node and one leaf, so for index pages this loop finds nothing and the copy
    // comes from a record page. For record pages it yields the second one, as the target is the
    // first.
    for (int32_t page_no : map_.Of.at(kind)) {
      if (page_no != target) return page_no;
    }
    return map_.Of.at(PageKind::Record).front();
  }

  // One byte of the page's own header: the owning table of a record page,
  // the entry-size flag of an index page, the page type of a BLOB or map
  // page, the chain link of the table list.
  static int32_t HeaderByte(PageKind kind) {
    switch (kind) {
      case PageKind::Record: return page_header::kTableIdOffset;
      case PageKind::IndexNode:
      // This flag belongs to the index page's own layout, which starts after the disk page header,
      // hence the sum. The other offsets count from the start of the page.
      case PageKind::IndexLeaf: return kDiskPageHeaderSize + btree_layout::kHasRecordIDOffset;
      case PageKind::Blob:
      case PageKind::FreeSpaceMap: return page_header::kPageTypeOffset;
      case PageKind::TableList: return page_header::kNextPageOffset;
    }
    return 0;
  }

  void Apply(PageKind kind, Damage damage) const {
    std::vector<uint8_t> bytes = Bytes();
    const int32_t target = Target(kind);
    const auto at = static_cast<size_t>(map_.Offsets.at(target));
    const auto size = static_cast<size_t>(map_.PageSize);
    switch (damage) {
      case Damage::Zeroed: std::fill_n(bytes.begin() + at, size, uint8_t{0}); break;
      // Flipping a bit changes the byte whatever it held, where storing a fixed value might leave
      // it as it was.
      case Damage::HeaderByte: bytes[at + static_cast<size_t>(HeaderByte(kind))] ^= 0x01; break;
      case Damage::CopiedFromAnother: {
        const auto from = static_cast<size_t>(map_.Offsets.at(Source(kind, target)));
        std::copy_n(bytes.begin() + from, size, bytes.begin() + at);
        break;
      }
      // The target page goes together with everything behind it, so pages of other kinds may be
      // lost as well.
      case Damage::CutFile: bytes.resize(at); break;
    }
    // The file is emptied before writing, so the shorter image of CutFile really leaves a shorter
    // file.
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string file_;
  PageMap map_;
};

// Runs an operation; an engine error is its outcome, anything else escapes.
template <typename Operation>
Outcome Run(Operation operation, std::string& error) {
  // Only EABSException counts as a reported error. Something like a std::bad_cast passes through
  // and fails the test.
  try {
    return operation();
  } catch (const EABSException& failure) {
    error = std::to_string(failure.NativeError()) + " " + failure.Message();
    return Outcome::Error;
  }
}

// The count is judged first: 399 of 400 rows is FewerRows whatever they hold, while 401 rows, or
// 400 with a wrong value, is ChangedValues.
Outcome Compare(size_t expected, size_t got, bool same) {
  if (got < expected) return Outcome::FewerRows;
  return got == expected && same ? Outcome::Right : Outcome::ChangedValues;
}

// Both maps are keyed by operation name. "connect" has an entry in Errors only.
struct Results {
  std::map<std::string, Outcome> Of;
  std::map<std::string, std::string> Errors;
};

// All operations share one session and run in the order written. The insert comes last because its
// extra row would upset the counts the reads expect.
Results Exercise(const std::function<std::unique_ptr<TABSLocalSession>()>& connected) {
  Results results;
  std::unique_ptr<TABSLocalSession> session;
  auto connect = [&] {
    session = connected();
    return Outcome::Right;
  };
  auto run = [&](const std::string& name, auto operation) {
    std::string error;
    // Without a session the operation is not called, since it would dereference the null pointer.
    // It counts as an error with an empty text.
    results.Of[name] = session ? Run(operation, error) : Outcome::Error;
    results.Errors[name] = error;
  };
  std::string error;
  if (Run(connect, error) != Outcome::Right) session.reset();
  results.Errors["connect"] = error;

  run("scan", [&] {
    OpenCursor open(*session, "T");
    std::map<int32_t, std::pair<std::string, std::vector<uint8_t>>> rows;
    size_t count = 0;
    open.cursor.First();
    while (open.Read(grmNext) == grOK) {
      ++count;
      rows[open.Id()] = {open.Name(), open.Blob(2)};
    }
    // Rows are keyed by ID, so one read twice makes the map smaller than the count: 400 reads with
    // one ID repeated leave 399 entries and give ChangedValues.
    bool same = rows.size() == count;
    for (const auto& [id, row] : rows) same = same && row.first == NameOf(id) && row.second == BlobOf(id);
    return Compare(kRows, count, same);
  });
  run("index scan", [&] {
    OpenCursor open(*session, "T");
    open.cursor.SetIndexName("NAME_IDX");
    std::vector<std::string> names;
    open.cursor.First();
    bool same = true;
    while (open.Read(grmNext) == grOK) {
      names.push_back(open.Name());
      same = same && open.Name() == NameOf(open.Id());
    }
    // is_sorted lets equal neighbours pass, so adjacent_find is needed to catch an entry delivered
    // twice. Together they demand strictly rising names.
    same = same && std::is_sorted(names.begin(), names.end()) &&
           std::adjacent_find(names.begin(), names.end()) == names.end();
    return Compare(kRows, names.size(), same);
  });
  run("key search", [&] {
    OpenCursor open(*session, "T");
    open.cursor.SetIndexName("ID_IDX");
    MemBlock key = MakeMemBlock(open.cursor.RecordBufferSize);
    open.cursor.InitRecord(key.get(), TApplyDefaults::No);
    open.cursor.SearchKeyBuffer = key.get();
    open.cursor.SearchKeyFieldCount = 1;
    size_t found = 0;
    bool same = true;
    for (int32_t id = 0; id < kRows; ++id) {
      TABSVariant value;
      value.SetAsInt32(id);
      open.cursor.SetFieldValue(value, 0, TFieldNumbering::Visible, key.get());
      // A key that is not found raises nothing by itself. It is missing from the total, which
      // makes the outcome FewerRows.
      if (!open.cursor.FindKey(TFindNearest::No)) continue;
      if (open.Read(grmCurrent) != grOK) continue;
      ++found;
      same = same && open.Id() == id && open.Name() == NameOf(id);
    }
    // The key block is declared after the cursor and so freed before it; the cursor must not keep
    // pointing there.
    open.cursor.SearchKeyBuffer = nullptr;
    return Compare(kRows, found, same);
  });
  run("check", [&] {
    OpenCursor open(*session, "T");
    dynamic_cast<TABSDiskTableData&>(*open.cursor.TableData()).CheckTable(open.cursor);
    return Outcome::Right;
  });
  run("insert", [&] {
    OpenCursor open(*session, "T");
    // A refused insert may show as a result code instead of an exception; both count as an error.
    // The test only reports this outcome and expects nothing of it.
    return open.Insert(kRows + 1, "new") == 0 ? Outcome::Right : Outcome::Error;
  });
  return results;
}

struct DamageCase {
  PageKind Kind;
  Damage How;
};

class DamagedPageTest : public BridgeTest, public ::testing::WithParamInterface<DamageCase> {
 protected:
  std::unique_ptr<TABSLocalSession> Open(const std::string& file) { return Connected(OnFile(file)); }
};

TEST_P(DamagedPageTest, ReadsRaiseOrGiveTheRightRowsAndTheCheckAgrees) {
  const DamageCase& damage = GetParam();
  const std::string file = NewFile("damaged.db");
  {
    auto session = Open(file);
    CreateSample(*session, "T");
    Fixture fixture(file);
    fixture.Build(*session);
    // Stops here when Build failed, as Apply would work from an incomplete page map.
    if (::testing::Test::HasFatalFailure()) return;
    // The session ends before the bytes change, and Exercise connects anew, so the reads start
    // from the damaged file.
    session.reset();
    fixture.Apply(damage.Kind, damage.How);
  }
  const Results results = Exercise([&] { return Open(file); });
  std::string report;
  for (const auto& [name, outcome] : results.Of) {
    report += name + ": " + OutcomeName(outcome) + " " + results.Errors.at(name) + "\n";
  }
  SCOPED_TRACE(report);
  RecordProperty("outcomes", report);
  // Also true when the connect failed, because every operation then counts as an error.
  const bool check_failed = results.Of.at("check") == Outcome::Error;
  for (const char* read : {"scan", "index scan", "key search"}) {
    const Outcome outcome = results.Of.at(read);
    EXPECT_NE(outcome, Outcome::FewerRows) << read;
    // A page that stays well formed may give other values; the check finds it.
    if (damage.How != Damage::CopiedFromAnother) {
      EXPECT_NE(outcome, Outcome::ChangedValues) << read;
    }
    // This holds one way only: the check may fail while all three reads are right, for instance
    // over a page they never visit.
    if (outcome != Outcome::Right) {
      EXPECT_TRUE(check_failed) << read << " failed, the check passed";
    }
  }
}

// Six kinds with four damages each make 24 cases.
std::vector<DamageCase> AllCases() {
  std::vector<DamageCase> cases;
  for (PageKind kind : {PageKind::Record, PageKind::IndexNode, PageKind::IndexLeaf, PageKind::Blob,
                        PageKind::FreeSpaceMap, PageKind::TableList}) {
    for (Damage how : {Damage::Zeroed, Damage::HeaderByte, Damage::CopiedFromAnother, Damage::CutFile}) {
      cases.push_back({kind, how});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(KindsAndDamages, DamagedPageTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           // Gives names such as "IndexLeafCutFile", which have to differ from
                           // case to case.
                           return std::string(KindName(info.param.Kind)) + DamageName(info.param.How);
                         });

}  // namespace damaged_file_test
}  // namespace roz::testing
