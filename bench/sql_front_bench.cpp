// The front of the SQL engine: lexing a script of 10,000 INSERT statements
// (MB/s), and field nodes reading 100,000 record buffers of a table with
// mixed column types (time per value).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/lexer/lexer.h"
#include "platform/text/code_page.h"

namespace {

constexpr int kStatements = 10'000;
constexpr int kRecords = 100'000;

// Quote lines as the application saves them: one INSERT per line.
const std::string& InsertScript() {
  // Built on the first call and kept for the life of the process. The lexing benchmark fetches it
  // before its timed loop, so the cost of building the text is not measured.
  static const std::string script = [] {
    // The fixed seed makes repeated runs of the program lex the same bytes.
    std::mt19937 random(7);
    const std::string model = platform::Utf8ToEngine("YJV22 铜芯电力电缆 3x240");
    std::string text;
    for (int i = 0; i < kStatements; ++i) {
      text += "insert into lxquote (FInterID, FEntryID, FModel, FQty, FPrice, FNote, FDate) values (";
      // Twenty lines share one quote number: i = 45 gives FInterID 1002 and FEntryID 5. The note
      // holds a doubled quote, SQL's escape for a quote inside a literal, so each statement also
      // takes the lexer through that case.
      text += std::to_string(1000 + i / 20) + ", " + std::to_string(i % 20) + ", '" + model + "', " +
              std::to_string(random() % 5000) + ", " + std::to_string(random() % 100000) + ".25, '" +
              platform::Utf8ToEngine("备注 it''s") + "', '2026-12-14');\n";
    }
    return text;
  }();
  return script;
}

void BM_LexInsertScript(benchmark::State& state) {
  const std::string& script = InsertScript();
  for (auto _ : state) {
    // Constructed inside the loop so that each iteration starts again from the raw text.
    roz::TABSLexer lexer(script, nullptr);
    benchmark::DoNotOptimize(lexer.CommandCount());
  }
  // Total bytes over all iterations, from which the library derives the bytes-per-second figure.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_LexInsertScript)->Unit(benchmark::kMillisecond);

// A table in the in-memory database and record buffers filled through its
// cursor, every fifth value NULL.
class MixedTable {
 public:
  // The order matters: the session is connected before the cursor uses it, the table is created
  // before it is opened, and the record size is read only after that, because the buffers are
  // sized from it.
  MixedTable() : engine_(roz::TABSLocalEngineOptions{}) {
    session_.DatabaseName = "MEMORY";
    session_.SetConnected(true);
    roz::TABSFieldDefs fields;
    const std::pair<const char*, std::pair<roz::TABSAdvancedType, int32_t>> columns[] = {
        {"ID", {roz::atInteger, 0}},   {"NAME", {roz::atString, 30}}, {"PRICE", {roz::atFloat, 0}},
        {"QTY", {roz::atLargeInt, 0}}, {"DAY", {roz::atDate, 0}},     {"DONE", {roz::atLogical, 0}},
        {"COST", {roz::atCurrency, 0}}, {"CODE", {roz::atSmallInt, 0}},
    };
    for (const auto& [name, type] : columns) {
      roz::TABSFieldDef& field = fields.AddCreated();
      field.SetName(name);
      field.SetDataType(type.first, type.second);
    }
    cursor_.Session = &session_;
    cursor_.TableName = "MIXED";
    cursor_.CreateTable(fields, roz::TABSIndexDefs(), roz::TABSConstraintDefs());
    roz::TABSFieldDefs none;
    cursor_.OpenTable(none, roz::TABSIndexDefs(), roz::TABSConstraintDefs());
    cursor_.InitFieldDefs();
    const auto size = static_cast<size_t>(cursor_.RecordBufferSize);
    // One block holds all the records back to back. It is not resized afterwards, so pointers from
    // Buffer() stay valid as long as the table object.
    buffers_.resize(size * kRecords);
    roz::TABSVariant value;
    const std::string name = platform::Utf8ToEngine("铜芯电缆 YJV");
    for (int i = 0; i < kRecords; ++i) {
      uint8_t* buffer = Buffer(i);
      cursor_.InitRecord(buffer, roz::TApplyDefaults::No);
      for (int32_t f = 0; f < fields.GetCount(); ++f) {
        // A skipped field keeps what InitRecord gave it. Record 0 skips fields 0 and 5, record 1
        // skips field 4, record 3 skips 2 and 7. Over five records each of the eight columns is
        // skipped once, which makes 160,000 of the 800,000 values.
        if ((i + f) % 5 == 0) continue;
        // The case numbers are positions in the columns array above, so reordering that array
        // means changing them too. ID, QTY and CODE take the default branch.
        switch (f) {
          case 1: value.SetAsString(name); break;
          case 2: value.SetAsDouble(i * 0.5); break;
          case 4: value.SetAsDateValue(738000 + i % 365); break;
          case 5: value.SetAsBoolean(i % 2 == 0 ? -1 : 0); break;
          case 6: value.SetAsCurrency(i * 1.25); break;
          default: value.SetAsInt32(i); break;
        }
        cursor_.SetFieldValue(value, f, roz::TFieldNumbering::Table, buffer);
        // The same variant serves every column, so it is cleared before the next one stores a
        // value of another type.
        value.Clear(roz::btUnknown);
      }
    }
    cursor_.CurrentRecordBuffer = Buffer(0);
  }

  roz::TABSLocalCursor& Cursor() { return cursor_; }
  // The index must be below kRecords. It is widened before multiplying, since a 32-bit product
  // would overflow once a record passed about 21,000 bytes.
  uint8_t* Buffer(int i) { return buffers_.data() + static_cast<size_t>(i) * cursor_.RecordBufferSize; }
  int32_t FieldCount() const { return cursor_.TableFieldDefs.GetCount(); }

 private:
  // Members are destroyed in reverse order, so the cursor goes before the session it points to,
  // and the session before the engine.
  roz::TABSLocalEngine engine_;
  roz::TABSLocalSession session_;
  roz::TABSLocalCursor cursor_;
  std::vector<uint8_t> buffers_;
};

void BM_FieldNodesOverRecordBuffers(benchmark::State& state) {
  MixedTable table;
  // Declared after the table, so the nodes are destroyed before the cursor they were given. They
  // are built once, which keeps creating them by column name out of the timing.
  std::vector<std::unique_ptr<roz::TABSExprNodeField>> nodes;
  for (int32_t f = 0; f < table.FieldCount(); ++f) {
    nodes.push_back(std::make_unique<roz::TABSExprNodeField>(
        &table.Cursor(), "", table.Cursor().TableFieldDefs.GetItem(f).Name().str()));
  }
  int64_t values = 0;
  for (auto _ : state) {
    int64_t nulls = 0;
    for (int i = 0; i < kRecords; ++i) {
      uint8_t* buffer = table.Buffer(i);
      for (auto& node : nodes) {
        // Each node is pointed at the current record before its value is read; the same nodes are
        // reused for all records.
        node->AssignRecordBuffer(buffer, 0);
        // Counting NULLs makes the result depend on every value read, so the reads cannot be
        // dropped as unused.
        nulls += node->GetValue().IsNull() ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(nulls);
    values += static_cast<int64_t>(kRecords) * static_cast<int64_t>(nodes.size());
  }
  state.SetItemsProcessed(values);
  // An inverted rate is time divided by count: 800,000 values in 40 ms would show as 50 ns per
  // value.
  state.counters["per_value"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate |
                                                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_FieldNodesOverRecordBuffers)->Unit(benchmark::kMillisecond);

}  // namespace
