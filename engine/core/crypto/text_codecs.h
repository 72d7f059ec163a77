// Text codecs (copy, hexadecimal, MIME Base 64, UU, XX) and their registry.
//
// Each codec is a class of static operations, so a caller can use one
// without an object (SQL's MIMETOBIN calls TStringFormat_MIME64::Decode).
// The registry keeps descriptors of the classes, found by format code.
//
// In Decode and Encode a negative Len means the zero-terminated length of
// Value; a nil Value or a Len of 0 gives an empty result.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace roz {

class TStringFormat {
 public:
  static constexpr const char* kClassName = "TStringFormat";
  static std::string Decode(const char* value, int32_t len);
  static std::string Encode(const void* value, int32_t len);
  static std::string DisplayName() { return "copy Input to Output"; }
  static int32_t FormatCode() { return 1; }
  static bool IsValid(const void* /*value*/, int32_t /*len*/, bool /*decoding*/) { return true; }
  static const char* CharTable() { return nullptr; }
};

class TStringFormat_HEX : public TStringFormat {
 public:
  static constexpr const char* kClassName = "TStringFormat_HEX";
  static std::string Decode(const char* value, int32_t len);
  static std::string Encode(const void* value, int32_t len);
  static std::string DisplayName() { return "Hexadecimal"; }
  static int32_t FormatCode() { return 16; }
  static bool IsValid(const void* value, int32_t len, bool decoding);
  static const char* CharTable();
};

class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  static constexpr const char* kClassName = "TStringFormat_HEXL";
  static std::string Decode(const char* value, int32_t len);
  static std::string Encode(const void* value, int32_t len);
  static std::string DisplayName() { return "Hexadecimal lowercase"; }
  static int32_t FormatCode() { return 1016; }
  static bool IsValid(const void* value, int32_t len, bool decoding);
  static const char* CharTable();
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  static constexpr const char* kClassName = "TStringFormat_MIME64";
  // Lenient: anything but the 64 digits and "=" is dropped, and each "="
  // takes one byte off the total.
  static std::string Decode(const char* value, int32_t len);
  static std::string Encode(const void* value, int32_t len);
  static std::string DisplayName() { return "MIME Base 64"; }
  static int32_t FormatCode() { return 4196; }
  static bool IsValid(const void* value, int32_t len, bool decoding);
  static const char* CharTable();
};

class TStringFormat_UU : public TStringFormat {
 public:
  static constexpr const char* kClassName = "TStringFormat_UU";
  static std::string Decode(const char* value, int32_t len);
  static std::string Encode(const void* value, int32_t len);
  static std::string DisplayName() { return "UU Coding"; }
  static int32_t FormatCode() { return 21845; }
  static bool IsValid(const void* value, int32_t len, bool decoding);
  static const char* CharTable();
};

class TStringFormat_XX : public TStringFormat_UU {
 public:
  static constexpr const char* kClassName = "TStringFormat_XX";
  static std::string Decode(const char* value, int32_t len);
  static std::string Encode(const void* value, int32_t len);
  static std::string DisplayName() { return "XX Coding"; }
  static int32_t FormatCode() { return 22616; }
  static bool IsValid(const void* value, int32_t len, bool decoding);
  static const char* CharTable();
};

// A codec class as the registry holds it.
struct TStringFormatClass {
  const char* ClassName;
  std::string (*Decode)(const char* value, int32_t len);
  std::string (*Encode)(const void* value, int32_t len);
  std::string (*DisplayName)();
  int32_t (*FormatCode)();
  bool (*IsValid)(const void* value, int32_t len, bool decoding);
  const char* (*CharTable)();
};

template <typename Codec>
constexpr TStringFormatClass StringFormatClassOf() {
  return {Codec::kClassName, &Codec::Decode,     &Codec::Encode,   &Codec::DisplayName,
          &Codec::FormatCode, &Codec::IsValid, &Codec::CharTable};
}

inline constexpr int32_t DefaultStringFormat = 4196;

// Registers in order: a nil class or one with code -1 is skipped, a known
// code has its class replaced in place, a new code is appended.
void RegisterStringFormats(std::span<const TStringFormatClass* const> classes);
// The first class registered with Code (-1: the default), or nil.
const TStringFormatClass* FindStringFormat(int32_t code);
// The registered classes in order; the six codecs are registered on first use.
std::vector<const TStringFormatClass*> RegisteredStringFormats();

// Bytes to text in Format (0 gives an empty text). Raises EStringFormat for
// an unknown format.
std::string BytesToText(const void* value, int32_t len, int32_t format);
// Text to bytes in Format after the codec's validity check; raises
// EStringFormat for an unknown format or an invalid text.
std::string TextToBytes(const char* value, int32_t len, int32_t format);

}  // namespace roz
