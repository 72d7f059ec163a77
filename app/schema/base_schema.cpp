/*
 * Holds the first tables of a new database as data and turns them into statements run through the
 * DataModule. CreateBaseShape drives this: it creates the tables of BaseTables, then the indexes
 * of BaseIndexes, then inserts the starting settings, standards, units and grid layouts. The
 * columns of lxquote and its layout rows both come from kQuoteFields, so a field changed there can
 * change both. CopyIndexes takes no part in that run; its tables must exist before the list goes
 * to CreateIndexes.
 */
#include "app/schema/base_schema.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/data/consume_tables.h"
#include "app/data/data_module.h"
#include "app/schema/quote_line_columns.h"

namespace app {

namespace base_schema {

// Text widths count bytes of the engine code page: names and other short
// texts 100, remarks and addresses 255, units and short codes 20, telephone
// numbers 50, the norm column's name, width and alignment 10. A record must
// fit one page of the file (4096 bytes), which the contacts come close to.
constexpr const char* kInt = "INTEGER";
constexpr const char* kFloat = "FLOAT";
constexpr const char* kName = "VARCHAR(100)";
constexpr const char* kRemark = "VARCHAR(255)";
constexpr const char* kShort = "VARCHAR(20)";
constexpr const char* kPhone = "VARCHAR(50)";
constexpr const char* kCode = "VARCHAR(10)";

// The norm columns, FBOM1 up to the number kNormColumnCount, sit between Fjiagongfei and FHide,
// because the order of the vector is the physical order of the table.
TableDef ConsumeTable() {
  TableDef table{"lxConsume",
                 {{"FModelID", kInt},
                  {"FClassID", kInt},
                  {"FGuige", kName},
                  {"FStandardID", kInt},
                  {"Fgudingchengben", kFloat},
                  {"Flirun", kFloat},
                  {"Fjiagongfei", kFloat}}};
  for (int i = 1; i <= kNormColumnCount; ++i) table.Columns.push_back({"FBOM" + std::to_string(i), kFloat});
  table.Columns.push_back({"FHide", kInt});
  table.Columns.push_back({"FIndex", kInt});
  return table;
}

// lxquote before the upgrade: the quote line's fields the base shape has.
TableDef QuoteTable() {
  TableDef table{"lxquote", {}};
  for (const QuoteField& field : kQuoteFields) {
    // Twelve of the twenty fields pass; the eight marked Upgrade, FPhone to FWEIGHT, stay out so
    // that the upgrade can add them.
    if (!field.Upgrade) table.Columns.push_back({field.Field, field.SqlType});
  }
  return table;
}

// picuslink and piperlink number their records through AUTOINC. In the other tables FItemID is a
// plain INTEGER, so whoever inserts a record must supply it, as InsertInitialRows does.
std::vector<TableDef> MakeTables() {
  return {
      {"lxproductclass", {{"FClassID", kInt}, {"FParentID", kInt}, {"FName", kName}, {"FHide", kInt}, {"FIndex", kInt}}},
      ConsumeTable(),
      {"lxrelate",
       {{"FClassID", kInt},
        {"FMaterialID", kInt},
        {"FFieldName", kCode},
        {"FWidth", kCode},
        {"FAlign", kCode},
        {"FHide", kInt},
        {"FIndex", kInt}}},
      {"lxmaterial",
       {{"FItemID", kInt},
        {"FParentID", kInt},
        {"FName", kName},
        {"FAllName", kName},
        {"FEngName", kName},
        {"FMidu", kShort},
        {"FUnit", kShort},
        {"FPrice", kFloat},
        {"FMemo", kRemark},
        {"FHide", kInt},
        {"FIndex", kInt}}},
      {"lxunit", {{"FItemID", kInt}, {"FName", kShort}}},
      {"lxstandard",
       {{"FItemID", kInt}, {"FName", kName}, {"FMemo", kRemark}, {"FHide", kInt}, {"FIndex", kInt}, {"FDefault", kInt}}},
      QuoteTable(),
      {"lxprintpara", {{"FItemID", kInt}, {"FName", kName}, {"FValue", kRemark}, {"FHide", kInt}, {"FIndex", kInt}}},
      {"pisysparameter",
       {{"fitemid", kInt}, {"fname", kName}, {"fparameter", kRemark}, {"fhide", kInt}, {"findex", kInt}}},
      {"picxGridsetting",
       {{"ftablename", kName},
        {"ffieldname", kName},
        {"fshowname", kName},
        {"fwidth", kCode},
        {"falign", kCode},
        {"findex", kInt},
        {"fhide", kInt}}},
      {"picuslink",
       {{"FItemID", "AUTOINC"},  {"fparentid", kInt},      {"fgroup", kName},       {"fname", kName},
        {"faddress", kRemark},   {"fpostcode", kShort},    {"fphone", kPhone},      {"ffax", kPhone},
        {"fcity", kName},        {"fprovince", kName},     {"fcountry", kName},     {"flinker", kName},
        {"flinkerphone", kPhone}, {"ffaren", kName},       {"fyingyezhizhao", kName}, {"fkaihuhang", kName},
        {"fzhanghao", kName},    {"fshuihao", kName},      {"femail", kName},       {"femployees", kShort},
        {"fregamount", kShort},  {"fannualsale", kShort},  {"fhangye", kName},      {"ffirstdate", kShort},
        {"fiso", kName},         {"fhttp", kName},       {"fmemo", kRemark},      {"fadddate", kShort},
        {"fhide", kInt},         {"findex", kInt}}},
      {"piperlink",
       {{"FItemID", "AUTOINC"},     {"fparentid", kInt},       {"fgroup", kName},          {"fname", kName},
        {"fchenghu", kShort},       {"fsex", kShort},          {"fnickname", kName},       {"fprovince", kName},
        {"fcity", kName},           {"faddress", kRemark},     {"fpostcode", kShort},      {"ffamilyphone", kPhone},
        {"fxiaolingtong", kPhone},  {"fmobile", kPhone},       {"fblog", kName},         {"fperhttp", kName},
        {"fcompany", kName},        {"fdepartment", kName},    {"fduty", kName},           {"fofficephone", kPhone},
        {"fofficefax", kPhone},     {"fhttp", kName},        {"fcompanyaddress", kRemark}, {"fpeiou", kName},
        {"fbirthday", kShort},      {"fchengyuan", kName},   {"fmemory", kName},       {"ffirstdate", kShort},
        {"faihao", kName},        {"ftechang", kName},     {"femail", kName},          {"fqq", kShort},
        {"fmsn", kName},            {"fmemo", kRemark},        {"fadddate", kShort},       {"fhide", kInt},
        {"findex", kInt}}},
      {"piknowledgeindex",
       {{"FItemID", kInt}, {"FCaption", kName}, {"ftablename", kName}, {"FHide", kInt}, {"FIndex", kInt}}},
  };
}

// Puts a comma before each column but the first: lxunit becomes "create table lxunit (FItemID
// INTEGER, FName VARCHAR(20))". Names and types go in unquoted, so a definition must hold plain
// identifiers and types the engine accepts.
std::string CreateTableText(const TableDef& table) {
  std::string text = "create table " + table.Name + " (";
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    text += (i == 0 ? "" : ", ") + table.Columns[i].Name + " " + table.Columns[i].Type;
  }
  return text + ")";
}

// One layout row before it is bound to the insert. The members only point at their texts, which
// must outlive the row; string literals and the constexpr kQuoteFields do. Width and Align are
// texts because picxGridsetting stores them as VARCHAR(10).
struct GridRow {
  const char* Table;
  const char* Field;
  const char* Caption;
  const char* Width;
  const char* Align;
};

// The quote's layout rows of the base shape, in grid order: findex 1..9
// (the upgrade adds the floating columns after them and moves
// FDescription).
std::vector<GridRow> QuoteGridRows() {
  std::vector<const QuoteField*> fields;
  for (const QuoteField& field : kQuoteFields) {
    // FCustomer, FDate and FDescription have no grid column and null layout texts; letting one
    // through would make InsertInitialRows build a std::string from a null pointer.
    if (!field.Upgrade && field.GridCol != kNoColumn) fields.push_back(&field);
  }
  // Stored order is not grid order: FPrice is stored before FUnit, but FUnit is column 6 and
  // FPrice column 7. No two fields share a grid column, so the unstable sort has one result. The
  // line remark, column 14, comes ninth because columns 9 to 13 belong to the upgrade.
  std::sort(fields.begin(), fields.end(),
            [](const QuoteField* a, const QuoteField* b) { return a->GridCol < b->GridCol; });
  std::vector<GridRow> rows;
  for (const QuoteField* field : fields) {
    rows.push_back({"lxquote", field->LayoutField, field->Caption, field->Width, QuoteLayoutAlign(field->Align)});
  }
  return rows;
}

// The register grids' layouts. The registers read the identifier from
// column 1 and the name from column 3, the materials register the price
// from column 4.
constexpr GridRow kGridRows[] = {
    {"lxmaterial", "FItemID", "编号", "50", "-1"},
    {"lxmaterial", "FAllName", "全称", "120", "-1"},
    {"lxmaterial", "FName", "名称", "100", "-1"},
    {"lxmaterial", "FPrice", "单价", "70", "1"},
    {"lxmaterial", "FUnit", "单位", "50", "0"},
    {"lxmaterial", "FMidu", "密度", "60", "1"},
    {"lxmaterial", "FEngName", "英文名称", "100", "-1"},
    {"lxmaterial", "FMemo", "备注", "150", "-1"},
    {"picuslink", "FItemID", "编号", "50", "-1"},
    {"picuslink", "fgroup", "分组", "80", "-1"},
    {"picuslink", "fname", "客户名称", "150", "-1"},
    {"picuslink", "faddress", "地址", "200", "-1"},
    {"picuslink", "fphone", "电话", "100", "-1"},
    {"picuslink", "ffax", "传真", "100", "-1"},
    {"picuslink", "flinker", "联系人", "80", "-1"},
    {"picuslink", "flinkerphone", "联系人电话", "100", "-1"},
    {"picuslink", "femail", "电子邮件", "120", "-1"},
    {"picuslink", "fmemo", "备注", "150", "-1"},
    {"piperlink", "FItemID", "编号", "50", "-1"},
    {"piperlink", "fgroup", "分组", "80", "-1"},
    {"piperlink", "fname", "姓名", "80", "-1"},
    {"piperlink", "fsex", "性别", "40", "0"},
    {"piperlink", "fmobile", "手机", "100", "-1"},
    {"piperlink", "fofficephone", "办公电话", "100", "-1"},
    {"piperlink", "fcompany", "单位", "150", "-1"},
    {"piperlink", "fduty", "职务", "80", "-1"},
    {"piperlink", "femail", "电子邮件", "120", "-1"},
    {"piperlink", "fmemo", "备注", "150", "-1"},
};

// Expects freshly created tables and a transaction opened by the caller. The identifiers are fixed
// numbers and nothing checks for existing rows, so a second run would add the same rows again.
void InsertInitialRows(DataModule& data) {
  const struct {
    int64_t Id;
    const char* Key;
    const char* Value;
  } kSettings[] = {{1, "用户名", "管理员"}, {2, "密码", kEmptyPasswordDigest}, {3, "小数位数", "0.00"}};
  for (const auto& row : kSettings) {
    // The parameter id is bound once and used twice, so findex equals fitemid.
    data.Exec(QueryRole::Q2,
              "insert into pisysparameter(fitemid,fname,fparameter,fhide,findex) values(:id,:key,:value,0,:id)",
              {{"id", row.Id}, {"key", std::string(row.Key)}, {"value", std::string(row.Value)}});
  }
  // Gives 核价数据1 with FDefault 1 and 核价数据2 with 0, so exactly one standard starts as the default.
  for (int64_t id = 1; id <= 2; ++id) {
    const std::string n = std::to_string(id);
    data.Exec(QueryRole::Q2,
              "insert into lxstandard(FItemID,FName,FMemo,FHide,FIndex,FDefault) values(:id,:name,:memo,0,:id,:default)",
              {{"id", id}, {"name", "核价数据" + n}, {"memo", "说明" + n}, {"default", int64_t{id == 1 ? 1 : 0}}});
  }
  const char* kUnits[] = {"米", "公斤", "千米", "吨"};
  // Raised before each use, so 米 gets 1 and 吨 gets 4.
  int64_t unit_id = 0;
  for (const char* unit : kUnits) {
    data.Exec(QueryRole::Q2, "insert into lxunit(FItemID,FName) values(:id,:name)",
              {{"id", ++unit_id}, {"name", std::string(unit)}});
  }
  std::vector<GridRow> grid_rows = QuoteGridRows();
  // The rows of one table must stay adjacent, because the numbering below starts again at each
  // change of table.
  grid_rows.insert(grid_rows.end(), std::begin(kGridRows), std::end(kGridRows));
  std::string table;
  int64_t index = 0;
  for (const GridRow& row : grid_rows) {
    // Compares with the table of the previous row, so it must run before that name is replaced.
    // The same table counts on, another starts at 1: lxquote gets 1 to 9, lxmaterial 1 to 8,
    // picuslink and piperlink 1 to 10 each.
    index = table == row.Table ? index + 1 : 1;
    table = row.Table;
    data.Exec(QueryRole::Q2,
              "insert into picxGridsetting(ftablename,ffieldname,fshowname,fwidth,falign,findex,fhide) "
              "values(:t,:f,:caption,:width,:align,:index,0)",
              {{"t", std::string(row.Table)},
               {"f", std::string(row.Field)},
               {"caption", std::string(row.Caption)},
               {"width", std::string(row.Width)},
               {"align", std::string(row.Align)},
               {"index", index}});
  }
}

}  // namespace base_schema

