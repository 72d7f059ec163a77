/*
 * Keeps the tree of contexts that predicts the next symbol, all in one block of memory addressed
 * by offsets, where 0 means none. A coding step leaves its result in found_state, min_context and
 * order_fall; AfterFound then either follows the state's successor or has UpdateModel add the
 * symbol to the longer contexts that missed it. CreateSuccessors turns placeholder contexts
 * without states, called virgin, into real ones when they are first needed. When an allocation
 * fails the update returns false and the model starts afresh, at the same symbol in encoder and
 * decoder because both allocate alike.
 */
#include "engine/core/compression/ppm_model.h"

#include <algorithm>

namespace roz::ppm {
namespace {

constexpr uint32_t kReserveBytes = 196608;  // 128 blocks of 128 units
constexpr int kReserveBlocks = 128;
constexpr int kLargestClass = kClassCount - 1;

// Sizes must rise, since ClassOf takes the first one that is large enough: 13 units get a block of
// 15. The last, 128 units at two states each, holds all 256 symbols.
constexpr uint8_t kClassUnits[kClassCount] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18,  21,  24,  28,
                                              32, 36, 40, 44, 48, 52, 56, 60, 64, 68,  72,  76,  80,
                                              84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};

constexpr uint16_t kInitialBinaryEscape[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                               0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};

// Column of the binary table by the suffix's number of states.
int BinaryColumn(int n) {
  // Results are even because BinaryCell adds previous_success, 0 or 1, to choose within the pair.
  if (n <= 0) return 0;
  if (n <= 6) return 2 * (n - 1);
  return n <= 50 ? 12 : 14;
}

// Row of the escape cells by the number of unmasked states.
int EscapeRow(int d) {
  // The clamp keeps the row inside the 43 of the table: 256 gives 16 + 211 / 8 = 42, the last one.
  // Rows cover more counts as d grows.
  d = std::clamp(d, 1, 256);
  if (d <= 4) return d - 1;
  if (d <= 12) return 4 + (d - 5) / 2;
  if (d <= 44) return 8 + (d - 13) / 4;
  return 16 + (d - 45) / 8;
}

// A loop along suffixes longer than this can only be a broken model.
constexpr int kMaxChain = 64;

}  // namespace

PpmModel::PpmModel(uint8_t* memory, uint32_t size, int order) : memory_(memory), size_(size), order_(order) {
  Start();
}

int PpmModel::ClassOf(int units) {
  for (int c = 0; c < kClassCount; ++c) {
    if (kClassUnits[c] >= units) return c;
  }
  throw PpmFault();
}

uint32_t PpmModel::FindState(uint32_t c, int symbol) const {
  // A result of 0 can mean "not found" because no block starts at offset 0.
  const uint32_t stats = Stats(c);
  const int n = NumStats(c);
  if (n <= 0) return 0;
  const uint8_t* a = StateArray(stats, n);
  for (int i = 0; i < n; ++i) {
    if (a[i * kStateSize] == symbol) return stats + static_cast<uint32_t>(i) * kStateSize;
  }
  return 0;
}

// ---------------------------------------------------------------- allocator

void PpmModel::Push(int cls, uint32_t block) {
  // The link to the next free block overwrites the block's first four bytes, so anything still
  // wanted must be copied out before the push.
  StoreLE<uint32_t>(At(block, 4), free_list_[cls]);
  free_list_[cls] = block;
}

uint32_t PpmModel::Pop(int cls) {
  uint32_t block = free_list_[cls];
  free_list_[cls] = LoadLE<uint32_t>(At(block, 4));
  return block;
}

void PpmModel::CopyUnits(uint32_t to, uint32_t from, int units) {
  uint32_t bytes = static_cast<uint32_t>(units) * kUnitSize;
  std::memmove(At(to, bytes), At(from, bytes), bytes);
}

void PpmModel::SplitBlock(uint32_t block, int old_class, int new_class) {
  // The front stays with the caller and the rest goes to the free lists, in two pieces if no class
  // fits it exactly. Cutting 15 units from 128 leaves 113, which becomes 112 and 1. Classes lie at
  // most 4 units apart, so the second piece is 1 to 3 units and has an exact class.
  int rest = kClassUnits[old_class] - kClassUnits[new_class];
  uint32_t tail = block + kClassUnits[new_class] * kUnitSize;
  int cls = ClassOf(rest);
  if (kClassUnits[cls] == rest) {
    Push(cls, tail);
    return;
  }
  --cls;
  int first = kClassUnits[cls];
  Push(cls, tail);
  Push(ClassOf(rest - first), tail + first * kUnitSize);
}

