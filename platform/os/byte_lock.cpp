// ByteLocks: open-file-description locks plus the in-process table of held
// ranges.
#include "platform/os/byte_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <iterator>

namespace platform {

bool IsNoLockingError(int error_number) {
  return error_number == ENOLCK || error_number == EOPNOTSUPP || error_number == ENOTSUP ||
         error_number == ENOSYS || error_number == EINVAL;
}

// Runs one lock command and turns errno into a status. last_error_ is written just when fcntl
// fails, so a success leaves the earlier value standing. Like the two table lookups below, this
// takes no lock itself: callers hold mutex_, which is not recursive.
LockStatus ByteLocks::Fcntl(int descriptor, int command, short type, int64_t position, int64_t count) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(position);
  lock.l_len = static_cast<off_t>(count);
  lock.l_pid = 0;  // required for OFD locks
  for (;;) {
    if (::fcntl(descriptor, command, &lock) == 0) break;
    int error = errno;
    if (error == EINTR) continue;
    last_error_ = error;
    if (error == EAGAIN || error == EACCES) return LockStatus::Refused;
    if (IsNoLockingError(error)) return LockStatus::NoLocking;
    return LockStatus::Failed;
  }
  // A query succeeds even when it finds a conflict: the kernel then describes the lock in the way,
  // and sets l_type to F_UNLCK only if there is none.
  if (command == F_OFD_GETLK && lock.l_type != F_UNLCK) return LockStatus::Refused;
  return LockStatus::Granted;
}

// Held ranges are disjoint, so two neighbours decide: the first one starting at or after start,
// and the one before it. With [10, 20) held, [15, 18) overlaps because 20 > 15, while [20, 25)
// does not.
bool ByteLocks::OverlapsLocked(int64_t start, int64_t end) const {
  auto next = held_.lower_bound(start);
  if (next != held_.end() && next->first < end) return true;
  if (next == held_.begin()) return false;
  return std::prev(next)->second.end > start;
}

// True when held ranges cover the region without a gap. With [0, 10) and [10, 20) held, [5, 15)
// starts in the first, reaches 10, goes on to the second and passes 15; had the second started at
// 11, the walk would stop.
bool ByteLocks::CoversLocked(int64_t start, int64_t end) const {
  // Ranges are not merged, so walk adjacent ones.
  auto range = held_.upper_bound(start);
  if (range == held_.begin()) return false;
  --range;
  int64_t reached = start;
  while (range != held_.end() && range->first <= reached) {
    if (range->second.end > reached) reached = range->second.end;
    if (reached >= end) return true;
    ++range;
  }
  return false;
}

short ByteLocks::LockType(bool shared) const { return writable_ && !shared ? F_WRLCK : F_RDLCK; }

LockStatus ByteLocks::Lock(int64_t position, int64_t count, bool shared) {
  if (count <= 0 || position < 0) return LockStatus::Refused;
  std::lock_guard guard(mutex_);
  if (OverlapsLocked(position, position + count)) return LockStatus::Refused;
  LockStatus status = Fcntl(descriptor_, F_OFD_SETLK, LockType(shared), position, count);
  if (status == LockStatus::Granted) held_.emplace(position, Held{position + count, shared});
  return status;
}

LockStatus ByteLocks::Unlock(int64_t position, int64_t count) {
  if (count <= 0 || position < 0) return LockStatus::Refused;
  std::lock_guard guard(mutex_);
  int64_t end = position + count;
  if (!CoversLocked(position, end)) return LockStatus::Refused;
  LockStatus status = Fcntl(descriptor_, F_OFD_SETLK, F_UNLCK, position, count);
  // The table changes only after the kernel has released the bytes, so a failed unlock leaves the
  // entries as they were.
  if (status != LockStatus::Granted) return status;
  // Cut [position, end) out of the table, keeping the pieces outside it.
  auto range = held_.upper_bound(position);
  if (range != held_.begin()) --range;
  while (range != held_.end() && range->first < end) {
    int64_t start = range->first;
    int64_t stop = range->second.end;
    bool shared = range->second.shared;
    if (stop <= position) {
      ++range;
      continue;
    }
    // Unlocking [40, 60) of a held [0, 100) puts back [0, 40) and [60, 100), both with the old
    // shared flag. The iterator already stands past the erased entry, so the new pieces are not
    // visited.
    range = held_.erase(range);
    if (start < position) held_.emplace(start, Held{position, shared});
    if (stop > end) held_.emplace(end, Held{stop, shared});
  }
  return LockStatus::Granted;
}

LockStatus ByteLocks::TestRegion(int64_t position, int64_t count) {
  if (count <= 0 || position < 0) return LockStatus::Granted;
  std::lock_guard guard(mutex_);
  // The kernel query does not report locks of this same description, so the table has to answer
  // for them first.
  if (OverlapsLocked(position, position + count)) return LockStatus::Refused;
  return Fcntl(descriptor_, F_OFD_GETLK, LockType(false), position, count);
}

// The new descriptor stays in use even when some ranges are lost. Each range is taken again in its
// own mode, shared or not; nothing is unlocked on the old descriptor.
bool ByteLocks::RetakeAll(int new_descriptor) {
  std::lock_guard guard(mutex_);
  descriptor_ = new_descriptor;
  bool all = true;
  for (auto range = held_.begin(); range != held_.end();) {
    LockStatus status = Fcntl(descriptor_, F_OFD_SETLK, LockType(range->second.shared), range->first,
                              range->second.end - range->first);
    if (status == LockStatus::Granted) {
      ++range;
    } else {
      all = false;
      range = held_.erase(range);
    }
  }
  return all;
}

void ByteLocks::Forget() {
  std::lock_guard guard(mutex_);
  held_.clear();
}

bool ByteLocks::Holds(int64_t position, int64_t count) const {
  std::lock_guard guard(mutex_);
  return count > 0 && CoversLocked(position, position + count);
}

size_t ByteLocks::HeldRanges() const {
  std::lock_guard guard(mutex_);
  return held_.size();
}

}  // namespace platform
