/*
 * Runs one adaptive model in step with a range coder to turn a buffer into a PPM stream or back.
 * Each symbol is first tried in the current context; a miss codes an escape, and Descend moves to
 * a shorter context with the symbols already ruled out masked, until the symbol is found or the
 * root itself escapes, which is the end mark. ModelSteps makes the model changes for both sides,
 * so both apply the same updates. Normalize follows each coding step, and AfterFound must run
 * between symbols. The entry points turn faults and failed allocations into a result of 0.
 */
#include "engine/core/compression/ppm_coder.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>

#include "engine/core/values/little_endian.h"
#include "engine/core/compression/ppm_model.h"
#include "engine/core/compression/ppm_range_coder.h"

namespace roz {
namespace {

using ppm::PpmFault;
using ppm::PpmModel;
using ppm::SeeCell;
using ppm::kStateSize;

constexpr uint32_t kVariant = 6;  // 'G' - 'A'
constexpr uint32_t kMegabyte = 1048576;
constexpr int kMaxOrder = 16;
constexpr int kMaxMemoryMb = 100;

// Anonymous pages straight from the kernel: zero until touched, so a call
// pays only for the memory its model reaches. calloc would do the same only
// the first time; once a block of this size was freed, malloc's sliding mmap
// threshold serves the next one from the heap and clears all of it.
class ModelMemory {
 public:
  explicit ModelMemory(int32_t memory_mb) : size_(static_cast<size_t>(memory_mb) * kMegabyte) {
    // A refused mapping leaves data_ null instead of throwing; the callers test the object as a
    // bool and return 0.
    void* area = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area != MAP_FAILED) data_ = static_cast<uint8_t*>(area);
  }
  ~ModelMemory() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  // A copy would unmap the same pages a second time in its destructor.
  ModelMemory(const ModelMemory&) = delete;
  ModelMemory& operator=(const ModelMemory&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* get() const { return data_; }

 private:
  size_t size_;
  uint8_t* data_ = nullptr;
};

// The model changes after each coding decision, shared by encoder and decoder.
class ModelSteps {
 public:
  explicit ModelSteps(PpmModel& m) : m_(m) {}

  // Escapes to the first suffix with a different number of states.
  bool Descend() {
    // Masked codes only the states not yet ruled out, so a suffix with exactly masked_count states
    // has nothing new to offer and is passed over without coding anything, though order_fall still
    // counts it. On false, min_context stays as it was.
    uint32_t context = m_.min_context;
    for (int steps = 0;; ++steps) {
      // Orders stop at 16, so this many hops can only come from a broken suffix chain; the throw
      // ends what could be an endless loop.
      if (steps > 64) throw PpmFault();
      ++m_.order_fall;
      context = m_.Suffix(context);
      if (context == 0) return false;
      if (m_.NumStats(context) != m_.masked_count) break;
    }
    m_.min_context = context;
    return true;
  }

