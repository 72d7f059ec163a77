// One ICU "zh" collator, built once and shared read-only by all threads
// (ICU's compare functions are safe on a shared collator). Texts are
// decoded and case-folded into stack buffers when short; the first text
// of a comparison, a search's own key, is decoded once per thread.
#include "platform/text/collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/code_page.h"
#include "platform/text/collation_context.h"
#include "platform/text/collation_context_tables.inc"

namespace platform {
namespace {

const UCollator* SharedCollator() {
  static const auto collator = collation_context::OpenCollator();
  return collator.get();
}

// UTF-16 text in a stack buffer when it fits, else on the heap.
class WideBuffer {
 public:
  static constexpr size_t kStackUnits = 128;

  char16_t* Reserve(size_t units) {
    if (units <= kStackUnits) return stack_;
    heap_.resize(units);
    return heap_.data();
  }

 private:
  char16_t stack_[kStackUnits];
  std::u16string heap_;
};

// Simple case folding in place; a code point whose folded form has another
// UTF-16 length stays.
void FoldCase(char16_t* data, size_t size) {
  for (size_t i = 0; i < size;) {
    size_t start = i;
    UChar32 c;
    U16_NEXT(data, i, size, c);
    UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (folded == c || static_cast<size_t>(U16_LENGTH(folded)) != i - start) continue;
    size_t j = start;
    U16_APPEND_UNSAFE(data, j, folded);
  }
}

int Sign(int value) { return (value > 0) - (value < 0); }

int32_t IcuLength(size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) throw std::length_error("text too long to compare");
  return static_cast<int32_t>(size);
}

// The collator's verdict; texts it deems equal (canonical equivalents)
// are ordered by their code units so that only identical texts are equal.
int Collate(std::u16string_view a, std::u16string_view b) {
  UCollationResult result =
      ucol_strcoll(SharedCollator(), a.data(), IcuLength(a.size()), b.data(), IcuLength(b.size()));
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  return Sign(a.compare(b));
}

// What decides a comparison without the collator: the texts' first
// difference, where both units are "simple" characters whose first primary
// weights differ (or one text ends before a simple character). A unit is
// simple when it is a BMP character with no combining class at either end
// that no contraction or prefix rule of the collator can take in here (it
// is in none; or it begins only contractions that go on with a combining
// mark, and no combining mark follows it; or where it goes on a
// contraction, the unit before it goes on none), and whose first collation
// element has a primary weight: the identical units before it then yield the same collation
// elements in both texts, and the primary level is decided by the two
// first primaries. Every other case (equal primaries, accents, case,
// contractions) goes to the collator, so the order stays exactly its own.
class SimplePrimaries {
 public:
  static constexpr uint32_t kUnknown = 0, kNotSimple = collation_context::kNotSimple;

  explicit SimplePrimaries(const UCollator* collator) : collator_(collator), generated_(IsGenerated(collator)) {
    if (generated_) {
      flags_.assign(0x10000, 0);
      for (const collation_context::Run& run : collation_context::kGeneratedRuns) {
        std::fill(flags_.begin() + run.First, flags_.begin() + run.Last + 1, run.Flags);
      }
      return;
    }
    flags_ = collation_context::Compute(collator);
    primaries_.reset(new std::atomic<uint32_t>[0x10000]);
    for (size_t i = 0; i < 0x10000; ++i) primaries_[i].store(kUnknown, std::memory_order_relaxed);
  }

  // The unit's first primary weight (script reordering applied), or
  // kNotSimple; `previous` and `next` are the units around it, `first` and
  // `last` true when there is none.
  uint32_t Of(char16_t previous, bool first, char16_t unit, char16_t next, bool last) const {
    const uint8_t kind = flags_[unit] & ~collation_context::kContinues;
    if (kind != 0 && !Allowed(kind, previous, first, next, last)) return kNotSimple;
    return Weight(unit);
  }

  // Of() for a unit whose weight never depends on its neighbours, else
  // kNotSimple: what most differences are decided by, without reading the
  // units around them.
  uint32_t Alone(char16_t unit) const {
    if ((flags_[unit] & ~collation_context::kContinues) != 0) return kNotSimple;
    return Weight(unit);
  }

