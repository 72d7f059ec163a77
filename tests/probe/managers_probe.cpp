// probe managers autoinc|defaults|check|failed-op: the field, index and
// constraint managers and the record operations on the test engine, with a
// single-user session.
#include <iostream>
#include <optional>
#include <sstream>

#include "engine/core/containers/bit_array.h"
#include "engine/core/values/variant.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_table.h"

namespace probe {
namespace {

using roz::test::TestCursor;
using roz::test::TestField;

// "<name>:<type>" or "<name>:<type>(<size>)".
TestField ParseField(const std::string& text) {
  // Splits at the first colon and cuts off the size before the type name is looked up.
  // "NAME:STRING(20)" gives the name NAME, the type STRING and the size 20; without parentheses
  // Size keeps its initial value.
  size_t colon = text.find(':');
  // A colon at position 0 means an empty name, which is refused just like a missing colon.
  if (colon == std::string::npos || colon == 0) throw UsageError();
  TestField field;
  field.Name = EngineArg(text.substr(0, colon));
  std::string type = text.substr(colon + 1);
  size_t open = type.find('(');
  if (open != std::string::npos) {
    // The '(' was found, so type is not empty and back() is valid here.
    if (type.back() != ')') throw UsageError();
    // Takes what lies between the parentheses: for "STRING(20)" open is 6 and the length 10, so
    // the substring starts at 7 and is 10 - 6 - 2 = 2 characters long.
    field.Size = static_cast<int32_t>(ParseInteger(type.substr(open + 1, type.size() - open - 2)));
    type = type.substr(0, open);
  }
  field.Type = roz::SQLTypeNameToAdvancedType(type);
  if (field.Type == roz::atUnknown) throw UsageError();
  return field;
}

// getline yields no part after a trailing separator: "a," gives one part, "a,,b" gives three with
// an empty middle one, and an empty text gives none. Callers that test the number of parts depend
// on this.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// One test table with its session and cursor.
struct Probe {
  // The cursor is built on the session, so session has to stay declared before cursor below.
  explicit Probe(const std::string& table_name) : session(0), cursor(session, table_name) {}
  roz::test::TestTableData& Create(const std::vector<TestField>& fields,
                                   const std::vector<roz::test::TestIndexSpec>& indexes = {}) {
    table = &roz::test::CreateTestTable(db, cursor, fields, indexes);
    return *table;
  }
  void SetValue(int32_t field_no, const std::string& argument) {
    roz::TABSVariant value;
    ParseTypedValue(argument, value);
    cursor.Set(field_no, value);
  }
  // The field as "BASE:text", or "NULL:BASE".
  std::string FieldText(int32_t field_no) {
    // The value gets the field's base type before the null test, so that a null field can still
    // print its type. A set bit in the record buffer marks the field as null, and then no value is
    // fetched.
    roz::TABSVariant value(cursor.TableFieldDefs.GetItem(field_no).BaseFieldType);
    if (!roz::GetBit(field_no, cursor.CurrentRecordBuffer)) {
      cursor.GetFieldValue(value, field_no, roz::TFieldNumbering::Table);
    }
    return FormatTypedValue(value);
  }

