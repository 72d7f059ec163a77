// One ICU "zh" collator, built once and shared read-only by all threads
// (ICU's compare functions are safe on a shared collator). Texts are
// decoded and case-folded into stack buffers when short; the first text
// of a comparison, a search's own key, is decoded once per thread.
#include "platform/text/collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>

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

int CompareDecoded(std::u16string_view a, std::u16string_view b, CaseSensitivity sensitivity) {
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
