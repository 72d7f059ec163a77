// Key references: building and comparing B-tree keys.
#include "engine/storage/btree/btree_key_ref.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/values/variant_compare.h"
#include "engine/storage/btree/full_key_cache.h"
#include "platform/text/collation.h"

namespace roz {

namespace {

constexpr int32_t kNoRecordSourceCode = 20170;

bool IsTextType(TABSBaseType type) {
  return type == btChar || type == btWideChar || type == btString || type == btWideString;
}

// Types outside this set are stored whole in the key, whatever indexed size the column asks for.
bool IsTruncatable(TABSBaseType type) { return IsTextType(type) || type == btBytes || type == btVarBytes; }

bool IsWide(TABSBaseType type) { return type == btWideChar || type == btWideString; }

bool IsText8(TABSBaseType type) { return type == btChar || type == btString; }

// 8-bit text as the typed comparison sees it: up to its first 0 byte.
std::string_view Text8Of(const uint8_t* value, int32_t size) {
  const auto* text = reinterpret_cast<const char*>(value);
  const void* zero = std::memchr(text, 0, static_cast<size_t>(size));
  return {text, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : static_cast<size_t>(size)};
}

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

MemBlock ZeroedBlock(int32_t size) {
  return MemBlock(static_cast<uint8_t*>(MemoryManager().AllocMem(std::max<int32_t>(size, 1))));
}

}  // namespace

void TABSBTreeKeyRef::SetColumnCount(int32_t count) { Columns.assign(static_cast<size_t>(count), TABSKeyColumn{}); }

// Without an override the text shortcut is off, and `place` is left unset.
bool TABSBTreeKeyRef::SoleText8(TABSText8KeyPlace&) const { return false; }

// Nulls are not ordered here: 0 also comes back when just one part is null, so a caller that can
// meet nulls must look at the flags itself. `identical` is set before that and tells whether flag
// and value bytes match.
int TABSBTreeKeyRef::CompareText8Parts(const TABSText8KeyPlace& place, const uint8_t* key1, const uint8_t* key2,
                                       bool* identical) {
  const uint8_t* part1 = key1 + place.Offset;
  const uint8_t* part2 = key2 + place.Offset;
  // Parts tied on the stored prefix are the common case in a run of long
  // keys; the collation sees identical texts as equal too.
  const bool same = std::memcmp(part1, part2, static_cast<size_t>(place.ValueSize) + 1) == 0;
  if (identical != nullptr) *identical = same;
  if (same || part1[0] != 0 || part2[0] != 0) return 0;
  const std::string_view text1 = Text8Of(part1 + 1, place.ValueSize);
  const std::string_view text2 = Text8Of(part2 + 1, place.ValueSize);
  const int c = Sign(platform::CompareText(text1, text2,
                                           place.CaseInsensitive ? platform::CaseSensitivity::Insensitive
                                                                 : platform::CaseSensitivity::Sensitive));
  return place.Descending ? -c : c;
}

// Keeps one prepared text, reused while key1's part has the same bytes and case mode, as in a
// descent that compares one key with many. The pointer leads to a member that the next call with
// another part prepares anew. Null parts give nullptr.
const platform::PreparedText* TABSBTreeKeyRef::PreparedText8(const TABSText8KeyPlace& place, const uint8_t* key1) {
  const uint8_t* part = key1 + place.Offset;
  if (part[0] != 0) return nullptr;
  const auto size = static_cast<size_t>(place.ValueSize) + 1;
  // The sizes are compared first, so that memcmp does not read past the kept copy.
  if (prepared_part_.size() != size || prepared_case_insensitive_ != place.CaseInsensitive ||
      std::memcmp(prepared_part_.data(), part, size) != 0) {
    prepared_part_.assign(part, part + size);
    prepared_case_insensitive_ = place.CaseInsensitive;
    prepared_text8_.Prepare(Text8Of(part + 1, place.ValueSize), place.CaseInsensitive
                                                                    ? platform::CaseSensitivity::Insensitive
                                                                    : platform::CaseSensitivity::Sensitive);
  }
  return &prepared_text8_;
}

MemBlock TABSBTreeKeyRef::AllocKey() const { return ZeroedBlock(KeySize); }

MemBlock TABSBTreeKeyRef::AllocFullKey() const { return ZeroedBlock(FullKeySize); }

// A value of the record address size is ordered by page, then slot, as numbers. Byte order would
// be wrong for little-endian numbers: page 256 starts with bytes 0, 1 and page 1 with 1, 0, so
// memcmp would put 256 first. Values of other sizes are compared as bytes, and a size of 0 or less
// makes them equal.
int TABSBTreeKeyRef::CompareValues(const uint8_t* value1, const uint8_t* value2, int32_t size) {
  if (size == RecordID::kSize) {
    const int32_t page1 = LoadLE<int32_t>(value1);
    const int32_t page2 = LoadLE<int32_t>(value2);
    if (page1 != page2) return page1 < page2 ? -1 : 1;
    const uint16_t slot1 = LoadLE<uint16_t>(value1 + 4);
    const uint16_t slot2 = LoadLE<uint16_t>(value2 + 4);
    return slot1 < slot2 ? -1 : slot1 > slot2 ? 1 : 0;
  }
  return Sign(std::memcmp(value1, value2, static_cast<size_t>(std::max(size, 0))));
}

// --- record keys ---------------------------------------------------------

const TABSRecordChangeLog* IKeyRecordSource::ChangeLog(uint64_t&) { return nullptr; }

TABSRecordKeyRef::TABSRecordKeyRef() = default;
TABSRecordKeyRef::~TABSRecordKeyRef() = default;

void TABSRecordKeyRef::SetColumnCount(int32_t count) {
  TABSBTreeKeyRef::SetColumnCount(count);
  // Runs parallel to Columns, as ComparePart indexes both by the same i; -1 means the whole value
  // is compared.
  CompareLengths.assign(static_cast<size_t>(count), -1);
}

void TABSRecordKeyRef::InitColumns(const std::vector<TABSKeyColumnSpec>& columns, IKeyRecordSource* source) {
  Source = source;
  SetColumnCount(static_cast<int32_t>(columns.size()));
  CompareColumnCount = ColumnCount();
  KeySize = 0;
  FullKeySize = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const TABSKeyColumnSpec& spec = columns[i];
    TABSKeyColumn& column = Columns[i];
    // Offsets are the running totals so far, so the order of the specs fixes the layout of both
    // key forms.
    column.KeyOffset = KeySize;
    column.FullKeyOffset = FullKeySize;
    column.BufferOffset = spec.BufferOffset;
    column.FieldNo = spec.FieldNo;
    column.ExtraSize = 0;
    // An integer of 4 bytes takes a part of 5. Text of 101 bytes indexed on 20 takes 23 in the key
    // (flag, 20 bytes, 2 extra) and 102 in the full key. An index on both has KeySize 28 and
    // FullKeySize 107, the text part starting at 5 in each.
    if (spec.MaxIndexedSize >= spec.DataSize || !IsTruncatable(spec.BaseType)) {
      column.PartSize = spec.DataSize + 1;
    } else {
      // TieBreak writes its mark into the first of these two bytes; for wide text the pair reads
      // as one more UTF-16 unit.
      column.ExtraSize = 2;
      column.PartSize = spec.MaxIndexedSize + 3;
    }
    column.FullPartSize = spec.DataSize + 1;
    column.BaseType = spec.BaseType;
    column.Descending = spec.Descending;
    column.CaseInsensitive = spec.CaseInsensitive;
    KeySize += column.PartSize;
    FullKeySize += column.FullPartSize;
  }
  // Allocated after the loop, once FullKeySize is final. Clearing last_full_key_of_ drops a full
  // key built for the former layout.
  full_key1_ = AllocFullKey();
  full_key2_ = AllocFullKey();
  last_full_key_ = AllocFullKey();
  last_full_key_of_ = nullptr;
  record_scratch_.reset();
  cache_.reset();
  // Records are read for comparisons just where a cut column ties, so other indexes go without the
  // cache.
  if (Source != nullptr && HasTruncatedColumn()) {
    record_scratch_ = ZeroedBlock(Source->RecordBufferSize());
    cache_ = std::make_unique<TABSFullKeyCache>();
    cache_->Init(FullKeySize);
  }
}

