// TABSBaseSession: the engine's abstract session, and the per-session named
// objects it keeps (the storage engine keeps the last auto-increment value a
// session generated for each column as one).
//
// The session layer implements the 17 operations; the base keeps the
// session's number, its transaction flag, the connection settings the
// storage engine reads and writes, and the named objects with their four
// operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace roz {

class TABSSessionNamedObject {
 public:
  explicit TABSSessionNamedObject(int32_t id) : ID(id) {}
  virtual ~TABSSessionNamedObject() = default;
  TABSSessionNamedObject(const TABSSessionNamedObject&) = delete;
  TABSSessionNamedObject& operator=(const TABSSessionNamedObject&) = delete;

  const std::string& Name() const { return name_; }
  // Names are short strings: longer ones are cut to 255 bytes at a
  // character boundary.
  void SetName(std::string_view name);

  int32_t ID;

 private:
  std::string name_;
};

// The last value a session took from an auto-increment column; ID is the
// column's object id.
class TABSSessionNamedObjectSequenceValue : public TABSSessionNamedObject {
 public:
  TABSSessionNamedObjectSequenceValue(int32_t id, int64_t value) : TABSSessionNamedObject(id), Value(value) {}

  int64_t Value;
};

// Commit: whether the database file is flushed after the write.
enum class TFlushOnCommit : bool { No = false, Yes = true };

class TABSBaseSession {
 public:
  static constexpr int32_t kNoSession = -1;
  static constexpr int32_t kSystemSessionID = -2;  // the engine's own; never a session object

  TABSBaseSession() = default;
  virtual ~TABSBaseSession();
  TABSBaseSession(const TABSBaseSession&) = delete;
  TABSBaseSession& operator=(const TABSBaseSession&) = delete;

  // ---- virtual operations ----
  virtual bool GetConnected() = 0;
  virtual void SetConnected(bool connected) = 0;
  virtual bool GetRepairNeeded() = 0;
  virtual void SetRepairNeeded(bool repair_needed) = 0;
  virtual void CreateDatabase() = 0;
  virtual void ReservedOperation() = 0;  // nothing in the local session
  virtual void ReservedTextOperation(std::string_view text) = 0;  // nothing in the local session
  virtual void GetTablesList(std::vector<std::string>& list) = 0;
  virtual bool TableExists(std::string_view table_name) = 0;
  // The session owns the object from now on. An object with ID -1
  // replaces one of the same name, any other one of the same ID.
  virtual void AddNamedObject(std::unique_ptr<TABSSessionNamedObject> object);
  // Compared after upper-casing both names by the locale.
  virtual TABSSessionNamedObject* FindNamedObjectByName(std::string_view name);
  virtual TABSSessionNamedObject* FindNamedObjectByID(int32_t id);
  virtual void DeleteNamedObject(int32_t id);  // nothing when absent
  virtual void StartTransaction() = 0;
  virtual void Commit(TFlushOnCommit flush) = 0;
  virtual void Rollback() = 0;
  virtual void FlushDatabase() = 0;

  // The named objects, in insertion order.
  const std::vector<std::unique_ptr<TABSSessionNamedObject>>& NamedObjects() const { return named_objects_; }

  int32_t SessionID = kNoSession;
  bool InTransaction = false;
  bool ReadOnly = false;   // copied from the database data on connect
  bool Exclusive = false;  // handed to the file open

 private:
  // Frees and removes the object; does nothing for nil.
  void RemoveNamedObject(const TABSSessionNamedObject* object);

  std::vector<std::unique_ptr<TABSSessionNamedObject>> named_objects_;

 public:
  std::string DatabaseName;      // "MEMORY" and "TEMP" name the shared databases
  std::string DatabaseFileName;
  std::string SessionName;       // set only in multi-user mode
  int32_t MaxConnections = 0;  // connection slots of the database
  bool NeedsRepair = false;    // out: not closed cleanly, or an old file version
  bool MultiUser = false;      // in: the wanted sharing mode; out: the mode opened in
};

}  // namespace roz
