/*
 * Reads one SELECT command clause by clause into the statement's fields and hands those clauses to
 * the planner. Each parsing step starts at the current token and leaves the first one it does not
 * use as current, so the steps must follow the order of the text. The select list has to be
 * complete before the conditions are read, because they are resolved against its pseudonyms.
 * Planning works either on the statement's own clauses or on a new copy for each plan, and the
 * check for unapplied conditions looks at whichever of the two was planned.
 */
#include "engine/sql/statements/select/select_statement.h"

#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/planner/kept_clauses.h"
#include "engine/sql/statements/select/union_statement.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr const char* kSQLTokenMessage = "SQL token expected, but '%s' found at line %d, column %d";
constexpr const char* kIntegerMessage = "Integer expected, but '%s' found at line %d, column %d";
constexpr const char* kExpressionMessage = "Expression expected, but '%s' found at line %d, column %d";
constexpr const char* kPseudonymMessage = "Field pseudonym expected, but '%s' found at line %d, column %d";
constexpr const char* kPasswordMessage =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";

// What may follow the dot in INTO database.table; a reserved word is not accepted there.
constexpr TTokenTypes kIntoDatabaseTableTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                               TTokenType::tktBracketedString, TTokenType::tktParameter};
// A parenthesis may open a derived table or a group of joins.
constexpr TTokenTypes kFromTokens = kTableNameTokens | TTokenTypes{TTokenType::tktLeftParenthesis};
constexpr TTokenTypes kPasswordTokens{TTokenType::tktQuotedString, TTokenType::tktParameter};
constexpr TTokenTypes kReservedWordOnly{TTokenType::tktReservedWord};

// A parameter value "\"db\".table": the quoted part, with a doubled quote
// standing for one, and what follows the closing quote and the dot. False
// when the value does not start with a double quote.
bool SplitQuotedDatabase(const std::string& value, std::string& database, std::string& table) {
  if (value.empty() || value[0] != '"') return false;
  database.clear();
  size_t i = 1;
  // For the value "a""b".t the doubled quote at index 2 adds one quote and moves on to index 4,
  // the quote at index 5 ends the loop, and the table is read from index 7: database a"b, table t.
  // Without a closing quote the rest is all database and the table stays empty.
  while (i < value.size()) {
    if (value[i] == '"') {
      if (i + 1 < value.size() && value[i + 1] == '"') {
        database += '"';
        i += 2;
        continue;
      }
      break;
    }
    database += value[i++];
  }
  // Past the closing quote and the one character (the dot) after it.
  table = i + 2 <= value.size() ? value.substr(i + 2) : std::string();
  return true;
}

// Tells ParseJoins whether another join follows the one it has just built. A reserved word that
// starts a later clause, such as WHERE, gives false and ends the chain.
bool IsJoinWord(const TToken& token) {
  if (token.TokenType != TTokenType::tktReservedWord) return false;
  switch (token.ReservedWord) {
    case ReservedWordId("CROSS"):
    case ReservedWordId("NATURAL"):
    case ReservedWordId("INNER"):
    case ReservedWordId("LEFT"):
    case ReservedWordId("RIGHT"):
    case ReservedWordId("FULL"):
    case ReservedWordId("OUTER"):
    case ReservedWordId("JOIN"):
      return true;
    default:
      return false;
  }
}

}  // namespace

TABSSQLSelect::~TABSSQLSelect() {
  // The plan's tables first: they use the databases the references keep.
  FreePlan();
  // Items next: what an operator has not taken over is freed here.
  Items.clear();
  References.clear();
  WhereCondition.reset();
  HavingCondition.reset();
}

