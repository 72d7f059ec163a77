// One ICU "zh" collator, built once and shared read-only by all threads
// (ICU's compare functions are safe on a shared collator). Texts are
// decoded and case-folded into stack buffers when short; the first text
// of a comparison, a search's own key, is decoded once per thread.
#include "platform/text/collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/code_page.h"

namespace platform {
namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};

std::unique_ptr<UCollator, CollatorCloser> OpenCollator() {
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open("zh", &error));
  if (U_FAILURE(error)) throw std::runtime_error(std::string("cannot open the zh collator: ") + u_errorName(error));
  // Punctuation and blanks count; identical level makes the order total.
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &error);
  ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_OFF, &error);
  ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_IDENTICAL, &error);
  if (U_FAILURE(error)) throw std::runtime_error(std::string("cannot set up the zh collator: ") + u_errorName(error));
  return collator;
}

const UCollator* SharedCollator() {
  static const auto collator = OpenCollator();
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
  static constexpr uint32_t kUnknown = 0, kNotSimple = 1;

  explicit SimplePrimaries(const UCollator* collator)
      : collator_(collator), kinds_(0x10000, 0), continues_(0x10000, false), primaries_(new std::atomic<uint32_t>[0x10000]) {
    for (size_t i = 0; i < 0x10000; ++i) primaries_[i].store(kUnknown, std::memory_order_relaxed);
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (U16_IS_SURROGATE(c) || !IsStarter(c)) kinds_[static_cast<size_t>(c)] = kNever;
    }
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<USet, SetCloser> contractions(uset_openEmpty());
    ucol_getContractionsAndExpansions(collator, contractions.get(), nullptr, true, &error);
    if (U_FAILURE(error)) {
      throw std::runtime_error(std::string("cannot read the collator's contractions: ") + u_errorName(error));
    }
    const int32_t items = uset_getItemCount(contractions.get());
    for (int32_t item = 0; item < items; ++item) {
      UChar32 start = 0, end = 0;
      UChar text[64];
      error = U_ZERO_ERROR;
      const int32_t length = uset_getItem(contractions.get(), item, &start, &end, text, 64, &error);
      if (length == 0) {
        for (UChar32 c = start; c <= end && c < 0x10000; ++c) kinds_[static_cast<size_t>(c)] |= kNever;
      } else if (U_FAILURE(error)) {
        // A string too long to read: nothing is decided by table then.
        std::fill(kinds_.begin(), kinds_.end(), uint8_t{kNever});
      } else {
        MarkContraction({text, static_cast<size_t>(length)});
      }
    }
  }

  // The unit's first primary weight (script reordering applied), or
  // kNotSimple; `previous` and `next` are the units around it, `first` and
  // `last` true when there is none.
  uint32_t Of(char16_t previous, bool first, char16_t unit, char16_t next, bool last) const {
    const uint8_t kind = kinds_[unit];
    if (kind != 0) {
      if ((kind & kNever) != 0) return kNotSimple;
      if ((kind & kBeforeStarter) != 0 && !last && (U16_IS_SURROGATE(next) || !IsStarter(next))) return kNotSimple;
      if ((kind & kAfterPlain) != 0 && !first && continues_[previous]) return kNotSimple;
    }
    std::atomic<uint32_t>& slot = primaries_[unit];
    uint32_t primary = slot.load(std::memory_order_relaxed);
    if (primary == kUnknown) {
      primary = Compute(unit);
      slot.store(primary, std::memory_order_relaxed);
    }
    return primary;
  }

 private:
  // Flags of a unit's kind; none: simple wherever it stands.
  enum : uint8_t { kBeforeStarter = 1, kAfterPlain = 2, kNever = 4 };

  struct SetCloser {
    void operator()(USet* set) const { uset_close(set); }
  };
  struct ElementsCloser {
    void operator()(UCollationElements* elements) const { ucol_closeElements(elements); }
  };

  static bool IsStarter(UChar32 c) {
    return u_getCombiningClass(c) == 0 && u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) == 0 &&
           u_getIntPropertyValue(c, UCHAR_TRAIL_CANONICAL_COMBINING_CLASS) == 0;
  }

  // A contraction's first character may still decide where no combining
  // mark follows it, when the contraction goes on with one; the others
  // where the unit before them goes on no contraction at all.
  void MarkContraction(std::u16string_view text) {
    size_t i = 0;
    UChar32 first;
    U16_NEXT(text.data(), i, text.size(), first);
    UChar32 second = U_SENTINEL;
    if (i < text.size()) {
      size_t j = i;
      U16_NEXT(text.data(), j, text.size(), second);
    }
    if (first < 0x10000) {
      uint8_t& kind = kinds_[static_cast<size_t>(first)];
      if (second != U_SENTINEL && u_getIntPropertyValue(second, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0) {
        kind |= kBeforeStarter;
      } else {
        kind |= kNever;
      }
    }
    for (size_t at = 0; at + 1 < text.size(); ++at) continues_[text[at]] = true;
    for (; i < text.size(); ++i) {
      // A combining mark goes on a contraction without following at once.
      const bool contiguous = IsStarter(text[i]) && !U16_IS_SURROGATE(text[i]);
      kinds_[text[i]] |= contiguous ? kAfterPlain : kNever;
    }
  }

  uint32_t Compute(char16_t unit) const {
    UErrorCode error = U_ZERO_ERROR;
    const UChar text[1] = {unit};
    std::unique_ptr<UCollationElements, ElementsCloser> elements(ucol_openElements(collator_, text, 1, &error));
    if (U_FAILURE(error)) return kNotSimple;
    const int32_t first = ucol_next(elements.get(), &error);
    if (U_FAILURE(error) || first == UCOL_NULLORDER) return kNotSimple;
    const auto first_half = static_cast<uint32_t>(first);
    if ((first_half >> 16) == 0) return kNotSimple;
    // A primary of more than two bytes goes on in a continuation element.
    const int32_t second = ucol_next(elements.get(), &error);
    uint32_t primary = first_half & 0xFFFF0000u;
    if (U_SUCCESS(error) && second != UCOL_NULLORDER && (static_cast<uint32_t>(second) & 0xC0u) == 0xC0u) {
      primary |= static_cast<uint32_t>(second) >> 16;
    }
    // The elements come without the script reordering; a sort key's first
    // byte is the reordered lead byte of the same primary.
    uint8_t key[64];
    const int32_t length = ucol_getSortKey(collator_, text, 1, key, sizeof key);
    if (length < 2 || key[0] <= 2) return kNotSimple;
    return (static_cast<uint32_t>(key[0]) << 24) | (primary & 0x00FFFFFFu);
  }

  const UCollator* collator_;
  std::vector<uint8_t> kinds_;
  std::vector<bool> continues_;  // a unit some contraction goes on after
  std::unique_ptr<std::atomic<uint32_t>[]> primaries_;
};

