/*
 * Keeps the process-wide pointer to the engine's session host: InstallSessionHost stores it
 * atomically, and SessionHost hands it out as a reference, raising 20007 until one is installed.
 */
#include "engine/datasets/session/session_host.h"

#include <atomic>
#include <cstdint>

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

constexpr int32_t kHostNotInitializedCode = 20007;

std::atomic<ISessionHost*> installed_session_host{nullptr};

}  // namespace

void InstallSessionHost(ISessionHost& host) noexcept { installed_session_host.store(&host); }

ISessionHost& SessionHost() {
  ISessionHost* host = installed_session_host.load();
  if (host == nullptr) throw EABSException(kHostNotInitializedCode, "Database Engine is not initialized");
  return *host;
}

}  // namespace roz