void TABSRecordKeyRef::BuildKey(const uint8_t* record_buffer, uint8_t* key) {
  // Keeps the pointer, not a copy. A later tie without a record address for key1 builds the full
  // key from this buffer, so it must stay alive and unchanged until those comparisons are done.
  LastRecordBuffer = record_buffer;
  last_full_key_of_ = nullptr;
  for (const TABSKeyColumn& column : Columns) {
    if (GetBit(column.FieldNo, record_buffer)) {
      key[column.KeyOffset] = 1;
    } else {
      key[column.KeyOffset] = 0;
      // The extra bytes of a cut part are not written, so the caller's key buffer must hold zeros
      // there; comparisons read the part to its end.
      std::memcpy(key + column.KeyOffset + 1, record_buffer + column.BufferOffset,
                  static_cast<size_t>(column.PartSize - column.ExtraSize - 1));
    }
  }
}

// A 64-bit FNV-1a hash over each column's null flag and value. Text counts up to its terminator,
// so leftovers after it do not matter, and the extra bytes of a cut part are left out. Keys cut to
// the same prefix digest alike, so equal digests do not prove equal records; case is not folded,
// so texts equal without case may digest differently.
uint64_t TABSRecordKeyRef::KeyDigest(const uint8_t* key) const {
  uint64_t digest = 14695981039346656037ULL;
  auto add = [&digest](const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) digest = (digest ^ bytes[i]) * 1099511628211ULL;
  };
  for (const TABSKeyColumn& column : Columns) {
    const uint8_t* part = key + column.KeyOffset;
    add(part, 1);
    if (part[0] != 0) continue;
    const uint8_t* value = part + 1;
    auto size = static_cast<size_t>(column.PartSize - column.ExtraSize - 1);
    if (IsTextType(column.BaseType)) {
      // Text without a terminator inside the part counts at its full stored size.
      size_t length = 0;
      if (IsWide(column.BaseType)) {
        while (length + 2 <= size && (value[length] != 0 || value[length + 1] != 0)) length += 2;
      } else {
        while (length < size && value[length] != 0) ++length;
      }
      size = length;
    }
    add(value, size);
  }
  return digest;
}