uint32_t PpmModel::AllocUnits(int units) {
  // The order of the sources, free list, gap, reserve, then a larger block to split, decides when
  // memory runs out and so when the model restarts. Changing it would break the reading of stored
  // streams.
  int cls = ClassOf(units);
  if (free_list_[cls] != 0) return Pop(cls);
  uint32_t bytes = kClassUnits[cls] * kUnitSize;
  if (hi_unit_ - lo_unit_ >= bytes) {
    uint32_t block = lo_unit_;
    lo_unit_ += bytes;
    return block;
  }
  if (!reserve_turned_) {
    reserve_turned_ = true;
    for (int i = 0; i < kReserveBlocks; ++i) {
      Push(kLargestClass, kUnitSize + static_cast<uint32_t>(i) * kClassUnits[kLargestClass] * kUnitSize);
    }
  }
  for (int c = cls + 1; c < kClassCount; ++c) {
    if (free_list_[c] != 0) {
      uint32_t block = Pop(c);
      SplitBlock(block, c, cls);
      return block;
    }
  }
  return 0;
}

uint32_t PpmModel::AllocContext() {
  // Contexts grow down from the top of the gap while state arrays grow up from its bottom. Both
  // move by whole units, so unequal ends mean that at least one unit is left.
  if (hi_unit_ != lo_unit_) {
    hi_unit_ -= kUnitSize;
    return hi_unit_;
  }
  return AllocUnits(1);
}

uint32_t PpmModel::ExpandUnits(uint32_t old, int old_units) {
  int old_class = ClassOf(old_units);
  // A block often has spare room: 13 units grow to 14 within the class of 15, but 12 to 13 needs a
  // new block. On 0 the old block is still intact.
  if (old_class == ClassOf(old_units + 1)) return old;
  uint32_t block = AllocUnits(old_units + 1);
  if (block == 0) return 0;
  CopyUnits(block, old, kClassUnits[old_class]);
  Push(old_class, old);
  return block;
}

uint32_t PpmModel::ShrinkUnits(uint32_t old, int old_units, int new_units) {
  int old_class = ClassOf(old_units);
  int new_class = ClassOf(new_units);
  if (old_class == new_class) return old;
  // Shrinking cannot run out of memory: it either moves to a free smaller block or cuts the old
  // one where it lies.
  if (free_list_[new_class] != 0) {
    uint32_t block = Pop(new_class);
    CopyUnits(block, old, kClassUnits[new_class]);
    Push(old_class, old);
    return block;
  }
  SplitBlock(old, old_class, new_class);
  return old;
}

// ---------------------------------------------------------------- model start

void PpmModel::Start() {
  std::fill(std::begin(free_list_), std::end(free_list_), 0u);
  reserve_turned_ = false;
  lo_unit_ = kUnitSize + kReserveBytes;
  hi_unit_ = kUnitSize + (size_ / kUnitSize) * kUnitSize;
  if (hi_unit_ <= lo_unit_) throw PpmFault();

  for (int i = 0; i < 128; ++i) {
    // Row i serves frequency i + 1, and higher frequencies start with a larger found share: column
    // 0 begins at 16384 - 15581 / 2 = 8594 in row 0 and at 16264 in row 127.
    for (int k = 0; k < 16; ++k) binary_[i][k] = static_cast<uint16_t>(16384 - kInitialBinaryEscape[k] / (i + 2));
  }
  for (int i = 0; i < 43; ++i) {
    // sum holds the mean times 2 to the power of shift, so row 0 starts at 80 >> 3 = 10.
    for (auto& cell : see_[i]) cell = {static_cast<uint16_t>((4 * i + 10) * 8), 3, 3};
  }
  // With a shift of 7 UpdateSee leaves this cell alone, and MakeEscapeFrequency never reads its
  // sum.
  dummy_see_ = {0, 7, 0};

  uint32_t root = AllocContext();
  uint32_t stats = root == 0 ? 0 : AllocUnits(128);
  if (stats == 0) throw PpmFault();
  SetNumStats(root, 256);
  // The 256 frequencies of 1 leave 1 over for the escape, which only the end mark needs here.
  SetSummFreq(root, 257);
  SetStats(root, stats);
  SetSuffix(root, 0);
  for (int i = 0; i < 256; ++i) WriteState(stats + i * kStateSize, {static_cast<uint8_t>(i), 1, 0});

  // The contexts of a history of zero bytes, the top one still virgin.
  uint32_t previous = root;
  uint32_t previous_state = stats;
  for (int k = 1; k <= order_; ++k) {
    uint32_t context = AllocContext();
    if (context == 0) throw PpmFault();
    SetSuffix(context, previous);
    SetSuccessor(previous_state, context);
    if (k < order_) {
      SetNumStats(context, 1);
      WriteState(OneState(context), {0, 1, 0});
      previous_state = OneState(context);
    } else {
      SetNumStats(context, 0);
      WriteState(OneState(context), {0, 0, 0});
      last_virgin_ = context;
    }
    previous = context;
  }
  // Coding starts one level below the virgin context. order_fall is 1 to match, which sends the
  // first symbol through UpdateModel instead of straight to a successor.
  min_context = max_context = Suffix(last_virgin_);
  order_fall = 1;
  previous_success = 0;
  escape_count = 1;
  masked_count = 0;
  ClearMasks();
}