// Plans the clauses for a dataset, which is also remembered for later calls; a null one leaves the
// remembered dataset as it was. Enclosing names and the sort specification come from the statement
// itself even when copied clauses are planned.
std::unique_ptr<TABSAO> TABSSQLSelect::BuildPlan(TABSDataSet* dataset, const TABSResultDestination& destination,
                                                 const TABSOuterContext& outer, bool allow_unapplied,
                                                 TABSResolvedResult* resolved) {
  if (dataset != nullptr) Dataset = dataset;
  TABSSelectClauses* clauses = this;
  if (plan_from_copies_) {
    // Operators move expressions out of the clauses they are given, so each plan needs a new copy
    // to leave the statement's own clauses whole for the next. The copy is kept as a member
    // because AllConditionsApplied reads what planning left in it.
    planned_ = CopyClauses(*this);
    clauses = planned_.get();
  }
  return BuildSelectPlan(*clauses, {.Dataset = dataset,
                                    .Destination = destination,
                                    .Resolved = resolved,
                                    .Outer = outer,
                                    .AllowUnapplied = allow_unapplied,
                                    .EnclosingNames = EnclosingNames,
                                    .SortSpecification = SortSpecification});
}

// Judges by what is left after planning: a WHERE or HAVING that still holds an expression counts
// as unapplied, a missing or emptied one as applied. Ask only after BuildPlan, since a condition
// just parsed is still there in full.
bool TABSSQLSelect::AllConditionsApplied() const {
  const TABSSelectClauses& clauses = planned_ != nullptr ? *planned_ : static_cast<const TABSSelectClauses&>(*this);
  if (clauses.HasUnappliedConditions) return false;
  if (clauses.WhereCondition && !clauses.WhereCondition->IsEmpty()) return false;
  return !(clauses.HavingCondition && !clauses.HavingCondition->IsEmpty());
}

// Makes a trial copy only to learn whether the clauses can be copied, and drops it at once. On
// false nothing changes and plans go on using the statement's own clauses. Call it before the
// first BuildPlan, while those clauses are still complete.
bool TABSSQLSelect::PlanFromCopies() {
  if (CopyClauses(*this) == nullptr) return false;
  plan_from_copies_ = true;
  return true;
}

// Prepares the statement's own clauses, not the copy last planned.
void TABSSQLSelect::PrepareRerun() { PrepareClausesForRun(*this); }

void TABSSQLSelect::CollectParameters(std::vector<const TABSVariant*>& parameters) const {
  CollectClauseParameters(*this, parameters);
}

namespace {

// Collects the names that can qualify a column of this reference. A table answers to its name and
// its pseudonym, a join passes on the names of both sides, and a derived table shows its pseudonym
// alone, as the names inside it are not visible outside. FROM T a JOIN (SELECT * FROM U) d gives
// T, a, d.
void AddReferenceNames(const TABSTableReference& reference, std::vector<std::string>& names) {
  switch (reference.Kind) {
    case TABSReferenceKind::Table:
      names.push_back(reference.TableName);
      if (!reference.Pseudonym.empty()) names.push_back(reference.Pseudonym);
      break;
    case TABSReferenceKind::Join:
      if (reference.Left) AddReferenceNames(*reference.Left, names);
      if (reference.Right) AddReferenceNames(*reference.Right, names);
      break;
    case TABSReferenceKind::Derived:
      if (!reference.Pseudonym.empty()) names.push_back(reference.Pseudonym);
      break;
  }
}

}  // namespace

void TABSSQLSelect::AddScopeNames(std::vector<std::string>& names) const {
  // The query's own names come before those of the queries around it; duplicates are kept.
  for (const auto& reference : References) AddReferenceNames(*reference, names);
  names.insert(names.end(), EnclosingNames.begin(), EnclosingNames.end());
}

// A statement without a dataset counts as not in memory.
bool TABSSQLSelect::QueryInMemory() const { return Dataset != nullptr && Dataset->InMemory(); }

