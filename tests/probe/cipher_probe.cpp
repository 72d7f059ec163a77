// probe cipher ...: block functions of the cipher classes, and buffers
// coded as the database file codes them.
#include <iostream>
#include <map>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/crypto/cipher_blowfish.h"
#include "engine/core/crypto/cipher_des.h"
#include "engine/core/crypto/cipher_rijndael.h"
#include "engine/core/crypto/cipher_square.h"
#include "engine/core/crypto/cipher_twofish.h"
#include "tests/probe/cipher_probe_data.h"

namespace probe {
namespace {

// One command runs a single block through a cipher class chosen by name, the other codes a whole
// buffer through TBufferCoder with an algorithm number and a password; both print the result as
// hex. Arguments are parsed before WithCipherErrors is entered, so malformed ones raise
// UsageError, while the cipher library's exceptions inside it become an error line and exit code
// 1.
const roz::TCipherClass& CipherClassArg(const std::string& name) {
  static const std::map<std::string, const roz::TCipherClass*> kClasses = {
      {"Rijndael", &roz::TCipher_Rijndael::kClass}, {"Blowfish", &roz::TCipher_Blowfish::kClass},
      {"1DES", &roz::TCipher_1DES::kClass},         {"3DES", &roz::TCipher_3DES::kClass},
      {"3TDES", &roz::TCipher_3TDES::kClass},       {"Twofish", &roz::TCipher_Twofish::kClass},
      {"Square", &roz::TCipher_Square::kClass}};
  const auto found = kClasses.find(name);
  if (found == kClasses.end()) throw UsageError();
  return *found->second;
}

const ProbeCommand kBlock("cipher", "block", "<class> <key> <block> [decode]", [](const Args& args) -> int {
  if (args.size() < 3 || args.size() > 4 || (args.size() == 4 && args[3] != "decode")) throw UsageError();
  const roz::TCipherClass& cipher_class = CipherClassArg(args[0]);
  const std::string key = DataArg(args[1]);
  std::string block = DataArg(args[2]);
  // The block functions get a bare pointer and no length, so the string must hold exactly one
  // block of this class.
  if (static_cast<int32_t>(block.size()) != cipher_class.Context.BufSize) throw UsageError();
  return WithCipherErrors([&] {
    auto cipher = cipher_class.Create({}, nullptr);
    // The key must be set before either block function runs. Its bytes are used as given, without
    // the text conversion that the password of "code" goes through.
    cipher->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
    if (args.size() == 4) {
      cipher->DecodeBlock(block.data());
    } else {
      cipher->EncodeBlock(block.data());
    }
    // The block was changed in place, so the input string now holds the result.
    std::cout << ToHex(block) << '\n';
    return 0;
  });
});

const ProbeCommand kCode("cipher", "code", "<encode|decode> <algorithm 0-7> <password> <data>",
                         [](const Args& args) -> int {
                           if (args.size() != 4 || (args[0] != "encode" && args[0] != "decode")) throw UsageError();
                           const auto algorithm = static_cast<int>(ParseInteger(args[1]));
                           const std::string password = EngineArg(args[2]);
                           std::string data = DataArg(args[3]);
                           return WithCipherErrors([&] {
                             const roz::TBufferCoder coder(algorithm, password);
                             if (args[0] == "decode") {
                               // Both directions work in place and cannot change the length, so
                               // the output has as many bytes as the data given.
                               coder.DecodeBuffer(data.data(), static_cast<int32_t>(data.size()));
                             } else {
                               coder.EncodeBuffer(data.data(), static_cast<int32_t>(data.size()));
                             }
                             std::cout << ToHex(data) << '\n';
                             return 0;
                           });
                         });

}  // namespace
}  // namespace probe
