// probe index scan|goto: a filtered cursor on a one-column table of the test
// engine with a B-tree index on the column: the plan the search chooses, the
// records that pass in cursor order with their record numbers, and going
// to a record number.
#include <iostream>
#include <sstream>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/variant.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_search.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_table.h"

namespace probe {
namespace {

using roz::test::TestOp;

// Filled by Parse. ScanTable's constructor reads the first two to define the index, and Prepare
// reads Physical to decide whether the cursor uses it.
struct Options {
  bool Descending = false;
  bool NoCase = false;
  bool Physical = false;
};

struct Conjunct {
  TestOp Op;
  std::string Value;  // "TYPE:text", empty for is-null and not-null
};

// The table, its index and the cursor for one command. Members are built in declaration order, so
// session exists before cursor, whose initializer takes it, and they are destroyed in reverse,
// cursor before session and db. Moving a member can break this.
struct ScanTable {
  ScanTable(const std::string& type_name, const Options& options) : session(0), cursor(session, "T") {
    roz::test::TestField field{"X", roz::SQLTypeNameToAdvancedType(type_name), 0};
    // An unknown type name is the caller's mistake and is refused before any table is made.
    if (field.Type == roz::atUnknown) throw UsageError();
    const bool text = field.Type == roz::atString || field.Type == roz::atWideString;
    if (text) field.Size = 100;
    table = &roz::test::CreateTestTable(db, cursor, {field}, {});
    roz::TABSIndexDef def;
    def.SetName("IX");
    def.SetColumnCount(1);
    roz::TABSIndexColumn& column = def.GetColumn(0);
    column.FieldName = roz::ShortString("X");
    // These flags are bytes, with 0xFF for true and 0 for false.
    column.Descending = options.Descending ? 0xFF : 0;
    column.CaseInsensitive = options.NoCase ? 0xFF : 0;
    // For text the indexed size is 20 while the field size is 100, so a key can cover less than
    // the whole value. Other types are indexed at their full data size.
    column.MaxIndexedSize = text ? 20 : table->FieldManager->FieldDefs.GetItem(0).DataSize;
    table->AddIndex(def, cursor);
    // The ID is looked up by name once AddIndex is done. Prepare puts it into the cursor to select
    // the index.
    index_id = table->IndexManager->IndexDefs.FindByName("IX")->ObjectID;
  }

  // The word NULL leaves the field as ClearRecord set it, so a text column cannot be given the
  // literal string "NULL" this way.
  void Insert(const std::string& type_name, const std::string& text) {
    cursor.ClearRecord();
    if (text != "NULL") {
      roz::TABSVariant value;
      ParseTypedValue(type_name + ":" + text, value);
      cursor.Set(0, value);
    }
    if (!table->InsertRecord(cursor)) throw roz::EABSException(99999, "insert failed");
  }

  // Formats column X of any record buffer, such as a search key. GetFieldValue is given no buffer
  // and reads the cursor's current record, so the bytes are swapped in there and the old record is
  // put back afterwards; without that, Scan would lose its current record. The buffer must hold at
  // least GetRecordBufferSize bytes.
  std::string Text(const uint8_t* buffer) {
    std::vector<uint8_t> saved(cursor.CurrentRecordBuffer,
                               cursor.CurrentRecordBuffer + cursor.TableFieldDefs.GetRecordBufferSize());
    std::copy(buffer, buffer + saved.size(), cursor.CurrentRecordBuffer);
    // The variant starts with the column's type, and stays without a value when null bit 0 is set.
    roz::TABSVariant value(cursor.TableFieldDefs.GetItem(0).BaseFieldType);
    if (!roz::GetBit(0, cursor.CurrentRecordBuffer)) cursor.GetFieldValue(value, 0, roz::TFieldNumbering::Table);
    std::copy(saved.begin(), saved.end(), cursor.CurrentRecordBuffer);
    return FormatTypedValue(value);
  }

