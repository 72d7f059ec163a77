// The fixture of the quote report tests: a program database in a fresh
// folder (which is also the program's folder, AppDir), saved quote lines
// put straight into lxquote, customers in the register, and the prompts the
// report's messages go to.
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/report/default_template.h"
#include "app/report/quote_report.h"
#include "platform/text/date_time.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/helpers/helpers_fixture.h"

namespace app::report_fixture {

// One saved line; absent numbers are stored as NULL.
//   Line(2, "VV").Guige("3×4").Qty(2.5).Amount(10)
struct Line {
  // Entry and model are the required parts; the rest keeps its defaults until a setter is chained
  // on.
  Line(int32_t entry_id, std::string model_name) : entry(entry_id), model(std::move(model_name)) {}
  // This and the other setters return the line itself, so they chain on a temporary and the result
  // is copied into the list of lines.
  Line& Guige(std::string text) {
    guige = std::move(text);
    return *this;
  }
  Line& Qty(double value) {
    qty = value;
    return *this;
  }
  Line& Price(double value) {
    price = value;
    return *this;
  }
  Line& Amount(double value) {
    amount = value;
    return *this;
  }
  Line& Profit(double value) {
    profit = value;
    return *this;
  }
  // Stored as given. Nothing here derives it from the amount and FuDong, so a test has to supply
  // matching values.
  Line& AmountFD(double value) {
    amount_fd = value;
    return *this;
  }
  Line& Weight(double value) {
    weight = value;
    return *this;
  }
  Line& Remark(std::string text) {
    remark = std::move(text);
    return *this;
  }
  // A percentage in the tests' data: FuDong(5) on a price of 100 goes with PriceFD(105), and
  // FuDong(-3) on 50 with PriceFD(48.5).
  Line& FuDong(double value) {
    fudong = value;
    return *this;
  }
  Line& PriceFD(double value) {
    price_fd = value;
    return *this;
  }
  Line& Cost(double value) {
    cost = value;
    return *this;
  }

  int32_t entry;
  std::string model;
  // A text not set is stored as an empty string, unlike the numbers below, which become NULL.
  std::string guige;
  // Unset and zero are different: FuDong(0) stores 0, while a line without the call stores NULL
  // and counts as not floated.
  std::optional<double> qty, price, amount, profit, amount_fd, weight, fudong, price_fd, cost;
  std::string remark;
  std::string unit = "米";
};

// The header every line of a quote repeats.
struct Header {
  std::string Customer = "上海电缆厂";
  std::string Phone = "021-5555";
  std::string Fax = "021-6666";
  std::string Description = "含税价";
  // Kept as parts, since AddQuote() and FormHeader() both encode them to a date themselves.
  int Year = 2026, Month = 3, Day = 5;
};

// The base of the report tests. A test puts quote lines in with AddQuote(), the template with
// InstallTemplate(), and then calls Loaded(), which reads both and sends its messages to
// `prompts`. The same Header should go to AddQuote() and Loaded(), so that the stored rows and the
// form's header agree.
class ReportTest : public helpers_fixture::HelpersTest {
 protected:
  // Turns an unset number into a NULL that carries the float type, and a set one, zero included,
  // into a value.
  static SqlValue Number(const std::optional<double>& value) {
    if (!value) return SqlNull{platform::ftFloat};
    return static_cast<long double>(*value);
  }

  // Writes one row for each line and repeats the header in it, so a quote without lines leaves no
  // trace in the table.
  void AddQuote(int32_t id, const Header& header, const std::vector<Line>& lines) {
    for (const Line& line : lines) {
      // The values go in as named parameters, not as part of the SQL text, so quotes and
      // semicolons in a test's texts are stored as they are.
      Exec(
          "insert into lxquote(FInterID,FEntryID,FCustomer,FPhone,FFax,FDate,FModel,FGuige,FQty,FPrice,FUnit,"
          "FAmount,FFuDong,FPrice_FD,FAmount_FD,FGRCB,FLR,FWEIGHT,FEntryDescription,FDescription) "
          "values(:id,:entry,:customer,:phone,:fax,:date,:model,:guige,:qty,:price,:unit,:amount,:fudong,"
          ":pricefd,:amountfd,:cost,:profit,:weight,:remark,:description)",
          {{"id", int64_t{id}},
           {"entry", int64_t{line.entry}},
           {"customer", header.Customer},
           {"phone", header.Phone},
           {"fax", header.Fax},
           {"date", SqlDate{platform::EncodeDate(header.Year, header.Month, header.Day)}},
           {"model", line.model},
           {"guige", line.guige},
           {"qty", Number(line.qty)},
           {"price", Number(line.price)},
           {"unit", line.unit},
           {"amount", Number(line.amount)},
           {"fudong", Number(line.fudong)},
           {"pricefd", Number(line.price_fd)},
           {"amountfd", Number(line.amount_fd)},
           {"cost", Number(line.cost)},
           {"profit", Number(line.profit)},
           {"weight", Number(line.weight)},
           {"remark", line.remark},
           {"description", header.Description}});
    }
  }

  // The parent, hide flag and index are fixed, so several customers added this way differ just in
  // their texts.
  void AddCustomer(const std::string& name, const std::string& phone, const std::string& fax,
                   const std::string& address) {
    Exec(
        "insert into picuslink(fparentid,fname,fphone,ffax,faddress,fhide,findex) "
        "values(1,:name,:phone,:fax,:address,0,1)",
        {{"name", name}, {"phone", phone}, {"fax", fax}, {"address", address}});
  }

  // The header the quote form would hand over for a quote of `header`.
  static QuoteHeader FormHeader(const Header& header) {
    QuoteHeader h;
    h.Customer = header.Customer;
    h.Phone = header.Phone;
    h.Fax = header.Fax;
    h.Description = header.Description;
    // Encoded in the same way as in AddQuote(), so the form's date equals the stored one.
    h.Date = platform::EncodeDate(header.Year, header.Month, header.Day);
    return h;
  }

  // The shipped template beside the program, as the build puts it there.
  void InstallTemplate() {
    // Binary mode keeps line ends untranslated, as tests compare the file byte for byte with the
    // default text. The stream closes when the function returns, so a following load sees the
    // complete file.
    std::ofstream out(TemplatePath(), std::ios::binary);
    out << DefaultQuoteTemplateText();
  }
  std::string TemplatePath() const { return PathOf(kQuoteTemplateFileName); }

  // Call it after the quote and the template are in place. With no template path given, the report
  // uses the template beside the program; if that cannot be read, the message is in `prompts` when
  // this returns.
  QuoteReport Loaded(int32_t id, const Header& header, const std::string& template_path = {}) {
    QuoteReport report;
    report.Load(Data(), SysParas, id, FormHeader(header), prompts, template_path);
    return report;
  }

  // Collects messages across all the steps of a test, so a test that checks one step calls Reset()
  // before it.
  platform::ScriptedPrompts prompts;
};

}  // namespace app::report_fixture