  // Members are destroyed in reverse order, so the index factory declared first outlives the
  // database and the cursor.
  roz::test::ScopedTestIndexFactory factory;
  roz::test::TestDatabaseData db;
  roz::testing::FakeSession session;
  TestCursor cursor;
  roz::test::TestTableData* table = nullptr;
};

// Creates a table with one autoinc column, overwrites the column's settings in the field manager,
// then runs each value through AssignAutoincValues and prints what the field holds afterwards. No
// record is inserted; only the buffer and the counter change.
const ProbeCommand kAutoinc(
    "managers", "autoinc", "<type> <initial> <increment> <min> <max> <cycled> <value>...", [](const Args& args) -> int {
      // Six settings and at least one value are required.
      if (args.size() < 7) throw UsageError();
      TestField field{"ID", roz::SQLTypeNameToAdvancedType(args[0]), 0};
      if (!roz::IsAutoincAdvancedType(field.Type)) throw UsageError();
      Probe p("T");
      roz::test::TestTableData& table = p.Create({field});
      // A reference into the field manager's own definitions, so the assignments below change what
      // AssignAutoincValues works with.
      roz::TABSFieldDef& def = table.FieldManager->FieldDefs.GetItem(0);
      def.AutoincInitialValue = ParseInteger(args[1]);
      def.AutoincIncrement = ParseInteger(args[2]);
      def.AutoincMinValue = ParseInteger(args[3]);
      def.AutoincMaxValue = ParseInteger(args[4]);
      if (args[5] != "0" && args[5] != "1") throw UsageError();
      def.AutoincCycled = args[5] == "1" ? 1 : 0;
      // The definition was edited after the table had been created, so the counters are reset
      // before the first value is assigned.
      table.FieldManager->ResetAutoincCounters();
      for (size_t i = 6; i < args.size(); ++i) {
        p.cursor.ClearRecord();
        // An argument starting with "NULL:" leaves the field as ClearRecord left it, and the text
        // after the prefix is not looked at.
        if (args[i].rfind("NULL:", 0) != 0) p.SetValue(0, args[i]);
        // The counter carries over from one value to the next, so the order of the arguments
        // matters.
        table.FieldManager->AssignAutoincValues(p.session, p.cursor.CurrentRecordBuffer);
        std::cout << p.FieldText(0) << '\n';
      }
      std::cout << "counter " << table.FieldManager->AutoincCounters[0] << '\n';
      return 0;
    });

// Sets the given defaults on the created table's field definitions, applies them to a cleared
// record and prints each field, so columns without a default show what a cleared field looks like.
const ProbeCommand kDefaults("managers", "defaults", "<name>:<type>[(<size>)][=<TYPE:value>]...",
                             [](const Args& args) -> int {
                               if (args.empty()) throw UsageError();
                               std::vector<TestField> fields;
                               std::vector<std::optional<std::string>> defaults;
                               for (const std::string& arg : args) {
                                 // Only the first '=' separates, so a default value may itself
                                 // contain '='. Without one, substr(0, npos) takes the whole
                                 // argument.
                                 size_t equals = arg.find('=');
                                 fields.push_back(ParseField(arg.substr(0, equals)));
                                 // A missing '=' means no default, while "NAME:STRING=" stores an
                                 // empty text that still goes to ParseTypedValue. The entry is
                                 // added in both cases to keep defaults and fields parallel.
                                 defaults.push_back(equals == std::string::npos
                                                        ? std::nullopt
                                                        : std::optional<std::string>(arg.substr(equals + 1)));
                               }
                               Probe p("T");
                               roz::test::TestTableData& table = p.Create(fields);
                               for (size_t i = 0; i < defaults.size(); ++i) {
                                 if (!defaults[i]) continue;
                                 // The position in the argument list is also the field's index in
                                 // the definitions.
                                 auto& def = table.FieldManager->FieldDefs.GetItem(static_cast<int32_t>(i));
                                 ParseTypedValue(*defaults[i], def.DefaultValue);
                               }
                               p.cursor.ClearRecord();
                               table.FieldManager->ApplyDefaults(&p.session, p.cursor.CurrentRecordBuffer);
                               for (size_t i = 0; i < fields.size(); ++i) {
                                 std::cout << EngineText(fields[i].Name) << ' '
                                           << p.FieldText(static_cast<int32_t>(i)) << '\n';
                               }
                               return 0;
                             });

// Builds a table with the listed constraints, prints their names, then checks one record made of
// the values after "--". The record is only checked, not inserted.
const ProbeCommand kCheck(
    "managers", "check", "<table> <name:type,...> <constraint>... -- <TYPE:value>...", [](const Args& args) -> int {
      auto dash = std::find(args.begin(), args.end(), "--");
      // The "--" may not take the place of the table name or the field list. At index 2 it leaves
      // no constraints, which is accepted.
      if (args.size() < 2 || dash == args.end() || dash - args.begin() < 2) throw UsageError();
      std::vector<TestField> fields;
      for (const std::string& text : Split(args[1], ',')) fields.push_back(ParseField(text));
      // Exactly one value per field is needed, since values are matched to fields by position.
      if (static_cast<size_t>(args.end() - dash - 1) != fields.size()) throw UsageError();
      Probe p(EngineArg(args[0]));
      roz::test::TestTableData& table = p.Create(fields);
      roz::TABSBaseConstraintManager& constraints = *table.ConstraintManager;
      // Counts every constraint, not just the indexed ones, so a unique constraint in second place
      // gets the index name IX2.
      int position = 0;
      for (auto it = args.begin() + 2; it != dash; ++it) {
        ++position;
        std::vector<std::string> parts = Split(*it, '|');
        if (parts.size() < 2) throw UsageError();
        std::string name;
        // The name is searched for in the first part only, so the bounds of a check may contain
        // '='. "C1=notnull|ID" becomes the name C1, the kind notnull and the column ID.
        size_t equals = parts[0].find('=');
        if (equals != std::string::npos) {
          name = EngineArg(parts[0].substr(0, equals));
          parts[0] = parts[0].substr(equals + 1);
        }
        // Bound only after the name has been cut off, so it sees the bare kind.
        const std::string& kind = parts[0];
        if (kind == "pk" || kind == "unique") {
          // Index constraints take no name here; a name before "pk" or "unique" is a usage error.
          if (!name.empty() || parts.size() != 2) throw UsageError();
          roz::TABSIndexDef index;
          index.SetName("IX" + std::to_string(position));
          std::vector<std::string> columns;
          for (const std::string& column : Split(parts[1], ',')) columns.push_back(EngineArg(column));
          // The three lists run in parallel, one entry per column, so the fillers are sized from
          // columns.
          index.SetColumnsFromLists(columns, std::vector<std::string>(columns.size(), "ASC"),
                                    std::vector<std::string>(columns.size(), "CASE"));
          (kind == "pk" ? index.Primary : index.Unique) = 1;
          // The index is added to the table first, then the same definition is handed to the
          // constraint manager.
          table.IndexManager->AddIndex(p.cursor, index);
          constraints.AddIndexConstraint(index);
          continue;
        }
        roz::TABSConstraintDef* def = nullptr;
        if (kind == "notnull" && parts.size() == 2) {
          def = &constraints.ConstraintDefs.AddNotNull();
        } else if (kind == "check" && parts.size() == 4) {
          // The concrete type is kept until both bounds are set, because def only gives access to
          // the common part.
          auto& check = constraints.ConstraintDefs.AddCheck();
          ParseTypedValue(parts[2], check.MinValue);
          ParseTypedValue(parts[3], check.MaxValue);
          def = &check;
        } else {
          throw UsageError();
        }
        // The name is empty when the argument gave none; NameConstraints runs over the list later.
        def->SetName(name);
        def->TableName = table.TableName;
        def->TargetName = EngineArg(parts[1]);
        def->ObjectID = p.db.GetNextObjectID();
        // Comes after the table and target names are filled in, as these describe what is to be
        // resolved.
        constraints.ResolveTarget(*def);
      }
      // Runs once the list is complete and before printing, so the output shows the names after
      // this step.
      constraints.NameConstraints();
      for (int32_t i = 0; i < constraints.ConstraintDefs.GetCount(); ++i) {
        std::cout << "constraint " << EngineText(constraints.ConstraintDefs.GetItem(i).Name().str()) << '\n';
      }
      p.cursor.ClearRecord();
      int32_t field_no = 0;
      for (auto it = dash + 1; it != args.end(); ++it, ++field_no) {
        if (it->rfind("NULL:", 0) != 0) p.SetValue(field_no, *it);
      }
      // With TRaiseOnFail::Yes a violation leaves through an exception, so "ok" is printed only
      // when the call returns.
      constraints.CheckConstraints(p.session.SessionID, p.cursor.CurrentRecordBuffer, nullptr,
                                   roz::TRecordChange::Insert, p.cursor.CurrentRecordID, roz::TRaiseOnFail::Yes);
      std::cout << "ok\n";
      return 0;
    });

// Makes one step of a record operation fail on purpose, then inserts another row, commits if a
// context was given, and prints the records and index entries another session sees. This shows
// whether the failed operation left table and indexes in agreement.
const ProbeCommand kFailedOp(
    "managers", "failed-op", "<insert|update|delete> <record-false|record-raise|entries-out|entries-in> [tx|batch]",
    [](const Args& args) -> int {
      if (args.size() < 2 || args.size() > 3) throw UsageError();
      const std::string& op = args[0];
      const std::string& step = args[1];
      std::string context = args.size() == 3 ? args[2] : "";
      if ((op != "insert" && op != "update" && op != "delete") || (context != "" && context != "tx" && context != "batch")) {
        throw UsageError();
      }
      // Names the step that is to fail: "update record-false" arms "record-update" answering
      // false. An insert has no old entries to take out and a delete has no new ones to put in, so
      // those pairs are refused. The index steps always raise.
      std::string injected;
      roz::test::TFailMode mode = roz::test::TFailMode::Raise;
      if (step == "record-false" || step == "record-raise") {
        injected = "record-" + op;
        if (step == "record-false") mode = roz::test::TFailMode::AnswerFalse;
      } else if (step == "entries-out" && op != "insert") {
        injected = "index-delete:IX_NAME";
      } else if (step == "entries-in" && op != "delete") {
        injected = "index-insert:IX_NAME";
      } else {
        throw UsageError();
      }
      Probe p("T");
      // Must match the session number passed to both Commit calls below.
      p.session.SessionID = 1;
      roz::test::TestTableData& table =
          p.Create({{"ID", roz::atInteger}, {"NAME", roz::atString, 20}}, {{"IX_ID", {"ID"}}, {"IX_NAME", {"NAME"}}});
      // Overwrites the cursor's current record, so nothing that relies on the record position may
      // be set up before calling it.
      auto insert = [&p, &table](int id, const char* name) {
        p.cursor.ClearRecord();
        p.cursor.SetInt(0, id);
        p.cursor.SetText(1, name);
        return table.InsertRecord(p.cursor);
      };
      // Adds the rows 1 "a", 2 "b" and 3 "c" before any transaction or batch begins.
      for (int id = 1; id <= 3; ++id) insert(id, std::string(1, static_cast<char>('a' + id - 1)).c_str());
      if (context == "tx") p.session.StartTransaction();
      if (context == "batch") p.cursor.Modified = true;
      // Gives the transaction or batch earlier work of its own, which shares its fate with the
      // failing operation.
      if (!context.empty()) insert(4, "d");
      // Update and delete need a current record. This follows the inserts because they replace the
      // cursor's buffer.
      if (op != "insert") roz::test::MoveToRecord(p.cursor, 0, 2);

      // Armed only after the setup, so that the rows above cannot trigger the failure.
      p.db.Failures.Arm(injected, mode);
      std::string result = "result ok";
      try {
        bool done = true;
        if (op == "insert") {
          done = static_cast<bool>(insert(5, "e"));
        } else if (op == "update") {
          // The old record has to be kept before SetText overwrites the name in the buffer.
          p.cursor.KeepOldRecord();
          p.cursor.SetText(1, "x");
          done = static_cast<bool>(table.UpdateRecord(p.cursor));
        } else {
          done = static_cast<bool>(table.DeleteRecord(p.cursor));
        }
        if (!done) result = "result false";
      } catch (const roz::EABSException& error) {
        result = "result error " + std::to_string(error.NativeError()) + ' ' + EngineText(error.Message());
      }
      // If the armed step was never reached, the line reads "result ok" whatever was stored above.
      // Fired is read before the failures are cleared.
      if (p.db.Failures.Fired == 0) result = "result ok";
      p.db.Failures.Clear();
      // Inserted with the failure disarmed, inside the same transaction or batch if there is one,
      // to show that work can go on after the failure.
      insert(6, "f");
      if (context == "tx") p.db.Commit(1, roz::TFlushOnCommit::No);
      if (context == "batch") table.Commit(1, roz::TInTransaction::No);

      // A fresh session reads the committed state.
      constexpr int32_t kReader = 7;
      std::cout << result << '\n';
      int64_t records = 0;
      bool consistent = roz::test::IndexesConsistent(table, kReader, records);
      std::cout << "records " << records << '\n';
      for (const char* name : {"IX_ID", "IX_NAME"}) {
        // The name leads to the definition and its ObjectID to the index. The cast is needed for
        // Entries and KeyText, and throws if the index is of another class.
        auto& index = dynamic_cast<roz::test::TestIndex&>(
            table.IndexManager->GetIndex(table.IndexManager->IndexDefs.FindByName(name)->ObjectID));
        std::cout << "index " << name;
        for (const auto& entry : index.Entries(kReader)) std::cout << ' ' << EngineText(index.KeyText(entry.Key));
        std::cout << '\n';
      }
      std::cout << "consistent " << (consistent ? "yes" : "no") << '\n';
      return 0;
    });

}  // namespace
}  // namespace probe
