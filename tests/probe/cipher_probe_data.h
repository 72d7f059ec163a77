// Shared by the hash, cipher and codec probe areas: reading <data>
// arguments and reporting the cipher library's exceptions.
#pragma once

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "engine/core/crypto/cipher_errors.h"
#include "tests/probe/probe.h"

namespace probe {

// hex:<digits>, str:<text> (bytes as given) or @<file>.
inline std::string DataArg(const std::string& argument) {
  if (argument.rfind("hex:", 0) == 0) {
    const std::string digits = argument.substr(4);
    if (digits.size() % 2 != 0) throw UsageError();
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
      try {
        size_t used = 0;
        const int value = std::stoi(digits.substr(i, 2), &used, 16);
        if (used != 2) throw UsageError();
        bytes.push_back(static_cast<char>(value));
      } catch (const std::logic_error&) {
        throw UsageError();
      }
    }
    return bytes;
  }
  if (argument.rfind("str:", 0) == 0) return argument.substr(4);
  if (argument.rfind('@', 0) == 0) {
    std::ifstream file(argument.substr(1), std::ios::binary);
    if (!file) throw UsageError();
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  throw UsageError();
}

// Runs Body; the library's exceptions print "error <code> <message>" and
// give exit code 1.
template <typename Body>
int WithCipherErrors(Body body) {
  try {
    return body();
  } catch (const roz::ECipherException& error) {
    std::cout << "error " << error.ErrorCode() << ' ' << EngineText(error.what()) << std::endl;
  } catch (const roz::EStringFormat& error) {
    std::cout << "error 0 " << EngineText(error.what()) << std::endl;
  } catch (const roz::EProtection& error) {
    std::cout << "error 0 " << EngineText(error.what()) << std::endl;
  }
  return 1;
}

}  // namespace probe
