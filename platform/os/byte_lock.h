// ByteLocks: byte-range locks on one open file, shared with other processes.
//
// Locks are open-file-description locks (F_OFD_SETLK at absolute offsets):
// they belong to the descriptor this object was given, not to the process,
// so closing another descriptor of the same file releases nothing and a
// child process does not inherit them through a close-on-exec descriptor.
//
// OFD locks of one description never conflict with each other, so the
// object also keeps a table of the ranges it holds, under its own mutex,
// and gives the same-handle answers the engine's slots and table locks rely
// on: locking a byte already held answers Refused, unlocking a byte not held
// answers Refused. Write locks are taken on read-write descriptors, read
// locks on read-only ones.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace platform {

enum class LockStatus {
  Granted,    // done
  Refused,    // held by someone else (or, for this object, the same-handle rules)
  NoLocking,  // the file system cannot lock (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL)
  Failed,     // another system error; LastError() tells which
};

// True for the errno values that mean "this file cannot be locked at all".
bool IsNoLockingError(int error_number);

class ByteLocks {
 public:
  // `descriptor` is borrowed; `writable` selects write or read locks.
  ByteLocks(int descriptor, bool writable) : descriptor_(descriptor), writable_(writable) {}
  ByteLocks(const ByteLocks&) = delete;
  ByteLocks& operator=(const ByteLocks&) = delete;

  // `shared` takes a read lock even on a read-write descriptor.
  LockStatus Lock(int64_t position, int64_t count, bool shared = false);
  LockStatus Unlock(int64_t position, int64_t count);
  // Granted when no byte of the region is locked by this object or by
  // another description; one F_OFD_GETLK over the region, never a
  // lock-then-unlock. Refused when locked; NoLocking/Failed on errors.
  LockStatus TestRegion(int64_t position, int64_t count);

  // Moves every held range to a new descriptor of the same file (after a
  // reconnect). False when some range could not be taken again; the table
  // then keeps only what was retaken.
  bool RetakeAll(int new_descriptor);
  // Forgets every range without unlocking (the descriptor is being closed,
  // which releases them).
  void Forget();

  bool Holds(int64_t position, int64_t count) const;
  size_t HeldRanges() const;
  int LastError() const { return last_error_; }

 private:
  struct Held {
    int64_t end;  // exclusive
    bool shared;
  };
  // Held ranges by start, disjoint.
  using Ranges = std::map<int64_t, Held>;

  bool OverlapsLocked(int64_t start, int64_t end) const;
  bool CoversLocked(int64_t start, int64_t end) const;
  short LockType(bool shared) const;
  LockStatus Fcntl(int descriptor, int command, short type, int64_t position, int64_t count);

  mutable std::mutex mutex_;
  int descriptor_;
  bool writable_;
  Ranges held_;
  int last_error_ = 0;
};

}  // namespace platform