void TABSSQLSelect::Parse() {
  if (!ReadCurrentToken()) throw EABSException(30155, "Blank SQL command");
  if (!IsWord(ReservedWordId("SELECT"))) RaiseAtToken(30156, kSQLTokenMessage);
  MoveNext();

  Distinct = false;
  if (IsWord(ReservedWordId("ALL"))) {
    MoveNext();
  } else if (IsWord(ReservedWordId("DISTINCT"))) {
    Distinct = true;
    MoveNext();
  }

  if (IsWord(ReservedWordId("TOP"))) ParseTop();

  // Only a star that opens the list sets SelectAll, and nothing may be listed after it: in "SELECT
  // *, a" the comma meets the test for FROM and raises 30184. A qualified star such as T.* goes
  // through ParseSelectItem instead.
  if (Token.TokenType == TTokenType::tktString && Token.Text == "*") {
    SelectAll = true;
    MoveNext();
  } else {
    SelectAll = false;
    ParseSelectItem();
    while (Token.TokenType == TTokenType::tktComma) {
      MoveNext();
      ParseSelectItem();
    }
  }

  if (IsWord(ReservedWordId("INTO"))) ParseInto();

  if (!IsWord(ReservedWordId("FROM"))) RaiseTokenExpected(30184, "FROM");
  ParseFrom();

  if (IsWord(ReservedWordId("WHERE"))) {
    MoveNext();
    // Only WHERE is parsed with the dataset's in-memory setting; HAVING and the ON conditions get
    // false.
    WhereCondition = ParseCondition(QueryInMemory());
  }
  if (IsWord(ReservedWordId("GROUP"))) ParseGroupBy();
  if (IsWord(ReservedWordId("HAVING"))) {
    MoveNext();
    HavingCondition = ParseCondition(false);
  }
  // Called without testing for the word first, so commands with no ORDER BY pass through here too.
  ParseOrderBy();
}

// Reads "TOP count" or "TOP count, first row": "TOP 10, 21" stores 10 and 21, and -1 means that no
// first row was written. A comma after the count always belongs to TOP, so "TOP 5, a" fails with
// 30159 instead of starting the select list.
void TABSSQLSelect::ParseTop() {
  MoveNext();
  if (!TokenAsInt32(TopCount)) RaiseAtToken(30158, kIntegerMessage);
  MoveNext();
  TopFirstRow = -1;
  if (Token.TokenType == TTokenType::tktComma) {
    MoveNext();
    if (!TokenAsInt32(TopFirstRow)) RaiseAtToken(30159, kIntegerMessage);
    MoveNext();
  }
}

void TABSSQLSelect::ParseSelectItem() {
  auto expression = std::make_unique<TABSExpression>();
  expression->State.InMemory = QueryInMemory();
  if (Dataset != nullptr) {
    expression->State.DatabaseName = Dataset->DatabaseName();
    expression->State.SessionName = Dataset->SessionName();
  }
  expression->State.Token = Token;
  expression->ParseValue(this, Lexer);
  // The item outlives the parsing, so its expression must not keep a pointer to the lexer.
  expression->State.Lexer = nullptr;
  // The expression parser has moved the lexer on; the current token is read again before the tests
  // below look at it.
  ReadCurrentToken();
  if (expression->IsEmpty()) RaiseAtToken(30160, kExpressionMessage);

  std::string pseudonym;
  bool has_pseudonym = false;
  // After AS a name is required. Without AS a name token right after the expression is the
  // pseudonym, and any other token means there is none.
  if (IsWord(ReservedWordId("AS"))) {
    GetNextSpecifiedToken(kNameTokens, 30162, kPseudonymMessage);
    pseudonym = Token.Text;
    has_pseudonym = true;
    MoveNext();
  } else if (kNameTokens.Contains(Token.TokenType)) {
    pseudonym = Token.Text;
    has_pseudonym = true;
    MoveNext();
  }

  TABSSelectListItem item;
  item.IsExpression = !expression->IsField();
  if (!item.IsExpression) {
    const auto& field = static_cast<const TABSExprNodeField&>(*expression->Root());
    bool repeated = false;
    // A star is never treated as a repeat, so "T.*, T.*" stays two all-fields items.
    if (field.FieldName != "*") {
      // Qualifiers are compared as written, so "ID, T.ID" is no repeat. Repeats found before are
      // stored as expressions and skipped here, which means a third ID is matched with the first
      // one.
      for (const TABSSelectListItem& earlier : Items) {
        if (!earlier.IsExpression && platform::SameUpperCase(earlier.TableName, field.TableName) &&
            platform::SameUpperCase(earlier.FieldName, field.FieldName)) {
          repeated = true;
          break;
        }
      }
    }
    if (repeated) {
      // Handed on as an expression, so that the operators give it a column
      // of its own.
      item.IsExpression = true;
      item.RepeatedField = true;
      // A pseudonym written in the command wins over a made one. "ID, ID, ID" comes out as ID,
      // ID_1, ID_2.
      if (!has_pseudonym) pseudonym = RepeatName(field.TableName, field.FieldName);
    } else {
      item.TableName = field.TableName;
      item.FieldName = field.FieldName;
      item.AllFields = field.FieldName == "*";
      // A plain column is described by its names alone; consumers must expect a null expression
      // for it.
      expression.reset();
    }
  }
  item.Expression = std::move(expression);
  item.Alias = std::move(pseudonym);
  Items.push_back(std::move(item));
}

