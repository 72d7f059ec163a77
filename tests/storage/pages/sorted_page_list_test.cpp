// TABSSortedPageList: order by number or by recency, newest entry first,
// errors and the least-recently-used walk, in both kinds of list.
#include "engine/storage/pages/sorted_page_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/errors/exception.h"
#include "tests/storage/test_page_store.h"

namespace roz {
namespace sorted_page_list_test {

using Order = TABSSortedPageList::Order;

// Runs every test on two kinds of list, one ordered by page number and one by recency. The fixture
// owns the pages and the list only links them, so a page taken out of the list can still be
// inspected or listed again. The first tests use short fixed sequences, and the later ones insert
// and delete at random with fixed seeds and compare the list with a std::map model after each
// stage or step.
class SortedPageListTest : public ::testing::TestWithParam<Order> {
 protected:
  // Makes a page without listing it; the same number may be made repeatedly. Pages are held by
  // pointer, so references handed out stay valid while the vector grows.
  TABSPage& Make(int32_t page_no) {
    pages_.push_back(std::make_unique<TABSPage>(store_));
    pages_.back()->PageNo = page_no;
    return *pages_.back();
  }
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> numbers;
    for (const TABSPage* page : list_) numbers.push_back(page->PageNo);
    return numbers;
  }
  // Follows the use order, which both kinds of list keep, from the oldest use until the list
  // returns null. An empty list gives an empty vector.
  std::vector<int32_t> LruNumbers() const {
    std::vector<int32_t> numbers;
    for (TABSPage* page = list_.FindLeastRecentlyUsed(); page; page = list_.FindNextLeastRecentlyUsed(*page)) {
      numbers.push_back(page->PageNo);
    }
    return numbers;
  }

  bool ByNumber() const { return GetParam() == Order::ByNumber; }

  test::TestPageStore store_{64, 0};
  std::vector<std::unique_ptr<TABSPage>> pages_;
  TABSSortedPageList list_{GetParam()};  // declared last: emptied before the pages go
};

INSTANTIATE_TEST_SUITE_P(Orders, SortedPageListTest, ::testing::Values(Order::ByNumber, Order::Recency),
                         [](const auto& info) { return info.param == Order::ByNumber ? "ByNumber" : "Recency"; });

TEST_P(SortedPageListTest, WalksInTheOrderOfTheList) {
  for (int32_t n : {7, 3, 9, 1, 5}) list_.Insert(Make(n));
  // Touching 3 moves it to the end of a recency list, so 7, 3, 9, 1, 5 becomes 7, 9, 1, 5, 3. A
  // list ordered by number keeps its walk.
  list_.Touch(*list_.Find(3));
  EXPECT_EQ(Numbers(), ByNumber() ? (std::vector<int32_t>{1, 3, 5, 7, 9}) : (std::vector<int32_t>{7, 9, 1, 5, 3}));
  EXPECT_EQ(list_.Count(), 5);
  // Positions exist only in the list ordered by number. In a recency list -1 therefore does not
  // mean that the page is absent.
  EXPECT_EQ(list_.IndexOf(7), ByNumber() ? 3 : -1);
  EXPECT_EQ(list_.IndexOf(4), -1);
  EXPECT_EQ(list_.Find(4), nullptr);
  EXPECT_EQ(list_.First()->PageNo, ByNumber() ? 1 : 7);
  EXPECT_EQ(list_.Find(9)->List(), &list_);
  list_.Delete(3);
  EXPECT_EQ(Numbers(), ByNumber() ? (std::vector<int32_t>{1, 5, 7, 9}) : (std::vector<int32_t>{7, 9, 1, 5}));
  // pages_[1] is the page numbered 3, the second one made. Deleting it clears its link to the list
  // but leaves the page alive.
  EXPECT_EQ(pages_[1]->List(), nullptr);
}

TEST_P(SortedPageListTest, FindGivesTheNewestEntryOfANumber) {
  TABSPage& old_copy = Make(4);
  TABSPage& new_copy = Make(4);
  list_.Insert(Make(2));
  list_.Insert(old_copy);
  list_.Insert(new_copy);
  list_.Insert(Make(6));
  EXPECT_EQ(list_.Find(4), &new_copy);
  EXPECT_EQ(list_.FindOlder(new_copy), &old_copy);
  EXPECT_EQ(list_.FindOlder(old_copy), nullptr);
  // Deleting by reference takes out exactly this copy, though a newer page has the same number.
  list_.Delete(old_copy);
  EXPECT_EQ(list_.Find(4), &new_copy);
  list_.Delete(4);
  EXPECT_EQ(list_.Find(4), nullptr);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, 6}));
}

TEST_P(SortedPageListTest, DeletingTheNewestEntryUncoversTheOlderOne) {
  TABSPage& oldest = Make(4);
  TABSPage& older = Make(4);
  TABSPage& newest = Make(4);
  list_.Insert(oldest);
  list_.Insert(older);
  list_.Insert(newest);
  list_.Delete(newest);
  EXPECT_EQ(list_.Find(4), &older);
  // Deleting by number removes just the newest listed copy, here older, and so uncovers oldest.
  list_.Delete(4);
  EXPECT_EQ(list_.Find(4), &oldest);
  // Newest means listed last: a page put back goes in front of the copies that stayed.
  list_.Insert(newest);
  EXPECT_EQ(list_.Find(4), &newest);
  list_.Clear();
  EXPECT_EQ(list_.Find(4), nullptr);
}

