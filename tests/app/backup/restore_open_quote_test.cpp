// A restore while the quote window holds a quote: the quote stays on the
// page as a new one of the restored data, so printing it and deleting from
// the history never touch another quote of the restored file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/backup/data_backup.h"
#include "app/data/data_module.h"
#include "app/main/main_window_logic.h"
#include "app/quote/bill_history.h"
#include "app/quote/bill_store.h"
#include "app/quote/quote_form_logic.h"
#include "app/schema/create_database.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/support/app_data_test.h"

namespace app::restore_open_quote_test {

class RestoreOpenQuoteTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    SysParas = TSysParas();
    LoadSysParas();
    SysParas.PriceFormat = "0.00";
    // The live data: quotes 1 and 2.
    AddQuote(1, "旧客户一", {"YJV"});
    AddQuote(2, "旧客户二", {"VV", "VV22"});
    // The backup: other quotes under the same ids, and one more.
    backup_file_ = PathOf("other.ZEM");
    CreateDatabaseFile(*data_, backup_file_, false);
    data_->Connect(backup_file_);
    AddQuote(1, "甲", {"BV"});
    AddQuote(2, "乙", {"RVV", "KVV"});
    AddQuote(3, "丙", {"YJV22"});
    data_->Connect(PathOf("lxtav"));

    main_ = std::make_unique<MainWindowLogic>(prompts_);
    quote_ = std::make_unique<QuoteFormLogic>(prompts_);
    quote_->today = [] { return platform::DateParts{2026, 3, 5}; };
    main_->windows.quoteAfterRestore = [this] { quote_->AfterRestore(); };
    main_->LoadStandards();
    main_->LoadTree();
    backup_ = std::make_unique<DataBackup>(*data_, prompts_);
    backup_->SetReloadWindows([this] { main_->ReloadAfterRestore(); });

    quote_->FormShow();
    quote_->dtpfrom = {2026, 1, 1};
    quote_->dtpto = {2026, 12, 31};
    quote_->sbsearchClick();
  }
  void TearDown() override {
    backup_.reset();
    quote_.reset();
    main_.reset();
    SysParas = TSysParas();
    AppDataTest::TearDown();
  }

  void AddQuote(int id, const std::string& customer, const std::vector<std::string>& models) {
    for (size_t i = 0; i < models.size(); ++i) {
      data_->Exec(QueryRole::Q1,
                  "insert into lxquote(FInterID,FEntryID,FDate,FCustomer,FModel,FGuige,FQty,FPrice,FAmount) "
                  "values(:id,:entry,:date,:customer,:model,'3×4',2,10,20)",
                  {{"id", int64_t{id}},
                   {"entry", static_cast<int64_t>(i + 1)},
                   {"date", SqlDate{platform::EncodeDate(2026, 3, 1)}},
                   {"customer", customer},
                   {"model", models[i]}});
    }
  }

  std::vector<std::vector<std::string>> Quotes() {
    return Rows("select FInterID,FEntryID,FCustomer,FModel,FGuige,FQty,FPrice,FAmount from lxquote "
                "order by FInterID,FEntryID");
  }
  // The history grid's quote ids and customers, data rows only.
  std::vector<std::string> History() {
    std::vector<std::string> rows;
    const platform::GridModel& grid = quote_->advgrid_old;
    for (int row = 1; row <= grid.LastDataRow(); ++row) {
      rows.push_back(grid.Cell(QuoteHistoryCol("FInterID"), row) + " " + grid.Cell(QuoteHistoryCol("FCustomer"), row));
    }
    return rows;
  }
  int HistoryRowOf(const std::string& customer) {
    const platform::GridModel& grid = quote_->advgrid_old;
    for (int row = 1; row <= grid.LastDataRow(); ++row) {
      if (grid.Cell(QuoteHistoryCol("FCustomer"), row) == customer) return row;
    }
    return -1;
  }

  void RestorePreviewAndDelete(bool saved);

  platform::ScriptedPrompts prompts_;
  std::unique_ptr<MainWindowLogic> main_;
  std::unique_ptr<QuoteFormLogic> quote_;
  std::unique_ptr<DataBackup> backup_;
  std::string backup_file_;
};

// The page holds saved quote 2, edited (`saved`), or a never-saved quote;
// the data is restored, the quote previewed, then deleted from the history.
void RestoreOpenQuoteTest::RestorePreviewAndDelete(bool saved) {
  {
    if (saved) {
      quote_->advgrid_old.SetCurrent(4, HistoryRowOf("旧客户二"));
      ASSERT_TRUE(quote_->advgrid_oldDblClick());
      ASSERT_EQ(quote_->BillInterID, "2");
      quote_->advgrid.SetCell(QuoteCol::Qty, 1, "5");
    } else {
      quote_->sbaddbillClick();
      quote_->edCustomer = "新客户";
      quote_->AddLine({"YJV", "3×2.5", "7.96", "180.00"});
    }
    const std::string customer = quote_->edCustomer;
    const std::vector<std::string> models{quote_->advgrid.Cell(QuoteCol::Model, 1)};
    ASSERT_EQ(History(), (std::vector<std::string>{"1 旧客户一", "2 旧客户二", "2 旧客户二"}));

    prompts_.Reset();
    prompts_.QueueAnswer(platform::kIdYes);
    ASSERT_EQ(backup_->RestoreFrom(backup_file_), BackupOutcome::Done);
    const auto restored = Quotes();

    // The page keeps its lines as a new quote; lists and history are the
    // restored data's.
    EXPECT_EQ(quote_->BillInterID, "0");
    EXPECT_EQ(quote_->advgrid.Cell(QuoteCol::Model, 1), models[0]);
    EXPECT_EQ(quote_->edCustomer, customer);
    EXPECT_TRUE(quote_->Unsaved());  // edited, or never saved
    EXPECT_EQ(History(), (std::vector<std::string>{"1 甲", "2 乙", "2 乙", "3 丙"}));
    std::vector<std::string> customers = quote_->edCSItems;
    std::sort(customers.begin(), customers.end());
    EXPECT_EQ(customers, (std::vector<std::string>{"丙", "乙", "甲"}));

    // "打印预览(同时保存此单)": the quote becomes quote 4; 1 to 3 stay.
    ASSERT_TRUE(quote_->LoadReport());
    EXPECT_EQ(quote_->BillInterID, "4");
    auto after = Quotes();
    ASSERT_GE(after.size(), restored.size());
    EXPECT_EQ(std::vector(after.begin(), after.begin() + static_cast<long>(restored.size())), restored);
    EXPECT_EQ(after.back()[0], "4");
    EXPECT_EQ(after.back()[2], customer);
    EXPECT_FALSE(quote_->Unsaved());

    // Deleting from the history deletes the quote the row shows.
    quote_->sbsearchClick();
    const int row = HistoryRowOf(customer);
    ASSERT_GT(row, 0);
    quote_->advgrid_old.SetCurrent(4, row);
    prompts_.QueueAnswer(platform::kIdYes);
    quote_->sbdelbillClick();
    EXPECT_EQ(Quotes(), restored);
    EXPECT_EQ(History(), (std::vector<std::string>{"1 甲", "2 乙", "2 乙", "3 丙"}));
  }
}

TEST_F(RestoreOpenQuoteTest, ASavedQuoteOpenAcrossARestoreBecomesANewQuote) { RestorePreviewAndDelete(true); }

TEST_F(RestoreOpenQuoteTest, AnUnsavedQuoteOpenAcrossARestoreStaysNew) { RestorePreviewAndDelete(false); }

}  // namespace app::restore_open_quote_test
