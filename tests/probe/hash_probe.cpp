// probe hash <RipeMD128|RipeMD256|MD4> <data>: digests of the cipher
// library's hash classes.
#include <iostream>

#include "engine/core/crypto/hash_md4.h"
#include "engine/core/crypto/hash_ripemd.h"
#include "tests/probe/cipher_probe_data.h"

namespace probe {
namespace {

Handler DigestOf(const roz::THashClass& hash_class) {
  // The handler keeps hash_class by reference and runs long after DigestOf has returned, so the
  // argument must outlive the command. The kClass members passed below do, being static.
  return [&hash_class](const Args& args) -> int {
    if (args.size() != 1) throw UsageError();
    const std::string data = DataArg(args[0]);
    return WithCipherErrors([&] {
      auto hash = hash_class.Create(nullptr);
      // Initialize, Update and Finish run in this order before the digest is read.
      hash->Initialize();
      hash->Update(data.data(), static_cast<int32_t>(data.size()));
      hash->Finish();
      // A digest is raw bytes that may include zeros, so its length comes from DigestSize and not
      // from a terminator.
      std::cout << ToHex(hash->GetDigest(), static_cast<size_t>(hash->DigestSize())) << '\n';
      return 0;
    });
  };
}

const ProbeCommand kRipeMD128("hash", "RipeMD128", "<data>", DigestOf(roz::THash_RipeMD128::kClass));
const ProbeCommand kRipeMD256("hash", "RipeMD256", "<data>", DigestOf(roz::THash_RipeMD256::kClass));
const ProbeCommand kMD4("hash", "MD4", "<data>", DigestOf(roz::THash_MD4::kClass));

}  // namespace
}  // namespace probe