  void FoundFirst(uint32_t s, uint32_t total) {
    // previous_success compares the frequency before its increase with half the total: 6 of 11
    // gives 12 > 11 and so 1, while 5 of 11 gives 0. found_state must be set before Rescale, which
    // starts from it.
    int f = m_.Freq(s);
    m_.previous_success = 2u * static_cast<uint32_t>(f) > total ? 1 : 0;
    m_.found_state = s;
    m_.SetFreq(s, f + 4);
    m_.SetSummFreq(m_.min_context, total + 4);
    if (f + 4 > ppm::kMaxFrequency) m_.Rescale();
  }
  void FoundLater(uint32_t s) {
    m_.previous_success = 0;
    // s is never the first state, so the one before it exists. A state moves forward at most one
    // place per find. Only a state that overtakes its neighbour is tested for Rescale: otherwise
    // its frequency is no higher than the neighbour's, which is within the limit.
    int f = m_.Freq(s) + 4;
    m_.SetFreq(s, f);
    m_.SetSummFreq(m_.min_context, m_.SummFreq(m_.min_context) + 4);
    m_.found_state = s;
    if (f > m_.Freq(s - kStateSize)) {
      m_.SwapStates(s, s - kStateSize);
      m_.found_state = s - kStateSize;
      if (f > ppm::kMaxFrequency) m_.Rescale();
    }
  }
  void EscapeFirst(int n) {
    m_.previous_success = 0;
    MaskAll(n);
    m_.masked_count = n;
  }
  // Marks every symbol of the minimum context.
  void MaskAll(int n) {
    const uint8_t* a = m_.StateArray(m_.Stats(m_.min_context), n);
    uint8_t* masks = m_.Masks();
    // Marks carry the current escape counter, so raising the counter voids them all at once
    // without clearing the table.
    const uint8_t mark = m_.escape_count;
    for (int i = 0; i < n; ++i) masks[a[i * kStateSize]] = mark;
  }
  void FoundBinary(uint32_t r, uint16_t& cell) {
    m_.found_state = r;
    int f = m_.Freq(r);
    if (f < 128) m_.SetFreq(r, f + 1);
    // The cell is the found share out of 16384 and moves about 1/128 of the way to the top: 8192
    // becomes 8192 + 128 - 64 = 8256. It stops rising at 16352, and the escape below stops
    // lowering it at 95, so both outcomes keep a range that can be coded.
    cell = static_cast<uint16_t>(cell + 128 - ((cell + 32) >> 7));
    m_.previous_success = 1;
  }
  void EscapeBinary(uint32_t r, uint16_t& cell) {
    cell = static_cast<uint16_t>(cell - ((cell + 32) >> 7));
    // Taken from the lowered cell and kept for UpdateModel, which adds it to the frequency sum
    // when it turns a one-state context into an array.
    m_.initial_escape = m_.BinaryEscapeOf(cell);
    m_.masked_count = 1;
    m_.Mask(m_.Symbol(r));
    m_.previous_success = 0;
  }
  void EscapeMasked(SeeCell* cell, uint32_t total, int n) {
    // MakeEscapeFrequency has already taken one mean out of sum; adding the whole range of this
    // step raises the next estimate after an escape. A find adds nothing, so the estimate sinks.
    cell->sum = static_cast<uint16_t>(cell->sum + total);
    m_.masked_count = n;
  }
  void FoundMasked(uint32_t s, SeeCell* cell) {
    PpmModel::UpdateSee(cell);
    m_.found_state = s;
    int f = m_.Freq(s) + 4;
    m_.SetFreq(s, f);
    m_.SetSummFreq(m_.min_context, m_.SummFreq(m_.min_context) + 4);
    if (f > ppm::kMaxFrequency) m_.Rescale();
    // The counter can wrap to 0 here; AfterFound sees that and clears the table, so that marks
    // left from an earlier round do not match again.
    ++m_.escape_count;
  }

 private:
  PpmModel& m_;
};

// Encoder side of the three kinds of step. Each returns true when the
// symbol was found; -1 (the end mark) is never found.
class SymbolEncoder {
 public:
  SymbolEncoder(PpmModel& m, ppm::RangeEncoder& rc) : m_(m), rc_(rc), steps_(m) {}

  // Codes c; false once the end mark has been coded and flushed.
  bool Code(int c) {
    // The end mark -1 equals no state's symbol, so it escapes from each context until Descend runs
    // out of suffixes. A context with no states also goes to FirstTry, which throws.
    bool found = m_.NumStats(m_.min_context) != 1 ? FirstTry(c) : Binary(c);
    while (!found) {
      rc_.Normalize();
      if (!steps_.Descend()) {
        rc_.Flush();
        return false;
      }
      found = Masked(c);
    }
    m_.AfterFound();
    rc_.Normalize();
    return true;
  }

 private:

