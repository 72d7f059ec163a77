// Sort keys kept by text bytes: their byte order is CompareText's, for
// stored and search texts alike, in both case modes and every code page,
// also after the memo started afresh or the code page changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/btree/sort_key_memo.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace roz::test {
namespace sort_key_memo_test {

using platform::CaseSensitivity;
using platform::CodePage;

// memcmp promises no more than the sign of its result, so results are reduced to -1, 0 or 1 before
// they are compared for equality.
int Sign(int value) { return (value > 0) - (value < 0); }

// Compares as unsigned bytes; if one key is a prefix of the other, the shorter comes first, so
// "ab" is before "abc" and an empty key before any other.
int CompareKeys(std::string_view a, std::string_view b) {
  const int c = Sign(std::memcmp(a.data(), b.data(), std::min(a.size(), b.size())));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The engine code page is shared state outside the test, so the destructor puts it back even when
// an ASSERT leaves the test early. Copying is barred because a second copy would restore it again.
class ScopedEngineCodePage {
 public:
  explicit ScopedEngineCodePage(CodePage code_page) : previous_(platform::EngineCodePage()) {
    platform::SetEngineCodePage(code_page);
  }
  ~ScopedEngineCodePage() { platform::SetEngineCodePage(previous_); }
  ScopedEngineCodePage(const ScopedEngineCodePage&) = delete;
  ScopedEngineCodePage& operator=(const ScopedEngineCodePage&) = delete;

 private:
  CodePage previous_;
};

// Han, Latin in both cases, full-width forms, digits, blanks and mixtures,
// with shared prefixes longer than an index keeps.
std::vector<std::string> Texts() {
  const std::vector<std::string> utf8 = {
      "",          " ",          "0",         "9",          "a",          "A",         "ab",
      "aB",        "Ab",         "b",         "z",          "Z0",         "电缆",       "电线",
      "铜芯",       "交联聚乙烯绝缘护套电力电缆一", "交联聚乙烯绝缘护套电力电缆二", "交联聚乙烯绝缘护套电力电缆",
      "交联聚乙烯绝缘护套控制电缆", "ＹＪＶ２２铠装电缆", "ＹＪＶ22铠装电缆", "YJV22铠装电缆", "yjv22铠装电缆",
      "PVC-INSULATED FLEXIBLE CABLE a", "PVC-INSULATED FLEXIBLE CABLE B", "pvc-insulated flexible cable b",
      "阻燃A",      "阻燃a",       "阻燃 ",      "-",          "（",         "电缆-1",     "电缆1"};
  // The literals are UTF-8 and are converted to the code page in force at the time of the call, so
  // Texts must be called after the code page is set.
  std::vector<std::string> texts;
  for (const std::string& text : utf8) texts.push_back(platform::Utf8ToEngine(text));
  return texts;
}

// Every pair, each text once as the stored and once as the search side.
void ExpectOrderOfCompareText(TABSSortKeyMemo& memo, const std::vector<std::string>& texts,
                              CaseSensitivity sensitivity) {
  // Both loops cover the whole list, so a text also meets itself, where the keys must be equal,
  // and two different texts meet in both orders.
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      // Copied into a string at once, so the next call to the memo cannot affect the key being
      // compared.
      const std::string search(memo.SearchKey(a, sensitivity));
      const std::string stored(memo.StoredKey(b, sensitivity));
      EXPECT_EQ(CompareKeys(search, stored), Sign(platform::CompareText(a, b, sensitivity)))
          << platform::EngineToUtf8(a) << " / " << platform::EngineToUtf8(b)
          << (sensitivity == CaseSensitivity::Sensitive ? " sensitive" : " insensitive");
    }
  }
}

TEST(SortKeyMemoTest, KeysOrderAsCompareTextInEveryCodePageAndCaseMode) {
  for (CodePage code_page : {CodePage::Gbk, CodePage::Gb18030, CodePage::Utf8}) {
    ScopedEngineCodePage scoped(code_page);
    SCOPED_TRACE(platform::CodePageName(code_page));
    // A new memo for each code page keeps this test apart from the change of code page under a
    // living memo, which has its own test. Both case modes share the memo, so a key kept under the
    // wrong mode would show.
    TABSSortKeyMemo memo;
    const std::vector<std::string> texts = Texts();
    for (CaseSensitivity sensitivity : {CaseSensitivity::Sensitive, CaseSensitivity::Insensitive}) {
      ExpectOrderOfCompareText(memo, texts, sensitivity);
      // Asked again, from the memo: the same answers.
      ExpectOrderOfCompareText(memo, texts, sensitivity);
    }
  }
}