TEST_P(SortedPageListTest, DeleteAndTouchReportMissingPages) {
  struct Case {
    const char* name;
    std::function<void()> action;
    int32_t code;
    const char* message;
  };
  TABSPage& outsider = Make(8);
  // Deleting from an empty list has its own code, 20165, while Touch reports 20167 whether the
  // list is empty or not.
  const std::vector<Case> empty_cases = {
      {"delete number from empty", [&] { list_.Delete(3); }, 20165,
       "TSortedPageList.Delete - no elements in array! - Native error: 20165"},
      {"delete page from empty", [&] { list_.Delete(outsider); }, 20165,
       "TSortedPageList.Delete - no elements in array! - Native error: 20165"},
      {"touch in empty", [&] { list_.Touch(outsider); }, 20167, "Page not found - Native error: 20167"},
  };
  // These run with 1 and 8 listed. The outsider is also numbered 8, so the list must compare the
  // page itself and not just its number.
  const std::vector<Case> cases = {
      {"absent number", [&] { list_.Delete(3); }, 20166,
       "TSortedPageList.Delete - element not found, key = 3, itemCount = 2 - Native error: 20166"},
      {"page of no list", [&] { list_.Delete(outsider); }, 20166,
       "TSortedPageList.Delete - element not found, key = 8, itemCount = 2 - Native error: 20166"},
      {"touch a page of no list", [&] { list_.Touch(outsider); }, 20167, "Page not found - Native error: 20167"},
  };
  auto run = [](const std::vector<Case>& table) {
    for (const auto& c : table) {
      try {
        c.action();
        // ADD_FAILURE does not return, so the remaining cases still run.
        ADD_FAILURE() << c.name;
      } catch (const EABSException& error) {
        EXPECT_EQ(error.NativeError(), c.code) << c.name;
        EXPECT_EQ(error.Message(), c.message) << c.name;
      }
    }
  };
  // Must come before the inserts: the actions hold the list by reference and see its state at the
  // time they run.
  run(empty_cases);
  list_.Insert(Make(1));
  list_.Insert(Make(8));  // another page with the outsider's number
  run(cases);
  EXPECT_EQ(list_.Count(), 2);
}

TEST_P(SortedPageListTest, WalksFromTheLeastRecentlyUsed) {
  for (int32_t n : {5, 1, 3, 2}) list_.Insert(Make(n));
  EXPECT_EQ(LruNumbers(), (std::vector<int32_t>{5, 1, 3, 2}));
  // Inserting counts as a use, so the order starts as 5, 1, 3, 2. Touching 5 gives 1, 3, 2, 5, and
  // touching 3 then gives 1, 2, 5, 3.
  list_.Touch(*list_.Find(5));
  list_.Touch(*list_.Find(3));
  EXPECT_EQ(LruNumbers(), (std::vector<int32_t>{1, 2, 5, 3}));
  EXPECT_LT(list_.Find(1)->LastUse(), list_.Find(2)->LastUse());
  EXPECT_LT(list_.Find(5)->LastUse(), list_.Find(3)->LastUse());
  list_.Delete(2);
  list_.Delete(3);
  EXPECT_EQ(LruNumbers(), (std::vector<int32_t>{1, 5}));
  list_.Clear();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(list_.FindLeastRecentlyUsed(), nullptr);
  for (const auto& page : pages_) EXPECT_EQ(page->List(), nullptr);
  list_.Insert(*pages_[0]);  // a cleared page can be listed again
  EXPECT_EQ(LruNumbers(), (std::vector<int32_t>{5}));
}