namespace {

const TABSKeyColumn* ColumnOfField(const std::vector<TABSKeyColumn>& columns, int32_t field_no) {
  for (const TABSKeyColumn& column : columns) {
    if (column.FieldNo == field_no) return &column;
  }
  return nullptr;
}

}  // namespace

// Tells whether the key alone can give back these fields. A null or an uncut part can; a field
// outside the index cannot; an empty list gives true.
bool TABSRecordKeyRef::KeyHoldsFields(const uint8_t* key, std::span<const int32_t> field_nos) const {
  for (const int32_t field_no : field_nos) {
    const TABSKeyColumn* column = ColumnOfField(Columns, field_no);
    if (column == nullptr) return false;
    const uint8_t* part = key + column->KeyOffset;
    if (column->ExtraSize == 0 || part[0] != 0) continue;
    // A cut part: only text that ends within it is whole.
    if (!IsTextType(column->BaseType)) return false;
    const uint8_t* value = part + 1;
    const int32_t size = column->PartSize - column->ExtraSize - 1;
    bool ends = false;
    if (IsWide(column->BaseType)) {
      // With 20 stored bytes, text of 12 bytes shows its terminator and is whole. Text filling all
      // 20 shows none and is refused, as the record may hold more.
      for (int32_t i = 0; i + 1 < size && !ends; i += 2) ends = value[i] == 0 && value[i + 1] == 0;
    } else {
      ends = std::memchr(value, 0, static_cast<size_t>(size)) != nullptr;
    }
    if (!ends) return false;
  }
  return true;
}

// Reverses BuildKey for the given fields. Call it after KeyHoldsFields has returned true for them,
// since a field missing from the index is skipped and a cut value would be copied short.
void TABSRecordKeyRef::CopyKeyFields(const uint8_t* key, std::span<const int32_t> field_nos,
                                     uint8_t* record_buffer) const {
  for (const int32_t field_no : field_nos) {
    const TABSKeyColumn* column = ColumnOfField(Columns, field_no);
    if (column == nullptr) continue;
    const uint8_t* part = key + column->KeyOffset;
    if (part[0] != 0) {
      SetBit(true, column->FieldNo, record_buffer);
      continue;
    }
    SetBit(false, column->FieldNo, record_buffer);
    // The bytes past a cut part stay as the caller zeroed them: the text
    // ended within the part.
    std::memcpy(record_buffer + column->BufferOffset, part + 1,
                static_cast<size_t>(column->PartSize - column->ExtraSize - 1));
  }
}

