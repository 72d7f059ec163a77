// The PPM model: contexts, states and their sub-allocator inside one block
// of model memory, the probability tables and the model update. The coder
// (ppm_coder.cpp) drives it symbol by symbol.
//
// Layout in the model memory (all references are 32-bit, biased by one unit
// so that 0 means none while the block's first unit stays usable):
//   state, 6 bytes:    u8 symbol, u8 frequency, u32 successor
//   context, 12 bytes: u16 number of states; then u16 total frequency and
//                      u32 states array, or the one state itself (6 bytes);
//                      u32 suffix. 0 states marks a virgin context, whose
//                      one state holds the symbol that followed it and the
//                      next virgin context.
//   memory: a 196,608-byte reserve, then arrays growing up from the low end
//   and contexts growing down from the last whole 12-byte unit; 38 size
//   classes of units with LIFO free lists.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/values/little_endian.h"
#include "engine/core/compression/ppm_range_coder.h"

namespace roz::ppm {

inline constexpr uint32_t kUnitSize = 12;
inline constexpr uint32_t kStateSize = 6;
inline constexpr int kClassCount = 38;
inline constexpr int kMaxFrequency = 124;

struct StateValue {
  uint8_t symbol;
  uint8_t frequency;
  uint32_t successor;
};

// A cell of secondary escape estimation.
struct SeeCell {
  uint16_t sum;
  uint8_t shift;
  uint8_t count;
};

class PpmModel {
 public:
  PpmModel(uint8_t* memory, uint32_t size, int order);

  // --- references into the model memory (bounds-checked) ---
  uint8_t* At(uint32_t ref, uint32_t bytes) const {
    uint64_t offset = static_cast<uint64_t>(ref) - kUnitSize;
    if (ref < kUnitSize || offset + bytes > size_) throw PpmFault();
    return memory_ + offset;
  }
  int NumStats(uint32_t c) const { return LoadLE<uint16_t>(At(c, 2)); }
  void SetNumStats(uint32_t c, int n) { StoreLE<uint16_t>(At(c, 2), static_cast<uint16_t>(n)); }
  uint32_t SummFreq(uint32_t c) const { return LoadLE<uint16_t>(At(c + 2, 2)); }
  void SetSummFreq(uint32_t c, uint32_t v) { StoreLE<uint16_t>(At(c + 2, 2), static_cast<uint16_t>(v)); }
  uint32_t Stats(uint32_t c) const { return LoadLE<uint32_t>(At(c + 4, 4)); }
  void SetStats(uint32_t c, uint32_t s) { StoreLE<uint32_t>(At(c + 4, 4), s); }
  uint32_t Suffix(uint32_t c) const { return LoadLE<uint32_t>(At(c + 8, 4)); }
  void SetSuffix(uint32_t c, uint32_t s) { StoreLE<uint32_t>(At(c + 8, 4), s); }
  static uint32_t OneState(uint32_t c) { return c + 2; }

  int Symbol(uint32_t s) const { return *At(s, 1); }
  int Freq(uint32_t s) const { return *At(s + 1, 1); }
  void SetFreq(uint32_t s, int f) { *At(s + 1, 1) = static_cast<uint8_t>(f); }
  uint32_t Successor(uint32_t s) const { return LoadLE<uint32_t>(At(s + 2, 4)); }
  void SetSuccessor(uint32_t s, uint32_t c) { StoreLE<uint32_t>(At(s + 2, 4), c); }
  StateValue ReadState(uint32_t s) const {
    const uint8_t* p = At(s, kStateSize);
    return {p[0], p[1], LoadLE<uint32_t>(p + 2)};
  }
  void WriteState(uint32_t s, const StateValue& v) {
    uint8_t* p = At(s, kStateSize);
    p[0] = v.symbol;
    p[1] = v.frequency;
    StoreLE<uint32_t>(p + 2, v.successor);
  }
  void SwapStates(uint32_t a, uint32_t b) {
    StateValue t = ReadState(a);
    WriteState(a, ReadState(b));
    WriteState(b, t);
  }
  // n states from stats, checked once so that hot loops walk them directly
  // (byte 0 symbol, byte 1 frequency of each 6-byte state).
  uint8_t* StateArray(uint32_t stats, int n) const { return At(stats, static_cast<uint32_t>(n) * kStateSize); }
  // The state of symbol in a context of several states, 0 when absent.
  uint32_t FindState(uint32_t c, int symbol) const;

  // --- steps the coder calls ---
  // After a symbol was found: follow the successor or update the model.
  void AfterFound();
  void Rescale();
  // Escape frequency of a masked step over d unmasked states.
  SeeCell* MakeEscapeFrequency(int d, uint32_t& escape_frequency);
  static void UpdateSee(SeeCell* cell);
  uint16_t& BinaryCell(uint32_t context);
  int BinaryEscapeOf(uint32_t cell) const { return kInitialEscape[cell >> 10 > 15 ? 15 : cell >> 10]; }
  void ClearMasks() { std::memset(char_mask_, 0, sizeof char_mask_); }
  bool IsMasked(int symbol) const { return char_mask_[symbol] == escape_count; }
  void Mask(int symbol) { char_mask_[symbol] = escape_count; }
  // Marks are equal to escape_count for masked symbols.
  uint8_t* Masks() { return char_mask_; }

  // --- coder state ---
  uint32_t min_context = 0;
  uint32_t max_context = 0;
  uint32_t found_state = 0;
  int32_t order_fall = 0;
  int masked_count = 0;
  uint8_t escape_count = 1;
  int previous_success = 0;
  int initial_escape = 0;
  int32_t restarts = 0;

 private:
  static constexpr int kInitialEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

  void Start();
  void Restart();
  bool UpdateModel();
  bool CreateSuccessors(int mode, uint32_t p);

  // Sub-allocator.
  uint32_t AllocContext();
  uint32_t AllocUnits(int units);
  uint32_t ExpandUnits(uint32_t old, int old_units);
  uint32_t ShrinkUnits(uint32_t old, int old_units, int new_units);
  void FreeUnits(uint32_t block, int units) { Push(ClassOf(units), block); }
  void SplitBlock(uint32_t block, int old_class, int new_class);
  void Push(int cls, uint32_t block);
  uint32_t Pop(int cls);
  static int ClassOf(int units);
  void CopyUnits(uint32_t to, uint32_t from, int units);

  uint8_t* memory_;
  uint32_t size_;
  int order_;
  uint32_t lo_unit_ = 0;
  uint32_t hi_unit_ = 0;
  bool reserve_turned_ = false;
  uint32_t free_list_[kClassCount] = {};
  uint32_t last_virgin_ = 0;

  uint16_t binary_[128][16] = {};
  SeeCell see_[43][8] = {};
  SeeCell dummy_see_ = {};
  uint8_t char_mask_[256] = {};
};

}  // namespace roz::ppm