// Tries field_1, field_2 and so on until no item read so far has the name. An equal column name
// counts only under the same qualifier, an equal alias under any. For "ID_1, ID, ID" the repeat
// becomes ID_2, because ID_1 is already a column of the list.
std::string TABSSQLSelect::RepeatName(const std::string& qualifier, const std::string& field_name) const {
  for (int32_t n = 1;; ++n) {
    std::string candidate = field_name + "_" + std::to_string(n);
    bool taken = false;
    for (const TABSSelectListItem& item : Items) {
      // An alias names an output column whatever its qualifier, so it is
      // never made twice.
      if (platform::SameUpperCase(item.Alias, candidate) ||
          (platform::SameUpperCase(item.TableName, qualifier) && platform::SameUpperCase(item.FieldName, candidate))) {
        taken = true;
        break;
      }
    }
    if (!taken) return candidate;
  }
}

// Reads INTO, an optional MEMORY with an optional IMMEDIATE after it, then a table name that may
// have a database before it. All the target fields are cleared first, so nothing from an earlier
// parse remains. IMMEDIATE is looked for only after MEMORY.
void TABSSQLSelect::ParseInto() {
  IntoTableName.clear();
  IntoDatabaseName.clear();
  IntoWrittenDatabaseName.clear();
  InMemory = false;
  IntoImmediate = false;
  GetNextSpecifiedToken(kTableNameTokens, 30165, TFoundTokenText::TableNameExpected);
  if (IsWord(ReservedWordId("MEMORY"))) {
    InMemory = true;
    // The name must still come: INTO MEMORY alone names no table.
    GetNextSpecifiedToken(kTableNameTokens, 30165, TFoundTokenText::TableNameExpected);
    if (IsWord(ReservedWordId("IMMEDIATE"))) {
      IntoImmediate = true;
      GetNextSpecifiedToken(kTableNameTokens, 30165, TFoundTokenText::TableNameExpected);
    }
  }
  IntoTableName = TokenName(Token);
  MoveNext();
  if (Token.TokenType == TTokenType::tktDot) {
    // Only the dot shows that the name just read was the database: for Db.T, Db is first stored as
    // the table, then moved here, and T takes its place below.
    IntoDatabaseName = std::move(IntoTableName);
    IntoWrittenDatabaseName = IntoDatabaseName;
    GetNextSpecifiedToken(kIntoDatabaseTableTokens, 30166, TFoundTokenText::TableNameExpected);
    IntoTableName = TokenName(Token);
    MoveNext();
  }
}

void TABSSQLSelect::ParseFrom() {
  GetNextSpecifiedToken(kFromTokens, 30180, TFoundTokenText::TableNameExpected);
  auto reference = ParseTableReference();
  if (!reference) ThrowAtFound(30180, TFoundTokenText::TableNameExpected, Token);
  References.push_back(std::move(reference));
  // Each comma adds an entry to References, whereas tables linked by JOIN are folded into one
  // entry.
  while (Token.TokenType == TTokenType::tktComma) {
    GetNextSpecifiedToken(kFromTokens, 30181, TFoundTokenText::TableNameExpected);
    reference = ParseTableReference();
    if (!reference) ThrowAtFound(30181, TFoundTokenText::TableNameExpected, Token);
    References.push_back(std::move(reference));
  }
}