 private:
  uint32_t Weight(char16_t unit) const {
    if (generated_) return collation_context::kGeneratedPrimaries[unit];
    const uint32_t primary = primaries_[unit].load(std::memory_order_relaxed);
    return primary != kUnknown ? primary : Learn(unit);
  }

  // Whether the tables made at build time are this collator's.
  static bool IsGenerated(const UCollator* collator) {
    UVersionInfo version;
    ucol_getVersion(collator, version);
    return std::equal(std::begin(version), std::end(version),
                      std::begin(collation_context::kGeneratedCollatorVersion));
  }

  bool Allowed(uint8_t kind, char16_t previous, bool first, char16_t next, bool last) const {
    using namespace collation_context;
    if ((kind & kNever) != 0) return false;
    if ((kind & kBeforeStarter) != 0 && !last && (U16_IS_SURROGATE(next) || !IsStarter(next))) return false;
    return (kind & kAfterPlain) == 0 || first || (flags_[previous] & kContinues) == 0;
  }

  [[gnu::noinline]] uint32_t Learn(char16_t unit) const {
    const uint32_t primary = collation_context::FirstPrimary(collator_, unit);
    primaries_[unit].store(primary, std::memory_order_relaxed);
    return primary;
  }

  const UCollator* collator_;
  const bool generated_;
  std::vector<uint8_t> flags_;  // collation_context flags per unit
  std::unique_ptr<std::atomic<uint32_t>[]> primaries_;  // learnt one by one, without the tables
};

// Inline: every comparison that a first difference decides asks for it.
[[gnu::always_inline]] inline const SimplePrimaries& SharedPrimaries() {
  static const SimplePrimaries primaries(SharedCollator());
  return primaries;
}

// Simple case folding of BMP units whose folded form is one unit, as
// FoldCase does; surrogates stay (a pair folds alike in both texts, and a
// difference at one is never simple).
class FoldTable {
 public:
  FoldTable() : units_(new char16_t[0x10000]) {
    for (UChar32 c = 0; c < 0x10000; ++c) {
      UChar32 folded = U16_IS_SURROGATE(c) ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT);
      units_[static_cast<size_t>(c)] = static_cast<char16_t>(folded > 0xFFFF ? c : folded);
    }
  }
  char16_t operator[](char16_t unit) const { return units_[unit]; }

 private:
  std::unique_ptr<char16_t[]> units_;
};

const FoldTable& SharedFoldTable() {
  static const FoldTable table;
  return table;
}

// One text's side of a first difference: its unit there (none at the
// text's end) and the unit after it (none when it is the last).
struct DifferenceSide {
  bool End = false;
  char16_t Unit = 0;
  bool Last = false;
  char16_t Next = 0;
};

// -1 or 1 where the first difference decides, else 0 (ask the collator).
// `previous` is the unit before the difference, alike in both texts.
int DecideByPrimaries(char16_t previous, bool first, const DifferenceSide& a, const DifferenceSide& b) {
  const SimplePrimaries& primaries = SharedPrimaries();
  auto primary = [&](const DifferenceSide& side) -> uint32_t {
    return side.End ? 0 : primaries.Of(previous, first, side.Unit, side.Next, side.Last);
  };
  const uint32_t primary_a = primary(a);
  const uint32_t primary_b = primary(b);
  if (primary_a == SimplePrimaries::kNotSimple || primary_b == SimplePrimaries::kNotSimple) return 0;
  if (primary_a == primary_b) return 0;
  return primary_a < primary_b ? -1 : 1;
}

template <typename Unit>
int DecideAt(std::u16string_view a, std::u16string_view b, size_t i, Unit unit) {
  auto side = [&](std::u16string_view text) {
    DifferenceSide result;
    result.End = i == text.size();
    if (result.End) return result;
    result.Unit = unit(text[i]);
    result.Last = i + 1 == text.size();
    if (!result.Last) result.Next = unit(text[i + 1]);
    return result;
  };
  return DecideByPrimaries(i == 0 ? u'\0' : unit(a[i - 1]), i == 0, side(a), side(b));
}

