/*
 * Brings an existing database up to the schema the program expects, in nine numbered steps that
 * first test for what they would add. Steps() runs them in a fixed order, since later steps build
 * on earlier ones: the hint rows of step 6 need the lxfriendhint table of step 3. The row and
 * column tests share the query Q2 with the change statements, so they close it before they return.
 * Structure changes are reported as soon as they have run, while row changes wait in a RowStep
 * until its transaction has committed.
 */
#include "app/schema/upgrade.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/data/consume_tables.h"
#include "app/data/data_module.h"
#include "app/schema/quote_line_columns.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/table/table.h"
#include "platform/db/field.h"

namespace app {

namespace upgrade {

// Names compare upper-cased in ASCII letters only.
std::string AsciiUpper(std::string_view text) {
  // Bytes outside a to z pass through untouched, so multi-byte characters stay whole and the
  // result does not depend on the locale: "fload" and "FLOAD" both give "FLOAD".
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// One pass over the database. The listener is held by reference, so it must outlive the Run.
class Run {
 public:
  explicit Run(const SchemaChangeListener& listener) : data_(frmData()), listener_(listener) {}

  std::vector<SchemaChange> Steps() {
    Settings();
    QuoteColumns();
    // Must come before AmpacityColumns and Hints, which work on tables that may be created here.
    Tables();
    AmpacityColumns();
    Standards();
    Hints();
    QuoteGridLayout();
    PrintTextsOrder();
    CustomerIndex();
    data_.Query(QueryRole::Q2).Close();
    // Moves the list out of the member, so a Run serves one call of Steps().
    return std::move(changes_);
  }

 private:
  // The row-missing test: no row for the select.
  bool RowMissing(std::string_view select, const SqlParams& params) {
    // The query is closed before returning because the caller's insert runs on the same Q2.
    roz::TABSQuery& query = data_.Open(QueryRole::Q2, select, params);
    const bool missing = query.RecordCount() == 0;
    query.Close();
    return missing;
  }

  // The column-missing test on "select * from <table> where 1=2".
  bool ColumnMissing(const std::string& table, std::string_view column) {
    // The condition is never true, so no row comes back, but the open query still lists the
    // table's fields.
    roz::TABSQuery& query = data_.Open(QueryRole::Q2, "select * from " + table + " where 1=2");
    bool missing = true;
    // Finding the column sets missing to false, which also ends the loop. With no matching field
    // it stays true.
    for (int32_t i = 0; i < query.FieldCount() && missing; ++i) {
      missing = AsciiUpper(query.Fields(i).FieldName()) != AsciiUpper(column);
    }
    query.Close();
    return missing;
  }

  // Read from the table's definitions: no row is read.
  bool IndexMissing(const std::string& table, std::string_view column) {
    roz::TABSTable definitions;
    definitions.SetDatabaseName(data_.ABSDB().DatabaseName());
    definitions.SetTableName(data_.CheckTable(table));
    definitions.UpdateIndexDefs();
    for (int32_t i = 0; i < definitions.AdvIndexDefs.Count(); ++i) {
      // The whole column list of the index is compared, not its name. An index on this column
      // under another name counts as present; one that lists further columns does not.
      if (AsciiUpper(definitions.AdvIndexDefs.Items(i).Fields) == AsciiUpper(column)) return false;
    }
    return true;
  }

  // A structure change is in the file once it ran.
  void Structure(int step, const std::string& statement, std::string object) {
    // The report follows the statement, so a statement that throws is neither told to the listener
    // nor added to the list.
    data_.Exec(QueryRole::Q2, statement);
    Report({step, std::move(object)});
  }

  void Report(SchemaChange change) {
    // The listener is called before the move, which would leave it an emptied change. An empty
    // std::function tests false, so the default argument is simply skipped.
    if (listener_) listener_(change);
    changes_.push_back(std::move(change));
  }

  // Row changes of one step: collected while its transaction runs, reported
  // once it committed.
  class RowStep {
   public:
    // The transaction belongs to the object and spans its lifetime. If an exception leaves the
    // step before Commit(), pending_ is dropped and none of its changes are reported.
    RowStep(Run& run, int step) : run_(run), step_(step), transaction_(run.data_) {}
    void Exec(std::string_view statement, const SqlParams& params, std::string object) {
      run_.data_.Exec(QueryRole::Q2, statement, params);
      pending_.push_back({step_, std::move(object)});
    }
    void Commit() {
      // Commits before reporting, so a failed commit tells the listener nothing.
      transaction_.Commit();
      for (SchemaChange& change : pending_) run_.Report(std::move(change));
    }

   private:
    Run& run_;
    int step_;
    Transaction transaction_;
    std::vector<SchemaChange> pending_;
  };

  void Settings() {
    const struct {
      int64_t Id;
      const char* Key;
      const char* Value;
    } kRows[] = {
        {6, "是否显示材料单价", "1"},           {7, "是否显示追加成本", "1"}, {8, "是否显示明细成本", "1"},
        {9, "是否显示结构成本", "1"},           {10, "是否允许更改产品的消耗定额", "1"},
        {11, "是否空表格补齐打印", "1"},       {13, "是否下载GIF文件", "0"},
    };
    RowStep step(*this, 1);
    for (const auto& row : kRows) {
      const std::string key = row.Key;
      // The test goes by key, not by id, and a row that exists keeps whatever value it has.
      if (!RowMissing("select fitemid from pisysparameter where fname=:key", {{"key", key}})) continue;
      // The id fills both fitemid and findex: a missing "是否显示追加成本" is inserted with 7 in both,
      // value "1" and fhide 0.
      step.Exec("insert into pisysparameter(fitemid,fname,fparameter,fhide,findex)values(:id,:key,:value,0,:id)",
                {{"id", row.Id}, {"key", key}, {"value", std::string(row.Value)}}, key);
    }
    step.Commit();
  }

  void QuoteColumns() {
    for (const QuoteField& column : kQuoteFields) {
      // The Upgrade mark is tested first, so unmarked fields cost no query. Columns are added one
      // per statement, so those added before a failure are already reported.
      if (!column.Upgrade || !ColumnMissing("lxquote", column.Field)) continue;
      Structure(2, std::string(" alter table lxquote add (") + column.Field + " " + column.SqlType + ") ",
                std::string("lxquote.") + column.Field);
    }
  }

  void Tables() {
    // The catalogue is dropped before the table names are read. The list is then a snapshot that
    // is not refreshed as tables are created, which is enough because no name occurs twice in
    // kTables.
    data_.ForgetCatalogue();
    const std::vector<std::string> names = data_.Tables();
    auto listed = [&](std::string_view table) {
      return std::any_of(names.begin(), names.end(),
                         [&](const std::string& name) { return AsciiUpper(name) == AsciiUpper(table); });
    };
    // "select * into ... where 1=2" creates a table with the columns of lxConsume and no rows. The
    // copies take the columns lxConsume has at this moment, so without FLOAD there they lack it
    // too; step 4 runs afterwards.
    const struct {
      const char* Table;
      const char* Statement;
    } kTables[] = {
        {"lxchangeprice",
         "CREATE TABLE lxchangeprice(finterid Integer,ftime char(30),fuser char(60),fmatname char(60),foldprice "
         "char(20),fnewprice char(20))"},
        {"lxfriendhint", "CREATE TABLE lxfriendhint(finterid Integer,fhint char(200))"},
        {"lxConsume2", "select * into lxConsume2 from lxConsume where 1=2"},
        {"lxConsume3", "select * into lxConsume3 from lxConsume where 1=2"},
        {"lxConsume4", "select * into lxConsume4 from lxConsume where 1=2"},
        {"lxConsume5", "select * into lxConsume5 from lxConsume where 1=2"},
    };
    for (const auto& table : kTables) {
      if (!listed(table.Table)) Structure(3, table.Statement, table.Table);
    }
  }

  void AmpacityColumns() {
    for (const char* table : kConsumeTables) {
      // Tables are tested one by one, so a run that stopped halfway continues with the tables that
      // still lack the column.
      if (!ColumnMissing(table, "FLOAD")) continue;
      Structure(4, std::string(" alter table ") + table + " add (FLOAD FLOAT) ", std::string(table) + ".FLOAD");
    }
  }

  void Standards() {
    RowStep step(*this, 5);
    for (int64_t n = 3; n <= 5; ++n) {
      if (!RowMissing("select FItemID from lxstandard where FItemID=:n", {{"n", n}})) continue;
      const std::string digits = std::to_string(n);
      // For n = 3 this writes FItemID 3, name "核价数据3", memo "说明3" and FIndex 3, neither hidden nor
      // the default.
      step.Exec("insert into lxstandard(FItemID,FName,FMemo,FHide,FIndex,FDefault)values(:n,:name,:memo,0,:n,0)",
                {{"n", n}, {"name", "核价数据" + digits}, {"memo", "说明" + digits}}, digits);
    }
    step.Commit();
  }

  void Hints() {
    static constexpr const char* kHints[] = {
        "想以第一行内容批量更新固定成本吗？双击【固定成本】列标题",
        "想以第一行内容批量更新利润吗？双击【利润】列标题",
        "想以第一行内容批量加工费吗？双击【加工费】列标题",
        "想部分更新加工费吗？请选择多个产品，并双击【重量】列标题",
        "您知道吗？报价单只要预览或打印，就自动保存了。以后可在历史报价中查找出来呢！",
        "在报价单中，只要预览或打印报价单，即可自动保存，以备日后查询！",
        "增强的报价功能，可实现上下浮动和成本核算，尤其适合于业务员使用！",
        "您知道吗？报价单中的上下浮动，当输入正数时即上浮，输入负数时即下浮！",
    };
    RowStep step(*this, 6);
    int64_t number = 0;
    for (const char* hint : kHints) {
      // A hint's number is its place in kHints, counted from 1 and advanced for skipped rows too.
      // Add new hints at the end: one put in the middle shifts the later numbers, and rows that
      // exist keep their old text.
      ++number;
      if (!RowMissing("select finterid from lxfriendhint where finterid=:n", {{"n", number}})) continue;
      step.Exec("insert into lxfriendhint(finterid,fhint)values(:n,:hint)", {{"n", number}, {"hint", std::string(hint)}},
                std::to_string(number));
    }
    step.Commit();
  }

  void QuoteGridLayout() {
    RowStep step(*this, 7);
    const SqlParams description = {{"t", std::string("lxquote")}, {"f", std::string("FDescription")}};
    roz::TABSQuery& query =
        data_.Open(QueryRole::Q2, "select findex from picxGridsetting where ftablename=:t and ffieldname=:f", description);
    // A missing layout row reads as 0, which is not 9, so nothing is moved then.
    const int32_t index = query.Eof() ? 0 : FieldInteger(query, "findex");
    query.Close();
    // Position 9 alone is moved to 14. Any other position is left as it is, and after the move the
    // test no longer holds, so a later run does not repeat it.
    if (index == 9) {
      step.Exec("Update picxGridsetting set findex=14 where ftablename=:t and ffieldname=:f", description,
                "move FDescription");
    }
    for (const QuoteField& row : kQuoteFields) {
      // Fields marked kNoColumn have no place in the grid and get no layout row.
      if (!row.Upgrade || row.GridCol == kNoColumn) continue;
      const std::string field = row.LayoutField;
      // An existing row is kept whole, with its caption, width and position.
      if (!RowMissing("select findex from picxGridsetting where ftablename=:t and ffieldname=:f",
                      {{"t", std::string("lxquote")}, {"f", field}})) {
        continue;
      }
      step.Exec(
          "insert into picxGridsetting(ftablename,ffieldname,fshowname,fwidth,falign,findex,fhide)"
          "values(:t,:f,:caption,:width,:align,:index,0)",
          {{"t", std::string("lxquote")},
           {"f", field},
           {"caption", std::string(row.Caption)},
           {"width", std::string(row.Width)},
           {"align", std::string(QuoteLayoutAlign(row.Align))},
           {"index", int64_t{row.GridCol}}},
          field);
    }
    step.Commit();
  }

  // The print texts get their order from their identifiers when the table
  // has rows and none has an order yet.
  void PrintTextsOrder() {
    // The same test is used in both directions: no row at all ends the step, and so does one row
    // with FIndex above 0. Rows 1, 2 and 3 all at FIndex 0 become 1, 2 and 3; if one of them
    // already had 5, none would change.
    if (RowMissing("select FItemID from lxprintpara", {})) return;
    if (!RowMissing("select FItemID from lxprintpara where FIndex>0", {})) return;
    RowStep step(*this, 8);
    step.Exec("Update lxprintpara set FIndex=FItemID ", {}, "lxprintpara");
    step.Commit();
  }

  // The quote form's customer lists read one quote line per customer
  // through this index instead of every line of the history.
  void CustomerIndex() {
    if (!IndexMissing("lxquote", "FCustomer")) return;
    Structure(9, "create index lxquote_FCustomer on lxquote (FCustomer)", "lxquote_FCustomer");
  }

  DataModule& data_;
  const SchemaChangeListener& listener_;
  std::vector<SchemaChange> changes_;
};

}  // namespace upgrade

std::vector<SchemaChange> UpgradeDatabase(const SchemaChangeListener& listener) {
  // The Run lives only for this expression, so the listener reference it keeps stays valid
  // throughout.
  return upgrade::Run(listener).Steps();
}

}  // namespace app
