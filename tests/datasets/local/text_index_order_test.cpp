// Text keys of a disk table's index, in each engine code page: an ordered
// walk and a search for every text agree with the collation as the
// converter and the collator answer it, also where texts share a prefix
// longer than the bytes an index key keeps.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/text/code_page.h"
#include "platform/text/collation.h"
#include "platform/text/converter.h"
#include "tests/datasets/fixtures/bridge_fixture.h"
#include "tests/platform/text/text_test_support.h"

namespace roz::testing {
namespace text_index_order_test {

// UTF-8; every text exists in GBK. Several share their first 20 bytes in
// every code page, and some differ only past them or only in case.
const char* const kTexts[] = {
    "交联聚乙烯绝缘聚氯乙烯护套电力电缆一",
    "交联聚乙烯绝缘聚氯乙烯护套电力电缆二",
    "交联聚乙烯绝缘聚氯乙烯护套电力电缆",
    "交联聚乙烯绝缘聚氯乙烯护套控制电缆",
    "交联聚乙烯绝缘聚氯乙烯",
    "交联聚乙烯绝缘聚氯乙烯A",
    "交联聚乙烯绝缘聚氯乙烯a",
    "电缆",
    "电线",
    "铜芯电缆 YJV-0.6/1kV 3×95",
    "铜芯电缆 YJV-0.6/1kV 3×120",
    "ＹＪＶ２２铠装电缆",
    "ＹＪＶ２２铠装电缆Ａ",
    "YJV22 armoured cable, copper, 0.6/1kV, 4 cores",
    "YJV22 armoured cable, copper, 0.6/1kV, 3 cores",
    "yjv22 armoured cable, copper, 0.6/1kV, 3 cores",
    "abc",
    "ABC",
    "ａｂｃ",
    "123",
    "12",
    "报价单",
    "报价",
    "阿",
    "α电缆",
    "",
};

// The converter's decoding and the collator, as every comparison once did.
int ReferenceCompare(const std::string& a, const std::string& b) {
  auto decode = [](const std::string& text) {
    std::u16string out(text.size() + 1, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(platform::ThreadConverter(platform::EngineCodePage()), out.data(),
                      static_cast<int32_t>(out.size()), text.data(), static_cast<int32_t>(text.size()), &error);
    out.resize(static_cast<size_t>(length));
    return out;
  };
  const int order = platform::CompareWideText(decode(a), decode(b), platform::CaseSensitivity::Sensitive);
  if (order != 0) return order;
  return a.compare(b);
}

class TextIndexOrderTest : public BridgeTest, public ::testing::WithParamInterface<platform::CodePage> {};

TEST_P(TextIndexOrderTest, WalkAndSearchFollowTheCollation) {
  platform::test::ScopedCodePage code_page(GetParam());
  std::vector<std::string> texts;
  for (const char* text : kTexts) texts.push_back(platform::Utf8ToEngine(text));
  // The reference order, and the comparison itself against it.
  std::vector<size_t> expected(texts.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  std::sort(expected.begin(), expected.end(),
            [&texts](size_t a, size_t b) { return ReferenceCompare(texts[a], texts[b]) < 0; });
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int reference = ReferenceCompare(a, b);
      const int now = platform::CompareText(a, b, platform::CaseSensitivity::Sensitive);
      EXPECT_EQ((now > 0) - (now < 0), (reference > 0) - (reference < 0))
          << platform::EngineToUtf8(a) << " vs " << platform::EngineToUtf8(b);
    }
  }

  auto session = Connected(OnFile(NewFile("texts.db")));
  {
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    TABSFieldDef& id = fields.AddCreated();
    id.SetName("ID");
    id.SetDataType(atInteger, 0);
    TABSFieldDef& name = fields.AddCreated();
    name.SetName("NAME");
    name.SetDataType(atString, 60);
    TABSIndexDef& index = indexes.AddCreated();
    index.SetName("NAME_IDX");
    index.SetColumnsFromLists({"NAME"}, {""}, {""});
    TABSLocalCursor creator;
    creator.Session = session.get();
    creator.TableName = "T";
    creator.CreateTable(fields, indexes, constraints);
  }
  OpenCursor open(*session, "T");
  std::vector<int32_t> insert_order(texts.size());
  for (size_t i = 0; i < insert_order.size(); ++i) insert_order[i] = static_cast<int32_t>(i);
  std::shuffle(insert_order.begin(), insert_order.end(), std::mt19937(7));
  for (int32_t i : insert_order) ASSERT_EQ(open.Insert(i, texts[static_cast<size_t>(i)]), 0);

  open.cursor.SetIndexName("NAME_IDX");
  std::vector<size_t> walked;
  open.cursor.First();
  while (open.Read(grmNext) == grOK) walked.push_back(static_cast<size_t>(open.Id()));
  EXPECT_EQ(walked, expected);

  MemBlock key = MakeMemBlock(std::max(open.cursor.RecordBufferSize, open.cursor.DataSetRecordSize));
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;  // an empty text is stored as null
    open.cursor.InitRecord(key.get(), TApplyDefaults::No);
    TABSVariant value;
    value.SetAsString(texts[i]);
    open.cursor.SetFieldValue(value, 1, TFieldNumbering::Visible, key.get());
    open.cursor.SearchKeyBuffer = key.get();
    open.cursor.SearchKeyFieldCount = 1;
    ASSERT_TRUE(open.cursor.FindKey(TFindNearest::No)) << kTexts[i];
    ASSERT_EQ(open.Read(grmCurrent), grOK) << kTexts[i];
    EXPECT_EQ(open.Id(), static_cast<int32_t>(i)) << kTexts[i];
    open.cursor.SearchKeyBuffer = nullptr;
  }
}

INSTANTIATE_TEST_SUITE_P(AllCodePages, TextIndexOrderTest,
                         ::testing::Values(platform::CodePage::Gbk, platform::CodePage::Gb18030,
                                           platform::CodePage::Utf8),
                         [](const auto& info) { return platform::test::CodePageTestName(info.param); });

}  // namespace text_index_order_test
}  // namespace roz::testing
