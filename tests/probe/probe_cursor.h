// The probe's way into a database file: a local session, and a cursor
// opened on a stored table with a record buffer of its own, shared by the
// probe areas that walk tables.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {

inline constexpr const char* kProbeSessionName = "probe";

enum class TMultiUser : bool { No = false, Yes = true };

// A single-user session names no session; a multi-user one takes the name.
inline std::unique_ptr<roz::TABSLocalSession> Connect(const std::string& path, TMultiUser multi_user,
                                                      const roz::TABSPassword& password = {},
                                                      const std::string& session_name = kProbeSessionName) {
  auto session = std::make_unique<roz::TABSLocalSession>();
  session->PasswordRecord() = password;
  session->DatabaseName = "PROBE";
  session->DatabaseFileName = path;
  session->MultiUser = multi_user == TMultiUser::Yes;
  session->SessionName = session->MultiUser ? EngineArg(session_name) : std::string();
  session->SetConnected(true);
  return session;
}

// A cursor opened on a stored table with its own record buffer.
class ProbeCursor {
 public:
  ProbeCursor(roz::TABSLocalSession& session, const std::string& table) {
    cursor_.Session = &session;
    cursor_.TableName = EngineArg(table);
    roz::TABSFieldDefs fields;
    roz::TABSIndexDefs indexes;
    roz::TABSConstraintDefs constraints;
    cursor_.OpenTable(fields, indexes, constraints);
    cursor_.InitFieldDefs();
    buffer_ = roz::MakeMemBlock(cursor_.RecordBufferSize);
    cursor_.CurrentRecordBuffer = buffer_.get();
  }

  roz::TABSLocalCursor& Cursor() { return cursor_; }
  uint8_t* Buffer() { return buffer_.get(); }

  // Reads a record and, as the dataset does, puts its address into the
  // buffer (BLOB reads re-read by it).
  roz::TABSGetRecordResult Read(roz::TABSGetRecordMode mode) {
    const roz::TABSGetRecordResult result = cursor_.GetRecord(mode);
    if (result == roz::grOK) cursor_.SetBufferRecordID(buffer_.get(), cursor_.CurrentRecordID, 0);
    return result;
  }

  // Puts a probe value into a visible field of the current buffer.
  void SetValue(int32_t field_no, const std::string& argument) {
    if (field_no >= cursor_.VisibleFieldDefs.GetCount()) throw UsageError();
    static constexpr std::string_view kBlobFile = "BLOB:@";
    if (argument.starts_with(kBlobFile)) {
      std::ifstream file(argument.substr(kBlobFile.size()), std::ios::binary);
      if (!file) throw UsageError();
      const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      WriteBlob(field_no, content);
      return;
    }
    roz::TABSVariant value;
    ParseTypedValue(argument, value);
    const roz::TABSFieldDef& field = cursor_.VisibleFieldDefs.GetItem(field_no);
    if (roz::IsBlobBaseType(field.BaseFieldType) && !value.IsNull()) {
      WriteBlob(field_no, std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataSize())));
      return;
    }
    cursor_.SetFieldValue(value, field_no, roz::TFieldNumbering::Visible);
  }

  // The current buffer's values, blank-separated, in visible field order.
  std::string FormatRecord() {
    std::string line;
    roz::TABSVariant value;
    for (int32_t i = 0; i < cursor_.VisibleFieldDefs.GetCount(); ++i) {
      const roz::TABSFieldDef& field = cursor_.VisibleFieldDefs.GetItem(i);
      cursor_.GetFieldValue(value, i, roz::TFieldNumbering::Visible);
      if (i > 0) line += ' ';
      // A null prints with its field's type, whatever the value held before.
      if (value.IsNull()) {
        line += "NULL:" + std::string(roz::BaseTypeName(field.BaseFieldType));
        continue;
      }
      if (roz::IsBlobBaseType(field.BaseFieldType)) {
        const std::string content = ReadBlob(i);
        value.SetBuffer(content.data(), static_cast<int32_t>(content.size()), field.BaseFieldType,
                        roz::CopyMode::Copy);
      }
      line += FormatTypedValue(value);
    }
    return line;
  }

 private:
  void WriteBlob(int32_t field_no, const std::string& content) {
    roz::ILocalBLOBStream* stream = cursor_.OpenBlob(
        {.IsInsert = true, .IsEdit = false, .FieldNo = field_no, .Mode = roz::kBlobModeWrite, .IsBrowse = false});
    if (stream == nullptr) throw roz::EABSException(30643, "Cannot open BLOB field #%d for writing", {field_no});
    if (!content.empty() && stream->Write(content.data(), static_cast<int32_t>(content.size())) !=
                                static_cast<int32_t>(content.size())) {
      throw roz::EABSException(30644, "Cannot write BLOB field #%d", {field_no});
    }
    stream->Modified = true;
    cursor_.CloseBlob(field_no);
  }

  std::string ReadBlob(int32_t field_no) {
    roz::ILocalBLOBStream* stream = cursor_.OpenBlob(
        {.IsInsert = false, .IsEdit = false, .FieldNo = field_no, .Mode = roz::kBlobModeRead, .IsBrowse = true});
    if (stream == nullptr) throw roz::EABSException(30645, "Cannot open BLOB field #%d for reading", {field_no});
    std::string content(static_cast<size_t>(stream->Size()), '\0');
    stream->Seek(0, roz::SeekOrigin::Beginning);
    if (!content.empty() &&
        stream->Read(content.data(), static_cast<int32_t>(content.size())) != static_cast<int32_t>(content.size())) {
      throw roz::EABSException(30646, "Cannot read BLOB field #%d", {field_no});
    }
    cursor_.CloseBlob(field_no);
    return content;
  }

  roz::TABSLocalCursor cursor_;
  roz::MemBlock buffer_;
};

}  // namespace probe
