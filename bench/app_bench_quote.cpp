// app_bench case quote_recalc/200x20: the quote's "重算成本，并填写到价格列"
// over 200 lines of 20 models (ten materials each, ten specifications per
// model), then its batch float. Per line two one-value look-ups and one row
// read; prices once and each model's composition once per command.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/data/data_module.h"
#include "app/quote/quote_form_logic.h"
#include "bench/app_bench_cases.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace roz::bench {

namespace app_bench_quote {

// Times the quote form's recalculation on a grid that stays the same from run to run. Setup
// commits a class, its models, their materials and their consumption rows. It must run before the
// first Recalc, because Quote builds the form on first use and fills it with lines naming those
// models. The form then lives in a static, so later runs reuse it. Recalc throws when the command
// fails or the last line has no price.
constexpr int64_t kClass = 8000;
constexpr int kModels = 20;
constexpr int kMaterials = 10;
constexpr int kSpecsPerModel = 10;
constexpr int kLines = 200;

std::string ModelName(int m) { return "基准" + std::to_string(m) + "yjv"; }
std::string SpecName(int s) { return std::to_string(s + 1) + "×2.5"; }

void Setup(app::DataModule& data) {
  app::Transaction transaction(data);
  data.Exec(app::QueryRole::Q1,
            "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,0,:n,0,98)",
            {{"id", kClass}, {"n", std::string("报价基准分类")}});
  for (int i = 0; i < kMaterials; ++i) {
    data.Exec(app::QueryRole::Q1,
              "insert into lxmaterial(FItemID,FParentID,FName,FPrice,FHide,FIndex) values(:id,0,:n,:p,0,:id)",
              {{"id", int64_t{8100 + i}}, {"n", "报价材料" + std::to_string(i)}, {"p", (long double)(10 + i)}});
  }
  for (int m = 0; m < kModels; ++m) {
    // Not derived from kClass: the class and its models share one table, so 8001 to 8020 must stay
    // clear of 8000.
    const int64_t model = 8001 + m;
    data.Exec(app::QueryRole::Q1,
              "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,:c,:n,0,:id)",
              {{"id", model}, {"c", kClass}, {"n", ModelName(m)}});
    for (int i = 0; i < kMaterials; ++i) {
      // Ties material 8100 + i to column FBOM(i + 1), so the 12.5 stored in FBOM3 below belongs to
      // material 8102.
      data.Exec(app::QueryRole::Q1,
                "insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex) "
                "values(:m,:mat,:f,'50','1',0,:i)",
                {{"m", model}, {"mat", int64_t{8100 + i}}, {"f", "FBOM" + std::to_string(i + 1)}, {"i", int64_t{i}}});
    }
    for (int s = 0; s < kSpecsPerModel; ++s) {
      // The stride of kSpecsPerModel keeps ids unique: model 3, specification 4 gives 200034.
      const int64_t id = 200000 + m * kSpecsPerModel + s;
      data.Exec(app::QueryRole::Q1,
                "insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,"
                "FBOM1,FBOM2,FBOM3,FBOM4,FBOM5,FBOM6,FBOM7,FBOM8,FBOM9,FBOM10,FHide,FIndex) "
                "values(:id,:m,:g,1,300,20,10,100,80,12.5,7.5,3,2,1,0.5,0.25,9,0,:id)",
                {{"id", id}, {"m", model}, {"g", SpecName(s)}});
    }
  }
  transaction.Commit();
}

// The quote of 200 lines, made once; each run recalculates it.
app::QuoteFormLogic& Quote() {
  // Declared before the form that is built on it, so it is destroyed after it.
  static platform::ScriptedPrompts prompts;
  static std::unique_ptr<app::QuoteFormLogic> quote;
  if (!quote) {
    quote = std::make_unique<app::QuoteFormLogic>(prompts);
    quote->FormShow();
    for (int line = 0; line < kLines; ++line) {
      // Lower-case names: the look-ups compare upper-cased.
      std::string model = ModelName(line % kModels);
      // Replaces one byte, which works because ModelName ends in an ASCII letter.
      model.back() = 'V';
      quote->AddLine({model, SpecName(line / kModels % kSpecsPerModel), "", ""});
      quote->advgrid.SetCell(5, quote->advgrid.RowCount() - 1, "100");
    }
  }
  return *quote;
}

void Recalc() {
  app::QuoteFormLogic& quote = Quote();
  if (!quote.sbrecalcClick()) throw std::runtime_error("quote_recalc: the recalculation failed");
  if (quote.advgrid.Cell(7, kLines).empty()) throw std::runtime_error("quote_recalc: no price written");
}

// The name is a literal, so a change to kLines or kModels must be repeated here.
const AppBenchCase kRecalc("quote_recalc/200x20", Setup, Recalc);

}  // namespace app_bench_quote

}  // namespace roz::bench