// Reads one FROM entry, calling itself for parentheses and for the right side of joins. It returns
// null when the token can start no reference, so that each caller raises the error with its own
// code.
std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseTableReference() {
  // Tested before the table names, so that the word is not taken for one.
  if (IsWord(ReservedWordId("SELECT"))) {
    // A derived table: the nested query reads every join word itself, so
    // it is joined only when written in parentheses.
    auto reference = std::make_unique<TABSTableReference>();
    reference->Kind = TABSReferenceKind::Derived;
    reference->Query = TABSSQLCommand::Create<TABSSQLUnion>(Lexer, Dataset);
    // The nested query read its own tokens through the shared lexer, so this parser's token must
    // be brought up to date.
    ReadCurrentToken();
    return reference;
  }
  if (kTableNameTokens.Contains(Token.TokenType)) {
    auto reference = ParseNamedTable();
    ParseJoins(reference);
    return reference;
  }
  if (Token.TokenType == TTokenType::tktLeftParenthesis) {
    MoveNext();
    auto reference = ParseTableReference();
    if (!reference) ThrowAtFound(30179, TFoundTokenText::FieldNameExpected, Token);
    if (Token.TokenType == TTokenType::tktRightParenthesis) MoveNext();
    // Only a pseudonym after the parenthesis counts.
    if (!ParsePseudonym(reference->Pseudonym)) reference->Pseudonym.clear();
    ParseJoins(reference);
    return reference;
  }
  return nullptr;
}

// Reads one table in a fixed order: MEMORY, the name with an optional database before it, the
// pseudonym, then PASSWORD. Without the word MEMORY the table follows the dataset's setting.
std::unique_ptr<TABSTableReference> TABSSQLSelect::ParseNamedTable() {
  auto reference = std::make_unique<TABSTableReference>();
  reference->Kind = TABSReferenceKind::Table;
  if (IsWord(ReservedWordId("MEMORY"))) {
    reference->InMemory = true;
    MoveNext();
  } else {
    reference->InMemory = QueryInMemory();
  }
  if (Token.TokenType == TTokenType::tktParameter) {
    const std::string value = TokenName(Token);
    // A parameter can carry database and table in one value if the database is in double quotes.
    // Any other value is the table name as a whole, dots included.
    if (!SplitQuotedDatabase(value, reference->DatabaseName, reference->TableName)) reference->TableName = value;
  } else {
    reference->TableName = Token.Text;
  }
  MoveNext();
  if (Token.TokenType == TTokenType::tktDot) {
    reference->DatabaseName = std::move(reference->TableName);
    MoveNext();
    reference->TableName = TokenName(Token);
    MoveNext();
  }
  if (!ParsePseudonym(reference->Pseudonym)) reference->Pseudonym.clear();
  if (IsWord(ReservedWordId("PASSWORD"))) {
    GetNextSpecifiedToken(kPasswordTokens, 30178, kPasswordMessage);
    reference->Password = TokenName(Token);
    MoveNext();
  }
  return reference;
}

