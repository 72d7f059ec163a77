// A full or failing disk under a commit, a table creation, a BLOB insert
// and an index build: the n-th write, sync or resize of the database or its
// journal fails, for every n the operation makes. The operation raises an
// engine error that carries the failure's OS error number, the process goes
// on, the disconnect lets the file go, and the file reopens as it was before
// the operation or as it is after it, and passes the table check.
#include <errno.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/storage/disk/disk_table_data.h"
#include "platform/os/write_hooks.h"
#include "tests/datasets/fixtures/bridge_fixture.h"

namespace roz::testing {
namespace failing_disk_test {

namespace hooks = platform::write_hooks;

std::vector<uint8_t> BlobOf(int32_t id, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(id * 17 + i * 5 + i / 241);
  return bytes;
}

int32_t InsertRow(OpenCursor& open, int32_t id, size_t blob_size) {
  open.cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
  TABSVariant value;
  value.SetAsInt32(id);
  open.cursor.SetFieldValue(value, 0, TFieldNumbering::Visible);
  TABSVariant name;
  name.SetAsString("row" + std::to_string(id));
  open.cursor.SetFieldValue(name, 1, TFieldNumbering::Visible);
  if (blob_size > 0) open.SetBlob(2, BlobOf(id, blob_size));
  open.cursor.PostRecord(TRecordEdit::Insert);
  return open.cursor.ResultCode;
}

struct Operation {
  const char* Name;
  std::function<void(TABSLocalSession&)> Run;
};

void RaiseOnResult(const OpenCursor& open) {
  if (open.cursor.ResultCode != 0) throw EABSException(99999, "refused: %s", {open.cursor.ErrorText});
}

struct Failure {
  const char* Name;
  int ErrorNumber;
  bool Sticky;  // a full disk stays full
};

class FailingDiskTest : public BridgeTest, public ::testing::WithParamInterface<Failure> {
 protected:
  static const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"Commit",
         [](TABSLocalSession& session) {
           OpenCursor open(session, "T");
           session.StartTransaction();
           try {
             for (int32_t id = 100; id < 120; ++id) {
               InsertRow(open, id, 0);
               RaiseOnResult(open);
             }
             session.Commit(TFlushOnCommit::Yes);
           } catch (...) {
             session.Rollback();
             throw;
           }
         }},
        {"CreateTable", [](TABSLocalSession& session) { CreateSample(session, "T2"); }},
        {"IndexBuild",
         [](TABSLocalSession& session) {
           OpenCursor open(session, "T");
           TABSIndexDef by_name;
           by_name.SetName("NAME_IDX");
           by_name.SetColumnsFromLists({"NAME"}, {""}, {""});
           open.cursor.AddIndex(by_name);
         }},
    };
    return operations;
  }

  // Operations that store BLOBs, in a transaction and on their own.
  static const std::vector<Operation>& BlobOperations() {
    static const std::vector<Operation> operations = {
        {"CommitWithBlobs",
         [](TABSLocalSession& session) {
           OpenCursor open(session, "T");
           session.StartTransaction();
           try {
             for (int32_t id = 100; id < 120; ++id) {
               InsertRow(open, id, id % 5 == 0 ? 700 : 0);
               RaiseOnResult(open);
             }
             session.Commit(TFlushOnCommit::Yes);
           } catch (...) {
             session.Rollback();
             throw;
           }
         }},
        {"BlobInsert",
         [](TABSLocalSession& session) {
           OpenCursor open(session, "T");
           InsertRow(open, 200, 20000);
           RaiseOnResult(open);
         }},
    };
    return operations;
  }

  void MakeBase(const std::string& file) {
    NewFile(std::filesystem::path(file).filename().string());
    auto session = Connected(OnFile(file));
    CreateSample(*session, "T");
    OpenCursor open(*session, "T");
    for (int32_t id = 0; id < 60; ++id) ASSERT_EQ(InsertRow(open, id, id % 9 == 0 ? 5000 : id % 4 * 50), 0);
  }

  // Tables, their indexes and rows, each table checked; what a reader of
  // the file finds.
  std::string State(const std::string& file) {
    std::string state;
    try {
      auto session = Connected(OnFile(file));
      std::vector<std::string> tables;
      session->GetTablesList(tables);
      std::sort(tables.begin(), tables.end());
      for (const std::string& table : tables) {
        OpenCursor open(*session, table);
        dynamic_cast<TABSDiskTableData&>(*open.cursor.TableData()).CheckTable(open.cursor);
        state += "table " + table + " indexes";
        for (int32_t i = 0; i < open.cursor.IndexDefs.GetCount(); ++i) {
          state += " " + open.cursor.IndexDefs.GetItem(i).Name().str();
        }
        std::map<int32_t, std::string> rows;
        open.cursor.First();
        while (open.Read(grmNext) == grOK) {
          const std::vector<uint8_t> blob = open.Blob(2);
          rows[open.Id()] = open.Name() + " " + std::to_string(blob.size()) + " " +
                            std::to_string(blob == BlobOf(open.Id(), blob.size()));
        }
        for (const auto& [id, row] : rows) state += "\n" + std::to_string(id) + " " + row;
        state += "\n";
      }
    } catch (const EABSException& error) {
      state += "error " + std::to_string(error.NativeError()) + " " + error.Message();
    }
    return state;
  }

  // Runs the operation on a fresh copy of the base with the n-th write,
  // sync or resize failing (0: none); whether it raised, and how many
  // operations it made.
  bool RunOn(const std::string& base, const std::string& file, const Operation& operation, int64_t n,
             int64_t& operations) {
    std::filesystem::copy_file(base, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(file + "-journal");
    bool raised = false;
    {
      auto session = Connected(OnFile(file));
      hooks::SetFailAt(n, GetParam().ErrorNumber, GetParam().Sticky);
      try {
        operation.Run(*session);
      } catch (const EABSException& error) {
        raised = true;
        EXPECT_FALSE(error.Message().empty());
        EXPECT_EQ(error.OSError(), GetParam().ErrorNumber) << error.Message();
      } catch (const std::exception& error) {
        ADD_FAILURE() << "not an engine error: " << error.what();
        raised = true;
      }
      operations = hooks::FaultCount();
      hooks::SetFailAt(0, 0, false);
      // However the operation ended, a disconnect lets the file go, so the
      // process can open or create it again; it may report what it could
      // not undo.
      try {
        session->SetConnected(false);
      } catch (const EABSException&) {
      }
      EXPECT_FALSE(session->GetConnected());
      EXPECT_EQ(engine_->Registry().Count(), 2) << "the file stays registered after its disconnect";
    }
    return raised;
  }

  void Sweep(const std::vector<Operation>& operations);
};