  bool FirstTry(int c) {
    const uint32_t context = m_.min_context;
    const int n = m_.NumStats(context);
    if (n < 2) throw PpmFault();
    const uint32_t total = m_.SummFreq(context);
    const uint32_t stats = m_.Stats(context);
    const uint8_t* a = m_.StateArray(stats, n);
    // State i codes the range from the sum of the frequencies before it, and the escape gets what
    // SummFreq holds beyond all states. In a fresh root, with 256 frequencies of 1 and a total of
    // 257, symbol 3 codes 3..4 and the escape 256..257.
    uint32_t cum = a[1];
    if (a[0] == c) {
      rc_.Encode(0, cum, total);
      steps_.FoundFirst(stats, total);
      return true;
    }
    m_.previous_success = 0;
    for (int i = 1; i < n; ++i) {
      const uint8_t* p = a + i * kStateSize;
      if (p[0] == c) {
        rc_.Encode(cum, cum + p[1], total);
        steps_.FoundLater(stats + static_cast<uint32_t>(i) * kStateSize);
        return true;
      }
      cum += p[1];
    }
    rc_.Encode(cum, total, total);
    steps_.EscapeFirst(n);
    return false;
  }

  bool Binary(int c) {
    uint16_t& cell = m_.BinaryCell(m_.min_context);
    uint32_t r = PpmModel::OneState(m_.min_context);
    if (m_.Symbol(r) == c) {
      // The cell is coded before FoundBinary changes it, because the decoder has only the old
      // value when it reads this step.
      rc_.EncodeBinary(0, cell);
      steps_.FoundBinary(r, cell);
      return true;
    }
    rc_.EncodeBinary(cell, 16384);
    steps_.EscapeBinary(r, cell);
    return false;
  }

  bool Masked(int c) {
    const uint32_t context = m_.min_context;
    const int n = m_.NumStats(context);
    uint32_t escape;
    // Call this once per step, as it also lowers the cell it returns; the same cell then goes to
    // FoundMasked or EscapeMasked.
    SeeCell* cell = m_.MakeEscapeFrequency(n - m_.masked_count, escape);
    const uint32_t stats = m_.Stats(context);
    const uint8_t* a = m_.StateArray(stats, n);
    const uint8_t* masks = m_.Masks();
    const uint8_t mark = m_.escape_count;
    uint32_t cum = 0;
    int hit = -1;
    uint32_t hit_low = 0;
    // The scan goes on after a hit because the coded total needs the frequency of each unmasked
    // state, including those behind the symbol.
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = a + i * kStateSize;
      if (masks[p[0]] == mark) continue;
      if (p[0] == c) {
        hit = i;
        hit_low = cum;
      }
      cum += p[1];
    }
    if (hit < 0) {
      rc_.Encode(cum, cum + escape, cum + escape);
      steps_.MaskAll(n);
      steps_.EscapeMasked(cell, cum + escape, n);
      return false;
    }
    // A found symbol moves the escape counter on, which voids this step's
    // marks, so the states passed over need none.
    rc_.Encode(hit_low, hit_low + a[hit * kStateSize + 1], cum + escape);
    steps_.FoundMasked(stats + static_cast<uint32_t>(hit) * kStateSize, cell);
    return true;
  }

 private:
  PpmModel& m_;
  ppm::RangeEncoder& rc_;
  ModelSteps steps_;
};

// Decoder side: the same steps, each branch taken from the coded count.
class SymbolDecoder {
 public:
  SymbolDecoder(PpmModel& m, ppm::RangeDecoder& rc) : m_(m), rc_(rc), steps_(m) {}

  // The next symbol, or -1 at the end mark. The caller stores it, then
  // calls Finish.
  int Find() {
    bool found = m_.NumStats(m_.min_context) != 1 ? FirstTry() : Binary();
    while (!found) {
      rc_.Normalize();
      if (!steps_.Descend()) return -1;
      found = Masked();
    }
    return m_.Symbol(m_.found_state);
  }
  void Finish() {
    m_.AfterFound();
    rc_.Normalize();
  }

