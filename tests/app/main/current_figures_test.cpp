// The price panels and the grid's cost column show only figures of the data
// as it is now: the panels follow the current row however it became
// current; a price change works the shown figures out again; a grid read
// again (restore, deleted row, another standard or model) leaves no figure
// of the old one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/cost/cost_panels.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "tests/app/main/main_fixture.h"

namespace app::current_figures_test {

class CurrentFiguresTest : public main_fixture::MainLogicTest {
 protected:
  // What a click on each row shows, by row (1..3).
  struct Shown {
    std::string caption;
    std::string price;
  };
  std::vector<Shown> Clicked() {
    std::vector<Shown> shown;
    platform::GridModel& grid = logic_->advgrid;
    for (int row = 1; row <= grid.LastDataRow(); ++row) {
      grid.Click(4, row);
      shown.push_back({logic_->ModelCaption(), logic_->ModelPrice().Lines.at(1)});
    }
    for (int row = 1; row <= grid.LastDataRow(); ++row) grid.SetCell(11, row, "");
    return shown;
  }
  void ExpectCleared(const std::string& label) {
    EXPECT_EQ(logic_->ModelCaption(), SpecCostPanels::kInitialCaption) << label;
    EXPECT_TRUE(logic_->ModelPrice().Lines.empty()) << label;
    EXPECT_TRUE(logic_->MaterialPrice().Lines.empty()) << label;
    EXPECT_TRUE(logic_->DetailPrice().Lines.empty()) << label;
    EXPECT_EQ(logic_->CurWeight(), 0) << label;
    EXPECT_EQ(logic_->Panels().BillPrice(), "") << label;
    for (const std::string& cost : Column(11)) EXPECT_EQ(cost, "") << label;
  }
};

TEST_F(CurrentFiguresTest, ThePanelsFollowTheCurrentRowHoweverItBecameCurrent) {
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  const std::vector<Shown> clicked = Clicked();
  ASSERT_EQ(clicked.size(), 3U);
  ASSERT_NE(clicked[0].price, clicked[1].price);
  // Each way a row becomes current without a click: the form's own moves,
  // and what the view reports after the arrow, Page, Home and End keys.
  struct Case {
    const char* label;
    int row;
    std::function<void(int row)> move;
  };
  const Case cases[] = {
      {"set current", 2, [&](int row) { grid.SetCurrent(4, row); }},
      {"view report (arrow down)", 3,
       [&](int row) { grid.SetSelectionFromView({4, row}, {4, row, 4, row}, {}); }},
      {"view report (Home)", 1, [&](int row) { grid.SetSelectionFromView({4, row}, {4, row, 4, row}, {}); }},
      {"rows selected", 2, [&](int row) { grid.SelectRows(row, row); }},
      {"range selected", 3, [&](int row) { grid.SetSelection({5, row, 7, row}); }},
  };
  for (const Case& c : cases) {
    c.move(c.row);
    const Shown& expected = clicked[static_cast<size_t>(c.row - 1)];
    EXPECT_EQ(logic_->ModelCaption(), expected.caption) << c.label;
    EXPECT_EQ(logic_->ModelPrice().Lines.at(1), expected.price) << c.label;
    // As a click, the row's cost cell shows the figure too.
    EXPECT_EQ(grid.Cell(11, c.row), expected.price) << c.label;
  }
  // Another cell of the same row costs nothing again and changes nothing.
  grid.SetCurrent(7, 3);
  EXPECT_EQ(logic_->ModelCaption(), clicked[2].caption);
  EXPECT_TRUE(prompts_.Records().empty());
}

TEST_F(CurrentFiguresTest, APriceChangeWorksEveryShownFigureOutAgain) {
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  grid.SetCurrent(4, 1);
  grid.SetCurrent(4, 2);
  ASSERT_EQ(Column(11), (std::vector<std::string>{"7.96", "0.25", ""}));
  ASSERT_EQ(logic_->MaterialPrice().Lines, (std::vector<std::string>{"绝缘料: 10", "铜: 50"}));

  Exec("update lxmaterial set FPrice=60 where FItemID=21");
  logic_->RefreshFigures();
  // Copper 100 × 60 + insulation 80 × 10 = 6800 per km: 6.8 + fee 0.68 +
  // profit 1.496 + fixed 0.3; row 2 copper 5 × 60. Row 3 showed no figure.
  EXPECT_EQ(Column(11), (std::vector<std::string>{"9.28", "0.30", ""}));
  EXPECT_EQ(logic_->ModelCaption(), "型号规格:  YJV 3×4");
  EXPECT_EQ(logic_->ModelPrice().Lines, (std::vector<std::string>{"", "0.30"}));
  EXPECT_EQ(logic_->MaterialPrice().Lines, (std::vector<std::string>{"绝缘料: 10", "铜: 60"}));
  EXPECT_EQ(logic_->Panels().BillPrice(), "0.30");

  // A row whose cost can no longer be worked out loses its figure; one box says why.
  Exec("update lxrelate set FFieldName='FBOM51' where FClassID=10 and FMaterialID=22");
  logic_->RefreshFigures();
  EXPECT_EQ(Column(11), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(logic_->ModelCaption(), SpecCostPanels::kInitialCaption);
  EXPECT_EQ(logic_->Panels().BillPrice(), "");
  EXPECT_EQ(prompts_.Messages().size(), 1U);
}

TEST_F(CurrentFiguresTest, AGridReadAgainKeepsNoFigureOfTheOldOne) {
  Exec("insert into lxConsume2(FModelID,FClassID,FGuige,FStandardID,FBOM1,FHide,FIndex) "
       "values(200,10,'标准二',2,9,0,1)");
  AddSpec("lxConsume", 103, 11, "2×1", 1, "FBOM1", "7");
  struct Case {
    const char* label;
    std::function<void()> act;
    std::vector<int> answers;
  };
  const Case cases[] = {
      {"restore", [&] { logic_->ReloadAfterRestore(); }, {}},
      {"another standard", [&] { logic_->cbstandardChange(logic_->Standards().at(1)); }, {}},
      {"another model", [&] { Choose("VV"); }, {platform::kIdNo}},
      {"a class", [&] { Choose("电力电缆"); }, {}},
      {"deleted specification", [&] { logic_->sbdeleteGuigeClick(); }, {platform::kIdYes}},
  };
  for (const Case& c : cases) {
    SysParas.StandardID = "1";
    SysParas.ConsumeTable = "lxConsume";
    logic_->tvproduct.Select(nullptr);
    Choose("YJV");
    platform::GridModel& grid = logic_->advgrid;
    grid.SetCurrent(4, 2);
    grid.SetCurrent(4, 1);
    ASSERT_EQ(logic_->ModelCaption(), "型号规格:  YJV 3×2.5") << c.label;
    ASSERT_EQ(grid.Cell(11, 2), "0.25") << c.label;
    prompts_.Reset();
    for (int answer : c.answers) prompts_.QueueAnswer(answer);
    c.act();
    EXPECT_TRUE(prompts_.AllAnswersUsed()) << c.label;
    ExpectCleared(c.label);
    // The next move shows the row moved to.
    if (grid.LastDataRow() >= 2 && !logic_->SpecID(2).empty()) {
      grid.SetCurrent(4, 2);
      EXPECT_EQ(logic_->ModelCaption(), "型号规格:  " + logic_->SelectedModel()->Name + " " + grid.Cell(4, 2))
          << c.label;
    }
  }
  // The deleted row is gone from the table.
  EXPECT_EQ(Rows("select FModelID from lxConsume where FModelID=100"), (std::vector<std::vector<std::string>>{}));
}

// The SQL processor of every query, noting the text of each run.
class CountingProcessor : public roz::IQueryProcessor {
 public:
  CountingProcessor(std::unique_ptr<roz::IQueryProcessor> inner, std::vector<std::string>& runs)
      : inner_(std::move(inner)), runs_(runs) {}
  void SetSQL(std::string text) override {
    text_ = text;
    inner_->SetSQL(std::move(text));
  }
  void SetRequestLive(bool live) override { inner_->SetRequestLive(live); }
  void ClearParams() override { inner_->ClearParams(); }
  roz::TABSVariant& AddParam(std::string_view name) override { return inner_->AddParam(name); }
  roz::TABSVariant* AddedParam(int32_t index) override { return inner_->AddedParam(index); }
  roz::TABSCursor* ExecSQL() override {
    runs_.push_back(text_);
    return inner_->ExecSQL();
  }
  void Execute() override {
    runs_.push_back(text_);
    inner_->Execute();
  }
  int64_t RowsAffected() const override { return inner_->RowsAffected(); }
  bool ReadOnly() const override { return inner_->ReadOnly(); }
  void ReleaseRun() noexcept override { inner_->ReleaseRun(); }
  bool Reusable(std::string_view text) const override { return inner_->Reusable(text); }

 private:
  std::unique_ptr<roz::IQueryProcessor> inner_;
  std::vector<std::string>& runs_;
  std::string text_;
};

// The fixture with every statement the program runs noted: the first
// engine runtime, which the fixture's own then only counts, makes the
// queries' processors.
class CountedFiguresTest : public CurrentFiguresTest {
 protected:
  void SetUp() override {
    roz::RegisterSQLLayer();
    roz::TABSEngineRuntimeOptions options;
    options.QueryProcessors = [this](roz::TABSDataSet& query) -> std::unique_ptr<roz::IQueryProcessor> {
      return std::make_unique<CountingProcessor>(roz::CreateLocalQueryProcessor(query), runs_);
    };
    counting_runtime_ = std::make_unique<roz::TABSEngineRuntime>(options);
    CurrentFiguresTest::SetUp();
  }
  void TearDown() override {
    CurrentFiguresTest::TearDown();
    counting_runtime_.reset();
  }

  std::vector<std::string> runs_;
  std::unique_ptr<roz::TABSEngineRuntime> counting_runtime_;
};

// A price change reads the composition, the prices and the shown rows'
// consumption once each, however many rows show a figure; the panels'
// row among them.
TEST_F(CountedFiguresTest, ARefreshReadsEachThingOnce) {
  for (int id = 103; id <= 110; ++id) {
    AddSpec("lxConsume", id, 10, "3×" + std::to_string(id), id, "FBOM1,FBOM2", std::to_string(id) + ",7");
  }
  Choose("YJV");
  platform::GridModel& grid = logic_->advgrid;
  for (int row = 1; row <= grid.LastDataRow(); ++row) grid.SetCurrent(4, row);
  grid.SetCurrent(4, 2);
  ASSERT_EQ(grid.LastDataRow(), 11);
  logic_->RefreshFigures();  // the catalogue read before counting

  Exec("update lxmaterial set FPrice=60 where FItemID=21");
  runs_.clear();
  logic_->RefreshFigures();
  ASSERT_EQ(runs_.size(), 3U);
  EXPECT_NE(runs_[0].find("from lxrelate"), std::string::npos) << runs_[0];
  EXPECT_NE(runs_[1].find("from lxmaterial"), std::string::npos) << runs_[1];
  EXPECT_NE(runs_[2].find("from lxConsume"), std::string::npos) << runs_[2];
  // Values bound, never spliced in.
  for (const std::string& run : runs_) EXPECT_EQ(run.find("10"), std::string::npos) << run;
  // The figures as a click on each row gives them.
  EXPECT_EQ(grid.Cell(11, 1), "9.28");
  EXPECT_EQ(logic_->ModelPrice().Lines, (std::vector<std::string>{"", "0.30"}));
  EXPECT_EQ(grid.Cell(11, 2), "0.30");
  const std::vector<std::string> refreshed = Column(11);
  for (int row = 1; row <= grid.LastDataRow(); ++row) {
    grid.Click(4, row);
    EXPECT_EQ(refreshed[static_cast<size_t>(row - 1)], grid.Cell(11, row)) << row;
  }
  EXPECT_TRUE(prompts_.Records().empty());
}

}  // namespace app::current_figures_test