int CompareQuickly(std::u16string_view a, std::u16string_view b, CaseSensitivity sensitivity) {
  const size_t common = std::min(a.size(), b.size());
  size_t i = 0;
  if (sensitivity == CaseSensitivity::Sensitive) {
    while (i < common && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return 0;
    return DecideAt(a, b, i, [](char16_t unit) { return unit; });
  }
  const FoldTable& fold = SharedFoldTable();
  while (i < common && fold[a[i]] == fold[b[i]]) ++i;
  if (i == a.size() && i == b.size()) return 0;
  return DecideAt(a, b, i, [&fold](char16_t unit) { return fold[unit]; });
}

int CompareThroughCollator(std::u16string_view a, std::u16string_view b, CaseSensitivity sensitivity) {
  if (sensitivity == CaseSensitivity::Sensitive) return Collate(a, b);
  WideBuffer folded_a, folded_b;
  char16_t* fa = folded_a.Reserve(a.size());
  char16_t* fb = folded_b.Reserve(b.size());
  std::copy(a.begin(), a.end(), fa);
  std::copy(b.begin(), b.end(), fb);
  FoldCase(fa, a.size());
  FoldCase(fb, b.size());
  return Collate({fa, a.size()}, {fb, b.size()});
}

// The units of the double-byte pairs of a code page, as EngineToUtf16
// decodes each pair alone, by lead byte times 256 plus trail byte; 0 where
// it would take the converter.
class PairUnits {
 public:
  explicit PairUnits(CodePage code_page) : units_(new char16_t[0x10000]()) {
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const char16_t unit =
            DoubleBytePairUnit(code_page, static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
        if (unit < 0x80 || unit == u'?' || U16_IS_SURROGATE(unit)) continue;
        units_[(lead << 8) | trail] = unit;
      }
    }
  }

  char16_t Unit(unsigned char lead, unsigned char trail) const { return units_[(unsigned{lead} << 8) | trail]; }

 private:
  std::unique_ptr<char16_t[]> units_;
};

const PairUnits* PairUnitsOf(CodePage code_page) {
  if (code_page == CodePage::Gbk) {
    static const PairUnits gbk(CodePage::Gbk);
    return &gbk;
  }
  if (code_page == CodePage::Gb18030) {
    static const PairUnits gb18030(CodePage::Gb18030);
    return &gb18030;
  }
  return nullptr;
}

// One character of engine text where it decodes to one unit without the
// converter, and then alike whatever surrounds it; false otherwise
// (malformed bytes, unmapped pairs, four-byte sequences).
bool ReadDoubleByte(const PairUnits& pairs, std::string_view text, size_t at, char16_t& unit, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    unit = lead;
    length = 1;
    return true;
  }
  if (at + 1 >= text.size()) return false;
  unit = pairs.Unit(static_cast<unsigned char>(lead), static_cast<unsigned char>(text[at + 1]));
  length = 2;
  return unit != u'\0';
}

bool ReadUtf8(std::string_view text, size_t at, char16_t& unit, size_t& length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned lead = bytes[at];
  auto continuation = [&](size_t i) { return at + i < text.size() && (bytes[at + i] & 0xC0) == 0x80; };
  if (lead < 0x80) {
    unit = static_cast<char16_t>(lead);
    length = 1;
    return true;
  }
  if (lead >= 0xC2 && lead <= 0xDF && continuation(1)) {
    unit = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[at + 1] & 0x3F));
    length = 2;
    return true;
  }
  if (lead >= 0xE0 && lead <= 0xEF && continuation(1) && continuation(2)) {
    // No overlong forms, no surrogates.
    if ((lead == 0xE0 && bytes[at + 1] < 0xA0) || (lead == 0xED && bytes[at + 1] >= 0xA0)) return false;
    unit = static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[at + 1] & 0x3F) << 6) | (bytes[at + 2] & 0x3F));
    length = 3;
    return true;
  }
  return false;
}

// Where two byte strings first differ (the shorter length when nowhere).
// Inline: every comparison starts here, most over a few words.
[[gnu::always_inline]] inline size_t FirstDifference(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= common; at += 8) {
      uint64_t word_a, word_b;
      std::memcpy(&word_a, a.data() + at, 8);
      std::memcpy(&word_b, b.data() + at, 8);
      if (word_a != word_b) return at + static_cast<size_t>(std::countr_zero(word_a ^ word_b) >> 3);
    }
    // The rest as the last word, overlapping bytes already found alike.
    if (at < common && common >= 8) {
      uint64_t word_a, word_b;
      std::memcpy(&word_a, a.data() + common - 8, 8);
      std::memcpy(&word_b, b.data() + common - 8, 8);
      if (word_a == word_b) return common;
      return common - 8 + static_cast<size_t>(std::countr_zero(word_a ^ word_b) >> 3);
    }
  }
  while (at < common && a[at] == b[at]) ++at;
  return at;
}

