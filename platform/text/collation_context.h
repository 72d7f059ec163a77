// Where the collator's contractions and prefix rules reach, per BMP unit:
// what lets a comparison decide by one character's primary weight without
// asking the collator (collation.cpp).
//
// ICU lists its contractions only through a call that takes tens of
// milliseconds (it dedupes ~1800 strings one by one), and its first element
// iterator pays for the same listing again: too much for every process that
// compares a text. So the flags and the first primaries are made at build
// time, from the same ICU, by tools/collation_context_gen.cpp, and compiled
// in with the collator version they were made from; a process whose
// collator reports another version makes them afresh with the same
// functions.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::collation_context {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// The "zh" collator as every comparison uses it: punctuation and blanks
// count, and the identical level makes the order total.
inline CollatorPtr OpenCollator() {
  UErrorCode error = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open("zh", &error));
  if (U_FAILURE(error)) throw std::runtime_error(std::string("cannot open the zh collator: ") + u_errorName(error));
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &error);
  ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_OFF, &error);
  ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_IDENTICAL, &error);
  if (U_FAILURE(error)) throw std::runtime_error(std::string("cannot set up the zh collator: ") + u_errorName(error));
  return collator;
}

// Flags of a unit; none: its collation elements never depend on its
// neighbours.
enum : uint8_t {
  kBeforeStarter = 1,  // begins contractions that go on with a combining mark only
  kAfterPlain = 2,     // goes on a contraction right after a plain character
  kNever = 4,          // never decided without the collator
  kContinues = 8,      // some contraction goes on after it
};

// Units First..Last share Flags.
struct Run {
  char16_t First;
  char16_t Last;
  uint8_t Flags;
};

// No combining class at either end: the unit starts a character.
inline bool IsStarter(UChar32 c) {
  return u_getCombiningClass(c) == 0 && u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) == 0 &&
         u_getIntPropertyValue(c, UCHAR_TRAIL_CANONICAL_COMBINING_CLASS) == 0;
}

namespace detail {

// A contraction's first character may still decide where no combining
// mark follows it, when the contraction goes on with one; the others
// where the unit before them goes on no contraction at all.
inline void MarkContraction(std::u16string_view text, std::vector<uint8_t>& flags) {
  size_t i = 0;
  UChar32 first;
  U16_NEXT(text.data(), i, text.size(), first);
  UChar32 second = U_SENTINEL;
  if (i < text.size()) {
    size_t j = i;
    U16_NEXT(text.data(), j, text.size(), second);
  }
  if (first < 0x10000) {
    const bool before_mark =
        second != U_SENTINEL && u_getIntPropertyValue(second, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0;
    flags[static_cast<size_t>(first)] |= before_mark ? kBeforeStarter : kNever;
  }
  for (size_t at = 0; at + 1 < text.size(); ++at) flags[text[at]] |= kContinues;
  for (; i < text.size(); ++i) {
    // A combining mark goes on a contraction without following at once.
    const bool contiguous = IsStarter(text[i]) && !U16_IS_SURROGATE(text[i]);
    flags[text[i]] |= contiguous ? kAfterPlain : kNever;
  }
}

struct SetCloser {
  void operator()(USet* set) const { uset_close(set); }
};

}  // namespace detail

// The flags of every BMP unit under `collator`.
inline std::vector<uint8_t> Compute(const UCollator* collator) {
  std::vector<uint8_t> flags(0x10000, 0);
  for (UChar32 c = 0; c < 0x10000; ++c) {
    if (U16_IS_SURROGATE(c) || !IsStarter(c)) flags[static_cast<size_t>(c)] = kNever;
  }
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<USet, detail::SetCloser> contractions(uset_openEmpty());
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
      for (UChar32 c = start; c <= end && c < 0x10000; ++c) flags[static_cast<size_t>(c)] |= kNever;
    } else if (U_FAILURE(error)) {
      // A string too long to read: nothing is decided by table then.
      std::fill(flags.begin(), flags.end(), uint8_t{kNever});
    } else {
      detail::MarkContraction({reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length)}, flags);
    }
  }
  return flags;
}

// FirstPrimary's answer for a unit whose first collation element has no
// primary weight, or that the collator cannot take alone.
inline constexpr uint32_t kNotSimple = 1;

// The unit's first primary weight (script reordering applied), alone: a
// value above kNotSimple that orders as the weights do, or kNotSimple.
inline uint32_t FirstPrimary(const UCollator* collator, char16_t unit) {
  struct ElementsCloser {
    void operator()(UCollationElements* elements) const { ucol_closeElements(elements); }
  };
  UErrorCode error = U_ZERO_ERROR;
  const UChar text[1] = {unit};
  std::unique_ptr<UCollationElements, ElementsCloser> elements(ucol_openElements(collator, text, 1, &error));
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
  const int32_t length = ucol_getSortKey(collator, text, 1, key, sizeof key);
  if (length < 2 || key[0] <= 2) return kNotSimple;
  return (static_cast<uint32_t>(key[0]) << 24) | (primary & 0x00FFFFFFu);
}

// The runs of a flag table, in unit order, covering every unit.
inline std::vector<Run> ToRuns(const std::vector<uint8_t>& flags) {
  std::vector<Run> runs;
  for (size_t c = 0; c < flags.size(); ++c) {
    if (!runs.empty() && runs.back().Flags == flags[c] && runs.back().Last + 1u == c) {
      runs.back().Last = static_cast<char16_t>(c);
    } else {
      runs.push_back({static_cast<char16_t>(c), static_cast<char16_t>(c), flags[c]});
    }
  }
  return runs;
}

}  // namespace platform::collation_context
