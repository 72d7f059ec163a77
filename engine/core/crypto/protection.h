// TProtection: the common base of the ciphers and hashes. Protections chain
// like nested envelopes and code buffers, streams, files and texts.
//
// The chained protection is shared (one reference held by the chaining
// object); a chain that would lead back to an object is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace roz {

enum TPAction : uint8_t { ActEncode = 0, ActDecode = 1, ActScramble = 2, ActCalc = 3, ActWipe = 4 };

// A set of actions, bit n for action n.
using TPActions = uint8_t;
inline constexpr TPActions kAllActions = 0x1F;
inline constexpr TPActions ActionBit(TPAction action) { return static_cast<TPActions>(1u << action); }

class TProtection {
 public:
  explicit TProtection(std::shared_ptr<TProtection> protection = nullptr);
  virtual ~TProtection();
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  const std::shared_ptr<TProtection>& GetProtection() const { return protection_; }
  // Raises EProtection when Value's chain leads back to this object; the
  // old chain then stays.
  void SetProtection(std::shared_ptr<TProtection> value);

  bool HasAction(TPAction action) const { return (Actions & ActionBit(action)) != 0; }

  // The base forwards these three to the chained protection.
  virtual void StartCoding(TPAction action);
  virtual void FinishCoding(TPAction action);
  virtual void CodeChunk(void* buffer, int32_t size, TPAction action);

  // Codes DataSize bytes of Source into Dest (nil: Source itself, coded in
  // place); a negative DataSize codes all of Source from its start.
  // ActCalc reads only.
  virtual void CodeStream(std::iostream* source, std::iostream* dest, int32_t data_size, TPAction action);
  // Codes a file into another, or in place when Dest is the same file or blank.
  virtual void CodeFile(const std::string& source, const std::string& dest, TPAction action);
  // Codes a text; ActDecode takes text in Format and gives bytes, the other
  // actions take bytes and give text in Format (-1: the default format).
  virtual std::string CodeText(const std::string& source, TPAction action, int32_t format);
  virtual int32_t CodeWholeBuffer(void* buffer, int32_t size, TPAction action);

  TPActions Actions = kAllActions;

 private:
  void CodePieces(std::iostream& source, std::iostream& dest, int32_t data_size, TPAction action, char* piece);

  std::shared_ptr<TProtection> protection_;
};

// Process-wide progress report of stream coding (sender, current, maximum).
using TProtectionProgress = std::function<void(TProtection& sender, int32_t current, int32_t maximum)>;
void SetProtectionProgress(TProtectionProgress progress);
void ClearProtectionProgress();

}  // namespace roz