// Many numbers, among them runs that share a home in the lookup table and
// negative ones, inserted and deleted in a shuffled order: every lookup
// agrees with a plain map, also after the table grew and after removals
// that moved entries back into freed slots.
TEST_P(SortedPageListTest, LookupsAgreeWithAMapThroughInsertsAndDeletes) {
  std::vector<int32_t> numbers;
  for (int32_t n = 0; n < 600; ++n) numbers.push_back(n);
  // Starts at 700, above the run that ends at 599, so all 851 numbers stay distinct. The model
  // needs that, as it holds one page for each number.
  for (int32_t n = 0; n < 200; ++n) numbers.push_back(n * 1024 + 700);
  for (int32_t n = 1; n <= 50; ++n) numbers.push_back(-n);
  numbers.push_back(INT32_MAX - 1);
  std::mt19937 random(17);
  std::shuffle(numbers.begin(), numbers.end(), random);
  std::map<int32_t, TABSPage*> expected;
  auto check = [&](const char* stage) {
    EXPECT_EQ(list_.Count(), static_cast<int32_t>(expected.size())) << stage;
    for (int32_t n : numbers) {
      auto found = expected.find(n);
      ASSERT_EQ(list_.Find(n), found == expected.end() ? nullptr : found->second) << stage << " " << n;
    }
    // A std::map iterates in ascending order, so its keys are the expected walk.
    if (ByNumber()) {
      std::vector<int32_t> in_order;
      for (const auto& [n, page] : expected) in_order.push_back(n);
      EXPECT_EQ(Numbers(), in_order) << stage;
    }
  };
  for (int32_t n : numbers) {
    TABSPage& page = Make(n);
    list_.Insert(page);
    expected.emplace(n, &page);
  }
  check("inserted");
  std::shuffle(numbers.begin(), numbers.end(), random);
  for (size_t i = 0; i < numbers.size(); i += 2) {
    list_.Delete(numbers[i]);
    expected.erase(numbers[i]);
  }
  check("half deleted");
  // Each multiple of 4 is also even, so these numbers were all deleted above. Of 851 numbers 426
  // went and 213 return, which leaves 638 listed, each once.
  for (size_t i = 0; i < numbers.size(); i += 4) {
    TABSPage& page = Make(numbers[i]);
    list_.Insert(page);
    expected[numbers[i]] = &page;
  }
  check("some back");
  // Find is asked first because deleting an absent number throws.
  for (int32_t n : numbers) {
    while (list_.Find(n) != nullptr) list_.Delete(n);
    expected.erase(n);
  }
  check("emptied");
}

// Up to four copies of each of a few numbers, listed and taken out in a
// random order, the old copies too: the chain from the newest copy of a
// number to the oldest stays that of a model, as do the count and, in a
// list ordered by number, the walk.
TEST_P(SortedPageListTest, CopiesOfANumberStayNewestFirstThroughDeletesAnywhere) {
  constexpr int32_t kNumbers = 6;
  std::map<int32_t, std::vector<TABSPage*>> model;  // newest first
  std::mt19937 random(29);
  auto check = [&](int step) {
    int32_t count = 0;
    std::vector<int32_t> walk;
    for (int32_t n = 0; n < kNumbers; ++n) {
      std::vector<TABSPage*> chain;
      for (TABSPage* page = list_.Find(n); page != nullptr; page = list_.FindOlder(*page)) chain.push_back(page);
      ASSERT_EQ(chain, model[n]) << "step " << step << " number " << n;
      count += static_cast<int32_t>(chain.size());
      // Copies of one number stand next to each other in the walk, so the number is repeated once
      // for each copy.
      walk.insert(walk.end(), chain.size(), n);
    }
    ASSERT_EQ(list_.Count(), count) << "step " << step;
    if (ByNumber()) {
      ASSERT_EQ(Numbers(), walk) << "step " << step;
    }
  };
  for (int step = 0; step < 2000; ++step) {
    const int32_t n = static_cast<int32_t>(random() % kNumbers);
    std::vector<TABSPage*>& copies = model[n];
    // Below four copies a draw decides between adding and deleting; at four a copy is always
    // deleted. With no copies and a draw against adding, the step changes nothing and is only
    // checked.
    if (copies.size() < 4 && random() % 2 == 0) {
      TABSPage& page = Make(n);
      list_.Insert(page);
      copies.insert(copies.begin(), &page);
    } else if (!copies.empty()) {
      // Any position may be drawn, so copies also leave the middle and the old end of a chain.
      const size_t at = random() % copies.size();
      list_.Delete(*copies[at]);
      EXPECT_EQ(copies[at]->List(), nullptr);
      copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(at));
    }
    check(step);
    // A failed ASSERT inside the lambda returns only from the lambda, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
  }
}

// A session's changes are written by taking out the first page again and
// again, and pages may be listed between two of those steps: each first
// page is the newest copy of the lowest number listed then.
TEST_P(SortedPageListTest, TakingOutTheFirstPageAgainAndAgainWalksTheOrder) {
  std::map<int32_t, std::vector<TABSPage*>> model;  // newest first
  std::mt19937 random(41);
  auto add = [&] {
    const auto n = static_cast<int32_t>(random() % 500);
    TABSPage& page = Make(n);
    list_.Insert(page);
    model[n].insert(model[n].begin(), &page);
  };
  for (int i = 0; i < 300; ++i) add();
  int taken = 0;
  while (TABSPage* first = list_.First()) {
    if (ByNumber()) {
      ASSERT_EQ(first, model.begin()->second.front()) << "after " << taken;
    }
    auto found = model.find(first->PageNo);
    ASSERT_NE(found, model.end());
    auto& copies = found->second;
    // Searched by address, because the first page of a recency list is the one used longest ago
    // and need not be the front copy in the model.
    copies.erase(std::find(copies.begin(), copies.end(), first));
    // An empty entry must go, since the check above takes the front copy of the lowest number in
    // the model.
    if (copies.empty()) model.erase(found);
    list_.Delete(*first);
    // Every seventh removal lists one more page, so the list still shrinks: the 300 pages and 49
    // added ones are gone after 349 removals.
    if (++taken % 7 == 0 && taken < 400) add();
  }
  EXPECT_TRUE(model.empty());
  EXPECT_EQ(list_.Count(), 0);
}

}  // namespace sorted_page_list_test
}  // namespace roz
