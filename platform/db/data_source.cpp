/*
 * Carries a dataset's events and state changes through a data source to the links attached to it.
 * Datasets, sources and links register with each other by plain pointers, and each setter removes
 * the old registration before adding the new one. Events pass NotifyLinks and are sorted by
 * DataLink::DataEvent into virtual methods. MasterDataLink turns them into callbacks that make a
 * detail dataset follow chosen master fields.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/db/names.h"

namespace platform {

DataSource::DataSource(ComponentOwner* owner) : Component(owner) {}

DataSource::~DataSource() {
  SetDataSet(nullptr);
  // Copied because SetDataSource(nullptr) erases the link from links_ during the loop.
  const std::vector<DataLink*> links = links_;
  for (DataLink* link : links) link->SetDataSource(nullptr);
}

void DataSource::SetDataSet(DataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset_ != nullptr) std::erase(dataset_->data_sources_, this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->data_sources_.push_back(this);
  NotifyActiveChanged();
}

void DataSource::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  NotifyActiveChanged();
}

void DataSource::NotifyLinks(DataEvent event, Field* field) {
  // A disabled source drops events, but SetEnabled still reaches the links, since
  // NotifyActiveChanged does not make this check.
  if (!enabled_) return;
  // A copy: a link may detach itself while it is told.
  const std::vector<DataLink*> links = links_;
  for (DataLink* link : links) link->DataEvent(event, field);
}

void DataSource::NotifyActiveChanged() {
  const std::vector<DataLink*> links = links_;
  for (DataLink* link : links) link->UpdateActive();
}

DataLink::~DataLink() {
  if (source_ != nullptr) std::erase(source_->links_, this);
}

void DataLink::SetDataSource(DataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) std::erase(source_->links_, this);
  source_ = source;
  if (source_ != nullptr) source_->links_.push_back(this);
  UpdateActive();
}

void DataLink::UpdateActive() {
  const bool active = source_ != nullptr && source_->State() != DataSetState::Inactive;
  if (active == active_) return;
  active_ = active;
  ActiveChanged();
}

void DataLink::DataEvent(platform::DataEvent event, Field* field) {
  // Handled before the active check, because this event is what can turn an inactive link active.
  if (event == platform::DataEvent::UpdateState) {
    UpdateActive();
    StateChanged();
    return;
  }
  if (!active_) return;
  switch (event) {
    case platform::DataEvent::FieldChange: RecordChanged(field); break;
    case platform::DataEvent::RecordChange: RecordChanged(nullptr); break;
    case platform::DataEvent::DataSetChange: DataSetChanged(); break;
    case platform::DataEvent::DataSetScroll: DataSetScrolled(); break;
    case platform::DataEvent::CheckBrowseMode: CheckBrowseMode(); break;
    case platform::DataEvent::PropertyChange: PropertyChanged(); break;
    case platform::DataEvent::UpdateState: break;
  }
}

void MasterDataLink::SetFieldNames(std::string names) {
  if (names == field_names_) return;
  field_names_ = std::move(names);
  ActiveChanged();
}

void MasterDataLink::ResolveFields() {
  // The pointers belong to the master dataset, so they are discarded first and stay empty while
  // the link is inactive.
  fields_.clear();
  DataSet* master = GetDataSet();
  if (!Active() || master == nullptr) return;
  ForEachNameInList(field_names_, [&](std::string_view name) { fields_.push_back(&master->FieldByNameOrFail(name)); });
}

void MasterDataLink::ActiveChanged() {
  ResolveFields();
  // A closed detail has nothing to follow.
  if (!detail_.Active()) return;
  // Without field names there is nothing to follow, so an open master then counts as disabled.
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void MasterDataLink::RecordChanged(Field* field) {
  if (!detail_.Active() || fields_.empty() || !OnMasterChange) return;
  if (GetDataSource()->State() == DataSetState::SetKey) return;
  // A null field means the whole record changed. With fields A and B followed, a change to C alone
  // does not reach the detail.
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) OnMasterChange();
}

void MasterDataLink::CheckBrowseMode() {
  if (detail_.Active()) detail_.CheckBrowseMode();
}

}  // namespace platform
