// The fake expressions with a record of the options the cursor's search
// conditions were parsed with, so that tests can see what reached them.
#pragma once

#include <memory>
#include <optional>

#include "tests/core/fixtures/fake_sql_services.h"

namespace roz::testing {

// Wraps the fake expressions in a forwarding layer that notes the options each filter or locate
// parse was given. RecordingSQLServices creates the fake expression, puts a RecordingExpression
// round it and hands over a reference to its own Seen, which a test can read afterwards. The
// expressions of one service share that single record, so a field holds the options of the latest
// parse of its kind and stays empty until the first.
struct SeenOptions {
  std::optional<TABSFilterOptions> Filter;
  std::optional<TABSLocateOptions> Locate;
};

// Passes everything to a fake expression and notes the options.
class RecordingExpression final : public IExpression {
 public:
  // Takes ownership of inner but keeps seen by reference only, so the service holding the record
  // must outlive the expressions it creates.
  RecordingExpression(std::unique_ptr<IExpression> inner, SeenOptions& seen) : inner_(std::move(inner)), seen_(seen) {}

  bool ParseValueExpression(std::string_view text) override { return inner_->ParseValueExpression(text); }
  TABSVariant* GetValue(KeepNull keep_null) override { return inner_->GetValue(keep_null); }
  bool GetBooleanValue() override { return inner_->GetBooleanValue(); }
  void AssignRecordBuffer(const uint8_t* buffer, int32_t side) override { inner_->AssignRecordBuffer(buffer, side); }
  bool IsEmpty() const override { return inner_->IsEmpty(); }
  void BindToCursor(TABSCursor& cursor, IExpressionContext* context, TABSCursor* second) override {
    inner_->BindToCursor(cursor, context, second);
  }
  void CollectScanConditions(const TABSIndexDefs& index_defs, TABSScanSearchConditionArray& conditions,
                             int32_t session_id) override {
    inner_->CollectScanConditions(index_defs, conditions, session_id);
  }
  bool ExtractScanCondition(TABSScanSearchCondition& condition, const TABSIndexDef& index_def) override {
    return inner_->ExtractScanCondition(condition, index_def);
  }
  void RemoveScanConditions(const TABSScanSearchConditionArray& conditions, int32_t a, int32_t b) override {
    inner_->RemoveScanConditions(conditions, a, b);
  }
  void ReserveConditions(int32_t count) override { inner_->ReserveConditions(count); }
  void AddCondition(IExpressionNode& node) noexcept override { inner_->AddCondition(node); }
  void ParseFilter(TABSCursor& cursor, std::string_view text, const TABSFilterOptions& options) override {
    // Noted before the inner parse, so the options stay on record even if that call throws.
    seen_.Filter = options;
    inner_->ParseFilter(cursor, text, options);
  }
  void ParseLocateCondition(TABSCursor& cursor, std::string_view key_fields,
                            std::span<const TABSVariant* const> key_values, const TABSLocateOptions& options) override {
    seen_.Locate = options;
    inner_->ParseLocateCondition(cursor, key_fields, key_values, options);
  }
  // A lookup carries no options, only a comparison operator, so nothing is recorded.
  void ParseLookupCondition(TABSCursor& cursor, std::string_view field_name, const TABSVariant& value,
                            int32_t comparison_operator) override {
    inner_->ParseLookupCondition(cursor, field_name, value, comparison_operator);
  }

 private:
  std::unique_ptr<IExpression> inner_;
  SeenOptions& seen_;
};

class RecordingSQLServices final : public FakeSQLServices {
 public:
  std::unique_ptr<IExpression> CreateExpression() override {
    // The qualified call reaches the base class; an unqualified one would call this override again
    // without end.
    return std::make_unique<RecordingExpression>(FakeSQLServices::CreateExpression(), Seen);
  }
  SeenOptions Seen;
};

}  // namespace roz::testing
