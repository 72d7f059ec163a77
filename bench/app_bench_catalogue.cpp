// app_bench case catalogue_remove/5x2000: removing a material from a model
// with 2,000 specifications in each of the five consumption tables, as the
// composition form does it (the specifications counted in each table, then
// five UPDATEs clearing the norm column and the DELETE in one transaction).
// Each run first puts the composition row back and loads the composition.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/catalogue/model_structure.h"
#include "app/data/data_module.h"
#include "app/helpers/consume_table.h"
#include "bench/app_bench_cases.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace roz::bench {

namespace app_bench_catalogue {

constexpr int64_t kModel = 7001;
constexpr int64_t kClass = 7000;
constexpr int64_t kMaterial = 7100;
constexpr int32_t kSpecsPerTable = 2000;

void Setup(app::DataModule& data) {
  app::Transaction transaction(data);
  data.Exec(app::QueryRole::Q1,
            "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,0,:n,0,99)",
            {{"id", kClass}, {"n", std::string("基准分类")}});
  data.Exec(app::QueryRole::Q1,
            "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,:c,:n,0,1)",
            {{"id", kModel}, {"c", kClass}, {"n", std::string("基准型号")}});
  data.Exec(app::QueryRole::Q1, "insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(:id,0,:n,0,99)",
            {{"id", kMaterial}, {"n", std::string("基准材料")}});
  for (int standard = 1; standard <= 5; ++standard) {
    std::string table;
    app::GetConsumeTableName(standard, table);
    for (int32_t i = 0; i < kSpecsPerTable; ++i) {
      data.Exec(
          app::QueryRole::Q1,
          "insert into " + table +
              "(FModelID,FClassID,FGuige,FStandardID,FBOM1,FBOM5,FHide,FIndex) values(:id,:m,:g,:s,1.5,2.5,0,:id)",
          {{"id", int64_t{100000 + i}}, {"m", kModel}, {"g", std::to_string(i) + "×2.5"}, {"s", int64_t{standard}}});
    }
  }
  transaction.Commit();
}

void Remove() {
  app::frmData().Exec(app::QueryRole::Q1,
                      "insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
                      "values(:m,:id,'FBOM5','60','1',0,1)",
                      {{"m", kModel}, {"id", kMaterial}});
  app::TfrmModelStructure form;
  form.ModelID = std::to_string(kModel);
  form.ModelName = "基准型号";
  form.LoadComposition();
  form.advgrid.SetCurrent(app::TfrmModelStructure::kName, 1);
  platform::ScriptedPrompts prompts;
  prompts.QueueAnswer(platform::kIdYes);
  prompts.QueueAnswer(platform::kIdYes);
  const auto cleared = form.sbdeleterowClick(prompts);
  if (!cleared) throw std::runtime_error("catalogue_remove: nothing removed");
  for (int64_t rows : *cleared) {
    if (rows != kSpecsPerTable) throw std::runtime_error("catalogue_remove: wrong rows cleared");
  }
}

const AppBenchCase kRemove("catalogue_remove/5x2000", Setup, Remove);

}  // namespace app_bench_catalogue

}  // namespace roz::bench