// Where the characters of a double-byte text start, as the walk over a
// common prefix in CompareEngineQuickly finds them: a search compares its
// own key first against every key it meets, and their common prefixes are
// long, so the walk is made once per key instead of once per comparison.
class PairLayout {
 public:
  static constexpr size_t kMaxBytes = 128;

  // False when `text` is too long to lay out.
  bool Build(const PairUnits& pairs, std::string_view text) {
    valid_ = false;
    if (text.size() > kMaxBytes) return false;
    pairs_ = &pairs;
    size_ = text.size();
    std::memcpy(bytes_, text.data(), size_);
    const auto* bytes = reinterpret_cast<const unsigned char*>(bytes_);
    // The walk up to `differ` = d stops at the start of the character that
    // holds d (d itself at a boundary), and fails once it has passed a pair
    // without a unit, at or beyond bad_ + 2.
    bad_ = SIZE_MAX;
    size_t p = 0;
    size_t previous = kNone;
    while (p < size_) {
      const auto start = static_cast<uint8_t>(p);
      const auto before = static_cast<uint8_t>(previous);
      at_[p] = start;
      last_[p] = before;
      previous = p;
      if (bytes[p] < 0x80) {
        ++p;
        continue;
      }
      // A pair's second byte belongs to its character, also where the
      // text ends on the first (then at_[size_] is that character).
      if (bad_ == SIZE_MAX && (p + 2 > size_ || pairs.Unit(bytes[p], bytes[p + 1]) == u'\0')) bad_ = p;
      at_[p + 1] = start;
      last_[p + 1] = before;
      p += 2;
    }
    if (p == size_) {
      at_[size_] = static_cast<uint8_t>(size_);
      last_[size_] = static_cast<uint8_t>(previous);
    }
    valid_ = true;
    return true;
  }

  // Whether Walk answers for `text` at `differ`: the walk up to a byte
  // reads only the bytes before it, so any text that begins alike up to
  // there is laid out alike (a key's stored prefix and its whole value, and
  // keys that share a long prefix, share a layout).
  bool Matches(const PairUnits& pairs, std::string_view text, size_t differ) const {
    return valid_ && pairs_ == &pairs && differ <= size_ && std::memcmp(bytes_, text.data(), differ) == 0;
  }

  // The walk's answer for a first difference at `differ` (at most the
  // text's size): false where it meets a pair that needs the converter.
  bool Walk(size_t differ, size_t& at, size_t& last_start) const {
    if (bad_ != SIZE_MAX && differ >= bad_ + 2) return false;
    at = at_[differ];
    last_start = last_[differ] == kNone ? SIZE_MAX : last_[differ];
    return true;
  }

 private:
  static constexpr size_t kNone = 0xFF;

  bool valid_ = false;
  const PairUnits* pairs_ = nullptr;
  size_t size_ = 0;
  size_t bad_ = SIZE_MAX;
  char bytes_[kMaxBytes];
  uint8_t at_[kMaxBytes + 1];
  uint8_t last_[kMaxBytes + 1];
};

// Two layouts, for two first texts that begin apart taking turns.
class PairLayouts {
 public:
  const PairLayout* Of(const PairUnits& pairs, std::string_view text, size_t differ) {
    for (const PairLayout& layout : layouts_) {
      if (layout.Matches(pairs, text, differ)) return &layout;
    }
    PairLayout& layout = layouts_[next_];
    next_ = 1 - next_;
    return layout.Build(pairs, text) ? &layout : nullptr;
  }

 private:
  PairLayout layouts_[2];
  int next_ = 0;
};

