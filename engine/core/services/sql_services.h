// The services of the layers above that the core and the storage engine call
// up to: expressions (defaults, checks, filters, scan conditions), the local
// cursor that storage opens to build an index, the local BLOB stream it
// hands out, and the registry of open databases.
//
// The core only declares them. The local engine (engine/datasets/local)
// implements ISQLServices, taking expressions from the SQL layer once that
// layer is given to it, and registers it once at start-up, before any
// database opens; it is read without a lock afterwards. With nothing
// registered the defaults apply: no default value is an expression, creating
// an expression gives none, and creating a cursor (30500) or a BLOB stream
// (30501) raises.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/core/streams/stream.h"
#include "platform/os/reentrant_lock.h"

namespace roz {

class TABSVariant;
class TABSCursor;
class TABSTableData;
class TABSDatabaseData;
class TABSIndexDef;
class TABSIndexDefs;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;
class TABSCompressedBLOBStream;
struct TABSFilterOptions;
struct TABSLocateOptions;

// A node of an expression tree. The core never looks inside; scan
// conditions hold the conjuncts they take out of an expression as these.
class IExpressionNode {
 public:
  virtual ~IExpressionNode() = default;
};

// What a caller binds qualified field references through; passed on
// unchanged by the core.
class IExpressionContext {
 public:
  virtual ~IExpressionContext() = default;
};

// GetValue: leave a null result null, or turn it into the Boolean False.
enum class KeepNull : bool { No = false, Yes = true };

// One expression tree (its root may be absent) with the entry points the
// core and the storage engine use. The SQL layer's TABSExpression is one.
class IExpression {
 public:
  virtual ~IExpression() = default;

  // Parses text as exactly one value expression into the root. Every
  // failure is caught and gives false; the root then holds what was parsed
  // before it.
  virtual bool ParseValueExpression(std::string_view engine_text) = 0;
  // Evaluates the tree and returns the root's value, which the tree owns;
  // nullptr when there is no root. A null result becomes the Boolean False
  // unless keep_null is Yes.
  virtual TABSVariant* GetValue(KeepNull keep_null) = 0;
  // GetValue(KeepNull::No) read as a Boolean; no root raises 30110
  // "Value is Null".
  virtual bool GetBooleanValue() = 0;
  // Makes every field reference read from the record buffer (laid out as
  // the field list computes it) and prepares the tree; nothing when empty.
  virtual void AssignRecordBuffer(const uint8_t* record_buffer, int32_t side) = 0;
  // No root, or a root AND/OR node without operands.
  virtual bool IsEmpty() const = 0;
  // Binds every field reference to a field of the cursor, of the second
  // cursor, or through the context; one that fits none raises 30115
  // "Field '%s' not found".
  virtual void BindToCursor(TABSCursor& cursor, IExpressionContext* context, TABSCursor* second_cursor) = 0;

  // ---- scan conditions ----
  // Walks the root through AND nodes to its comparison and IS [NOT] NULL
  // conjuncts and appends, for each that an index of index_defs serves on
  // its first column, a removable index condition recording this
  // expression and the conjunct.
  virtual void CollectScanConditions(const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                                     int32_t session_id) = 0;
  // Adds to the condition the conjunct that fits the next column of its
  // index (after its current key field count); true when it added one.
  virtual bool ExtractScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def) = 0;
  // Writes the condition's key anew from the values its conjuncts of this
  // expression have now (a parameter or an outer row may have changed
  // since they were taken): each key column and, for the first, the kind;
  // MatchesNothing is set when a value matches no row. False when a
  // conjunct is no longer in the expression or its value no longer gives a
  // key the index can serve: the search must then be planned afresh.
  virtual bool RefreshScanConditionKeys(TABSScanSearchCondition& /*condition*/, const TABSIndexDef& /*index_def*/,
                                        int32_t /*session_id*/) {
    return false;
  }
  // Takes out of the root AND node every conjunct that the conditions at
  // positions a and b (b ignored when negative) recorded as coming from this
  // expression; the root becomes empty when it was such a conjunct itself.
  // The nodes taken out stay alive, held by the conditions, until
  // AddCondition puts them back.
  virtual void RemoveScanConditions(const TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) = 0;
  // Makes sure the next `count` calls of AddCondition need no allocation.
  virtual void ReserveConditions(int32_t count) = 0;
  // Appends the node to the root's operand list, or makes it the root when
  // the expression is empty; the expression owns it again. Cannot fail
  // within a reservation, so a scope guard may put conjuncts back.
  virtual void AddCondition(IExpressionNode& node) noexcept = 0;

