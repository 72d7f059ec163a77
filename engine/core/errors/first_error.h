// Steps that must all run even when one fails (each part of a disconnect or
// a close), with the first failure raised once they have.
#pragma once

#include <exception>
#include <utility>

namespace roz {

// Collects the first exception of the steps it runs:
//   FirstError errors;
//   errors.Run([&] { Rollback(); });
//   errors.Run([&] { Release(); });   // runs even when the rollback failed
//   errors.Raise();                   // the rollback's error, if any
class FirstError {
 public:
  template <typename Step>
  void Run(Step&& step) noexcept {
    try {
      std::forward<Step>(step)();
    } catch (...) {
      if (!first_) first_ = std::current_exception();
    }
  }
  void Raise() {
    if (first_) std::rethrow_exception(std::exchange(first_, nullptr));
  }

 private:
  std::exception_ptr first_;
};

}  // namespace roz
