// probe codec ...: the text codecs, by format code.
#include <iostream>

#include "engine/core/errors/exception.h"
#include "engine/core/crypto/text_codecs.h"
#include "tests/probe/cipher_probe_data.h"

namespace probe {
namespace {

// Bytes become text and text becomes bytes through the codec that a numeric format code selects,
// with bytes printed as hex. Encode and decode use the library's general functions, while
// raw-decode looks the codec up and calls it directly. The library calls run inside
// WithCipherErrors, so its exceptions end as an error line and exit code 1.
int32_t FormatArg(const std::string& text) { return static_cast<int32_t>(ParseInteger(text)); }

const ProbeCommand kEncode("codec", "encode", "<format code> <data>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  const int32_t format = FormatArg(args[0]);
  const std::string data = DataArg(args[1]);
  return WithCipherErrors([&] {
    std::cout << roz::BytesToText(data.data(), static_cast<int32_t>(data.size()), format) << '\n';
    return 0;
  });
});

const ProbeCommand kDecode("codec", "decode", "<format code> <text>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  const int32_t format = FormatArg(args[0]);
  return WithCipherErrors([&] {
    // The text is the argument itself, with no prefix handling: "hex:41" is decoded as those six
    // characters.
    std::cout << ToHex(roz::TextToBytes(args[1].data(), static_cast<int32_t>(args[1].size()), format)) << '\n';
    return 0;
  });
});

// The codec class's own Decode without the validity check, as MIMETOBIN
// calls it.
const ProbeCommand kRawDecode("codec", "raw-decode", "<format code> <text>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  const int32_t format = FormatArg(args[0]);
  return WithCipherErrors([&] {
    const roz::TStringFormatClass* codec = roz::FindStringFormat(format);
    if (codec == nullptr) {
      // A null codec is turned into the exception type WithCipherErrors catches, which prints it
      // with code 0.
      throw roz::EStringFormat(roz::FormatText(roz::kStringFormatNotExists, {format}));
    }
    std::cout << ToHex(codec->Decode(args[1].data(), static_cast<int32_t>(args[1].size()))) << '\n';
    return 0;
  });
});

}  // namespace
}  // namespace probe