 private:
  bool FirstTry() {
    const uint32_t context = m_.min_context;
    const int n = m_.NumStats(context);
    if (n < 2) throw PpmFault();
    const uint32_t total = m_.SummFreq(context);
    // count is a position within total, and the state whose range holds it is the symbol. A count
    // past the last state is taken as the escape.
    const uint32_t count = rc_.GetCount(total);
    const uint32_t stats = m_.Stats(context);
    const uint8_t* a = m_.StateArray(stats, n);
    uint32_t cum = a[1];
    if (count < cum) {
      rc_.Decode(0, cum);
      steps_.FoundFirst(stats, total);
      return true;
    }
    for (int i = 1; i < n; ++i) {
      const uint32_t f = a[i * kStateSize + 1];
      if (count < cum + f) {
        rc_.Decode(cum, cum + f);
        steps_.FoundLater(stats + static_cast<uint32_t>(i) * kStateSize);
        return true;
      }
      cum += f;
    }
    rc_.Decode(cum, total);
    steps_.EscapeFirst(n);
    return false;
  }

  bool Binary() {
    uint16_t& cell = m_.BinaryCell(m_.min_context);
    uint32_t r = PpmModel::OneState(m_.min_context);
    // The comparison is strict because the found range ends just below cell: with a cell of 8192,
    // count 8191 is a find and 8192 an escape.
    if (rc_.GetCountBinary() < cell) {
      rc_.Decode(0, cell);
      steps_.FoundBinary(r, cell);
      return true;
    }
    rc_.Decode(cell, 16384);
    steps_.EscapeBinary(r, cell);
    return false;
  }

  bool Masked() {
    const uint32_t context = m_.min_context;
    const int n = m_.NumStats(context);
    uint32_t escape;
    SeeCell* cell = m_.MakeEscapeFrequency(n - m_.masked_count, escape);
    // index and high have room for the 256 byte values, so a larger count from a broken model has
    // to stop here, before the loop writes past them.
    if (n > 256) throw PpmFault();
    const uint32_t stats = m_.Stats(context);
    const uint8_t* a = m_.StateArray(stats, n);
    const uint8_t* masks = m_.Masks();
    const uint8_t mark = m_.escape_count;
    // The unmasked states and the running sum up to and including each.
    uint8_t index[256];
    uint32_t high[256];
    int d = 0;
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = a + i * kStateSize;
      if (masks[p[0]] == mark) continue;
      sum += p[1];
      index[d] = static_cast<uint8_t>(i);
      high[d++] = sum;
    }
    // With unmasked frequencies 3, 1 and 4, high is 3, 4, 8. A count of 3 then picks the second
    // state, whose range is 3..4, and a count of 8 or more is the escape.
    const uint32_t count = rc_.GetCount(sum + escape);
    if (count < sum) {
      // The first unmasked state whose range reaches past count.
      const int k = static_cast<int>(std::upper_bound(high, high + d, count) - high);
      if (k >= d) throw PpmFault();
      const uint32_t f = a[index[k] * kStateSize + 1];
      rc_.Decode(high[k] - f, high[k]);
      // The found symbol moves the escape counter on, so no marks are needed.
      steps_.FoundMasked(stats + static_cast<uint32_t>(index[k]) * kStateSize, cell);
      return true;
    }
    rc_.Decode(sum, sum + escape);
    steps_.MaskAll(n);
    steps_.EscapeMasked(cell, sum + escape, n);
    return false;
  }

  PpmModel& m_;
  ppm::RangeDecoder& rc_;
  ModelSteps steps_;
};

}  // namespace