// Unlike BuildKey, this leaves LastRecordBuffer alone, so reading another record for a tie does
// not disturb the key being searched for. The value bytes of a null column keep their old content.
void TABSRecordKeyRef::BuildFullKey(const uint8_t* record_buffer, uint8_t* full_key) const {
  for (const TABSKeyColumn& column : Columns) {
    if (GetBit(column.FieldNo, record_buffer)) {
      full_key[column.FullKeyOffset] = 1;
    } else {
      full_key[column.FullKeyOffset] = 0;
      std::memcpy(full_key + column.FullKeyOffset + 1, record_buffer + column.BufferOffset,
                  static_cast<size_t>(column.FullPartSize - 1));
    }
  }
}

void TABSRecordKeyRef::ReadFullKey(RecordID record_id, uint8_t* full_key, int32_t session_id) {
  if (Source == nullptr) throw EABSException(kNoRecordSourceCode, "Cannot retreive record for index");
  // One scratch record serves every read and is overwritten by the next, so the fields are copied
  // into full_key before returning.
  if (!record_scratch_) record_scratch_ = ZeroedBlock(Source->RecordBufferSize());
  if (!Source->ReadRecord(session_id, record_id, record_scratch_.get())) {
    throw EABSException(kNoRecordSourceCode, "Cannot retreive record for index");
  }
  BuildFullKey(record_scratch_.get(), full_key);
}

// For a partial search, notes how much of each text value takes part: searching for "Sm" gives
// length 2. Lengths count characters, so UTF-16 units for wide text. Null and non-text columns get
// -1. A length of 0 or more also turns off the shortcuts in ComparePart, MarkedVerdict, SoleText8
// and CompareLastFull, which compare whole values.
void TABSRecordKeyRef::SetCompareLengths(const uint8_t* record_buffer, bool partial) {
  for (size_t i = 0; i < Columns.size(); ++i) {
    const TABSKeyColumn& column = Columns[i];
    int32_t length = -1;
    if (partial && !GetBit(column.FieldNo, record_buffer) && IsTextType(column.BaseType)) {
      const uint8_t* value = record_buffer + column.BufferOffset;
      const int32_t size = column.FullPartSize - 1;
      length = 0;
      if (IsWide(column.BaseType)) {
        while ((length + 1) * 2 <= size && LoadLE<char16_t>(value + length * 2) != 0) ++length;
      } else {
        while (length < size && value[length] != 0) ++length;
      }
    }
    CompareLengths[i] = length;
  }
}

void TABSRecordKeyRef::ClearCompareLengths() { std::fill(CompareLengths.begin(), CompareLengths.end(), -1); }

