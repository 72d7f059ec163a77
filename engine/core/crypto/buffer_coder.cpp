// Database encryption algorithms and the buffer coder with its kept key
// schedule.
#include "engine/core/crypto/buffer_coder.h"

#include <string.h>  // explicit_bzero

#include <cstring>

#include "engine/core/crypto/cipher_blowfish.h"
#include "engine/core/crypto/cipher_des.h"
#include "engine/core/crypto/cipher_errors.h"
#include "engine/core/crypto/cipher_rijndael.h"
#include "engine/core/crypto/cipher_square.h"
#include "engine/core/crypto/cipher_twofish.h"
#include "engine/core/errors/exception.h"
#include "engine/core/crypto/hash_ripemd.h"

namespace roz {
namespace {

// Size of the stack registers in Code, so no cipher in the table may have a larger BufSize.
constexpr int kLargestBlock = 24;

// The position in this table is the algorithm number, so entries must keep their order. Where two
// entries share a cipher class, the hash sets the key length: RipeMD128 gives at most 16 key
// bytes, RipeMD256 at most 32.
const TCipherAlgorithm kAlgorithms[kCipherAlgorithmCount] = {
    {"Rijndael_128", &TCipher_Rijndael::kClass, &THash_RipeMD128::kClass},
    {"Rijndael_256", &TCipher_Rijndael::kClass, &THash_RipeMD256::kClass},
    {"DES_Single", &TCipher_1DES::kClass, &THash_RipeMD128::kClass},
    {"DES_Triple", &TCipher_3TDES::kClass, &THash_RipeMD128::kClass},
    {"Blowfish", &TCipher_Blowfish::kClass, &THash_RipeMD256::kClass},
    {"Twofish_128", &TCipher_Twofish::kClass, &THash_RipeMD128::kClass},
    {"Twofish_256", &TCipher_Twofish::kClass, &THash_RipeMD256::kClass},
    {"Square", &TCipher_Square::kClass, &THash_RipeMD128::kClass},
};

const TCipherAlgorithm& AlgorithmOrRaise(int number) {
  const TCipherAlgorithm* algorithm = FindCipherAlgorithm(number);
  if (algorithm == nullptr) throw ECipherException(kCipherErrorCode, FormatText(kNoSuchAlgorithm, {number}));
  return *algorithm;
}

// Creation with the password, the algorithm's hash class, then the key
// again with the object's own Vector as IVector (so the vector stays the
// all-0xFF block).
std::unique_ptr<TCipher> KeyedCipher(int number, std::string_view password) {
  const TCipherAlgorithm& algorithm = AlgorithmOrRaise(number);
  // A non-empty password keys the object here already, but under the default hash class. The key
  // counts only once SetHashClass and then InitKey have run, in that order. InitKey also covers
  // the empty password, which Create leaves without a key.
  std::unique_ptr<TCipher> cipher = algorithm.CipherClass->Create(std::string(password), nullptr);
  cipher->SetHashClass(algorithm.HashClass);
  cipher->InitKey(password, cipher->Vector());
  return cipher;
}

}  // namespace

const TCipherAlgorithm* FindCipherAlgorithm(int number) {
  if (number < 0 || number >= kCipherAlgorithmCount) return nullptr;
  return &kAlgorithms[number];
}

TBufferCoder::TBufferCoder(int algorithm, std::string_view password) : cipher_(KeyedCipher(algorithm, password)) {}

TBufferCoder::~TBufferCoder() = default;

void TBufferCoder::EncodeBuffer(void* buffer, int32_t size) const { Code(buffer, size, false); }
void TBufferCoder::DecodeBuffer(void* buffer, int32_t size) const { Code(buffer, size, true); }

// Each call starts from the same register values, so buffers can be decoded in any order and equal
// buffers give equal output.
void TBufferCoder::Code(void* buffer, int32_t size, bool decode) const {
  // Registers of a fresh object: Feedback starts at Vector.
  const auto n = static_cast<size_t>(cipher_->BufSize());
  uint8_t feedback[kLargestBlock];
  uint8_t work[kLargestBlock];
  std::memcpy(feedback, cipher_->Vector(), n);
  std::memset(work, 0, n);
  // This call makes no check for a key; the constructor has set one through KeyedCipher.
  cipher_->CodeWithRegisters(buffer, buffer, size, decode, feedback, work);
  // The registers hold chaining and key stream bytes. A plain memset on locals about to die could
  // be dropped by the compiler.
  explicit_bzero(feedback, sizeof(feedback));
  explicit_bzero(work, sizeof(work));
}

void CodeBufferOnce(int algorithm, std::string_view password, void* buffer, int32_t size, bool decode) {
  std::unique_ptr<TCipher> cipher = KeyedCipher(algorithm, password);
  // InitKey leaves Feedback equal to Vector, so coding on the object's own registers matches what
  // TBufferCoder gives.
  if (decode) {
    cipher->DecodeBuffer(buffer, buffer, size);
  } else {
    cipher->EncodeBuffer(buffer, buffer, size);
  }
}

}  // namespace roz
