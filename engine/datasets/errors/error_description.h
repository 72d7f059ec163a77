// DescribeError: the code and UTF-8 message of any exception, as the probes
// print it and the program's error box shows it.
//
// Each error family keeps its text in its own encoding: EABSEngineError and
// the dataset framework's DatabaseError carry UTF-8, EABSException the
// engine code page, and a conversion error quotes engine values in the
// engine code page. This is the one place that knows which is which.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace roz {

struct ErrorText {
  // EABSEngineError's ErrorCode, EABSException's NativeError, else 0.
  int32_t code = 0;
  std::string message;  // UTF-8
};

ErrorText DescribeError(const std::exception& error);

}  // namespace roz