  // ---- the cursor's search conditions ----
  // Each parses into the root and binds it to the cursor; a text that does
  // not parse raises the parser's error. Without the SQL layer they raise
  // 30601.
  // A filter text of the cursor's table.
  virtual void ParseFilter(TABSCursor& cursor, std::string_view text, const TABSFilterOptions& options);
  // key_fields is a ';'-separated list of names; each equals its value.
  virtual void ParseLocateCondition(TABSCursor& cursor, std::string_view key_fields,
                                    std::span<const TABSVariant* const> key_values, const TABSLocateOptions& options);
  // The field compared with the value by a comparison operator code.
  virtual void ParseLookupCondition(TABSCursor& cursor, std::string_view field_name, const TABSVariant& value,
                                    int32_t comparison_operator);
};

// The BLOB stream that a table data hands out for one field of a cursor's
// record: reads and writes pass to the compressed stream it owns. The
// storage engine reads Modified (set by the dataset layer after a write),
// Size() and the compressed stream when it is handed back.
class ILocalBLOBStream : public TABSStream {
 public:
  virtual TABSCompressedBLOBStream& CompressedStream() = 0;
  virtual int32_t FieldNo() const = 0;
  virtual uint8_t OpenMode() const = 0;  // 1: read-only
  virtual TABSCursor& Cursor() const = 0;
};

class ISQLServices {
 public:
  virtual ~ISQLServices() = default;

  // A new empty expression, or nullptr when the SQL layer is absent.
  virtual std::unique_ptr<IExpression> CreateExpression() = 0;
  // True when the value is a non-empty text that parses whole as one value
  // expression, is not (and has no direct operand that is) a field
  // reference, and evaluates to a value whose text differs from its own.
  // An evaluation failure passes to the caller.
  virtual bool IsDefaultValueExpression(const TABSVariant& value) = 0;

  // An unbound TABSLocalCursor (no table data, record buffer or bitmap).
  virtual std::unique_ptr<TABSCursor> CreateLocalCursor() = 0;
  // Binds a cursor made by CreateLocalCursor to the table data directly,
  // without looking the table up by name.
  virtual void OpenOnTableData(TABSCursor& cursor, TABSTableData& table_data) = 0;
  // The local BLOB stream over field_no of the cursor's record; it owns the
  // compressed stream and that stream's base stream.
  virtual std::unique_ptr<ILocalBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream> compressed,
                                                                  int32_t field_no, uint8_t open_mode,
                                                                  TABSCursor& cursor) = 0;

  // The registry of open databases: its lock, and the removal a database
  // data makes of itself when it is destroyed (under that lock).
  virtual platform::ReentrantLock& DatabaseRegistryLock() = 0;
  virtual void RemoveDatabaseData(TABSDatabaseData& database) noexcept = 0;
};

// The registered services, or the defaults when none are registered.
ISQLServices& SQLServices() noexcept;
// Registers the services (borrowed; they must outlive every use). nullptr
// puts the defaults back.
void RegisterSQLServices(ISQLServices* services) noexcept;

// Registers services for one scope and puts the previous ones back at its
// end; tests use it to install their fakes.
class ScopedSQLServices {
 public:
  explicit ScopedSQLServices(ISQLServices& services);
  ~ScopedSQLServices();
  ScopedSQLServices(const ScopedSQLServices&) = delete;
  ScopedSQLServices& operator=(const ScopedSQLServices&) = delete;

 private:
  ISQLServices* previous_;
};

// The current registry of open databases, locked for the life of the guard.
class DatabaseRegistryGuard {
 public:
  DatabaseRegistryGuard() : guard_(SQLServices().DatabaseRegistryLock()) {}

 private:
  platform::ReentrantLockGuard guard_;
};

}  // namespace roz
