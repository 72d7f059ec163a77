// The dataset over a stored table, on a database component for the file,
// inside one engine runtime.
//
//   probe dataset scan <file> <table> [--index <name>] [--reverse] [--multi-user <session name>]
//   probe dataset post <file> <table> [--recno <n>] [--multi-user <session name>] <field>=<TYPE:text|NULL:TYPE>...
//   probe dataset delete <file> <table> <recno> [--multi-user <session name>]
//   probe dataset blob <file> <table> <recno> <field> (--write <in-file> | --open-only | --read <out-file>)
//                      [--multi-user <session name>]
//   probe dataset copy <file> <source table> <dest table> [--from <p>] [--to <p>] [--stop-at <k>]
//                      [--ignore-errors]
//
// A record prints as one line of tab-separated values: NULL, BLOB:<bytes>:<crc32>
// for binary fields, a memo's whole text escaped, else the field's AsString.
#include <zlib.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/table/table.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

// Runs the table subcommands on one database file: scanning, posting, deleting, reading or writing
// a blob, and copying between tables. Each handler parses its arguments with the shared parser,
// builds a ProbeDatabase for the file, opens tables by name through it, moves the dataset to a
// record where it needs one, and prints the outcome to standard output. The component name below
// is the link between the parts, since the database registers under it and each table looks it up
// by that same text. Bad arguments surface as UsageError, while engine exceptions pass through to
// the caller.
constexpr const char* kComponentName = "PROBE";

// One set of options serves all handlers, so an option that a handler does not read is accepted
// and has no effect there. The default StopAt of 0 means never stop, because Copy counts its
// progress calls from 1.
struct Options {
  std::optional<std::string> Index;
  bool Reverse = false;
  std::optional<std::string> SessionName;
  std::optional<int64_t> RecNo;
  std::optional<std::string> WriteFile;
  std::optional<std::string> ReadFile;
  bool OpenOnly = false;
  int32_t From = 0;
  int32_t To = 100;
  int32_t StopAt = 0;
  bool IgnoreErrors = false;
  Args Positional;
};

// Moves i onto the value, so the caller's loop does not parse it again as an argument. The value
// is taken as it stands, even when it begins with two dashes. The returned reference points into
// args.
const std::string& ValueAfter(const Args& args, size_t& i) {
  if (i + 1 >= args.size()) throw UsageError();
  return args[++i];
}

// The range is checked on the 64-bit value before narrowing, so 2147483648 is a usage error and
// does not wrap to a negative number.
int32_t Int32After(const Args& args, size_t& i) {
  const int64_t value = ParseInteger(ValueAfter(args, i));
  if (value < INT32_MIN || value > INT32_MAX) throw UsageError();
  return static_cast<int32_t>(value);
}

// Options and positionals may be mixed freely; positionals keep their relative order, which the
// handlers rely on when they index them. A repeated option keeps its last value.
Options ParseOptions(const Args& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--index") {
      options.Index = ValueAfter(args, i);
    } else if (arg == "--reverse") {
      options.Reverse = true;
    } else if (arg == "--multi-user") {
      options.SessionName = ValueAfter(args, i);
    } else if (arg == "--recno") {
      options.RecNo = ParseInteger(ValueAfter(args, i));
    } else if (arg == "--write") {
      options.WriteFile = ValueAfter(args, i);
    } else if (arg == "--read") {
      options.ReadFile = ValueAfter(args, i);
    } else if (arg == "--open-only") {
      options.OpenOnly = true;
    } else if (arg == "--from") {
      options.From = Int32After(args, i);
    } else if (arg == "--to") {
      options.To = Int32After(args, i);
    } else if (arg == "--stop-at") {
      options.StopAt = Int32After(args, i);
    } else if (arg == "--ignore-errors") {
      options.IgnoreErrors = true;
    } else if (arg.starts_with("--")) {
      // Reached only after the known names have failed to match, so a misspelt option is refused
      // and not mistaken for a file, table or field argument.
      throw UsageError();
    } else {
      options.Positional.push_back(arg);
    }
  }
  return options;
}

