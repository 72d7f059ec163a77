// DataSource, DataLink, MasterDataLink, DetailDataLink: how a dataset tells
// the parts that follow it (a detail dataset, a query's parameters) about
// its state and its records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/dataset_base.h"

namespace platform {

class DataLink;

class DataSource : public Component {
 public:
  explicit DataSource(ComponentOwner* owner = nullptr);
  ~DataSource() override;

  DataSet* GetDataSet() const { return dataset_; }
  void SetDataSet(DataSet* dataset);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  DataSetState State() const { return dataset_ != nullptr && enabled_ ? dataset_->State() : DataSetState::Inactive; }

 private:
  friend class DataSet;
  friend class DataLink;
  void NotifyLinks(DataEvent event, Field* field);
  void NotifyActiveChanged();

  DataSet* dataset_ = nullptr;
  bool enabled_ = true;
  std::vector<DataLink*> links_;
};

class DataLink {
 public:
  DataLink() = default;
  virtual ~DataLink();
  DataLink(const DataLink&) = delete;
  DataLink& operator=(const DataLink&) = delete;

  DataSource* GetDataSource() const { return source_; }
  void SetDataSource(DataSource* source);
  DataSet* GetDataSet() const { return source_ != nullptr ? source_->GetDataSet() : nullptr; }
  // A data source with an open dataset, enabled.
  bool Active() const { return active_; }

 protected:
  virtual void ActiveChanged() {}
  // The record changed: one field, or (nullptr) the record as a whole.
  virtual void RecordChanged(Field* /*field*/) {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled() { DataSetChanged(); }
  virtual void CheckBrowseMode() {}
  virtual void StateChanged() {}
  virtual void PropertyChanged() {}

 private:
  friend class DataSource;
  void DataEvent(platform::DataEvent event, Field* field);
  void UpdateActive();

  DataSource* source_ = nullptr;
  bool active_ = false;
};

class DetailDataLink : public DataLink {
 public:
  // The dataset that follows the master.
  virtual DataSet* DetailDataSet() const { return nullptr; }
};

class MasterDataLink : public DetailDataLink {
 public:
  explicit MasterDataLink(DataSet& detail) : detail_(detail) {}

  DataSet* DetailDataSet() const override { return &detail_; }
  // ";"-separated names of master fields.
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(std::string names);
  // The master fields, resolved while the link is active.
  const std::vector<Field*>& MasterFields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void RecordChanged(Field* field) override;
  void CheckBrowseMode() override;

 private:
  void ResolveFields();

  DataSet& detail_;
  std::string field_names_;
  std::vector<Field*> fields_;
};

}  // namespace platform
