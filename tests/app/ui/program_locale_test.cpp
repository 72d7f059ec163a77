// The program runs with Chinese as its locale: Qt's calendars show Chinese
// month and day names, while the program's own number and date texts (the
// price pattern, stored dates, the price log's time) stay as they are on
// every machine.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QTableView>
#include <QToolButton>
#include <functional>
#include <string>

#include "app/helpers/money_words.h"
#include "app/helpers/number_conversions.h"
#include "app/ui/main/main_window.h"
#include "app/ui/quote/quote_window.h"
#include "platform/report/model/number_pattern.h"
#include "platform/text/date_text.h"
#include "platform/text/date_time.h"
#include "platform/text/fixed_decimal.h"
#include "tests/app/ui/qt_test_support.h"
#include "ui_quote_form.h"

namespace app {
namespace program_locale_test {

class ProgramLocaleTest : public qt_test_support::StartRoutineTest {
 protected:
  ProgramLocaleTest() : StartRoutineTest("appui_locale_") {}
  ~ProgramLocaleTest() override { QLocale::setDefault(QLocale::c()); }
};

// The texts of the program's own formatters, as its files and screens
// have them.
void ExpectTheProgramsOwnTexts() {
  const platform::TDateTime day = platform::EncodeDate(2026, 12, 17);
  const platform::TDateTime moment = day + platform::EncodeTime(9, 5, 3, 0);
  struct Case {
    const char* label;
    std::function<std::string()> text;
    const char* expected;
  };
  const Case cases[] = {
      {"price pattern", [] { return FormatFloat("0.00", 1234567.125L); }, "1234567.13"},
      {"price pattern 0", [] { return FormatFloat("0", 2.5L); }, "3"},
      {"footer pattern", [] { return platform::FormatPattern("%.2f", 704195.0L); }, "704195.00"},
      {"print pattern",
       [] { return platform::FormatNumber(704195.0, *platform::ParseNumberPattern("#,##0.00")); },
       "704,195.00"},
      {"float", [] { return FloatToStr(0.1L); }, "0.1"},
      {"large float", [] { return FloatToStr(1e20L); }, "1E20"},
      {"parsed decimal point", [] { return FloatToStr(StrToFloat(" 1.25 ")); }, "1.25"},
      {"stored date", [day] { return platform::DateToText(day); }, "2026-12-17"},
      {"price log time", [moment] { return platform::DateTimeToText(moment); }, "2026-12-17 09:05:03"},
      {"parsed date", [] { return platform::DateToText(platform::TextToDate("2026/12/17")); }, "2026-12-17"},
      {"money in words", [] { return MoneyToChineseWords(123.45); }, "壹佰贰拾叁元肆角伍分"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text(), c.expected) << c.label;
  // A comma is never a decimal point, whatever the locale writes.
  EXPECT_ANY_THROW(StrToFloat("1,5"));
}

TEST_F(ProgramLocaleTest, CalendarsSpeakChineseAndTheProgramsOwnTextsStay) {
  bool checked = false;
  hooks.login = AcceptLogin;
  hooks.on_shown = [&](TfrmMain&) {
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QLocale().territory(), QLocale::China);

    TfrmQuoteBill quote(prompts);
    QDateEdit* date = quote.Widgets().eddate;
    date->setDate(QDate(2026, 12, 17));
    // The field keeps the program's own date form.
    EXPECT_EQ(date->text(), QStringLiteral("2026-12-17"));
    QCalendarWidget* calendar = date->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    calendar->setSelectedDate(QDate(2026, 12, 17));
    const auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), QString::fromUtf8("十二月"));
    const auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    QStringList header;
    for (int column = 0; column < days->model()->columnCount(); ++column) {
      header << days->model()->index(0, column).data().toString();
    }
    EXPECT_TRUE(header.contains(QString::fromUtf8("周一"))) << header.join(' ').toStdString();
    EXPECT_FALSE(header.contains(QStringLiteral("Mon"))) << header.join(' ').toStdString();

    ExpectTheProgramsOwnTexts();
    checked = true;
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  };
  EXPECT_EQ(StartIn(root / "data"), 0);
  EXPECT_TRUE(checked);
}

}  // namespace program_locale_test
}  // namespace app