// The runtime, the database component (in a session of its own when
// multi-user) and the datasets of one command.
class ProbeDatabase {
 public:
  ProbeDatabase(const std::string& file, const std::optional<std::string>& session_name) {
    if (session_name) {
      // The named session is set up before the database, which refers to it by the same name
      // further down.
      session_ = std::make_unique<roz::TABSSession>();
      session_->SetSessionName(*session_name);
    }
    database_ = std::make_unique<roz::TABSDatabase>();
    database_->SetName(kComponentName);
    database_->SetDatabaseName(kComponentName);
    database_->SetDatabaseFileName(file);
    if (session_name) {
      // The multi-user settings have to be in place before Open, which is the last step of the
      // constructor.
      database_->SetMultiUser(true);
      database_->SetSessionName(*session_name);
      database_->SetSession(true);
    }
    database_->Open();
  }
  ~ProbeDatabase() {
    // Tables go before the database they use, and the database before its session. The runtime
    // outlives them all, because members are destroyed after this body has run. If the constructor
    // throws, this body is skipped, but reverse declaration order gives the same sequence.
    datasets_.clear();
    database_.reset();
    session_.reset();
  }
  ProbeDatabase(const ProbeDatabase&) = delete;
  ProbeDatabase& operator=(const ProbeDatabase&) = delete;

  // Returns a table owned by this object and valid until its destruction. Taking the session name
  // from the database puts both in the same session. The table is stored only once it is open, so
  // a failed Open leaves nothing behind in the list.
  roz::TABSTable& Open(const std::string& table) {
    auto dataset = std::make_unique<roz::TABSTable>();
    dataset->SetDatabaseName(kComponentName);
    dataset->SetSessionName(database_->SessionName());
    dataset->SetTableName(table);
    dataset->Open();
    datasets_.push_back(std::move(dataset));
    // The reference is to the heap object and not to the vector's slot, so it survives later calls
    // that grow the vector; Copy holds two such tables at once.
    return *datasets_.back();
  }

 private:
  // Must stay the first member: it is then constructed before the session, database and tables,
  // and destroyed after them.
  roz::TABSEngineRuntime runtime_;
  std::unique_ptr<roz::TABSSession> session_;
  std::unique_ptr<roz::TABSDatabase> database_;
  std::vector<std::unique_ptr<roz::TABSTable>> datasets_;
};

std::string Crc32(const std::vector<uint8_t>& bytes) {
  // Eight hex digits and the terminating zero. The width is fixed by zero padding, so empty input
  // gives 00000000.
  char text[9];
  std::snprintf(text, sizeof text, "%08lx", crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
  return text;
}

std::string FieldText(const platform::Field& field) {
  // Tested before the type, so a null binary field prints NULL while an empty one that is not null
  // prints BLOB:0:00000000.
  if (field.IsNull()) return "NULL";
  switch (field.DataType()) {
    case platform::ftBytes:
    case platform::ftVarBytes: {
      // These types are read through the string accessor, with each char of the result taken as
      // one byte for the length and checksum.
      const std::string native = field.AsString();
      return "BLOB:" + std::to_string(native.size()) + ":" + Crc32({native.begin(), native.end()});
    }
    case platform::ftBlob:
    case platform::ftGraphic: {
      const std::vector<uint8_t> bytes = field.ReadBlob();
      return "BLOB:" + std::to_string(bytes.size()) + ":" + Crc32(bytes);
    }
    case platform::ftMemo:
    case platform::ftFmtMemo: return EscapedText(field.AsString());
    default: return field.AsString();
  }
}

void PrintHeader(const platform::DataSet& dataset) {
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) std::cout << (i > 0 ? "\t" : "") << dataset.Fields(i).FieldName();
  std::cout << '\n';
}

void PrintRecord(const platform::DataSet& dataset) {
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) std::cout << (i > 0 ? "\t" : "") << FieldText(dataset.Fields(i));
  std::cout << '\n';
}

