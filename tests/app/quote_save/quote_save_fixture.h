// The fixture of the quote saving and history tests: a program database
// with lxquote, a lines grid of 16 columns as the quote form holds it, and
// the rows of lxquote read back as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/quote/bill_store.h"
#include "app/startup/sys_paras.h"
#include "platform/text/date_time.h"
#include "platform/ui/grid/grid_model.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app::quote_save_fixture {

// One line of a quote as the lines grid holds it, columns 3 .. 15.
struct Line {
  std::string model, guige, qty, unit, price, amount, fudong, price_fd, amount_fd, grcb, lr, remark, weight;
};

class QuoteSaveTest : public helpers_fixture::HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    SysParas.PriceFormat = "0.00";
    lines_.SetColCount(QuoteCol::Count);
    lines_.SetRowCount(2);
  }

  static platform::TDateTime Day(int year, int month, int day) { return platform::EncodeDate(year, month, day); }

  // The grid cut to the lines given (one empty line when none).
  void SetLines(const std::vector<Line>& lines) {
    lines_.SetRowCount(1);
    lines_.SetRowCount(static_cast<int>(std::max<size_t>(lines.size(), 1)) + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      const Line& l = lines[i];
      const std::string* cells[] = {&l.model, &l.guige,    &l.qty,       &l.unit, &l.price, &l.amount, &l.fudong,
                                    &l.price_fd, &l.amount_fd, &l.grcb, &l.lr,    &l.remark, &l.weight};
      for (int c = 0; c < 13; ++c) lines_.SetCell(c + 3, row, *cells[c]);
    }
    lines_.Renumber();
  }

  // A quote's rows, every column of the INSERT as text, in FEntryID order.
  std::vector<std::vector<std::string>> QuoteRows(int64_t id) {
    return Rows(
        "select FInterID,FEntryID,FCustomer,FPhone,FFax,FDate,FModel,FGuige,FQty,FPrice,FUnit,FAmount,FFuDong,"
        "FPrice_FD,FAmount_FD,FGRCB,FLR,FWEIGHT,FEntryDescription,FDescription from lxquote where FInterID=:id "
        "order by FEntryID",
        {{"id", id}});
  }
  std::vector<std::vector<std::string>> AllRows() {
    return Rows("select * from lxquote order by FInterID,FEntryID");
  }

  // Lines of a whole column of the grid, rows 1 ..
  std::vector<std::string> GridColumn(const platform::GridModel& grid, int col) {
    std::vector<std::string> texts;
    for (int row = 1; row <= grid.LastDataRow(); ++row) texts.push_back(grid.Cell(col, row));
    return texts;
  }

  // A saved line put straight into the table.
  void AddQuoteLine(int64_t id, int64_t entry, platform::TDateTime date, const std::string& customer,
                    const std::string& model, const SqlValue& qty = SqlNull{platform::ftFloat},
                    const SqlValue& amount = SqlNull{platform::ftFloat}) {
    Exec("insert into lxquote(FInterID,FEntryID,FDate,FCustomer,FModel,FQty,FAmount) "
         "values(:id,:entry,:date,:customer,:model,:qty,:amount)",
         {{"id", id}, {"entry", entry}, {"date", SqlDate{date}}, {"customer", customer}, {"model", model},
          {"qty", qty}, {"amount", amount}});
  }

  QuoteHeader header_{"客户甲", "010-1", "010-2", "说明", platform::EncodeDate(2026, 3, 5)};
  platform::GridModel lines_{QuoteCol::Count, 2};
};

}  // namespace app::quote_save_fixture