void PpmModel::Restart() {
  Start();
  ++restarts;
  escape_count = 0;  // the next step clears the marks
}

// ---------------------------------------------------------------- coding steps

uint16_t& PpmModel::BinaryCell(uint32_t context) {
  // For a frequency of 3 after a success, with 4 states in the suffix, this is row 2, column 1 + 6
  // = 7.
  int frequency = Freq(OneState(context));
  int column = previous_success + BinaryColumn(NumStats(Suffix(context)));
  return binary_[std::clamp(frequency - 1, 0, 127)][column];
}

SeeCell* PpmModel::MakeEscapeFrequency(int d, uint32_t& escape_frequency) {
  int n = NumStats(min_context);
  // A context with all 256 symbols can only be escaped by the end mark, so the escape gets the
  // smallest share.
  if (n == 256) {
    escape_frequency = 1;
    return &dummy_see_;
  }
  uint32_t suffix = Suffix(min_context);
  int suffix_states = suffix == 0 ? 0 : NumStats(suffix);
  // Three yes-or-no tests form a column of 0 to 7: the suffix adds more than d new states, the
  // mean frequency is below 11, and more states are masked than left.
  int column = (suffix_states - n > d) + 2 * (SummFreq(min_context) < 11u * static_cast<uint32_t>(n)) +
               4 * (masked_count > d);
  SeeCell* cell = &see_[EscapeRow(d)][column];
  // Takes the mean out of the running sum: 80 with shift 3 gives 10 and leaves 70. If the step
  // escapes with a total of 30, sum becomes 100 and the next estimate is 12.
  uint32_t r = cell->sum >> cell->shift;
  cell->sum = static_cast<uint16_t>(cell->sum - r);
  // Only the low 10 bits count, as the stored blocks were written.
  escape_frequency = r & 1023;
  // An escape of 0 would have an empty range and could not be coded.
  if (escape_frequency == 0) escape_frequency = 1;
  return cell;
}

void PpmModel::UpdateSee(SeeCell* cell) {
  // Doubling sum while raising shift keeps the mean but makes later changes slower. The first
  // change comes after 3 finds, the next after 24 more; the largest count set, 3 << 6 = 192, still
  // fits a byte.
  if (cell->shift < 7 && --cell->count == 0) {
    cell->sum = static_cast<uint16_t>(cell->sum * 2);
    cell->count = static_cast<uint8_t>(3 << cell->shift);
    ++cell->shift;
  }
}

void PpmModel::AfterFound() {
  uint32_t successor = Successor(found_state);
  // The short way is open only if nothing was escaped and the next context has states; a virgin
  // one first has to be built by UpdateModel.
  if (order_fall == 0 && successor != 0 && NumStats(successor) != 0) {
    min_context = max_context = successor;
    return;
  }
  if (!UpdateModel()) Restart();
  if (escape_count == 0) {
    escape_count = 1;
    ClearMasks();
  }
}

