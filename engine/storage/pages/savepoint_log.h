// TABSSavepointLog: what an open page savepoint keeps to undo its
// session's changes, in the order they were announced.
//
// One buffer holds the records one after another, each the bytes it keeps
// followed by a fixed footer (Entry), so that an undo walks from the newest
// record back and a record costs one append. Kinds of record:
//   Bytes  the Count bytes from Offset as they were;
//   Shift  the Length bytes from Offset moved by Shift bytes within
//          themselves (towards the end when positive), the bytes the move
//          vacates written anew: the Count = |Shift| bytes the move pushed
//          out are kept, the rest moves back;
//   Page   the whole page, kept in the page manager's copy pool (Copy).
// Offsets count from the page's first byte, header included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace roz {

class TABSSavepointLog {
 public:
  enum class Kind : uint8_t { Bytes, Shift, Page };
  struct Entry {
    uint8_t* Target;  // the page's buffer when the record was made
    int32_t PageNo;
    int32_t Offset;
    int32_t Count;   // bytes kept before the footer
    int32_t Length;  // Shift: the bytes that moved, with the vacated ones
    int32_t Shift;
    uint32_t Copy;  // Page: the index of the copy in the manager's pool
    Kind What;
    bool Dirty;  // the page's dirty flag before the change
  };

  // Appends a record and copies its kept bytes from `page` (nothing for a
  // Page record); raises only when memory is short, keeping nothing then.
  void Append(const Entry& entry, const uint8_t* page) {
    const auto count = static_cast<size_t>(entry.Count);
    const size_t need = count + sizeof(Entry);
    if (capacity_ - size_ < need) Grow(need);
    uint8_t* at = data_.get() + size_;
    if (count > 0) CopyKept(at, page + KeptFrom(entry), count);
    std::memcpy(at + count, &entry, sizeof(Entry));
    size_ += need;
  }

  // Where the log ends now: a mark for ForEachNewestFirst.
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  // Calls visit(entry, kept_bytes) for each record made after `mark`,
  // newest first.
  template <typename Visit>
  void ForEachNewestFirst(size_t mark, Visit&& visit) const {
    size_t end = size_;
    while (end > mark) {
      Entry entry;
      std::memcpy(&entry, data_.get() + end - sizeof(Entry), sizeof(Entry));
      end -= sizeof(Entry) + static_cast<size_t>(entry.Count);
      visit(entry, static_cast<const uint8_t*>(data_.get() + end));
    }
  }

  // Puts back into `page` what a Bytes or Shift record kept.
  static void Undo(const Entry& entry, const uint8_t* kept, uint8_t* page);

  // Forgets every record; a huge operation's buffer is not kept for the
  // small ones after it.
  void Clear() noexcept;

 private:
  // Where in the page the kept bytes of a record start.
  static int32_t KeptFrom(const Entry& entry) {
    return entry.What == Kind::Shift && entry.Shift > 0 ? entry.Offset + entry.Length - entry.Shift : entry.Offset;
  }
  void Grow(size_t need);
  // Most records keep a count or one entry of a page, a few bytes to a few
  // dozen: those are copied in place of a call, in steps of `kWidth`
  // bytes, the last one overlapping.
  template <size_t kWidth>
  static void CopyInSteps(uint8_t* to, const uint8_t* from, size_t count) {
    for (size_t at = 0; at + kWidth < count; at += kWidth) std::memcpy(to + at, from + at, kWidth);
    std::memcpy(to + count - kWidth, from + count - kWidth, kWidth);
  }
  static void CopyKept(uint8_t* to, const uint8_t* from, size_t count) {
    if (count >= 8 && count <= 32) {
      CopyInSteps<8>(to, from, count);
    } else if (count >= 2 && count < 8) {
      CopyInSteps<2>(to, from, count);
    } else {
      std::memcpy(to, from, count);
    }
  }

  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace roz