int Scan(const Args& args) {
  const Options options = ParseOptions(args);
  if (options.Positional.size() != 2) throw UsageError();
  ProbeDatabase probe_database(options.Positional[0], options.SessionName);
  roz::TABSTable& dataset = probe_database.Open(options.Positional[1]);
  // The index is chosen before the cursor is placed, so the first or last record is already the
  // one in index order.
  if (options.Index) dataset.SwitchToIndex(*options.Index);
  PrintHeader(dataset);
  int64_t rows = 0;
  // Noted inside the loops, because after them the cursor has run off the end. It stays 0 when the
  // table has no rows, and after a reverse scan it belongs to the record that comes first in the
  // order.
  int32_t last_recno = 0;
  if (options.Reverse) {
    for (dataset.Last(); !dataset.Bof(); dataset.Prior()) {
      PrintRecord(dataset);
      last_recno = dataset.RecNo();
      ++rows;
    }
  } else {
    for (dataset.MoveFirst(); !dataset.Eof(); dataset.MoveNext()) {
      PrintRecord(dataset);
      last_recno = dataset.RecNo();
      ++rows;
    }
  }
  // The first number counts the records actually visited and the second is what the dataset
  // reports, so the two can be compared.
  std::cout << "rows " << rows << " recordcount=" << dataset.RecordCount() << " recno=" << last_recno << '\n';
  return 0;
}

// "<field>=<TYPE:text|NULL:TYPE>" set through the field.
void Assign(platform::DataSet& dataset, const std::string& assignment) {
  // Splits at the first equals sign, so the value may hold more of them: in F=TYPE:a=b the field
  // is F and the typed text is TYPE:a=b. An empty field name is refused.
  const size_t equals = assignment.find('=');
  if (equals == std::string::npos || equals == 0) throw UsageError();
  platform::Field& field = dataset.FieldByNameOrFail(assignment.substr(0, equals));
  roz::TABSVariant value;
  ParseTypedValue(assignment.substr(equals + 1), value);
  if (value.IsNull()) {
    field.Clear();
  } else if (field.IsBlob() && value.IsBlob()) {
    std::vector<uint8_t> bytes(static_cast<size_t>(value.DataSize()));
    value.GetBuffer(bytes.data());
    field.WriteBlob(bytes);
  } else {
    field.SetAsVariant(value.GetAsVariant());
  }
}

int Post(const Args& args) {
  const Options options = ParseOptions(args);
  if (options.Positional.size() < 2) throw UsageError();
  ProbeDatabase probe_database(options.Positional[0], options.SessionName);
  roz::TABSTable& dataset = probe_database.Open(options.Positional[1]);
  // The record must be in edit or append state before Assign touches its fields. With a record
  // number an existing record is changed, otherwise a new one is added.
  if (options.RecNo) {
    dataset.SetRecNo(static_cast<int32_t>(*options.RecNo));
    dataset.Edit();
  } else {
    dataset.Append();
  }
  // Assignments start after the file and table, and there may be none. A bad one throws before
  // Post is reached.
  for (size_t i = 2; i < options.Positional.size(); ++i) Assign(dataset, options.Positional[i]);
  dataset.Post();
  std::cout << "posted recno=" << dataset.RecNo() << " count=" << dataset.RecordCount() << '\n';
  PrintRecord(dataset);
  return 0;
}

int Delete(const Args& args) {
  const Options options = ParseOptions(args);
  if (options.Positional.size() != 3) throw UsageError();
  ProbeDatabase probe_database(options.Positional[0], options.SessionName);
  roz::TABSTable& dataset = probe_database.Open(options.Positional[1]);
  dataset.SetRecNo(static_cast<int32_t>(ParseInteger(options.Positional[2])));
  dataset.Delete();
  // Once the last record is gone there is no current record to ask, so 0 is printed in place of
  // its number.
  std::cout << "deleted count=" << dataset.RecordCount() << " recno=" << (dataset.IsEmpty() ? 0 : dataset.RecNo())
            << '\n';
  return 0;
}

std::vector<uint8_t> ReadStream(platform::BlobStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.Seek(0, platform::SeekOrigin::Begin);
  // The buffer is cut to the count Read returned, so a short read leaves no zero padding to
  // distort the size and checksum. An empty stream is not read at all.
  if (!bytes.empty()) bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
  return bytes;
}