// Gives the ascending result; the callers negate it for a descending column. value_size leaves out
// the null flag, which is read from the first byte of each part.
int TABSRecordKeyRef::ComparePart(const TABSKeyColumn& column, size_t i, const uint8_t* part1, const uint8_t* part2,
                                  int32_t value_size) const {
  // Integer columns, the most common keys, compare in place.
  if (column.BaseType == btInteger && part1[0] == 0 && part2[0] == 0 && value_size >= 4) {
    const int32_t a = LoadLE<int32_t>(part1 + 1);
    const int32_t b = LoadLE<int32_t>(part2 + 1);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  // Identical parts compare equal in every type and case mode, and keys
  // tied on a stored prefix meet this on every step of a descent: the typed
  // comparison (a collation for text) is left for parts that differ.
  if (std::memcmp(part1, part2, static_cast<size_t>(value_size) + 1) == 0) return 0;
  const platform::CaseSensitivity sensitivity =
      column.CaseInsensitive ? platform::CaseSensitivity::Insensitive : platform::CaseSensitivity::Sensitive;
  // 8-bit text, the most common text key, goes straight to the collation
  // (as the typed comparison would, without its dispatch).
  if (IsText8(column.BaseType) && part1[0] == 0 && part2[0] == 0 && CompareLengths[i] < 0) {
    // Reached without a partial length alone; a partial comparison has to take the typed route
    // below, which is given the length.
    return Sign(platform::CompareText(Text8Of(part1 + 1, value_size), Text8Of(part2 + 1, value_size), sensitivity));
  }
  // The value size bounds every read to the part, whatever the bytes hold.
  TypedValueRef first{part1 + 1, value_size, column.BaseType, part1[0] == 1};
  TypedValueRef second{part2 + 1, value_size, column.BaseType, part2[0] == 1};
  return CompareTypedValuesSigned(first, second, CompareLengths[i], sensitivity);
}

// Returns 0 when the tie is final, 1 when the records must be read, and -1 when the bytes cannot
// tell and TieBreak has to make the marked comparison itself.
int TABSRecordKeyRef::MarkedVerdict(const TABSKeyColumn& column, size_t i, const uint8_t* part1) const {
  // The marked comparison, told from key1's bytes where that is sure, since
  // it is a collation per tie: a value that ends inside the stored prefix
  // never reaches the mark (0, as the unmarked comparison found); one that
  // fills it is longer, marked, than any value key2's part can hold, and a
  // collation of different texts is never 0 for case-sensitive 8-bit text
  // (bytes break its ties) nor for UTF-16 text (code units do). Without
  // case either: the marked text decodes to more units than the unmarked
  // one, which compared equal, so folded to the same units as key2's;
  // folding keeps lengths, and units break a collation's ties.
  if (CompareLengths[i] >= 0) return -1;
  const int32_t stored = column.PartSize - column.ExtraSize - 1;
  const uint8_t* value = part1 + 1;
  if (column.BaseType == btChar || column.BaseType == btString) {
    // With 20 stored bytes, "Smith" has a 0 byte among them and gives 0; a text filling all 20
    // gives 1.
    if (std::memchr(value, 0, static_cast<size_t>(stored)) != nullptr) return 0;
    return 1;
  }
  // An odd stored size would end in half a unit, so that case is left to the real comparison, as
  // byte columns are.
  if (IsWide(column.BaseType) && stored % 2 == 0) {
    for (int32_t at = 0; at < stored; at += 2) {
      if (LoadLE<char16_t>(value + at) == 0) return 0;
    }
    return 1;
  }
  return -1;
}

// Returns 0 when the tie stands, else 2 or -2, which the callers halve. The full comparison covers
// all compared columns with their directions, so a nonzero result settles the whole key. A null
// record_id1 means key1 came from the last BuildKey and has no stored record to read.
int TABSRecordKeyRef::TieBreak(uint8_t* key1, const TABSKeyColumn& column, size_t i, const uint8_t* key2,
                               int32_t session_id, const uint8_t* record_id1, const uint8_t* record_id2) {
  // A mark right after key1's stored bytes tells apart a value that fills
  // the stored prefix (and may go on) from one that ends inside it: only
  // then can the records differ, and only then are they read.
  int c = MarkedVerdict(column, i, key1 + column.KeyOffset);
  if (c < 0) {
    // With KeyOffset 5, PartSize 23 and ExtraSize 2 the mark goes to byte 26, just after the 20
    // value bytes at 6 to 25.
    uint8_t* mark = key1 + column.KeyOffset + column.PartSize - column.ExtraSize;
    *mark = 1;
    // key1 belongs to the caller and is compared again, so the mark must come off even when the
    // comparison throws.
    try {
      c = ComparePart(column, i, key1 + column.KeyOffset, key2 + column.KeyOffset, column.PartSize - 1);
    } catch (...) {
      *mark = 0;
      throw;
    }
    *mark = 0;
  }
  // The stored bytes already hold the whole value, so no record is read, and CompareKeys goes on
  // to the next column.
  if (c == 0) return 0;
  int full = 0;
  if (!CompareCached(session_id, record_id1, record_id2, full)) {
    // Each read fills its own full key before the next one reuses the scratch record.
    ReadFullKey(RecordID::Read(record_id2), full_key2_.get(), session_id);
    if (record_id1 != nullptr) {
      ReadFullKey(RecordID::Read(record_id1), full_key1_.get(), session_id);
      full = CompareFull(full_key1_.get(), full_key2_.get());
    } else {
      full = CompareLastFull(full_key2_.get());
    }
  }
  // CompareFull has applied the directions already; 2 marks "decided".
  return full == 0 ? 0 : full * 2;
}

// False means the cache cannot be used and `result` is untouched; TieBreak then reads the records
// directly.
bool TABSRecordKeyRef::CompareCached(int32_t session_id, const uint8_t* record_id1, const uint8_t* record_id2,
                                     int& result) {
  if (!cache_ || Source == nullptr) return false;
  // Inside a search one Sync serves all its comparisons; outside one the flag stays false, and
  // each comparison syncs again.
  if (!records_checked_) {
    if (!cache_->Sync(*Source, session_id)) return false;
    records_checked_ = search_depth_ > 0;
  }
  // A hit returns the cached key; a miss returns the caller's buffer. Two misses in one comparison
  // therefore need the two separate buffers passed below.
  auto fetch = [&](RecordID record_id, uint8_t* full_key) -> const uint8_t* {
    if (const uint8_t* found = cache_->Find(record_id)) return found;
    ReadFullKey(record_id, full_key, session_id);
    cache_->Add(record_id, full_key);
    return full_key;
  };
  if (record_id1 == nullptr) {
    result = CompareLastFull(fetch(RecordID::Read(record_id2), full_key2_.get()));
    return true;
  }
  const uint8_t* full_key1 = fetch(RecordID::Read(record_id1), full_key1_.get());
  result = CompareFull(full_key1, fetch(RecordID::Read(record_id2), full_key2_.get()));
  return true;
}

// In a descent the searched key meets many records, so for a single 8-bit text column its text is
// prepared once and reused. More columns, nulls, other types and partial lengths go through
// CompareFull.
int TABSRecordKeyRef::CompareLastFull(const uint8_t* full_key2) {
  const uint8_t* full_key1 = LastFullKey();
  const size_t count = std::min<size_t>(static_cast<size_t>(std::max(CompareColumnCount, 0)), Columns.size());
  if (count != 1) return CompareFull(full_key1, full_key2);
  // What ComparePart comes to for two 8-bit texts, the first prepared.
  const TABSKeyColumn& column = Columns[0];
  const uint8_t* part1 = full_key1 + column.FullKeyOffset;
  const uint8_t* part2 = full_key2 + column.FullKeyOffset;
  if (!IsText8(column.BaseType) || CompareLengths[0] >= 0 || part1[0] != 0 || part2[0] != 0) {
    return CompareFull(full_key1, full_key2);
  }
  const auto value_size = static_cast<size_t>(column.FullPartSize - 1);
  if (!last_full_text_prepared_) {
    last_full_text_.Prepare(Text8Of(part1 + 1, column.FullPartSize - 1),
                            column.CaseInsensitive ? platform::CaseSensitivity::Insensitive
                                                   : platform::CaseSensitivity::Sensitive);
    last_full_text_prepared_ = true;
  }
  const int c = last_full_text_.CompareWith(reinterpret_cast<const char*>(part2 + 1), value_size);
  // The direction is applied here, as CompareFull does, so TieBreak can treat both results alike.
  return column.Descending ? -c : c;
}

// Needs an earlier BuildKey, whose record buffer it reads. BuildKey resets last_full_key_of_ even
// for the same buffer, since its contents may have changed; the prepared text is dropped along
// with the old full key.
const uint8_t* TABSRecordKeyRef::BuildLastFullKey() {
  if (LastRecordBuffer == nullptr) throw EABSException(kNoRecordSourceCode, "Cannot retreive record for index");
  BuildFullKey(LastRecordBuffer, last_full_key_.get());
  last_full_key_of_ = LastRecordBuffer;
  last_full_text_prepared_ = false;
  return last_full_key_.get();
}

// Says whether the comparison comes down to one whole 8-bit text column, and where its part lies.
// A partial search does not qualify.
bool TABSRecordKeyRef::SoleText8(TABSText8KeyPlace& place) const {
  if (CompareColumnCount != 1 || Columns.empty() || CompareLengths.empty() || CompareLengths[0] >= 0) return false;
  const TABSKeyColumn& column = Columns[0];
  if (!IsText8(column.BaseType) || column.PartSize < 2) return false;
  place.Offset = column.KeyOffset;
  // Includes the two extra bytes of a cut part, so CompareText8Parts reads the same range as
  // CompareKeys.
  place.ValueSize = column.PartSize - 1;
  place.Descending = column.Descending;
  place.CaseInsensitive = column.CaseInsensitive;
  place.Truncated = column.ExtraSize != 0;
  return true;
}

// The parts must already have tied on the column SoleText8 described. With no address for key1,
// its full value comes from the last BuildKey. Halving turns 2 or -2 into 1 or -1.
int TABSRecordKeyRef::CompareTiedText8(uint8_t* key1, const uint8_t* key2, int32_t session_id,
                                       const uint8_t* record_id2) {
  // What CompareKeys comes to for such parts, without comparing them again.
  if (record_id2 == nullptr) return 0;
  return TieBreak(key1, Columns[0], 0, key2, session_id, nullptr, record_id2) / 2;
}

int TABSRecordKeyRef::Compare(uint8_t* key1, const uint8_t* key2, KeyCompare mode, int32_t session_id,
                              const uint8_t* record_id1, const uint8_t* record_id2) {
  return CompareKeys(key1, key2, mode, session_id, record_id1, record_id2);
}

int TABSRecordKeyRef::CompareKeys(uint8_t* key1, const uint8_t* key2, KeyCompare mode, int32_t session_id,
                                  const uint8_t* record_id1, const uint8_t* record_id2) {
  // With CompareColumnCount 1 on a three-column index, keys that differ in the last two columns
  // alone compare equal. A count of 0 or less makes any two keys equal.
  const size_t count = std::min<size_t>(static_cast<size_t>(std::max(CompareColumnCount, 0)), Columns.size());
  for (size_t i = 0; i < count; ++i) {
    const TABSKeyColumn& column = Columns[i];
    const uint8_t* part1 = key1 + column.KeyOffset;
    const uint8_t* part2 = key2 + column.KeyOffset;
    int c = ComparePart(column, i, part1, part2, column.PartSize - 1);
    if (c == 0 && column.ExtraSize != 0 && part1[0] == 0 && part2[0] == 0) {
      // Later columns cannot decide while the cut values may still differ. With a name cut to 20
      // bytes and then a number, two names sharing those bytes give 0 even if the numbers are 3
      // and 9.
      if (mode == KeyCompare::KeyOnly) return 0;
      if (record_id2 != nullptr) {
        const int decided = TieBreak(key1, column, i, key2, session_id, record_id1, record_id2);
        // Returned before the negation below, as the full comparison has applied the direction;
        // going on would flip a descending column twice.
        if (decided != 0) return decided / 2;
      }
    }
    if (column.Descending) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

// Full parts are not cut, so a tie here is final and no record is read. CompareLengths applies as
// it does to the stored key, so a partial search stays partial.
int TABSRecordKeyRef::CompareFull(const uint8_t* key1, const uint8_t* key2) {
  const size_t count = std::min<size_t>(static_cast<size_t>(std::max(CompareColumnCount, 0)), Columns.size());
  for (size_t i = 0; i < count; ++i) {
    const TABSKeyColumn& column = Columns[i];
    int c = ComparePart(column, i, key1 + column.FullKeyOffset, key2 + column.FullKeyOffset, column.FullPartSize - 1);
    if (column.Descending) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

KeyRefScope::KeyRefScope(TABSBTreeKeyRef& key_ref) : key_ref_(key_ref), column_count_(key_ref.CompareColumnCount) {}

// Undoes a narrowed search on every way out, exceptions too. The column count returns to its saved
// value, but the lengths go to -1 rather than to what they were, so an inner scope also ends the
// partial lengths of an outer one.
KeyRefScope::~KeyRefScope() {
  key_ref_.CompareColumnCount = column_count_;
  key_ref_.ClearCompareLengths();
}

// --- page-number keys ----------------------------------------------------

TABSPageKeyRef::TABSPageKeyRef() {
  SetColumnCount(1);
  TABSKeyColumn& column = Columns[0];
  // No null flag here: the part is just the 4-byte page number, starting at the key's first byte.
  column.PartSize = 4;
  column.FullPartSize = 4;
  column.BaseType = btInteger;
  KeySize = 4;
  FullKeySize = 4;
  LeafValueSize = 2;
  CompareColumnCount = 1;
  null_flags_ = false;
}

namespace {

// Compares as signed numbers; memcmp over little-endian bytes would not give page order.
int ComparePageNumbers(const uint8_t* key1, const uint8_t* key2) {
  const int32_t a = LoadLE<int32_t>(key1);
  const int32_t b = LoadLE<int32_t>(key2);
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

// The key holds the whole page number, so there is no cut value to settle, and the mode, session
// and record addresses have no effect.
int TABSPageKeyRef::Compare(uint8_t* key1, const uint8_t* key2, KeyCompare, int32_t, const uint8_t*,
                            const uint8_t*) {
  return ComparePageNumbers(key1, key2);
}

// Key and full key have the same 4-byte layout, so one comparison serves both.
int TABSPageKeyRef::CompareFull(const uint8_t* key1, const uint8_t* key2) { return ComparePageNumbers(key1, key2); }

}  // namespace roz
