// The fixture of the helper tests: a data module connected to a new
// program database (base shape, initial rows, upgrade) in a fresh folder,
// rows the tests put in, and the row counts they compare.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/data/data_module.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "tests/support/app_data_test.h"

namespace app::helpers_fixture {

class HelpersTest : public app::testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    SysParas = TSysParas();
    SysParas.AppDir = PathOf("");  // "<folder>/"
  }
  void TearDown() override {
    SysParas = TSysParas();
    AppDataTest::TearDown();
  }

  DataModule& Data() { return *data_; }
  void Exec(std::string_view sql, const SqlParams& params = {}) { data_->Exec(QueryRole::Q1, sql, params); }
  roz::TABSQuery& Open(std::string_view sql, const SqlParams& params = {}) {
    return data_->Open(QueryRole::Q1, sql, params);
  }

  // The number of rows of every table, by name.
  std::map<std::string, int32_t> RowCounts() {
    std::map<std::string, int32_t> counts;
    for (const std::string& table : data_->Tables()) {
      roz::TABSQuery& query = data_->Open(QueryRole::Print, "select count(*) as n from " + table);
      counts[table] = FieldInteger(query, "n");
      query.Close();
    }
    return counts;
  }

  // A product class (FParentID 0) or model.
  void AddProductClass(int32_t id, int32_t parent, const std::string& name, int32_t index, int32_t hide = 0) {
    Exec("insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,:parent,:name,:hide,:index)",
         {{"id", int64_t{id}}, {"parent", int64_t{parent}}, {"name", name}, {"hide", int64_t{hide}},
          {"index", int64_t{index}}});
  }

  void AddMaterial(int32_t id, int32_t parent, const std::string& name, int32_t index, int32_t hide = 0) {
    Exec("insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(:id,:parent,:name,:hide,:index)",
         {{"id", int64_t{id}}, {"parent", int64_t{parent}}, {"name", name}, {"hide", int64_t{hide}},
          {"index", int64_t{index}}});
  }

  // A material column of a model.
  void AddRelate(int32_t model, int32_t material, const std::string& field, const std::string& width,
                 const std::string& align, int32_t index, int32_t hide = 0) {
    Exec("insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
         "values(:model,:material,:field,:width,:align,:hide,:index)",
         {{"model", int64_t{model}}, {"material", int64_t{material}}, {"field", field}, {"width", width},
          {"align", align}, {"hide", int64_t{hide}}, {"index", int64_t{index}}});
  }

  // A layout row of a register grid.
  void AddGridRow(const std::string& grid, const std::string& field, const std::string& caption,
                  const std::string& width, const std::string& align, int32_t index, int32_t hide = 0) {
    Exec("insert into picxGridsetting(ftablename,ffieldname,fshowname,fwidth,falign,findex,fhide) "
         "values(:grid,:field,:caption,:width,:align,:index,:hide)",
         {{"grid", grid}, {"field", field}, {"caption", caption}, {"width", width}, {"align", align},
          {"index", int64_t{index}}, {"hide", int64_t{hide}}});
  }

};

// Texts that must reach the database and come back unchanged, never
// becoming part of a statement.
inline const char* const kHostileTexts[] = {
    "O'Brien",
    "'",
    "''",
    "a;b",
    "x'; delete from lxquote; --",
    "-- comment",
    "/* c */",
    "back\\slash",
    "电缆 YJV-0.6/1kV",
    "\"quoted\"",
    ":p",
    "%_*?",
};

}  // namespace app::helpers_fixture
