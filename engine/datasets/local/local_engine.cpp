// TABSLocalEngine: the bridge's SQL services and the start-up and shut-down
// of the registry.
#include "engine/datasets/local/local_engine.h"

#include <atomic>

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/disk/disk_engine.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/temporary/temporary_database_data.h"

namespace roz {

namespace {

constexpr int32_t kNotLocalCursorCode = 30612;
constexpr int32_t kAlreadyRunningCode = 30609;
constexpr int32_t kNotStartedCode = 30611;

// Set by the constructor and cleared at the end of ShutDown; Current and Running read it without a
// lock.
std::atomic<TABSLocalEngine*> running{nullptr};

}  // namespace

// The face the storage engine calls. It borrows the registry and the expression services, so both
// must outlive its use.
class TABSLocalEngine::Services final : public ISQLServices {
 public:
  Services(TABSLocalDatabaseRegistry& registry, ISQLServices* expressions)
      : registry_(registry), expressions_(expressions) {}

  std::unique_ptr<IExpression> CreateExpression() override {
    // Without expression services the result is null, and IsDefaultValueExpression answers false
    // for every value.
    return expressions_ != nullptr ? expressions_->CreateExpression() : nullptr;
  }
  bool IsDefaultValueExpression(const TABSVariant& value) override {
    return expressions_ != nullptr && expressions_->IsDefaultValueExpression(value);
  }
  std::unique_ptr<TABSCursor> CreateLocalCursor() override { return std::make_unique<TABSLocalCursor>(); }
  void OpenOnTableData(TABSCursor& cursor, TABSTableData& table_data) override {
    // The interface passes the base cursor type, so the cast checks the real type at run time and
    // another kind of cursor is refused before anything is opened.
    auto* local = dynamic_cast<TABSLocalCursor*>(&cursor);
    if (local == nullptr) throw EABSException(kNotLocalCursorCode, "Cursor is not a local cursor");
    local->OpenOnTableData(table_data);
  }
  std::unique_ptr<ILocalBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream> compressed,
                                                          int32_t field_no, uint8_t open_mode,
                                                          TABSCursor& cursor) override {
    return std::make_unique<TABSLocalBLOBStream>(std::move(compressed), field_no, open_mode, cursor);
  }
  platform::ReentrantLock& DatabaseRegistryLock() override { return registry_.Lock(); }
  void RemoveDatabaseData(TABSDatabaseData& database) noexcept override { registry_.Remove(database); }

 private:
  TABSLocalDatabaseRegistry& registry_;
  ISQLServices* expressions_;
};

TABSLocalEngine::TABSLocalEngine(const TABSLocalEngineOptions& options)
    : waiter_(options.Waiter != nullptr ? options.Waiter : &DefaultLockWaiter()),
      registry_(std::make_unique<TABSLocalDatabaseRegistry>(waiter_)),
      services_(std::make_unique<Services>(*registry_, options.Expressions)) {
  TABSLocalEngine* expected = nullptr;
  // Succeeds only while no engine is registered. A second engine throws here before changing any
  // global registration, and as its destructor then does not run, the running engine's pointer and
  // services stay in place.
  if (!running.compare_exchange_strong(expected, this)) {
    throw EABSException(kAlreadyRunningCode, "The local engine is already running");
  }
  RegisterDiskEngine();
  // Taken before the replacement below, so ShutDown can put back the services that were active
  // earlier.
  previous_services_ = &SQLServices();
  RegisterSQLServices(services_.get());
  // The index factory and the services are in place before the shared databases are made, the
  // reverse of the order in ShutDown.
  RegisterBTreeRecordIndex();
  try {
    registry_->AddShared(TABSLocalDatabaseRegistry::kMemoryDatabaseName, std::make_unique<TABSMemoryDatabaseData>());
    registry_->AddShared(TABSLocalDatabaseRegistry::kTemporaryDatabaseName,
                         std::make_unique<TABSTemporaryDatabaseData>());
  } catch (...) {
    // A constructor that throws gets no destructor call, so the registrations made above are
    // undone here.
    ShutDown();
    throw;
  }
}

TABSLocalEngine::~TABSLocalEngine() { ShutDown(); }

void TABSLocalEngine::ShutDown() noexcept {
  // The databases go while the services and the index still serve them.
  registry_.reset();
  RegisterIndexFactory(nullptr);
  RegisterSQLServices(previous_services_);
  // Cleared last: a new engine can start only after the old registrations are undone, and so
  // cannot save this engine's services as its previous ones.
  running.store(nullptr);
}

TABSLocalEngine& TABSLocalEngine::Current() {
  // Loaded once, so the null test and the returned reference concern the same engine. The
  // reference is valid only while that engine lives.
  TABSLocalEngine* engine = running.load();
  if (engine == nullptr) throw EABSException(kNotStartedCode, "The local engine is not started");
  return *engine;
}

bool TABSLocalEngine::Running() { return running.load() != nullptr; }

}  // namespace roz
