// CipherClassList: the process-wide ordered list of registered cipher
// classes, entries "Name=Description". TCipher_Rijndael is registered on
// first use.
#pragma once

#include <string>
#include <vector>

#include "engine/core/crypto/cipher.h"

namespace roz {

struct TCipherListEntry {
  std::string Text;  // Name "=" Description
  const TCipherClass* Class;
};

// A blank Name takes the class name without its leading "T" and without
// everything up to and including the first "_". A listed class has its
// entry replaced. False for a nil class.
bool RegisterCipherClass(const TCipherClass* cipher_class, const std::string& name, const std::string& description);
std::vector<TCipherListEntry> CipherClassList();

}  // namespace roz
