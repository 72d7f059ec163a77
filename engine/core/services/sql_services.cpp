// The registry of the SQL layer's services and the defaults that stand in
// while nothing is registered.
#include "engine/core/services/sql_services.h"

#include <atomic>

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

constexpr int32_t kNoSearchConditionsCode = 30601;
constexpr int32_t kNoLocalCursorCode = 30500;
constexpr int32_t kNoBlobStreamCode = 30501;

constexpr const char* kNoLocalCursorMessage = "Cannot create a local cursor: the SQL engine is not registered";

[[noreturn]] void NoSearchConditions() {
  throw EABSException(kNoSearchConditionsCode, "Cannot parse a search condition: the SQL engine is not registered");
}
}  // namespace

void IExpression::ParseFilter(TABSCursor&, std::string_view, const TABSFilterOptions&) { NoSearchConditions(); }
void IExpression::ParseLocateCondition(TABSCursor&, std::string_view, std::span<const TABSVariant* const>,
                                       const TABSLocateOptions&) {
  NoSearchConditions();
}
void IExpression::ParseLookupCondition(TABSCursor&, std::string_view, const TABSVariant&, int32_t) {
  NoSearchConditions();
}

namespace {

// What the core and the storage engine get before the SQL layer starts (and
// in their own tests): constant defaults only, no cursors, no BLOB streams.
class DefaultSQLServices final : public ISQLServices {
 public:
  std::unique_ptr<IExpression> CreateExpression() override { return nullptr; }
  bool IsDefaultValueExpression(const TABSVariant&) override { return false; }

  std::unique_ptr<TABSCursor> CreateLocalCursor() override {
    throw EABSException(kNoLocalCursorCode, kNoLocalCursorMessage);
  }
  void OpenOnTableData(TABSCursor&, TABSTableData&) override {
    throw EABSException(kNoLocalCursorCode, kNoLocalCursorMessage);
  }
  std::unique_ptr<ILocalBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream>, int32_t,
                                                          uint8_t, TABSCursor&) override {
    throw EABSException(kNoBlobStreamCode, "Cannot create a BLOB stream: the SQL engine is not registered");
  }

  // No registry exists yet, so there is nothing to remove; the lock still
  // serialises whoever takes it.
  platform::ReentrantLock& DatabaseRegistryLock() override { return lock_; }
  void RemoveDatabaseData(TABSDatabaseData&) noexcept override {}

 private:
  platform::ReentrantLock lock_;
};

DefaultSQLServices& Defaults() {
  static DefaultSQLServices defaults;
  return defaults;
}

std::atomic<ISQLServices*> registered{nullptr};

}  // namespace

ISQLServices& SQLServices() noexcept {
  ISQLServices* services = registered.load(std::memory_order_acquire);
  return services != nullptr ? *services : Defaults();
}

void RegisterSQLServices(ISQLServices* services) noexcept { registered.store(services, std::memory_order_release); }

ScopedSQLServices::ScopedSQLServices(ISQLServices& services)
    : previous_(registered.exchange(&services, std::memory_order_acq_rel)) {}

ScopedSQLServices::~ScopedSQLServices() { registered.store(previous_, std::memory_order_release); }

}  // namespace roz