int Blob(const Args& args) {
  const Options options = ParseOptions(args);
  // Exactly one mode must be given; none, or two together, is a usage error.
  const int modes = (options.WriteFile ? 1 : 0) + (options.ReadFile ? 1 : 0) + (options.OpenOnly ? 1 : 0);
  if (options.Positional.size() != 4 || modes != 1) throw UsageError();
  ProbeDatabase probe_database(options.Positional[0], options.SessionName);
  roz::TABSTable& dataset = probe_database.Open(options.Positional[1]);
  dataset.SetRecNo(static_cast<int32_t>(ParseInteger(options.Positional[2])));
  platform::Field& field = dataset.FieldByNameOrFail(options.Positional[3]);
  if (options.ReadFile) {
    auto stream = dataset.CreateBlobStream(field, platform::BlobMode::Read);
    const std::vector<uint8_t> bytes = ReadStream(*stream);
    std::ofstream out(*options.ReadFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  } else {
    std::vector<uint8_t> content;
    if (options.WriteFile) {
      std::ifstream in(*options.WriteFile, std::ios::binary);
      // Checked before Edit, so an input file that cannot be opened leaves the record untouched.
      if (!in) throw UsageError();
      content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    dataset.Edit();
    {
      // The inner block destroys the write stream before Post runs. With --open-only, or an empty
      // input file, the stream is opened and closed without a single Write.
      auto stream = dataset.CreateBlobStream(field, platform::BlobMode::Write);
      if (!content.empty()) stream->Write(content.data(), static_cast<int64_t>(content.size()));
    }
    dataset.Post();
  }
  // A new stream is read back in every mode, so after a write the printed size and checksum come
  // from the dataset and not from the buffer that was passed in.
  auto fresh = dataset.CreateBlobStream(field, platform::BlobMode::Read);
  const std::vector<uint8_t> bytes = ReadStream(*fresh);
  std::cout << "blob " << bytes.size() << ' ' << Crc32(bytes) << '\n';
  return 0;
}

// Prints one line per CRLF-separated entry. For "a\r\nb" the first end is 1 and the next start 3,
// and the second entry runs to the end of the text. A trailing separator adds no empty line, but
// two in a row do.
void PrintLog(const std::string& log) {
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::cout << "log " << log.substr(start, end - start) << '\n';
    start = end + 2;
  }
}

int Copy(const Args& args) {
  const Options options = ParseOptions(args);
  if (options.Positional.size() != 3) throw UsageError();
  ProbeDatabase probe_database(options.Positional[0], std::nullopt);
  roz::TABSTable& source = probe_database.Open(options.Positional[1]);
  roz::TABSTable& dest = probe_database.Open(options.Positional[2]);
  bool continue_ = true;
  std::string log;
  int32_t calls = 0;
  bool result = false;
  try {
    result = dest.CopyRecords(
        source, dest, options.From, options.To,
        [&](platform::DataSet&, int32_t percent, bool& go_on) {
          std::cout << "progress " << percent << " copied=" << dest.RecordCount() << '\n';
          // The counter is raised on every call before the comparison, so --stop-at 3 clears go_on
          // during the third call.
          if (++calls == options.StopAt) go_on = false;
        },
        false, options.IgnoreErrors, continue_, log);
  } catch (...) {
    // Shows whatever the log holds at the point of failure, then rethrows the same exception for
    // the caller to report.
    PrintLog(log);
    throw;
  }
  std::cout << "result " << (result ? "true" : "false") << '\n';
  PrintLog(log);
  std::cout << "count " << dest.RecordCount() << '\n';
  return 0;
}

// The usage texts repeat by hand what ParseOptions and the positional counts in the handlers
// accept, so a new option has to be added in both places.
const ProbeCommand kScan("dataset", "scan",
                         "<file> <table> [--index <name>] [--reverse] [--multi-user <session name>]", Scan);
const ProbeCommand kPost("dataset", "post",
                         "<file> <table> [--recno <n>] [--multi-user <session name>] <field>=<TYPE:text|NULL:TYPE>...",
                         Post);
const ProbeCommand kDelete("dataset", "delete", "<file> <table> <recno> [--multi-user <session name>]", Delete);
const ProbeCommand kBlob("dataset", "blob",
                         "<file> <table> <recno> <field> (--write <in-file> | --open-only | --read <out-file>) "
                         "[--multi-user <session name>]",
                         Blob);
const ProbeCommand kCopy("dataset", "copy",
                         "<file> <source table> <dest table> [--from <p>] [--to <p>] [--stop-at <k>] [--ignore-errors]",
                         Copy);

}  // namespace
}  // namespace probe
