// The fixture of the specification dialog and bulk command tests: a program
// database with the current standard 1 (lxConsume), and the specification
// rows the tests put in and read back, each column as text (NULL "").
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app::spec_fixture {

class SpecTest : public helpers_fixture::HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    SysParas.StandardID = "1";
    SysParas.ConsumeTable = "lxConsume";
    SysParas.PriceFormat = "0.00";
  }

  // A specification row of `model` in `table`; further columns through Set.
  void AddSpec(int32_t id, int32_t model, const std::string& text, int32_t index,
               const std::string& table = "lxConsume", int32_t standard = 1) {
    Exec("insert into " + table +
             "(FModelID,FClassID,FGuige,FStandardID,FHide,FIndex) values(:id,:model,:text,:standard,0,:index)",
         {{"id", int64_t{id}},
          {"model", int64_t{model}},
          {"text", text},
          {"standard", int64_t{standard}},
          {"index", int64_t{index}}});
  }
  void Set(int32_t id, const std::string& column, const SqlValue& value, const std::string& table = "lxConsume") {
    Exec("update " + table + " set " + column + "=:v where FModelID=:id", {{"v", value}, {"id", int64_t{id}}});
  }

  // The row's columns as text, by name; empty when there is no such row.
  std::map<std::string, std::string> Spec(int32_t id, const std::string& table = "lxConsume") {
    std::map<std::string, std::string> row;
    roz::TABSQuery& query = Open("select * from " + table + " where FModelID=:id", {{"id", int64_t{id}}});
    CloseOnExit close(query);
    if (query.Eof()) return row;
    for (const ColumnInfo& column : Data().Columns(table)) row[column.Name] = FieldText(query, column.Name);
    return row;
  }

  // One column of every row of the table, by FModelID.
  std::map<int32_t, std::string> Column(const std::string& column, const std::string& table = "lxConsume") {
    std::map<int32_t, std::string> values;
    roz::TABSQuery& query = Open("select FModelID," + column + " from " + table);
    CloseOnExit close(query);
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      values[FieldInteger(query, "FModelID")] = FieldText(query, column);
    }
    return values;
  }

  platform::ScriptedPrompts prompts_;
};

}  // namespace app::spec_fixture
