// Closes a shared query when the helper that opened it is done with it,
// also when it ends by an error, so the next user finds it closed.
#pragma once

namespace roz {
class TABSQuery;
}  // namespace roz

namespace app {

class CloseOnExit {
 public:
  explicit CloseOnExit(roz::TABSQuery& query) : query_(query) {}
  ~CloseOnExit();
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  roz::TABSQuery& query_;
};

}  // namespace app