// CompareQuickly on engine texts, reading them only up to the character
// after their first difference; 0 also where a character on the way needs
// the converter.
// `differ` is FirstDifference(a, b).
int CompareEngineQuickly(std::string_view a, std::string_view b, size_t differ, CaseSensitivity sensitivity) {
  const PairUnits* pairs = PairUnitsOf(EngineCodePage());
  const FoldTable* fold = sensitivity == CaseSensitivity::Insensitive ? &SharedFoldTable() : nullptr;
  auto read = [&](std::string_view text, size_t at, char16_t& unit, size_t& length) {
    if (!(pairs != nullptr ? ReadDoubleByte(*pairs, text, at, unit, length) : ReadUtf8(text, at, unit, length))) {
      return false;
    }
    if (fold != nullptr) unit = (*fold)[unit];
    return true;
  };
  // The characters before the first differing byte are alike in both texts;
  // they are only checked to decode without the converter, and the last of
  // them read.
  size_t at = 0;
  size_t last_start = SIZE_MAX;
  thread_local PairLayouts first_layouts;
  const PairLayout* layout = pairs != nullptr ? first_layouts.Of(*pairs, a, differ) : nullptr;
  if (layout != nullptr) {
    if (!layout->Walk(differ, at, last_start)) return 0;
  } else if (pairs != nullptr) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(a.data());
    const unsigned char* p = bytes;
    const unsigned char* const end = bytes + differ;
    const unsigned char* last = nullptr;
    while (p < end) {
      if (*p < 0x80) {
        last = p++;
      } else if (p + 2 <= end) {
        if (pairs->Unit(p[0], p[1]) == u'\0') return 0;
        last = p;
        p += 2;
      } else {
        break;
      }
    }
    at = static_cast<size_t>(p - bytes);
    if (last != nullptr) last_start = static_cast<size_t>(last - bytes);
  } else {
    while (at < differ) {
      char16_t unit;
      size_t length;
      if (!ReadUtf8(a, at, unit, length)) return 0;
      if (at + length > differ) break;
      last_start = at;
      at += length;
    }
  }
  // Most differences are two characters that need no neighbours, or one
  // text's end before such a character.
  {
    char16_t unit_a = 0, unit_b = 0;
    size_t length_a = 0, length_b = 0;
    const bool end_a = at == a.size();
    const bool end_b = at == b.size();
    if ((end_a || read(a, at, unit_a, length_a)) && (end_b || read(b, at, unit_b, length_b))) {
      const SimplePrimaries& primaries = SharedPrimaries();
      const uint32_t primary_a = end_a ? 0 : primaries.Alone(unit_a);
      const uint32_t primary_b = end_b ? 0 : primaries.Alone(unit_b);
      if (primary_a != SimplePrimaries::kNotSimple && primary_b != SimplePrimaries::kNotSimple &&
          primary_a != primary_b) {
        return primary_a < primary_b ? -1 : 1;
      }
    }
  }
  char16_t previous = 0;
  if (last_start != SIZE_MAX) {
    size_t length;
    if (!read(a, last_start, previous, length)) return 0;
  }
  for (;;) {
    DifferenceSide side_a, side_b;
    size_t length_a = 0, length_b = 0;
    side_a.End = at == a.size();
    side_b.End = at == b.size();
    if (side_a.End && side_b.End) return 0;
    if (!side_a.End && !read(a, at, side_a.Unit, length_a)) return 0;
    if (!side_b.End && !read(b, at, side_b.Unit, length_b)) return 0;
    // Without case, different bytes may still be the same character.
    if (!side_a.End && !side_b.End && side_a.Unit == side_b.Unit) {
      if (length_a != length_b) return 0;
      previous = side_a.Unit;
      at += length_a;
      continue;
    }
    auto next = [&](std::string_view text, size_t length, DifferenceSide& side) {
      if (side.End) return true;
      side.Last = at + length == text.size();
      size_t skip = 0;
      return side.Last || read(text, at + length, side.Next, skip);
    };
    if (!next(a, length_a, side_a) || !next(b, length_b, side_b)) return 0;
    return DecideByPrimaries(previous, at == 0, side_a, side_b);
  }
}

int CompareDecoded(std::u16string_view a, std::u16string_view b, CaseSensitivity sensitivity) {
  const int quick = CompareQuickly(a, b, sensitivity);
  if (quick != 0) return quick;
  return CompareThroughCollator(a, b, sensitivity);
}

std::u16string_view Decode(std::string_view text, WideBuffer& buffer) {
  char16_t* data = buffer.Reserve(text.size());
  return {data, EngineToUtf16(text, data, text.size())};
}