void PpmModel::Rescale() {
  uint32_t context = min_context;
  uint32_t stats = Stats(context);
  int n = NumStats(context);
  // The found state moves to the front while the others keep their order.
  for (uint32_t s = found_state; s != stats; s -= kStateSize) SwapStates(s, s - kStateSize);
  SetFreq(stats, Freq(stats) + 4);
  SetSummFreq(context, SummFreq(context) + 4);
  int escape = static_cast<int>(SummFreq(context)) - Freq(stats);
  // Below the highest order the halving rounds up, so a frequency of 1 survives; otherwise it
  // becomes 0 and the state is dropped below.
  int adder = order_fall != 0 ? 1 : 0;
  SetFreq(stats, (Freq(stats) + adder) >> 1);
  int sum = Freq(stats);
  for (int i = 1; i < n; ++i) {
    uint32_t s = stats + i * kStateSize;
    int old = Freq(s);
    escape -= old;
    int fresh = (old + adder) >> 1;
    SetFreq(s, fresh);
    sum += fresh;
    // Halving can upset the falling order, so each state is inserted among those before it; this
    // also gathers the zeros at the end.
    if (fresh > Freq(s - kStateSize)) {
      StateValue moving = ReadState(s);
      uint32_t t = s;
      do {
        WriteState(t, ReadState(t - kStateSize));
        t -= kStateSize;
      } while (t != stats && moving.frequency > Freq(t - kStateSize));
      WriteState(t, moving);
    }
  }
  if (Freq(stats + (n - 1) * kStateSize) == 0) {
    int zeros = 0;
    for (int i = n - 1; i > 0 && Freq(stats + i * kStateSize) == 0; --i) ++zeros;
    // Each dropped symbol adds 1 to the escape share, as it can now only be coded by escaping.
    escape += zeros;
    int remaining = n - zeros;
    SetNumStats(context, remaining);
    if (remaining == 1) {
      StateValue one = ReadState(stats);
      // The lone frequency is halved along with the escape share: 60 with an escape of 8 goes
      // through 30 and 15 to 8.
      do {
        one.frequency = static_cast<uint8_t>(one.frequency - (one.frequency >> 1));
        escape >>= 1;
      } while (escape > 1);
      FreeUnits(stats, (n + 1) / 2);
      WriteState(OneState(context), one);
      found_state = OneState(context);
      return;
    }
    if ((n + 1) / 2 != (remaining + 1) / 2) SetStats(context, ShrinkUnits(stats, (n + 1) / 2, (remaining + 1) / 2));
  }
  SetSummFreq(context, static_cast<uint32_t>(sum + escape - (escape >> 1)));
  // ShrinkUnits may have moved the array, so the old offset can no longer be used.
  found_state = Stats(context);
}

// ---------------------------------------------------------------- model update

bool PpmModel::UpdateModel() {
  const StateValue found = ReadState(found_state);
  const uint32_t context = min_context;

  uint32_t p = 0;
  uint32_t suffix = Suffix(context);
  // The symbol also gains weight in the next shorter context. p is kept for CreateSuccessors,
  // which would otherwise search for the same state again.
  if (found.frequency < 31 && suffix != 0) {
    if (NumStats(suffix) != 1) {
      p = FindState(suffix, found.symbol);
      if (p != 0) {
        if (p != Stats(suffix) && Freq(p) >= Freq(p - kStateSize)) {
          SwapStates(p, p - kStateSize);
          p -= kStateSize;
        }
        if (Freq(p) < 108) {
          SetFreq(p, Freq(p) + 2);
          SetSummFreq(suffix, SummFreq(suffix) + 2);
        }
      }
    } else {
      p = OneState(suffix);
      if (Freq(p) < 32) SetFreq(p, Freq(p) + 1);
    }
  }

  if (order_fall == 0) {
    if (!CreateSuccessors(2, 0)) return false;
    min_context = max_context = Successor(found_state);
    return true;
  }

  --order_fall;
  uint32_t new_successor;
  int mode;
  if (order_fall == 0) {
    new_successor = found.successor;
    mode = 1;
  } else {
    new_successor = AllocContext();
    if (new_successor == 0) return false;
    SetNumStats(new_successor, 0);
    WriteState(OneState(new_successor), {0, 0, 0});
    SetSuffix(new_successor, 0);
    mode = 0;
  }

  if (last_virgin_ != 0 && NumStats(last_virgin_) == 0) {
    // The virgin context still counts as empty, but its record now tells which symbol followed it
    // and where that leads; CreateSuccessors builds from this.
    uint32_t record = OneState(last_virgin_);
    *At(record, 1) = found.symbol;
    SetSuccessor(record, new_successor);
  }

  const int ns = NumStats(context);
  const int64_t s0 = static_cast<int64_t>(SummFreq(context)) - ns - (found.frequency - 1);
  int steps = 0;
  // These are the contexts that escaped before the symbol was found; each gets it as a new state.
  for (uint32_t y = max_context; y != context; y = Suffix(y)) {
    if (++steps > kMaxChain) throw PpmFault();
    int k = NumStats(y);
    if (k == 0) throw PpmFault();
    if (k != 1) {
      // Two states share a unit, so an even k has filled its k / 2 units and needs another one.
      if ((k & 1) == 0) {
        uint32_t grown = ExpandUnits(Stats(y), k / 2);
        if (grown == 0) return false;
        SetStats(y, grown);
      }
      uint32_t total = SummFreq(y);
      total += 2 * ((total <= 8u * k) && (4 * k <= ns)) + (2 * k < ns);
      SetSummFreq(y, total);
    } else {
      uint32_t array = AllocUnits(1);
      if (array == 0) return false;
      // The lone state lies in the context's own unit, where SetStats and SetSummFreq are about to
      // write, so it is read first.
      StateValue one = ReadState(OneState(y));
      one.frequency = static_cast<uint8_t>(one.frequency < 30 ? one.frequency * 2 : 120);
      WriteState(array, one);
      SetStats(y, array);
      SetSummFreq(y, one.frequency + initial_escape + (ns > 3));
    }
    int64_t total = SummFreq(y);
    // The new state's frequency, 1 to 7, follows its weight where it was found. With frequency 4,
    // total 10 and s0 20, cf is 128 and sf 30: 128 is below 180 but not below 120, giving 3 and a
    // total of 13.
    int64_t cf = 2 * static_cast<int64_t>(found.frequency) * (total + 6);
    int64_t sf = s0 + total;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      total += 3;
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      total += cf;
    }
    SetSummFreq(y, static_cast<uint32_t>(total));
    WriteState(Stats(y) + k * kStateSize, {found.symbol, static_cast<uint8_t>(cf), new_successor});
    SetNumStats(y, k + 1);
  }

  if (found.successor == 0) {
    SetSuccessor(found_state, new_successor);
    // Takes back the decrement above, because min_context stays where it is.
    ++order_fall;
  } else {
    if (NumStats(found.successor) == 0 && !CreateSuccessors(mode, p)) return false;
    min_context = Successor(found_state);
  }
  max_context = min_context;
  last_virgin_ = new_successor;
  return true;
}

