/*
 * Gives the core one shared service object that makes expressions and judges default values,
 * either through one engine's options or as the runtime's default. Requests for cursors and BLOB
 * streams throw, while removing database data does nothing. Both routes pass the object's address,
 * which stays valid because the object is a function-local static.
 */
#include "engine/sql/expressions/sql_expression_services.h"

#include <memory>

#include "engine/core/errors/exception.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/expressions/expression.h"

namespace roz {

namespace {

class ExpressionServices final : public ISQLServices {
 public:
  std::unique_ptr<IExpression> CreateExpression() override { return std::make_unique<TABSExpression>(); }
  // The roz:: qualifier reaches the free function; unqualified, the name would find this member
  // and call itself without end.
  bool IsDefaultValueExpression(const TABSVariant& value) override { return roz::IsDefaultValueExpression(value); }

  // The local engine serves these itself and never asks this object.
  std::unique_ptr<TABSCursor> CreateLocalCursor() override {
    throw EABSException(30500, "Cannot create a local cursor: the SQL engine is not registered");
  }
  void OpenOnTableData(TABSCursor&, TABSTableData&) override {
    throw EABSException(30500, "Cannot create a local cursor: the SQL engine is not registered");
  }
  std::unique_ptr<ILocalBLOBStream> CreateLocalBLOBStream(std::unique_ptr<TABSCompressedBLOBStream>, int32_t,
                                                          uint8_t, TABSCursor&) override {
    throw EABSException(30501, "Cannot create a BLOB stream: the SQL engine is not registered");
  }
  platform::ReentrantLock& DatabaseRegistryLock() override { return lock_; }
  void RemoveDatabaseData(TABSDatabaseData&) noexcept override {}

 private:
  platform::ReentrantLock lock_;
};

}  // namespace

ISQLServices& SQLExpressionServices() noexcept {
  // Built on the first call, and only once even if threads race to it.
  static ExpressionServices services;
  return services;
}

TABSLocalEngineOptions WithSQLExpressions(TABSLocalEngineOptions options) {
  // Replaces any Expressions the caller had already set.
  options.Expressions = &SQLExpressionServices();
  return options;
}

void RegisterSQLExpressions() noexcept { TABSEngineRuntime::SetDefaultExpressions(&SQLExpressionServices()); }

}  // namespace roz
