// The customer drop-downs: the register first, then the quotes' others.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/quote/customer_lists.h"
#include "tests/app/quote_save/quote_save_fixture.h"

namespace app::customer_lists_test {

using quote_save_fixture::QuoteSaveTest;

class CustomerListsTest : public QuoteSaveTest {
 protected:
  void AddCustomer(int64_t parent, const std::string& name, int64_t hide = 0) {
    Exec("insert into picuslink(fparentid,fname,fhide) values(:p,:n,:h)", {{"p", parent}, {"n", name}, {"h", hide}});
  }
};

TEST_F(CustomerListsTest, RegisterFirstThenTheQuotesOthersOnceRegardlessOfCase) {
  AddCustomer(0, "分组");          // a group, not a customer
  AddCustomer(5, "Zeta 电缆厂");
  AddCustomer(5, "Alpha");
  AddCustomer(5, "隐藏客户", 1);
  AddQuoteLine(1, 1, Day(2026, 3, 1), "alpha", "一");
  AddQuoteLine(2, 1, Day(2026, 3, 1), "新客户", "一");
  AddQuoteLine(3, 1, Day(2026, 3, 1), "abc", "一");
  AddQuoteLine(4, 1, Day(2026, 3, 1), "ABC", "一");
  AddQuoteLine(5, 1, Day(2026, 3, 1), "", "一");
  AddQuoteLine(6, 1, Day(2026, 3, 1), "新客户", "一");
  const CustomerLists lists = LoadCustomerLists(Data());
  ASSERT_GE(lists.edCustomer.size(), 2u);
  EXPECT_EQ(lists.edCustomer[0], "Zeta 电缆厂");
  EXPECT_EQ(lists.edCustomer[1], "Alpha");
  // Then the quotes' customers in edCS order, "alpha" (known as "Alpha")
  // and the later of "abc"/"ABC" left out.
  std::vector<std::string> expected = {"Zeta 电缆厂", "Alpha"};
  bool abc_seen = false;
  for (const std::string& name : lists.edCS) {
    if (name == "alpha") continue;
    if (name == "abc" || name == "ABC") {
      if (abc_seen) continue;
      abc_seen = true;
    }
    expected.push_back(name);
  }
  EXPECT_EQ(lists.edCustomer, expected);
  EXPECT_EQ(lists.edCustomer.size(), 4u);
  // edCS: every distinct customer as the engine gives it, case-sensitive.
  std::vector<std::string> cs = lists.edCS;
  std::sort(cs.begin(), cs.end());
  EXPECT_EQ(cs, (std::vector<std::string>{"ABC", "abc", "alpha", "新客户"}));
}

TEST_F(CustomerListsTest, EmptyTablesGiveEmptyLists) {
  const CustomerLists lists = LoadCustomerLists(Data());
  EXPECT_TRUE(lists.edCustomer.empty());
  EXPECT_TRUE(lists.edCS.empty());
}

}  // namespace app::customer_lists_test