  roz::ScopedBTreeRecordIndex index_factory;
  roz::test::TestDatabaseData db;
  roz::testing::FakeSession session;
  roz::test::TestCursor cursor;
  roz::test::TestTableData* table = nullptr;
  int32_t index_id = -1;
};

// Options, then TYPE and values, then (for goto) the record number, then the
// conjuncts.
struct Request {
  Options Flags;
  std::string Type;
  std::vector<std::string> Values;
  int64_t RecNo = 0;
  std::vector<Conjunct> Conjuncts;
};

// Reads the arguments from left to right. With "--desc INTEGER 3,1 > INTEGER:1", Descending is
// set, Type is INTEGER, Values are 3 and 1, and one Greater conjunct holds "INTEGER:1".
Request Parse(const Args& args, bool with_recno, bool all_flags) {
  Request request;
  size_t i = 0;
  // Flags count only at the front: the first argument without "--" ends them and is taken as the
  // type.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--desc") {
      request.Flags.Descending = true;
    } else if (all_flags && args[i] == "--nocase") {
      request.Flags.NoCase = true;
    } else if (all_flags && args[i] == "--physical") {
      request.Flags.Physical = true;
    } else {
      throw UsageError();
    }
  }
  // Type and values are required, and so is the record number for goto. This check is what allows
  // the unchecked args[i++] reads below.
  if (args.size() < i + (with_recno ? 3 : 2)) throw UsageError();
  request.Type = args[i++];
  std::istringstream values(args[i++]);
  // Each comma splits, so a value cannot contain one. "1,,2" gives an empty middle value, and an
  // empty argument gives no rows at all.
  for (std::string value; std::getline(values, value, ',');) request.Values.push_back(value);
  if (with_recno) request.RecNo = ParseInteger(args[i++]);
  while (i < args.size()) {
    const std::string& op = args[i++];
    // The null tests take one argument and the comparisons two, so the loop moves on by a
    // different amount for each.
    if (op == "is-null" || op == "not-null") {
      request.Conjuncts.push_back({op == "is-null" ? TestOp::IsNull : TestOp::NotNull, ""});
      continue;
    }
    TestOp kind;
    if (op == "=") {
      kind = TestOp::Equal;
    } else if (op == "<") {
      kind = TestOp::Less;
    } else if (op == ">") {
      kind = TestOp::Greater;
    } else if (op == "<=") {
      kind = TestOp::LessOrEqual;
    } else if (op == ">=") {
      kind = TestOp::GreaterOrEqual;
    } else {
      throw UsageError();
    }
    if (i >= args.size()) throw UsageError();
    request.Conjuncts.push_back({kind, args[i++]});
  }
  return request;
}

// Builds the table, its rows and the cursor's filter.
void Prepare(ScanTable& t, const Request& request) {
  for (const std::string& value : request.Values) t.Insert(request.Type, value);
  // With --physical the cursor's IndexID stays as it was constructed.
  if (!request.Flags.Physical) t.cursor.IndexID = t.index_id;
  if (request.Conjuncts.empty()) return;
  auto filter = std::make_unique<roz::test::TestFilter>(t.table->FieldManager->FieldDefs);
  std::vector<uint8_t> scratch(static_cast<size_t>(t.cursor.TableFieldDefs.GetRecordBufferSize()) + 8, 0);
  for (const Conjunct& conjunct : request.Conjuncts) {
    // Null tests have no value to store. They pass scratch as the previous conjunct left it.
    if (!conjunct.Value.empty()) {
      roz::TABSVariant value;
      // The conjunct names its own type, which need not be the column's. SetFieldValue writes it
      // into field 0 of a record laid out like the table's.
      ParseTypedValue(conjunct.Value, value);
      // A comparison with NULL is refused; is-null and not-null are there for that.
      if (value.IsNull()) throw UsageError();
      t.cursor.SetFieldValue(value, 0, roz::TFieldNumbering::Table, scratch.data());
    }
    filter->Add(0, conjunct.Op, scratch.data());
  }
  t.cursor.FilterExpression = std::move(filter);
}