const SimplePrimaries& SharedPrimaries() {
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

// -1 or 1 where the first difference decides, else 0 (ask the collator).
template <typename Unit>
int DecideAt(std::u16string_view a, std::u16string_view b, size_t i, Unit unit) {
  const SimplePrimaries& primaries = SharedPrimaries();
  auto primary = [&](std::u16string_view text) -> uint32_t {
    if (i == text.size()) return 0;
    const bool last = i + 1 == text.size();
    return primaries.Of(i == 0 ? u'\0' : unit(text[i - 1]), i == 0, unit(text[i]), last ? u'\0' : unit(text[i + 1]),
                        last);
  };
  const uint32_t primary_a = primary(a);
  const uint32_t primary_b = primary(b);
  if (primary_a == SimplePrimaries::kNotSimple || primary_b == SimplePrimaries::kNotSimple) return 0;
  if (primary_a == primary_b) return 0;
  return primary_a < primary_b ? -1 : 1;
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
  if (a == b) return 0;
  thread_local DecodedKeys first_keys;
  WideBuffer wide_b;
  int result = CompareDecoded(first_keys.Decode(a), Decode(b, wide_b), sensitivity);
  // Malformed bytes all decode to '?'; the bytes keep such texts apart.
  if (result == 0 && sensitivity == CaseSensitivity::Sensitive) return Sign(a.compare(b));
  return result;
}

}  // namespace platform