// Builds the contexts that follow the found state's virgin successor u, from
// the lowest level that does not know them yet up to the found state's.
bool PpmModel::CreateSuccessors(int mode, uint32_t p) {
  const uint32_t u = Successor(found_state);
  const int symbol = Symbol(found_state);
  uint32_t z = min_context;
  uint32_t listed[16];
  int count = 0;

  bool search = true;
  if (mode == 0) {
    listed[count++] = found_state;
    if (Suffix(z) == 0) search = false;
  } else if (mode == 2) {
    z = Suffix(z);
    if (z == 0) return false;
  }
  if (search) {
    // A p from the caller belongs to the suffix, so z moves there with it and the first lookup is
    // saved.
    bool have_p = p != 0;
    if (have_p) z = Suffix(z);
    for (;;) {
      if (!have_p) {
        z = Suffix(z);
        if (z == 0) return false;
        p = NumStats(z) == 1 ? OneState(z) : FindState(z, symbol);
        if (p == 0) return false;
      }
      have_p = false;
      // A state that leads elsewhere already has its real context, which becomes the suffix for
      // the new ones. States still leading to u are listed to get one each.
      if (Successor(p) != u) {
        z = Successor(p);
        break;
      }
      if (count == 16) return false;
      listed[count++] = p;
      if (Suffix(z) == 0) break;
    }
  }

  if (u == 0 || z == 0) return false;
  const uint32_t v = OneState(u);
  const int z_states = NumStats(z);
  if (z_states == 0) return false;
  if (z_states != 1) {
    uint32_t q = FindState(z, Symbol(v));
    if (q == 0) return false;
    int cf = Freq(q) - 1;
    // The lower bound of 1 prevents a division by zero. With cf 6, a sum of 20 and 4 states, s0 is
    // 10 and the frequency 1 + 41 / 20 = 3.
    int s0 = std::max<int>(static_cast<int>(SummFreq(z)) - z_states - cf, 1);
    int frequency = 1 + (s0 < 2 * cf ? (2 * cf + 3 * s0 - 1) / (2 * s0) : (s0 < 5 * cf ? 1 : 0));
    SetFreq(v, frequency);
  } else {
    SetFreq(v, Freq(OneState(z)));
  }

  const StateValue copy = ReadState(v);
  // Runs from the shortest context to the longest, since each new one is the suffix of the next.
  // If memory runs out midway, the half-built chain goes with the restart.
  for (int i = count - 1; i >= 0; --i) {
    uint32_t w = AllocContext();
    if (w == 0) return false;
    SetNumStats(w, 1);
    WriteState(OneState(w), copy);
    SetSuffix(w, z);
    SetSuccessor(listed[i], w);
    z = w;
  }
  if (order_fall == 0) {
    SetNumStats(u, 1);
    SetSuffix(u, z);
  }
  return true;
}

}  // namespace roz::ppm