// Wraps the reference in join nodes for as long as join words follow, so the caller's pointer ends
// up at the top of the tree. In "A JOIN B ON x JOIN C ON y" the first join becomes the left side
// of the second.
void TABSSQLSelect::ParseJoins(std::unique_ptr<TABSTableReference>& reference) {
  if (Token.TokenType != TTokenType::tktReservedWord) return;
  while (true) {
    bool any_keyword = false;
    TABSJoinType join_type = TABSJoinType::Inner;
    bool natural = false;
    // Each join word must be followed by a reserved word.
    auto next_word = [&](int32_t code) {
      // The code passed in tells which join word had the wrong token after it.
      GetNextSpecifiedToken(kReservedWordOnly, code, TFoundTokenText::UnexpectedToken);
      any_keyword = true;
    };
    if (IsWord(ReservedWordId("CROSS"))) {
      join_type = TABSJoinType::Cross;
      next_word(30168);
    } else {
      bool outer_allowed = false;
      if (IsWord(ReservedWordId("NATURAL"))) {
        natural = true;
        outer_allowed = true;
        next_word(30169);
      }
      if (IsWord(ReservedWordId("INNER"))) {
        join_type = TABSJoinType::Inner;
        // INNER takes back the permission NATURAL gave: in "NATURAL INNER OUTER JOIN" the word
        // OUTER is left unread and raises 30175 below.
        outer_allowed = false;
        next_word(30170);
      } else if (IsWord(ReservedWordId("LEFT"))) {
        join_type = TABSJoinType::Left;
        outer_allowed = true;
        next_word(30171);
      } else if (IsWord(ReservedWordId("RIGHT"))) {
        join_type = TABSJoinType::Right;
        outer_allowed = true;
        next_word(30172);
      } else if (IsWord(ReservedWordId("FULL"))) {
        join_type = TABSJoinType::Full;
        outer_allowed = true;
        next_word(30173);
      }
      if (outer_allowed && IsWord(ReservedWordId("OUTER"))) next_word(30174);
    }
    if (!IsWord(ReservedWordId("JOIN"))) {
      // Once a join word has been read, JOIN must follow. With none read, the reserved word
      // belongs to a later clause and the reference stays as it is.
      if (any_keyword) RaiseTokenExpected(30175, "JOIN");
      return;
    }
    MoveNext();
    // The right side reads the joins that follow it before this join looks for its ON. So "A JOIN
    // B JOIN C ON x ON y" joins B and C on x first, and "A CROSS JOIN B CROSS JOIN C" nests to the
    // right.
    auto right = ParseTableReference();
    if (!right) ThrowAtFound(30176, TFoundTokenText::TableNameExpected, Token);

    auto join = std::make_unique<TABSTableReference>();
    join->Kind = TABSReferenceKind::Join;
    join->JoinType = join_type;
    join->Natural = natural;
    if (IsWord(ReservedWordId("ON"))) {
      MoveNext();
      join->OnCondition = ParseCondition(false);
    } else if (IsWord(ReservedWordId("USING"))) {
      GetNextSpecifiedToken(TTokenTypes{TTokenType::tktLeftParenthesis}, 30167, TokenExpectedMessage("("));
      MoveNext();
      // Created only when USING is written, so a join without it differs from one with an empty
      // list.
      join->UsingFields.emplace();
      ParseFieldNameList(*this, *join->UsingFields);
      if (Token.TokenType == TTokenType::tktRightParenthesis) MoveNext();
    }
    join->Left = std::move(reference);
    join->Right = std::move(right);
    reference = std::move(join);
    if (!IsJoinWord(Token)) return;
  }
}

void TABSSQLSelect::ParseGroupBy() {
  MoveNext();
  if (!IsWord(ReservedWordId("BY"))) RaiseTokenExpected(30185, "BY");
  MoveNext();
  ParseGroupByItem();
  while (Token.TokenType == TTokenType::tktComma) {
    GetNextSpecifiedToken(kNameOrWordTokens, 10410, TFoundTokenText::UnexpectedToken);
    ParseGroupByItem();
  }
}

// Parses a whole expression but accepts only a plain column; "GROUP BY a + 1" raises 10409,
// reported at the token after the expression. Only the two names are kept, and the expression goes
// with the call.
void TABSSQLSelect::ParseGroupByItem() {
  TABSExpression expression;
  expression.State.Token = Token;
  expression.ParseValue(this, Lexer);
  expression.State.Lexer = nullptr;
  ReadCurrentToken();
  if (!expression.IsField()) ThrowAtFound(10409, TFoundTokenText::FieldNameNotExpression, Token);
  // IsField has just been checked, which is what allows this cast without a test.
  const auto& field = static_cast<const TABSExprNodeField&>(*expression.Root());
  GroupByFields.Add(field.TableName, field.FieldName);
}

// Shared by WHERE, HAVING and ON; the caller has already moved past the keyword.
std::unique_ptr<TABSExpression> TABSSQLSelect::ParseCondition(bool in_memory) {
  auto condition = std::make_unique<TABSExpression>();
  condition->State.InMemory = in_memory;
  if (Dataset != nullptr) {
    condition->State.DatabaseName = Dataset->DatabaseName();
    condition->State.SessionName = Dataset->SessionName();
  }
  // At the end of the command the parser reports the place it was handed.
  condition->State.Token = Token;
  condition->ParseBooleanCondition(this, Lexer);
  condition->State.Lexer = nullptr;
  // Lets a condition use the pseudonyms of the select list. Items is complete by now, as the list
  // is read before FROM, and a lone star leaves no items to look up.
  if (!SelectAll) condition->ReplacePseudonyms(Items);
  ReadCurrentToken();
  return condition;
}

}  // namespace roz
