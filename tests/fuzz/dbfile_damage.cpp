// Damaged copies of healthy database files and their check-then-read
// replay.
#include "tests/fuzz/dbfile_damage.h"

#include <algorithm>
#include <functional>
#include <random>

#include "engine/core/values/date_encoding.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/page_pin.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/storage/dbfile_fixture.h"

namespace roz::fuzz {
namespace dbfile_damage {

using Random = std::mt19937_64;

// Makes one damaged copy of a healthy database file per seed, then replays such copies to find
// tables that pass the check but still fail to read. DamageFile first lists the pages of the
// healthy file, then either alters the stored bytes directly or changes a page through the engine
// and reads the file back. All random choices come from a single generator seeded by the caller,
// so adding, dropping or reordering a draw changes what every later draw of that seed does.
// ReplayDamage hands out consecutive seeds over the given files in turn and counts the outcomes.
int64_t Below(Random& random, int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(random() % static_cast<uint64_t>(n)); }

// A page as found in the healthy file: its number, its type and where it starts in the file's
// bytes.
struct PageInfo {
  int32_t No = 0;
  uint16_t Type = 0;
  int64_t Offset = 0;
};

// Taken once from the healthy file and shared by all attempts at damaging it.
struct Layout {
  int32_t PageSize = 0;
  int32_t DataSize = 0;
  // Counts page 0 too, which the list of pages leaves out.
  int32_t PageCount = 0;
  std::vector<PageInfo> Pages;
  // Keeps the pages in file order and returns an empty list when none has such a type, so callers
  // must test for that before drawing one.
  std::vector<PageInfo> OfTypes(std::initializer_list<uint16_t> types) const {
    std::vector<PageInfo> found;
    for (const PageInfo& page : Pages) {
      if (std::find(types.begin(), types.end(), page.Type) != types.end()) found.push_back(page);
    }
    return found;
  }
};

TABSPassword PasswordOf(const std::string& text) {
  TABSPassword password;
  password.Password = text;
  return password;
}

// The engine supplies the sizes and offsets, but the page types are read from the raw bytes, so
// `bytes` must be the content of `file`.
Layout ReadLayout(const std::filesystem::path& file, const std::string& password, const std::vector<uint8_t>& bytes) {
  Layout layout;
  test::TestDatabase db;
  db.Open(file.string(), PasswordOf(password), true);
  layout.PageSize = db.manager.PageSize();
  layout.DataSize = db.manager.PageDataSize();
  layout.PageCount = db.manager.Header().PageCount;
  // Starting at 1 keeps page 0 out of the choice, so damage aimed at a chosen page never hits it;
  // bit flips over the whole file still can.
  for (int32_t no = 1; no < layout.PageCount; ++no) {
    const int64_t at = db.manager.PageOffset(no);
    // A page that would reach past the bytes ends the list, so each listed page lies wholly inside
    // them and its header can be written in place.
    if (at + layout.PageSize > static_cast<int64_t>(bytes.size())) break;
    layout.Pages.push_back({no, LoadLE<uint16_t>(bytes.data() + at + page_header::kPageTypeOffset), at});
  }
  db.Close();
  return layout;
}

// A value of `width` bytes a damaged field may hold instead of `old`.
uint64_t Wrong(Random& random, uint64_t old, int width, int32_t data_size) {
  // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. For width 2 the
  // mask is 0xffff and the sign bit 0x8000.
  const uint64_t mask = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
  const uint64_t sign = uint64_t{1} << (8 * width - 1);
  uint64_t value = 0;
  switch (Below(random, 10)) {
    case 0: value = 0; break;
    case 1: value = mask; break;  // -1
    case 2: value = old + 1; break;
    case 3: value = old - 1; break;
    case 4: value = old ^ (uint64_t{1} << Below(random, 8 * width)); break;
    case 5: value = random(); break;
    case 6: value = old * 2; break;
    case 7: value = old / 2; break;
    case 8: value = sign - 1; break;  // the largest signed value
    default: value = old + static_cast<uint64_t>(data_size); break;
  }
  value &= mask;
  // Guarantees a real change. An old value of 0 drawn with case 0, doubled or halved is still 0,
  // and flipping the lowest bit makes it 1.
  return value == (old & mask) ? (old ^ 1) & mask : value;
}

// Builds the number byte by byte, lowest first, so the field may start at any address. The width
// may be 1 to 8.
uint64_t LoadWidth(const uint8_t* at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

// The inverse of LoadWidth: it writes exactly `width` bytes and drops the higher bits of the
// value.
void StoreWidth(uint8_t* at, int width, uint64_t value) {
  for (int i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A field of a page's data to set wrong: its offset and width.
struct Field {
  // Counted from the start of the page's data, not of the page or the file.
  int32_t Offset = 0;
  int Width = 0;
  // Appears in the description of the damage; it is set from string literals, so copies of a Field
  // may keep the pointer.
  const char* Name = "";
};

// The entries of a small-BLOB page (data offsets of their headers), empty
// when the page is not one.
std::vector<int32_t> SmallEntries(const uint8_t* data, int32_t data_size) {
  std::vector<int32_t> entries;
  const uint16_t count = LoadLE<uint16_t>(data);
  int64_t at = 2;
  for (uint16_t i = 0; i < count; ++i) {
    if (at + 22 > data_size) return {};
    const uint64_t stored = LoadLE<uint64_t>(data + at + 6);
    // Compared unsigned and before the cast below; a huge size would otherwise turn negative and
    // move the walk backwards.
    if (stored > static_cast<uint64_t>(data_size)) return {};
    entries.push_back(static_cast<int32_t>(at));
    at += 22 + static_cast<int64_t>(stored);
    if (at > data_size) return {};
  }
  return entries;
}

// The compressed block headers found in stored bytes [from, to).
std::vector<int32_t> BlockHeaders(const uint8_t* data, int32_t from, int64_t to) {
  std::vector<int32_t> headers;
  int64_t at = from;
  while (at + 20 <= to) {
    headers.push_back(static_cast<int32_t>(at));
    const int64_t step = LoadLE<int64_t>(data + at + 12);
    // A step below 20 would land inside the same header, and a step of 0 would never end the loop.
    if (step < 20 || at + step > to) break;
    at += step;
  }
  return headers;
}

// The fields of a BLOB page worth setting wrong: the BLOB headers (block
// count, stored size, size), a large BLOB's page-list reference, and the
// compressed block headers of the stored bytes.
std::vector<Field> BlobFields(const uint8_t* data, int32_t data_size) {
  std::vector<Field> fields;
  // These fields, with the 2-byte number at +0, fill the 22-byte header: 2 + 4 + 8 + 8.
  auto blob_header = [&](int32_t at) {
    fields.push_back({at + 2, 4, "block count"});
    fields.push_back({at + 6, 8, "stored size"});
    fields.push_back({at + 14, 8, "size"});
  };
  auto chain = [&](int32_t from, int64_t to) {
    for (int32_t at : BlockHeaders(data, from, to)) {
      fields.push_back({at, 4, "block compressed size"});
      fields.push_back({at + 4, 4, "block size"});
      fields.push_back({at + 8, 4, "block crc"});
      fields.push_back({at + 12, 8, "block step"});
    }
  };
  const std::vector<int32_t> entries = SmallEntries(data, data_size);
  if (!entries.empty()) {
    fields.push_back({0, 2, "entry count"});
    for (int32_t at : entries) {
      blob_header(at);
      fields.push_back({at, 2, "blob number"});
      // SmallEntries has already shown that the stored bytes end inside the page, so this range
      // does too.
      chain(at + 22, at + 22 + static_cast<int64_t>(LoadLE<uint64_t>(data + at + 6)));
    }
    return fields;
  }
  // The 24 bytes are the count and one header of a small page. With 4000 data bytes, a stored size
  // of 3976 or more is read as a large BLOB, whose header starts at 0 and not at 2.
  if (LoadLE<uint64_t>(data + 6) + 24 >= static_cast<uint64_t>(data_size)) {  // a large BLOB's first page
    blob_header(0);
    fields.push_back({22, 4, "list page"});
    fields.push_back({26, 2, "list offset"});
    fields.push_back({28, 4, "list count"});
    // The list reference takes bytes 22 to 31, so the blocks begin at 32.
    chain(32, data_size);
    return fields;
  }
  // A data or list page of a large BLOB: its page numbers, if it holds some.
  for (int32_t at = 0; at + 4 <= data_size && fields.size() < 64; at += 4) fields.push_back({at, 4, "page word"});
  return fields;
}

std::string Hex(uint64_t value) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  // The body runs once even for 0, which gives "0x0" and not a bare prefix.
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// Changes a page's data through the engine, so that an encrypted page is
// enciphered again with its check sum.
void ChangePage(const std::filesystem::path& file, const std::string& password, int32_t page_no,
                const std::function<void(uint8_t*, int32_t)>& change) {
  test::TestDatabase db;
  db.Open(file.string(), PasswordOf(password));
  {
    // The inner block ends the pin's life before the commit and the close. Any page type is
    // accepted, because the callers have already chosen the page by type.
    TABSPagePin pin = TABSPagePin::Get(db.manager, kSystemSession, page_no, kAnyPageType);
    change(pin->Data(), db.manager.PageDataSize());
    pin->MarkDirty();
  }
  db.manager.Commit(kSystemSession);
  db.Close();
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(file));
  std::FILE* in = std::fopen(file.string().c_str(), "rb");
  if (in != nullptr) {
    // A short read trims the vector to the bytes that arrived. A missing file does not get this
    // far, as file_size throws.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
  }
  return bytes;
}

// Damage on the stored bytes, past the engine.
bool RawDamage(Random& random, const Layout& layout, DamagedFile& out) {
  std::vector<uint8_t>& bytes = out.Bytes;
  const std::vector<PageInfo> data_pages = layout.OfTypes({ptTableRecord, ptTableBlob, ptTableIndex});
  const std::vector<PageInfo> blob_pages = layout.OfTypes({ptTableBlob});
  switch (Below(random, 4)) {
    case 0: {
      const int64_t flips = 1 + Below(random, 4);
      for (int64_t i = 0; i < flips; ++i) {
        // Any byte may be hit: page headers, page 0 and enciphered data alike.
        const int64_t at = Below(random, static_cast<int64_t>(bytes.size()));
        bytes[static_cast<size_t>(at)] ^= static_cast<uint8_t>(1 << Below(random, 8));
      }
      out.Kind = "flip " + std::to_string(flips) + " bits";
      return true;
    }
    case 1: {
      if (blob_pages.empty()) return false;
      const PageInfo& page = blob_pages[static_cast<size_t>(Below(random, static_cast<int64_t>(blob_pages.size())))];
      uint8_t* header = bytes.data() + page.Offset;
      // The page's own number makes a chain that loops. The last choice runs a little past the
      // end: with 10 pages it gives 0 to 13, of which 10 to 13 do not exist.
      const int32_t choices[] = {-1, 0, page.No, page.No + 1, static_cast<int32_t>(Below(random, layout.PageCount + 4))};
      const int32_t next = choices[Below(random, 5)];
      page_header::SetNextPage(header, next);
      out.Kind = "blob page " + std::to_string(page.No) + " next page := " + std::to_string(next);
      return true;
    }
    case 2: {
      const int64_t pages = static_cast<int64_t>(bytes.size()) / layout.PageSize;
      // Keeps at least half of the whole pages and drops at least one: of 11 pages, 5 to 10 stay.
      const int64_t keep = pages / 2 + Below(random, pages - pages / 2);
      // Half of the cuts fall on a page boundary, the others may leave part of a page at the end.
      const int64_t size = Below(random, 2) == 0 ? keep * layout.PageSize : keep * layout.PageSize + Below(random, layout.PageSize);
      // With one whole page or more the cut is always shorter than the file, so this turns away
      // only a file smaller than a page.
      if (size >= static_cast<int64_t>(bytes.size())) return false;
      bytes.resize(static_cast<size_t>(size));
      out.Kind = "cut to " + std::to_string(size) + " bytes";
      return true;
    }
    default: {
      if (data_pages.empty()) return false;
      const PageInfo& page = data_pages[static_cast<size_t>(Below(random, static_cast<int64_t>(data_pages.size())))];
      uint8_t* header = bytes.data() + page.Offset;
      if (Below(random, 2) == 0) {
        const uint16_t types[] = {ptEmpty, ptTableRecord, ptTableBlob, ptTableIndex};
        page_header::SetPageType(header, types[Below(random, 4)]);
        // The type is read back from the header, so the text tells what is really stored there.
        out.Kind = "page " + std::to_string(page.No) + " type := " + std::to_string(page_header::PageType(header));
      } else {
        page_header::SetVersion(header, kFreedPageVersion);
        out.Kind = "page " + std::to_string(page.No) + " marked freed";
      }
      return true;
    }
  }
}

// Where a record page seems to hold a day number of a date or time stamp
// (1900 to 2100): the stored record layout is the table's, not the
// page's, so the days are told by their values.
std::vector<int32_t> DayNumbers(const uint8_t* data, int32_t data_size) {
  constexpr int32_t kFirstDay = kDateDelta + 2;       // 1900-01-01
  constexpr int32_t kLastDay = kDateDelta + 73051;    // 2099-12-31
  std::vector<int32_t> found;
  // Steps by single bytes, since a field in a record need not be aligned. Other data that happens
  // to fall into the range is taken as well, and hits may overlap.
  for (int32_t at = 0; at + 4 <= data_size; ++at) {
    const auto day = LoadLE<int32_t>(data + at);
    if (day >= kFirstDay && day <= kLastDay) found.push_back(at);
  }
  return found;
}

// A day number a failing disk may leave in a date: a high bit set or
// cleared, or any value, past 9999-12-31 or before 0001-01-01 alike.
int32_t WrongDay(Random& random, int32_t old) {
  switch (Below(random, 4)) {
    case 0: return old ^ (int32_t{1} << (22 + Below(random, 9)));
    case 1: return static_cast<int32_t>(random());
    case 2: return -static_cast<int32_t>(Below(random, 1 << 20));
    default: return 3652060 + static_cast<int32_t>(Below(random, 1 << 26));
  }
}

// Damage written through the engine's pages: fields of BLOB pages set
// wrong, words of record and index pages, bits of stored BLOB bytes, day
// numbers of dates in record pages.
bool PageDamage(Random& random, const Layout& layout, const std::filesystem::path& file, const std::string& password,
                DamagedFile& out) {
  // The kind is drawn before the page because it decides which page types will do: 0 and 2 need a
  // BLOB page, 1 a record or index page, 3 a record page.
  const int kind = static_cast<int>(Below(random, 4));
  const std::vector<PageInfo> pages = kind == 1   ? layout.OfTypes({ptTableRecord, ptTableIndex})
                                      : kind == 3 ? layout.OfTypes({ptTableRecord})
                                                  : layout.OfTypes({ptTableBlob});
  if (pages.empty()) return false;
  const PageInfo& page = pages[static_cast<size_t>(Below(random, static_cast<int64_t>(pages.size())))];
  // Cleared only by kind 3, when the record page holds nothing that looks like a day. The other
  // kinds find something to change.
  bool changed = true;
  // Runs inside ChangePage, before the commit, so the local variables captured by reference are
  // still alive.
  ChangePage(file, password, page.No, [&](uint8_t* data, int32_t data_size) {
    const std::string where = "page " + std::to_string(page.No) + " (type " + std::to_string(page.Type) + ") ";
    if (kind == 3) {
      const std::vector<int32_t> days = DayNumbers(data, data_size);
      if (days.empty()) {
        changed = false;
        return;
      }
      const int32_t at = days[static_cast<size_t>(Below(random, static_cast<int64_t>(days.size())))];
      const auto old = LoadLE<int32_t>(data + at);
      const int32_t day = WrongDay(random, old);
      StoreLE<int32_t>(data + at, day);
      out.Kind = where + "day at " + std::to_string(at) + " " + std::to_string(old) + " := " + std::to_string(day);
      return;
    }
    if (kind == 2) {
      const int64_t flips = 1 + Below(random, 3);
      for (int64_t i = 0; i < flips; ++i) data[Below(random, data_size)] ^= static_cast<uint8_t>(1 << Below(random, 8));
      out.Kind = where + "flip " + std::to_string(flips) + " data bits";
      return;
    }
    Field field;
    if (kind == 0) {
      const std::vector<Field> fields = BlobFields(data, data_size);
      field = fields[static_cast<size_t>(Below(random, static_cast<int64_t>(fields.size())))];
    } else {
      const int widths[] = {1, 2, 4, 8};
      field.Width = widths[Below(random, 4)];
      // Two draws out of three stay within the first 96 bytes, the rest use the whole data area.
      const int32_t span = Below(random, 3) == 0 ? data_size : std::min(data_size, 96);
      // Subtracting the width keeps the field inside the span: 8 bytes within 96 start at 0 to 87.
      field.Offset = static_cast<int32_t>(Below(random, span - field.Width));
      field.Name = "word";
    }
    uint8_t* at = data + field.Offset;
    // Loaded before the store, because both the wrong value and the description need it.
    const uint64_t old = LoadWidth(at, field.Width);
    const uint64_t value = Wrong(random, old, field.Width, data_size);
    StoreWidth(at, field.Width, value);
    out.Kind = where + field.Name + " at " + std::to_string(field.Offset) + " " + Hex(old) + " := " + Hex(value);
  });
  if (!changed) return false;
  // The engine wrote the change to the file, so the whole file is read back in place of the
  // healthy copy.
  out.Bytes = ReadAll(file);
  return true;
}

}  // namespace dbfile_damage

// The folder is emptied and the working file has a fixed name, so each folder serves one call at a
// time and must hold nothing worth keeping.
DamagedFile DamageFile(const std::vector<uint8_t>& healthy, const std::string& password, uint64_t seed,
                       const std::filesystem::path& folder) {
  using namespace dbfile_damage;
  Random random(seed);
  const std::filesystem::path file = folder / "healthy.abs";
  EmptyFolder(folder);
  WriteFile(file, healthy.data(), healthy.size());
  // Has to follow the write above, as the engine opens the file itself.
  const Layout layout = ReadLayout(file, password, healthy);
  DamagedFile out;
  // Several attempts are needed because a draw may not suit the file, for example BLOB damage
  // where no BLOB page exists.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Raw damage works on these bytes in place, so each attempt starts from the healthy ones.
    out.Bytes = healthy;
    // Two draws in five damage the raw bytes, three go through the engine.
    const bool done = Below(random, 5) < 2 ? RawDamage(random, layout, out)
                                           : PageDamage(random, layout, file, password, out);
    if (done) return out;
  }
  // After eight misses the healthy bytes are returned, and the kind says so.
  out.Kind = "none";
  return out;
}

DamageReplay ReplayDamage(const std::vector<std::filesystem::path>& seeds, int64_t count, uint64_t first_seed,
                          const std::filesystem::path& keep_findings) {
  DamageReplay replay;
  // Also keeps the remainder below from dividing by zero.
  if (seeds.empty()) return replay;
  const std::filesystem::path& folder = PrivateFolder("dbfile");
  StartEngine(folder);
  std::vector<std::vector<uint8_t>> healthy;
  for (const std::filesystem::path& seed : seeds) healthy.push_back(dbfile_damage::ReadAll(seed));
  for (int64_t i = 0; i < count; ++i) {
    // With 3 files and a first seed of 100, round 4 damages file 1 with seed 104. That file and
    // that seed are enough to repeat the round's choices.
    const size_t which = static_cast<size_t>(i) % seeds.size();
    const uint64_t seed = first_seed + static_cast<uint64_t>(i);
    const DamagedFile damaged = DamageFile(healthy[which], kDbfilePassword, seed, folder);
    const DbfileOutcome outcome = RunDbfileInput(damaged.Bytes.data(), damaged.Bytes.size());
    ++replay.Files;
    // A file that does not open counts in Files alone; refusing it is not a finding.
    if (!outcome.OpenOk) continue;
    ++replay.Opened;
    bool all_passed = true;
    for (const DbfileTable& table : outcome.Tables) {
      ++replay.Tables;
      if (table.CheckPassed) {
        ++replay.TablesPassed;
      } else {
        all_passed = false;
      }
      // Only a table that passed the check and then failed to read is a finding; damage that the
      // check reported is the wanted outcome.
      if (!table.ReadFailedAfterCheck()) continue;
      ++replay.ReadsFailed;
      // Carries the seed but not the table, so two failing tables of one file write the same bytes
      // under the same name.
      const std::string name = seeds[which].filename().string() + "." + std::to_string(seed);
      replay.Findings.push_back(name + ": " + damaged.Kind + ": table " + table.Name + " read error " +
                                table.ReadCode);
      // An empty path means that the damaged files are not kept.
      if (!keep_findings.empty()) {
        std::filesystem::create_directories(keep_findings);
        WriteFile(keep_findings / name, damaged.Bytes.data(), damaged.Bytes.size());
      }
    }
    // Tells of the checks only: a file with a read failure still counts here if its tables all
    // passed, and so does an opened file without tables.
    if (all_passed) ++replay.FilesPassed;
  }
  return replay;
}

}  // namespace roz::fuzz
