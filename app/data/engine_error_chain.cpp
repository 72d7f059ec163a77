#include "app/data/engine_error_chain.h"

#include <cctype>

namespace app {

std::vector<ChainedError> EngineErrorChain(std::string_view message) {
  constexpr std::string_view kMarker = " - Native error: ";
  std::vector<ChainedError> chain;
  size_t start = 0;
  for (size_t at = message.find(kMarker); at != std::string_view::npos; at = message.find(kMarker, at + 1)) {
    // The code is space-padded to five places, or zero-padded.
    size_t pos = at + kMarker.size();
    while (pos < message.size() && message[pos] == ' ') ++pos;
    const bool negative = pos < message.size() && message[pos] == '-';
    if (negative) ++pos;
    const size_t digits = pos;
    int64_t code = 0;
    while (pos < message.size() && std::isdigit(static_cast<unsigned char>(message[pos])) && code < 1000000) {
      code = code * 10 + (message[pos] - '0');
      ++pos;
    }
    if (pos == digits) continue;  // marker words without a code: part of a text
    chain.push_back({static_cast<int32_t>(negative ? -code : code), message.substr(start, at - start)});
    start = pos;
  }
  return chain;
}

}  // namespace app