// Built on the first call and kept for the rest of the run, so callers may hold the reference.
const std::vector<TableDef>& BaseTables() {
  static const std::vector<TableDef> tables = base_schema::MakeTables();
  return tables;
}

// Each pair must name a table and column of BaseTables, since CreateBaseShape runs this list right
// after creating them; a column the upgrade adds cannot stand here.
const std::vector<IndexDef>& BaseIndexes() {
  static const std::vector<IndexDef> indexes = {
      {"lxConsume", "FModelID"}, {"lxConsume", "FClassID"}, {"lxquote", "FInterID"},       {"lxquote", "FDate"},
      {"lxquote", "FCustomer"},  {"lxrelate", "FClassID"},  {"lxmaterial", "FItemID"}, {"lxmaterial", "FParentID"},
      {"lxproductclass", "FParentID"},
  };
  return indexes;
}

// For use after the upgrade, as CreateDatabaseFile does; before it the copied tables do not exist
// and there is nothing to index.
const std::vector<IndexDef>& CopyIndexes() {
  static const std::vector<IndexDef> indexes = [] {
    std::vector<IndexDef> list;
    // Starts at 1, so the first entry of kConsumeTables gets no index here; the pair for lxConsume
    // stands in BaseIndexes.
    for (size_t i = 1; i < kConsumeTables.size(); ++i) {
      list.push_back({kConsumeTables[i], "FModelID"});
      list.push_back({kConsumeTables[i], "FClassID"});
    }
    return list;
  }();
  return indexes;
}

// Table and column together make the name, so lxquote and FDate give lxquote_FDate; a pair listed
// twice would ask for the same name twice. An exception from Exec ends the loop with the later
// indexes not made.
void CreateIndexes(DataModule& data, const std::vector<IndexDef>& indexes) {
  for (const IndexDef& index : indexes) {
    data.Exec(QueryRole::Q2,
              "create index " + index.Table + "_" + index.Column + " on " + index.Table + " (" + index.Column + ")");
  }
}

// The tables and indexes are made before the transaction opens, so it covers only the rows, and
// Commit is reached only when every insert went through. After a failure the tables already made
// are not removed here; CreateDatabaseFile deletes the whole half-made file instead.
void CreateBaseShape(DataModule& data) {
  for (const TableDef& table : BaseTables()) data.Exec(QueryRole::Q2, base_schema::CreateTableText(table));
  CreateIndexes(data, BaseIndexes());
  Transaction transaction(data);
  base_schema::InsertInitialRows(data);
  transaction.Commit();
}

}  // namespace app
