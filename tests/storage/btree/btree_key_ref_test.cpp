// Record key references: the in-place comparison of one 8-bit text column
// (and the search key's text prepared for it) answers as Compare wherever
// it answers at all; tie-breaks follow the search's record buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/btree/btree_key_ref.h"
#include "platform/text/code_page.h"
#include "tests/storage/btree/btree_tree_fixture.h"
#include "tests/platform/text/text_test_support.h"

namespace roz::test {
namespace btree_key_ref_test {

// One text column of `data_size` bytes, `stored` of them kept in the key.
struct TextKey {
  TextKey(int32_t data_size, int32_t stored, bool descending, bool no_case) {
    TABSKeyColumnSpec spec;
    spec.BufferOffset = 1;
    spec.FieldNo = 0;
    spec.DataSize = data_size;
    spec.MaxIndexedSize = stored;
    spec.BaseType = btString;
    spec.Descending = descending;
    spec.CaseInsensitive = no_case;
    key_ref.InitColumns({spec}, nullptr);
  }
  // A key of the text (nullopt: null); `tail` lands after the text's end.
  std::vector<uint8_t> Of(const std::optional<std::string>& text, const std::string& tail = "") const {
    std::vector<uint8_t> key(static_cast<size_t>(key_ref.KeySize), 0);
    if (!text) {
      key[0] = 1;
      return key;
    }
    std::string bytes = *text;
    if (!tail.empty()) bytes += std::string(1, '\0') + tail;
    const size_t room = static_cast<size_t>(key_ref.Columns[0].PartSize - key_ref.Columns[0].ExtraSize - 1);
    for (size_t i = 0; i < bytes.size() && i < room; ++i) key[1 + i] = static_cast<uint8_t>(bytes[i]);
    return key;
  }
  TABSRecordKeyRef key_ref;
};

TEST(RecordKeyRefTest, InPlaceTextComparisonAnswersAsCompare) {
  platform::test::ScopedCodePage scoped(platform::CodePage::Gbk);
  struct Case {
    std::optional<std::string> a, b;
    std::string tail_a, tail_b;
  };
  const std::string long_prefix = platform::Utf8ToEngine("交联聚乙烯绝缘护套电力电缆");
  const std::vector<Case> cases = {
      {"abc", "abd", "", ""},
      {"abc", "ABC", "", ""},
      {"abc", "abc", "x", "y"},  // alike up to the end, other bytes after it
      {"", "a", "", ""},
      {std::nullopt, "a", "", ""},
      {std::nullopt, std::nullopt, "", ""},
      {platform::Utf8ToEngine("电缆"), platform::Utf8ToEngine("电线"), "", ""},
      {long_prefix + "1", long_prefix + "2", "", ""},  // tie on the stored bytes
      {long_prefix, long_prefix.substr(0, 12), "", ""},
      {platform::Utf8ToEngine("中文ａ"), platform::Utf8ToEngine("中文Ａ"), "", ""},
  };
  int answered = 0;
  for (bool descending : {false, true}) {
    for (bool no_case : {false, true}) {
      for (int32_t stored : {60, 20}) {
        TextKey key(60, stored, descending, no_case);
        TABSText8KeyPlace place;
        ASSERT_TRUE(key.key_ref.SoleText8(place));
        for (const Case& c : cases) {
          for (bool swap : {false, true}) {
            std::vector<uint8_t> a = key.Of(swap ? c.b : c.a, swap ? c.tail_b : c.tail_a);
            const std::vector<uint8_t> b = key.Of(swap ? c.a : c.b, swap ? c.tail_a : c.tail_b);
            bool identical = false;
            const int in_place = TABSBTreeKeyRef::CompareText8Parts(place, a.data(), b.data(), &identical);
            const int full = key.key_ref.Compare(a.data(), b.data(), KeyCompare::KeyOnly, 1, nullptr, nullptr);
            EXPECT_EQ(identical, a == b);
            // Identical parts leave nothing but a tie-break to decide.
            if (identical) {
              EXPECT_EQ(in_place, 0);
              EXPECT_EQ(full, 0);
              EXPECT_EQ(key.key_ref.Compare(a.data(), b.data(), KeyCompare::Full, 1, nullptr, nullptr), 0);
            }
            // The search key's text prepared once answers as the parts do
            // wherever the entry's part is not null.
            if (const platform::PreparedText* prepared = key.key_ref.PreparedText8(place, a.data())) {
              if (b[static_cast<size_t>(place.Offset)] == 0) {
                int c = prepared->CompareWith(reinterpret_cast<const char*>(b.data() + place.Offset + 1),
                                              static_cast<size_t>(place.ValueSize));
                if (place.Descending) c = -c;
                EXPECT_EQ(c, in_place) << descending << no_case << stored << ' ' << swap;
              }
            } else {
              EXPECT_NE(a[static_cast<size_t>(place.Offset)], 0);
            }
            if (in_place != 0) {
              ++answered;
              EXPECT_EQ(in_place, full) << descending << no_case << stored << ' ' << swap << ' '
                                        << platform::EngineToUtf8(c.a.value_or("<null>")) << " vs "
                                        << platform::EngineToUtf8(c.b.value_or("<null>"));
            }
          }
        }
      }
    }
  }
  // Texts that collate apart are answered in place: at least abc|abd,
  // ""|a, the two Han pairs, both ways, in each of the eight layouts.
  EXPECT_GE(answered, 64);
}

TEST(RecordKeyRefTest, InPlaceTextComparisonOnlyForOneWholeTextColumn) {
  TextKey text(40, 40, false, false);
  TABSText8KeyPlace place;
  EXPECT_TRUE(text.key_ref.SoleText8(place));
  // A partial comparison looks at the search value's length only.
  std::vector<uint8_t> record(64, 0);
  text.key_ref.SetCompareLengths(record.data(), true);
  EXPECT_FALSE(text.key_ref.SoleText8(place));
  text.key_ref.ClearCompareLengths();
  EXPECT_TRUE(text.key_ref.SoleText8(place));
  text.key_ref.CompareColumnCount = 0;
  EXPECT_FALSE(text.key_ref.SoleText8(place));

  TABSRecordKeyRef integer;
  TABSKeyColumnSpec spec;
  spec.DataSize = 4;
  spec.MaxIndexedSize = 4;
  spec.BaseType = btInteger;
  integer.InitColumns({spec}, nullptr);
  EXPECT_FALSE(integer.SoleText8(place));
  TABSPageKeyRef pages;
  EXPECT_FALSE(pages.SoleText8(place));
}

TEST(RecordKeyRefTest, TieBreakFollowsTheSearchBufferThroughEachBuildKey) {
  platform::test::ScopedCodePage scoped(platform::CodePage::Gbk);
  constexpr int32_t kTextSize = 40;
  MemoryRecords records(1 + kTextSize);
  TABSRecordKeyRef key_ref;
  key_ref.InitColumns({{1, 0, kTextSize, 20, btString, false, false}}, &records);
  const std::string prefix = platform::Utf8ToEngine("交联聚乙烯绝缘护套电力电缆");
  auto buffer_of = [&](const std::string& text) {
    std::vector<uint8_t> buffer(1 + kTextSize, 0);
    std::memcpy(buffer.data() + 1, text.data(), text.size());
    return buffer;
  };
  const RecordID entry_id{7, 1};
  records.Records.emplace_back(entry_id, buffer_of(prefix + "5"));
  uint8_t entry_record[RecordID::kSize];
  entry_id.Write(entry_record);
  std::vector<uint8_t> entry_key(static_cast<size_t>(key_ref.KeySize), 0);
  key_ref.BuildKey(records.Records[0].second.data(), entry_key.data());

  // One search buffer, rewritten in place between searches: each BuildKey
  // must break ties with the text the buffer holds then.
  struct Case {
    std::string suffix;
    int expected;
  };
  const std::vector<Case> cases = {{"3", -1}, {"7", 1}, {"5", 0}, {"3", -1}, {"55", 1}};
  std::vector<uint8_t> search(1 + kTextSize, 0);
  std::vector<uint8_t> key(static_cast<size_t>(key_ref.KeySize), 0);
  for (const Case& c : cases) {
    const std::vector<uint8_t> text = buffer_of(prefix + c.suffix);
    std::copy(text.begin(), text.end(), search.begin());
    key_ref.BuildKey(search.data(), key.data());
    for (int repeat = 0; repeat < 2; ++repeat) {
      EXPECT_EQ(key_ref.Compare(key.data(), entry_key.data(), KeyCompare::Full, 1, nullptr, entry_record), c.expected)
          << c.suffix << " pass " << repeat;
      // The stored parts are alike: the search's shortcut to the tie-break
      // answers the same.
      EXPECT_EQ(key_ref.CompareTiedText8(key.data(), entry_key.data(), 1, entry_record), c.expected) << c.suffix;
    }
    EXPECT_EQ(key_ref.CompareTiedText8(key.data(), entry_key.data(), 1, nullptr), 0);
  }
}

// A search's shortcut for parts tied on their stored bytes answers as the
// full comparison, over texts that fill the stored prefix and go on in
// many ways, in every direction and case mode.
TEST(RecordKeyRefTest, TiedPartsShortcutAnswersAsCompare) {
  platform::test::ScopedCodePage scoped(platform::CodePage::Gbk);
  constexpr int32_t kTextSize = 40;
  constexpr int32_t kStored = 20;
  const std::string prefix = platform::Utf8ToEngine("交联聚乙烯绝缘护套电力电缆");
  const std::string cut = prefix.substr(0, kStored);
  std::vector<std::string> texts = {cut, cut + " ", cut + "x", cut + "X"};
  for (const char* suffix : {"", "1", "2", "12", "a", "A", "b", "B", "电", "线", "电缆", "ａ", "Ａ", "一二三", "三二一", "-",
                             "é", "É", "e\u0301", "ß", "ss", "カ", "ー", "ゝ", "二零", "二零一"}) {
    texts.push_back(prefix + platform::Utf8ToEngine(suffix));
  }
  // Bytes the converter has to read: a lone lead byte, an unmapped pair.
  texts.push_back(prefix + "\x81");
  texts.push_back(prefix + "\xff\xff");
  auto buffer_of = [&](const std::string& text) {
    std::vector<uint8_t> buffer(1 + kTextSize, 0);
    std::memcpy(buffer.data() + 1, text.data(), text.size());
    return buffer;
  };
  int tied = 0;
  for (bool descending : {false, true}) {
    for (bool no_case : {false, true}) {
      MemoryRecords records(1 + kTextSize);
      TABSRecordKeyRef key_ref;
      key_ref.InitColumns({{1, 0, kTextSize, kStored, btString, descending, no_case}}, &records);
      std::vector<std::vector<uint8_t>> entry_keys;
      std::vector<std::array<uint8_t, RecordID::kSize>> entry_records;
      for (size_t i = 0; i < texts.size(); ++i) {
        const RecordID id{static_cast<uint32_t>(i + 1), 0};
        records.Records.emplace_back(id, buffer_of(texts[i]));
        entry_keys.emplace_back(static_cast<size_t>(key_ref.KeySize), 0);
        key_ref.BuildKey(records.Records.back().second.data(), entry_keys.back().data());
        id.Write(entry_records.emplace_back().data());
      }
      for (const std::string& text : texts) {
        const std::vector<uint8_t> search = buffer_of(text);
        std::vector<uint8_t> key(static_cast<size_t>(key_ref.KeySize), 0);
        key_ref.BuildKey(search.data(), key.data());
        for (size_t i = 0; i < texts.size(); ++i) {
          if (key != entry_keys[i]) continue;
          ++tied;
          const int full = key_ref.Compare(key.data(), entry_keys[i].data(), KeyCompare::Full, 1, nullptr,
                                           entry_records[i].data());
          EXPECT_EQ(key_ref.CompareTiedText8(key.data(), entry_keys[i].data(), 1, entry_records[i].data()), full)
              << descending << no_case << ' ' << platform::EngineToUtf8(text) << " vs "
              << platform::EngineToUtf8(texts[i]);
          // Both answer as the full keys built from the two records do.
          MemBlock full_key1 = key_ref.AllocFullKey();
          MemBlock full_key2 = key_ref.AllocFullKey();
          key_ref.BuildFullKey(search.data(), full_key1.get());
          key_ref.BuildFullKey(records.Records[i].second.data(), full_key2.get());
          EXPECT_EQ(full, key_ref.CompareFull(full_key1.get(), full_key2.get()))
              << descending << no_case << ' ' << platform::test::Hex(text) << " vs " << platform::test::Hex(texts[i]);
        }
      }
    }
  }
  // Every text shares its stored bytes with every other: all pairs tie.
  EXPECT_EQ(tied, 4 * static_cast<int>(texts.size() * texts.size()));
}

}  // namespace btree_key_ref_test
}  // namespace roz::test
