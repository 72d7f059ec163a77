// The session list: look-up by name and the automatic-name numbers.
#include "engine/datasets/session/session_list.h"

#include <algorithm>

#include "engine/core/errors/exception.h"
#include "engine/datasets/session/component_name.h"
#include "engine/datasets/session/session.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kInvalidSessionNameCode = 20002;

}  // namespace

TABSSessionList::~TABSSessionList() = default;

void TABSSessionList::AddSession(TABSSession& session) {
  platform::ReentrantLockGuard guard(lock_);
  if (std::find(sessions_.begin(), sessions_.end(), &session) != sessions_.end()) return;
  // default_given_ is never reset, so when the default session leaves the list no later one takes
  // its place, and looking up an empty name then finds nothing.
  if (!default_given_) {
    session.default_ = true;
    default_given_ = true;
  }
  sessions_.push_back(&session);
}

void TABSSessionList::RemoveSession(TABSSession& session) {
  platform::ReentrantLockGuard guard(lock_);
  std::erase(sessions_, &session);
}

int32_t TABSSessionList::Count() {
  platform::ReentrantLockGuard guard(lock_);
  return static_cast<int32_t>(sessions_.size());
}

// at() raises std::out_of_range for a bad index; a negative one turns into a huge size_t and is
// caught the same way.
TABSSession& TABSSessionList::Session(int32_t index) {
  platform::ReentrantLockGuard guard(lock_);
  return *sessions_.at(static_cast<size_t>(index));
}

// Only the pointers are copied. A session removed during the walk leaves a stale entry in the
// copy.
std::vector<TABSSession*> TABSSessionList::Snapshot() {
  platform::ReentrantLockGuard guard(lock_);
  return sessions_;
}

TABSSession* TABSSessionList::FindSession(std::string_view name) {
  platform::ReentrantLockGuard guard(lock_);
  for (TABSSession* session : sessions_) {
    if (name.empty() ? session->IsDefault() : SameComponentName(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TABSSession& TABSSessionList::GetSession(std::string_view name) {
  TABSSession* session = FindSession(name);
  if (session == nullptr) {
    // The name arrives in UTF-8 and is converted to the engine code page for the message.
    throw EABSException(kInvalidSessionNameCode, "Invalid session name '%s'", {platform::Utf8ToEngine(name)});
  }
  return *session;
}

// The position in used_numbers_ is the number itself. With {true, false, true} it returns 1 and
// marks that slot; with {true, true} the search ends at 2, so a third slot is appended and 2 is
// returned.
int32_t TABSSessionList::TakeAutoNameNumber() {
  platform::ReentrantLockGuard guard(lock_);
  auto free = std::find(used_numbers_.begin(), used_numbers_.end(), false);
  const auto number = static_cast<int32_t>(free - used_numbers_.begin());
  if (free == used_numbers_.end()) {
    used_numbers_.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

// Numbers outside the vector are ignored, including the -1 of a session without one. Slots are
// cleared, not erased, so the other numbers keep their positions.
void TABSSessionList::ReleaseAutoNameNumber(int32_t number) {
  platform::ReentrantLockGuard guard(lock_);
  if (number >= 0 && static_cast<size_t>(number) < used_numbers_.size()) used_numbers_[static_cast<size_t>(number)] = false;
}

}  // namespace roz