// The text has a capital letter, so its two keys must differ. Asking again in either mode, or as a
// search text, must return the same keys and leave the count at two.
TEST(SortKeyMemoTest, OneTextKeepsOneKeyPerCaseMode) {
  TABSSortKeyMemo memo;
  const std::string text = platform::Utf8ToEngine("Ab电缆");
  const std::string sensitive(memo.StoredKey(text, CaseSensitivity::Sensitive));
  const std::string insensitive(memo.StoredKey(text, CaseSensitivity::Insensitive));
  EXPECT_NE(sensitive, insensitive);
  EXPECT_EQ(memo.Entries(), 2u);
  EXPECT_EQ(std::string(memo.StoredKey(text, CaseSensitivity::Sensitive)), sensitive);
  EXPECT_EQ(std::string(memo.StoredKey(text, CaseSensitivity::Insensitive)), insensitive);
  EXPECT_EQ(std::string(memo.SearchKey(text, CaseSensitivity::Insensitive)), insensitive);
  EXPECT_EQ(memo.Entries(), 2u);
}

TEST(SortKeyMemoTest, StartsAfreshWhenFullAndStillAnswersAlike) {
  TABSSortKeyMemo memo;
  const std::vector<std::string> texts = Texts();
  // Holds copies of the keys from before the refill, to compare with those made after it.
  std::vector<std::string> first;
  for (const std::string& text : texts) first.emplace_back(memo.StoredKey(text, CaseSensitivity::Sensitive));
  // The numbered texts are all different, so by themselves they exceed the limit by ten and force
  // the memo past its capacity.
  for (size_t n = 0; n < TABSSortKeyMemo::kMaxEntries + 10; ++n) {
    memo.StoredKey("K" + std::to_string(n), CaseSensitivity::Sensitive);
  }
  EXPECT_LE(memo.Entries(), TABSSortKeyMemo::kMaxEntries);
  // A memo that merely refused new entries when full would stand at exactly kMaxEntries; a smaller
  // count shows that it was emptied on the way.
  EXPECT_LT(memo.Entries(), TABSSortKeyMemo::kMaxEntries);  // it started afresh
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(std::string(memo.StoredKey(texts[i], CaseSensitivity::Sensitive)), first[i]) << i;
  }
}

// The bytes stay the same while the code page changes, so a memo that went by bytes and case mode
// alone would hand back the old key.
TEST(SortKeyMemoTest, ChangedCodePageMakesKeysAnew) {
  ScopedEngineCodePage scoped(CodePage::Gbk);
  // GBK bytes of Han text: malformed once read as UTF-8.
  const std::string bytes = platform::Utf8ToEngine("电缆");
  TABSSortKeyMemo memo;
  const std::string gbk(memo.StoredKey(bytes, CaseSensitivity::Sensitive));
  const std::string gbk_search(memo.SearchKey(bytes, CaseSensitivity::Sensitive));
  // Set directly, with the same memo still in use; scoped restores the code page from before the
  // test.
  platform::SetEngineCodePage(CodePage::Utf8);
  std::string fresh;
  // Made without the memo, as the reference. The function appends, so fresh must start empty.
  platform::AppendTextSortKey(bytes, CaseSensitivity::Sensitive, fresh);
  // If the two code pages gave equal keys, the checks below could not tell a stale key from a new
  // one, so the test stops here.
  ASSERT_NE(fresh, gbk);
  EXPECT_EQ(std::string(memo.StoredKey(bytes, CaseSensitivity::Sensitive)), fresh);
  EXPECT_EQ(std::string(memo.SearchKey(bytes, CaseSensitivity::Sensitive)), fresh);
  EXPECT_EQ(gbk_search, gbk);
}

}  // namespace sort_key_memo_test
}  // namespace roz::test