// Writes one bound of the plan in terms of column values. The key is laid out as a record, with
// the null bit of field 0 at bit 0.
std::string BoundText(ScanTable& t, const roz::TABSSearchPlan::Bound& bound, bool descending) {
  using Kind = roz::TABSSearchConditionKind;
  const bool null_key = roz::GetBit(0, bound.Key.data());
  if (null_key) return bound.ConditionKind == Kind::Equal ? "is-null" : "not-null";
  // Key order runs against the values in a descending column.
  Kind kind = bound.ConditionKind;
  // For example, a Less bound with key 5 on a descending column covers values above 5, so it
  // prints ">". Equal needs no change.
  if (descending) {
    switch (kind) {
      case Kind::Less: kind = Kind::Greater; break;
      case Kind::Greater: kind = Kind::Less; break;
      case Kind::LessOrEqual: kind = Kind::GreaterOrEqual; break;
      case Kind::GreaterOrEqual: kind = Kind::LessOrEqual; break;
      default: break;
    }
  }
  // Indexed by the numeric value of the condition kind, so the order here must follow that enum.
  static const char* const kOps[] = {"?", "=", "<", ">", "<=", ">="};
  return std::string(kOps[static_cast<int>(kind)]) + " " + t.Text(bound.Key.data());
}

int Scan(const Args& args) {
  const Request request = Parse(args, false, true);
  ScanTable t(request.Type, request.Flags);
  Prepare(t, request);
  roz::TABSSearchPlan plan;
  // The plan is explained and printed before the cursor is moved to read records.
  roz::TABSTableSearch(*t.table, t.cursor).Explain(plan);
  // Indexed by the numeric value of PlanKind; the order must follow that enum.
  static const char* const kPlans[] = {"none", "empty", "scan", "index"};
  std::cout << "plan " << kPlans[static_cast<int>(plan.PlanKind)];
  for (const auto& bound : plan.Bounds) std::cout << ' ' << BoundText(t, bound, request.Flags.Descending);
  std::cout << '\n';
  // Places the cursor before the first record, so that the first grmNext fetches record one.
  t.cursor.Bof = true;
  t.cursor.Eof = false;
  while (t.table->GetRecord(t.cursor, roz::grmNext) == roz::grOK) {
    std::cout << t.table->GetRecNo(t.cursor) << ' ' << t.Text(t.cursor.CurrentRecordBuffer) << '\n';
  }
  // This count is asked of the table and not taken from the loop, so the output shows both the
  // engine's figure and the records really read.
  std::cout << "count " << t.table->GetRecordCount(t.cursor) << '\n';
  return 0;
}

// Accepts --desc alone of the flags, so Physical stays false and the cursor is always on the
// index.
int Goto(const Args& args) {
  const Request request = Parse(args, true, false);
  ScanTable t(request.Type, request.Flags);
  Prepare(t, request);
  t.cursor.Bof = true;
  t.cursor.Eof = false;
  t.table->SetRecNo(t.cursor, request.RecNo);
  // Bof was set above, so if it is still set after SetRecNo the cursor reached no record, and
  // GetRecord is not tried.
  if (t.cursor.Bof || t.table->GetRecord(t.cursor, roz::grmCurrent) != roz::grOK) {
    std::cout << "record none\n";
    return 0;
  }
  // Prints the number the cursor reports, not the one requested, so a difference between them
  // would show.
  std::cout << "record " << t.table->GetRecNo(t.cursor) << ' ' << t.Text(t.cursor.CurrentRecordBuffer) << '\n';
  return 0;
}

const ProbeCommand kScan("index", "scan", "[--desc] [--nocase] [--physical] <TYPE> <values> [<op> [<TYPE:text>]]...",
                         Scan);
const ProbeCommand kGoto("index", "goto", "[--desc] <TYPE> <values> <recno> [<op> [<TYPE:text>]]...", Goto);

}  // namespace
}  // namespace probe
