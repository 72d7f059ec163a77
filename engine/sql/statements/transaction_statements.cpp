/*
 * Parses the transaction statements and runs each as one call on the database of the query that
 * owns it. Parsing starts or ends no transaction; it checks tokens and, for COMMIT, records the
 * flush choice that Execute later passes on. Execute ignores its arguments and works from the
 * Dataset given at construction.
 */
#include "engine/sql/statements/transaction_statements.h"

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"

namespace roz {

namespace {

constexpr int32_t kNoDatabaseCode = 30787;

// The current token must be the statement's keyword.
void CheckKeyword(TABSSQLCommand& command, uint16_t word, const char* text, int32_t blank_code,
                  int32_t wrong_code) {
  // Looks at the keyword without moving past it, so the caller's next GetNextToken reads the word
  // after it.
  if (!command.GetCurrentToken()) throw EABSException(blank_code, "Blank SQL command");
  if (!IsReservedWord(command.Token, word)) {
    ThrowTokenExpected(wrong_code, text, command.Token);
  }
}

// A statement without a dataset or database still parses; the error comes only when it is
// executed.
TABSDatabase& QueryDatabase(const TABSDataSet* dataset) {
  TABSDatabase* database = dataset != nullptr ? dataset->Database() : nullptr;
  if (database == nullptr) {
    throw EABSException(kNoDatabaseCode, "Transaction statement needs the query's database");
  }
  return *database;
}

}  // namespace

void TABSSQLStartTransaction::Parse() {
  CheckKeyword(*this, ReservedWordId("START"), "START", 30457, 30458);
  if (!GetNextToken()) {
    ThrowUnexpectedEnd(30459, Token);
  }
  if (!IsReservedWord(Token, ReservedWordId("TRANSACTION"))) {
    ThrowTokenExpected(30460, "TRANSACTION", Token);
  }
  // Steps past TRANSACTION only, so further tokens stay unread, unlike in the other two
  // statements.
  GetNextToken();
}

void TABSSQLStartTransaction::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  QueryDatabase(Dataset).StartTransaction();
}

void TABSSQLCommit::Parse() {
  // The loop below can only set the flag, so it has to start cleared.
  Flush = false;
  CheckKeyword(*this, ReservedWordId("COMMIT"), "COMMIT", 30461, 30462);
  while (GetNextToken()) {
    if (IsReservedWord(Token, ReservedWordId("FLUSH"))) Flush = true;
  }
}

void TABSSQLCommit::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  QueryDatabase(Dataset).Commit(Flush ? TFlushOnCommit::Yes : TFlushOnCommit::No);
}

void TABSSQLRollback::Parse() {
  CheckKeyword(*this, ReservedWordId("ROLLBACK"), "ROLLBACK", 30463, 30464);
  // The empty body is enough: reading to the end leaves no token of `ROLLBACK WORK` over.
  while (GetNextToken()) {
  }
}

void TABSSQLRollback::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  QueryDatabase(Dataset).Rollback();
}

}  // namespace roz