// A search compares one key against every key it meets on its way down,
// and callers pass that key first: its decoded form is kept per thread
// while its bytes and the code page stay the same. Two entries, since a
// tie-break compares a marked copy of the key between plain ones.
class DecodedKeys {
 public:
  std::u16string_view Decode(std::string_view text) {
    const CodePage code_page = EngineCodePage();
    for (Entry& entry : entries_) {
      if (entry.Valid && entry.Page == code_page && std::string_view(entry.Bytes) == text) return entry.Wide;
    }
    Entry& entry = entries_[next_];
    next_ = 1 - next_;
    entry.Valid = false;
    entry.Bytes.assign(text);
    entry.Wide.resize(text.size());
    entry.Wide.resize(EngineToUtf16(text, entry.Wide.data(), entry.Wide.size()));
    entry.Page = code_page;
    entry.Valid = true;
    return entry.Wide;
  }

 private:
  struct Entry {
    bool Valid = false;
    CodePage Page = CodePage::Gbk;
    std::string Bytes;
    std::u16string Wide;
  };
  Entry entries_[2];
  int next_ = 0;
};

}  // namespace

// The text, its layout and what its comparisons read, as of Prepare.
struct PreparedText::State {
  std::string Text;
  CaseSensitivity Sensitivity = CaseSensitivity::Sensitive;
  CodePage Page = CodePage::Gbk;
  // Nil where every comparison takes CompareText whole: a code page
  // without double-byte pairs, or a text too long to lay out.
  const PairUnits* Pairs = nullptr;
  const FoldTable* Fold = nullptr;
  PairLayout Layout;
};

PreparedText::PreparedText() = default;
PreparedText::~PreparedText() = default;

void PreparedText::Prepare(std::string_view text, CaseSensitivity sensitivity) {
  if (!state_) state_ = std::make_unique<State>();
  State& state = *state_;
  state.Text.assign(text);
  state.Sensitivity = sensitivity;
  state.Page = EngineCodePage();
  state.Pairs = PairUnitsOf(state.Page);
  state.Fold = sensitivity == CaseSensitivity::Insensitive ? &SharedFoldTable() : nullptr;
  if (state.Pairs != nullptr && !state.Layout.Build(*state.Pairs, state.Text)) state.Pairs = nullptr;
}

int PreparedText::CompareWhole(const char* buffer, size_t size) const {
  const void* zero = std::memchr(buffer, 0, size);
  const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - buffer) : size;
  return Sign(CompareText(state_->Text, {buffer, length}, state_->Sensitivity));
}

int PreparedText::CompareWith(const char* buffer, size_t size) const {
  // The first block of CompareEngineQuickly, on a text whose end is found
  // only as far as the comparison reads it; anything else takes
  // CompareText whole.
  const State& state = *state_;
  if (state.Pairs == nullptr || EngineCodePage() != state.Page) return CompareWhole(buffer, size);
  const std::string_view text = state.Text;
  const size_t length = text.size();
  const size_t common = std::min(length, size);
  const size_t differ = FirstDifference(text.substr(0, common), {buffer, common});
  // The other text holds the prepared text's bytes up to `differ`, none of
  // them 0: it runs on at least that far.
  auto other_runs_to = [&](size_t at) { return at < size && buffer[at] != 0; };
  if (differ == length && !other_runs_to(differ)) return 0;
  size_t at = 0;
  size_t last_start = 0;
  if (!state.Layout.Walk(differ, at, last_start)) return CompareWhole(buffer, size);
  const PairUnits& pairs = *state.Pairs;
  auto fold = [&](char16_t& unit) {
    if (state.Fold != nullptr) unit = (*state.Fold)[unit];
  };
  const bool end_a = at == length;
  const bool end_b = at == differ && !other_runs_to(differ);
  char16_t unit_a = 0;
  char16_t unit_b = 0;
  if (!end_a) {
    size_t read = 0;
    if (!ReadDoubleByte(pairs, text, at, unit_a, read)) return CompareWhole(buffer, size);
    fold(unit_a);
  }
  if (!end_b) {
    const auto lead = static_cast<unsigned char>(buffer[at]);
    if (lead < 0x80) {
      unit_b = lead;
    } else {
      // Every byte up to `at` is in the text, so the trail byte is too
      // when it is there and not 0.
      if (!other_runs_to(at + 1)) return CompareWhole(buffer, size);
      unit_b = pairs.Unit(lead, static_cast<unsigned char>(buffer[at + 1]));
      if (unit_b == u'\0') return CompareWhole(buffer, size);
    }
    fold(unit_b);
  }
  const SimplePrimaries& primaries = SharedPrimaries();
  const uint32_t primary_a = end_a ? 0 : primaries.Alone(unit_a);
  const uint32_t primary_b = end_b ? 0 : primaries.Alone(unit_b);
  if (primary_a != SimplePrimaries::kNotSimple && primary_b != SimplePrimaries::kNotSimple &&
      primary_a != primary_b) {
    return primary_a < primary_b ? -1 : 1;
  }
  return CompareWhole(buffer, size);
}