void FailingDiskTest::Sweep(const std::vector<Operation>& operations) {
  const std::string base = PathOf("base.abs");
  MakeBase(base);
  if (HasFatalFailure()) return;
  const std::string file = PathOf("work.abs");
  const std::string before = State(base);
  ASSERT_EQ(before.find("error"), std::string::npos) << before;
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.Name);
    int64_t total = 0;
    ASSERT_FALSE(RunOn(base, file, operation, 0, total));
    const std::string after = State(file);
    ASSERT_NE(after, before);
    ASSERT_EQ(after.find("error"), std::string::npos) << after;
    ASSERT_GT(total, 0);
    int32_t raised_count = 0;
    for (int64_t n = 1; n <= total; ++n) {
      SCOPED_TRACE("failing operation " + std::to_string(n) + " of " + std::to_string(total));
      int64_t made = 0;
      const bool raised = RunOn(base, file, operation, n, made);
      raised_count += raised ? 1 : 0;
      const std::string state = State(file);
      if (raised) {
        EXPECT_TRUE(state == before || state == after) << state;
      } else {
        EXPECT_EQ(state, after) << "a failure went unreported";
      }
    }
    EXPECT_GT(raised_count, 0);
  }
}

TEST_P(FailingDiskTest, EachFailedStepRaisesAndTheFileReopensBeforeOrAfter) { Sweep(Operations()); }

TEST_P(FailingDiskTest, EachFailedBlobStepRaisesAndTheFileReopensBeforeOrAfter) { Sweep(BlobOperations()); }

INSTANTIATE_TEST_SUITE_P(Disks, FailingDiskTest,
                         ::testing::Values(Failure{"Full", ENOSPC, true}, Failure{"IoErrorOnce", EIO, false}),
                         [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.Name); });

}  // namespace failing_disk_test
}  // namespace roz::testing
