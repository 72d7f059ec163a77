/*
 * Runs a small SELECT, INSERT and DELETE on one table, so that query code can be tested with
 * statements whose behaviour is simple and logged. Parse keeps the table name and the values, and
 * Execute then opens that table through the query's dataset, so Parse has to come first. SELECT
 * answers with a cursor owned by a table inside the statement, which therefore has to live as long
 * as the cursor is used. INSERT and DELETE report through RowsAffected. All three count their runs
 * in one shared log, where INSERT also notes the values it was given.
 */
#include "tests/datasets/query/test_statements.h"

#include <atomic>
#include <memory>
#include <optional>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/statements/sql_command.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"

namespace roz::testing {

namespace {

// The word to match must be passed in capitals, since only the token's letters a to z are folded:
// "from" matches "FROM". Plain words are accepted beside reserved ones, but a quoted string is a
// token type of its own, so 'null' in quotes is not the word NULL.
bool IsWord(const TToken& token, std::string_view upper) {
  if (token.TokenType != TTokenType::tktReservedWord && token.TokenType != TTokenType::tktString) return false;
  if (token.Text.size() != upper.size()) return false;
  for (size_t i = 0; i < upper.size(); ++i) {
    char c = token.Text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

class TestStatement : public TABSSQLCommand {
 protected:
  TestStatement(TABSLexer& lexer, TABSDataSet* dataset) : TABSSQLCommand(lexer, dataset) {}

  // The next token, which must be there.
  void Next() {
    if (!GetNextToken()) throw EABSException(30161, "Unexpected end of SQL command");
  }
  void Expect(std::string_view upper) {
    Next();
    if (!IsWord(Token, upper)) throw EABSException(30154, "Test statement: %s expected", {std::string(upper)});
  }
  // Moves to the next token itself, so callers must still stand on the token before the value.
  void ReadValue(TABSVariant& value) {
    Next();
    switch (Token.TokenType) {
      case TTokenType::tktInt: value.SetAsInt32(std::stoi(Token.Text)); return;
      case TTokenType::tktQuotedString: value.SetAsString(Token.Text); return;
      // Copied during Parse; Execute works with this copy and does not look at the parameter
      // again.
      case TTokenType::tktParameter: value.Assign(*Token.ParamValue, CopyMode::Copy); return;
      default:
        if (IsWord(Token, "NULL")) {
          // A literal NULL gets the type btUnknown, which is also what INSERT writes to the log
          // for it.
          value.Clear(btUnknown);
          value.SetNull();
          return;
        }
        throw EABSException(30154, "Test statement: value expected, '%s' found", {Token.Text});
    }
  }
  // The table of the query's database, open.
  TABSTable& OpenTable() {
    // emplace drops a table opened by an earlier Execute. The reference returned below is valid
    // until the next call or the end of the statement.
    table_.emplace(CreateDatabaseAndTable(*Dataset, "", table_name_, "", false));
    table_->Table().Open();
    return table_->Table();
  }

  std::string table_name_;
  std::optional<TABSDatabaseAndTable> table_;
};

class TestSelect final : public TestStatement {
 public:
  // There is a result table to remove only if Execute made a copy; a live answer leaves result_
  // null. The table is closed before it is deleted. Exceptions are swallowed because one leaving a
  // destructor would end the program.
  ~TestSelect() override {
    if (result_ == nullptr) return;
    try {
      result_->Close();
      result_->DeleteTable();
    } catch (...) {
    }
  }
  void Parse() override {
    Expect("*");
    Expect("FROM");
    Next();
    table_name_ = Token.Text;
    if (!GetNextToken() || !IsWord(Token, "WHERE")) return;
    Next();
    where_field_ = platform::EngineToUtf8(Token.Text);
    Expect("=");
    ReadValue(where_value_);
    has_where_ = true;
    // Steps past the value, so that the current token is the one behind the command, just as it is
    // when no WHERE was found.
    GetNextToken();
  }
  void Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& args) override {
    ++Log().Executed;
    TABSTable& base = OpenTable();
    // A live answer is the table's own cursor and can be written to. With a WHERE the request
    // falls through to the read-only copy.
    if (args.RequestLive && !has_where_) {
      args.ReadOnly = false;
      cursor_ = base.Cursor();
      return;
    }
    // Shared by all selects, so results open at the same time get different names, such as
    // QRESULT_1 and QRESULT_2. It is atomic so that threads can't draw the same number.
    static std::atomic<int32_t> results{0};
    result_ = std::make_unique<TABSTable>();
    result_->UseTemporaryDatabase(true);
    result_->SetTableName("QRESULT_" + std::to_string(++results));
    result_->AdvFieldDefs.Assign(base.AdvFieldDefs);
    result_->CreateTable();
    result_->Open();
    for (base.MoveFirst(); !base.Eof(); base.MoveNext()) {
      if (has_where_) {
        const platform::Field& field = base.FieldByNameOrFail(where_field_);
        // NULL equals nothing, not even NULL: a WHERE comparing with NULL gives an empty result.
        if (field.IsNull() || where_value_.IsNull()) continue;
        TABSVariant value;
        value.SetAsVariant(field.AsVariant());
        if (value.Compare(where_value_, CompareResultForm::Folded, platform::CaseSensitivity::Sensitive,
                          PrefixMatch::No) != 0) {
          continue;
        }
      }
      result_->Append();
      for (int32_t i = 0; i < base.FieldCount(); ++i) {
        if (!base.Fields(i).IsNull()) result_->Fields(i).SetAsVariant(base.Fields(i).AsVariant());
      }
      result_->Post();
    }
    args.ReadOnly = true;
    cursor_ = result_->Cursor();
  }
  TABSCursor* GetResultCursor() override { return cursor_; }

 private:
  // The constructor is private, and TABSSQLCommand::Create needs this to build the statement.
  friend class TABSSQLCommand;
  TestSelect(TABSLexer& lexer, TABSDataSet* dataset) : TestStatement(lexer, dataset) {}

  std::string where_field_;
  TABSVariant where_value_;
  bool has_where_ = false;
  std::unique_ptr<TABSTable> result_;
  // Not owned: it belongs to the table in table_ or to result_, and is null until Execute has run.
  TABSCursor* cursor_ = nullptr;
};

class TestInsert final : public TestStatement {
 public:
  void Parse() override {
    Expect("INTO");
    Next();
    table_name_ = Token.Text;
    Expect("VALUES");
    Next();
    if (Token.TokenType != TTokenType::tktLeftParenthesis) {
      throw EABSException(30154, "Test statement: '(' expected, '%s' found", {Token.Text});
    }
    // The list needs at least one value, since a closing parenthesis straight after the opening
    // one is refused by ReadValue. For (1, 'a') the comma after 1 repeats the loop, and the
    // parenthesis after 'a' ends it.
    do {
      values_.push_back(std::make_unique<TABSVariant>());
      ReadValue(*values_.back());
      Next();
    } while (Token.TokenType == TTokenType::tktComma);
    if (Token.TokenType != TTokenType::tktRightParenthesis) {
      throw EABSException(30154, "Test statement: ')' expected, '%s' found", {Token.Text});
    }
    GetNextToken();
  }
  void Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) override {
    ++Log().Executed;
    TABSTable& table = OpenTable();
    table.Append();
    for (size_t i = 0; i < values_.size(); ++i) {
      const TABSVariant& value = *values_[i];
      // Logged before the null check, so that NULLs are noted too, with an empty text.
      Log().Values.push_back({value.BaseType(), value.IsNull(), value.IsNull() ? "" : ValueText(value)});
      if (value.IsNull()) continue;
      // Values go to fields by position; with fewer values than fields, the rest are left unset.
      platform::Field& field = table.Fields(static_cast<int32_t>(i));
      if (value.IsBlob()) {
        field.SetAsVariant(platform::Variant::String(ValueText(value)));
      } else {
        field.SetAsVariant(value.GetAsVariant());
      }
    }
    table.Post();
    RowsAffected = 1;
  }

 private:
  friend class TABSSQLCommand;
  TestInsert(TABSLexer& lexer, TABSDataSet* dataset) : TestStatement(lexer, dataset) {}

  // Converts a copy, because Execute still needs the value in its own type for the field. BLOB
  // bytes are taken by their size, so zero bytes among them are kept.
  static std::string ValueText(const TABSVariant& value) {
    if (value.IsBlob()) {
      return std::string(static_cast<const char*>(value.Data()), static_cast<size_t>(value.DataSize()));
    }
    TABSVariant text;
    text.Assign(value, CopyMode::Copy);
    text.ConvertTo(btString);
    return text.GetAsString();
  }

  std::vector<std::unique_ptr<TABSVariant>> values_;
};

class TestDelete final : public TestStatement {
 public:
  void Parse() override {
    Expect("FROM");
    Next();
    table_name_ = Token.Text;
    GetNextToken();
  }
  void Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) override {
    ++Log().Executed;
    TABSTable& table = OpenTable();
    int32_t deleted = 0;
    // No MoveNext is needed, as deleting brings another row under the cursor until the table is
    // empty. The count grows after each Delete: three rows give 3, an empty table 0.
    for (table.MoveFirst(); !table.IsEmpty(); ++deleted) table.Delete();
    RowsAffected = deleted;
  }

 private:
  friend class TABSSQLCommand;
  TestDelete(TABSLexer& lexer, TABSDataSet* dataset) : TestStatement(lexer, dataset) {}
};

template <typename Statement>
TABSStatementCreator Creator() {
  return [](TABSLexer& lexer, TABSDataSet* dataset) -> std::unique_ptr<TABSSQLCommand> {
    return TABSSQLCommand::Create<Statement>(lexer, dataset);
  };
}

}  // namespace

// Created at the first call and shared from then on. Counts and values add up over the statements
// run, so a test that wants its own numbers has to reset the log through this reference.
StatementLog& Log() {
  static StatementLog log;
  return log;
}

// Starts from the default creators and replaces three slots, so other statement classes still run
// the engine's own code. TestSelect goes into the slot named Union.
TABSStatementCreators TestStatementCreators() {
  TABSStatementCreators creators = DefaultStatementCreators();
  creators[static_cast<size_t>(TABSStatementClass::Union)] = Creator<TestSelect>();
  creators[static_cast<size_t>(TABSStatementClass::Insert)] = Creator<TestInsert>();
  creators[static_cast<size_t>(TABSStatementClass::Delete)] = Creator<TestDelete>();
  return creators;
}

}  // namespace roz::testing