int CompareWideText(std::u16string_view a, std::u16string_view b, CaseSensitivity sensitivity) {
  return CompareDecoded(a, b, sensitivity);
}

void AppendTextSortKey(std::string_view text, CaseSensitivity sensitivity, std::string& out) {
  WideBuffer decoded;
  char16_t* wide = decoded.Reserve(text.size());
  const size_t units = EngineToUtf16(text, wide, text.size());
  if (sensitivity == CaseSensitivity::Insensitive) FoldCase(wide, units);
  // The collator's key first: it ends in its only 0 byte, so what follows
  // is compared only between texts the collator deems equal.
  const size_t start = out.size();
  size_t room = units * 4 + 16;
  for (;;) {
    out.resize(start + room);
    const int32_t length = ucol_getSortKey(SharedCollator(), wide, IcuLength(units),
                                           reinterpret_cast<uint8_t*>(out.data() + start), IcuLength(room));
    if (length <= 0) throw std::runtime_error("cannot make a collation key");
    if (static_cast<size_t>(length) <= room) {
      out.resize(start + static_cast<size_t>(length));
      break;
    }
    room = static_cast<size_t>(length);
  }
  // Then the code units (Collate's tie-break), each after a 1 and the whole
  // run ended by a 0, so that a shorter run sorts first and ends the part.
  out.reserve(out.size() + units * 3 + 1 + text.size());
  for (size_t i = 0; i < units; ++i) {
    out.push_back('\x01');
    out.push_back(static_cast<char>(wide[i] >> 8));
    out.push_back(static_cast<char>(wide[i] & 0xFF));
  }
  out.push_back('\0');
  // Case-sensitive texts that decode alike (malformed bytes) differ by
  // their bytes, as CompareText breaks such ties.
  if (sensitivity == CaseSensitivity::Sensitive) out.append(text);
}

int CompareWideTextThroughCollator(std::u16string_view a, std::u16string_view b, CaseSensitivity sensitivity) {
  return CompareThroughCollator(a, b, sensitivity);
}

int CompareTextThroughCollator(std::string_view a, std::string_view b, CaseSensitivity sensitivity) {
  if (a == b) return 0;
  WideBuffer wide_a, wide_b;
  int result = CompareThroughCollator(Decode(a, wide_a), Decode(b, wide_b), sensitivity);
  if (result == 0 && sensitivity == CaseSensitivity::Sensitive) return Sign(a.compare(b));
  return result;
}

uint32_t ShortcutPrimaryOf(char16_t unit) {
  const uint32_t primary = SharedPrimaries().Of(u'\0', true, unit, u'\0', true);
  return primary == SimplePrimaries::kNotSimple ? 0 : primary;
}

int CompareText(std::string_view a, std::string_view b, CaseSensitivity sensitivity) {
  // Identical bytes are equal in either sensitivity; a found key ends so.
  const size_t differ = FirstDifference(a, b);
  if (differ == a.size() && differ == b.size()) return 0;
  const int quick = CompareEngineQuickly(a, b, differ, sensitivity);
  if (quick != 0) return quick;
  thread_local DecodedKeys first_keys;
  WideBuffer wide_b;
  int result = CompareDecoded(first_keys.Decode(a), Decode(b, wide_b), sensitivity);
  // Malformed bytes all decode to '?'; the bytes keep such texts apart.
  if (result == 0 && sensitivity == CaseSensitivity::Sensitive) return Sign(a.compare(b));
  return result;
}

}  // namespace platform