int32_t PpmCompress(const void* source, int32_t source_size, std::vector<uint8_t>& destination,
                    PpmParameters parameters, PpmStatistics* statistics) {
  destination.clear();
  if (parameters.order < 2 || parameters.order > kMaxOrder || parameters.memory_mb < 1 ||
      parameters.memory_mb > kMaxMemoryMb || source_size < 0 || (source_size > 0 && source == nullptr)) {
    return 0;
  }
  ModelMemory memory(parameters.memory_mb);
  if (!memory) return 0;
  try {
    // Room for 5% growth and 50 bytes saves most reallocations; it is no limit, as the vector can
    // still grow.
    destination.reserve(static_cast<size_t>(source_size) + static_cast<size_t>(source_size / 20) + 50);
    // Order 6 with 10 MB gives 5 | 9 << 4 | 6 << 12 = 0x6095, stored as the bytes 95 60 00 00.
    uint32_t header = static_cast<uint32_t>(parameters.order - 1) | (static_cast<uint32_t>(parameters.memory_mb - 1) << 4) |
                      (kVariant << 12);
    destination.resize(4);
    StoreLE<uint32_t>(destination.data(), header);
    PpmModel model(memory.get(), static_cast<uint32_t>(parameters.memory_mb) * kMegabyte, parameters.order);
    ppm::RangeEncoder rc(destination);
    SymbolEncoder encoder(model, rc);
    const auto* in = static_cast<const uint8_t*>(source);
    for (int32_t i = 0; i < source_size; ++i) encoder.Code(in[i]);
    // The stream has no length field, so the end mark is coded even for an empty source; the
    // decoder reads on until it meets it.
    encoder.Code(-1);
    if (statistics != nullptr) statistics->restarts = model.restarts;
  } catch (const PpmFault&) {
    // A partial stream is dropped, so a result of 0 goes with an empty destination.
    destination.clear();
    return 0;
  } catch (const std::bad_alloc&) {
    destination.clear();
    return 0;
  }
  if (destination.size() > static_cast<size_t>(INT32_MAX)) {
    destination.clear();
    return 0;
  }
  return static_cast<int32_t>(destination.size());
}

namespace {

// Decodes into sink(symbol), which returns false when the byte does not fit.
template <typename Sink>
int32_t Decode(const void* source, int32_t source_size, Sink&& sink, PpmStatistics* statistics) {
  if (source == nullptr || source_size < 4) return 0;
  const auto* in = static_cast<const uint8_t*>(source);
  const uint32_t header = LoadLE<uint32_t>(in);
  // The shift keeps bits 12 to 31, so a header with anything set above the variant is refused too.
  if ((header >> 12) != kVariant) return 0;
  const int order = static_cast<int>(header & 15) + 1;
  const int memory_mb = static_cast<int>((header >> 4) & 255) + 1;
  // The bit fields limit order to 16 and memory to at least 1 MB, which leaves just the other two
  // bounds to test.
  if (order < 2 || memory_mb > kMaxMemoryMb) return 0;
  ModelMemory memory(memory_mb);
  if (!memory) return 0;
  int32_t written = 0;
  try {
    PpmModel model(memory.get(), static_cast<uint32_t>(memory_mb) * kMegabyte, order);
    ppm::RangeDecoder rc(in, static_cast<size_t>(source_size), 4);
    SymbolDecoder decoder(model, rc);
    for (;;) {
      int symbol = decoder.Find();
      if (symbol < 0) break;
      // The symbol is stored before Finish updates the model. A refusal gives 0, not the count so
      // far, although the bytes already stored stay in the destination.
      if (!sink(static_cast<uint8_t>(symbol))) return 0;
      ++written;
      decoder.Finish();
    }
    if (statistics != nullptr) statistics->restarts = model.restarts;
  } catch (const PpmFault&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return written;
}

}  // namespace

int32_t PpmDecompress(const void* source, int32_t source_size, void* destination, int32_t capacity,
                      PpmStatistics* statistics) {
  auto* out = static_cast<uint8_t*>(destination);
  int32_t at = 0;
  return Decode(
      source, source_size,
      [&](uint8_t symbol) {
        if (at >= capacity) return false;
        out[at++] = symbol;
        return true;
      },
      statistics);
}

int32_t PpmDecompress(const void* source, int32_t source_size, std::vector<uint8_t>& destination, int32_t capacity,
                      PpmStatistics* statistics) {
  destination.clear();
  int32_t written = Decode(
      source, source_size,
      [&](uint8_t symbol) {
        // The cast keeps the comparison signed, so a negative capacity refuses the first byte
        // instead of turning into a huge limit. A bad_alloc from push_back is caught in Decode.
        if (static_cast<int64_t>(destination.size()) >= capacity) return false;
        destination.push_back(symbol);
        return true;
      },
      statistics);
  // A failed decode may have stored some bytes; without this the caller would find partial output
  // next to a result of 0.
  if (written == 0) destination.clear();
  return written;
}

}  // namespace roz
