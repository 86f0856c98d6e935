/*
 * Connects datasets to their controls. A TDataSource joins one dataset (it is added to the
 * dataset's sources_) to any number of TDataLink objects in links_. Each event sent to the source
 * is passed to every link, which calls the matching hook. TFieldDataLink turns those hooks into
 * callbacks for one field found by name. State changes always go through, while other events are
 * dropped when the source is disabled.
 */
#include "platform/data/DB.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/data/DBPrivate.h"

using dbprivate::IsEditState;

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Leaves the dataset's source list first, so the dataset never calls a destroyed source.
  SetDataSet(nullptr);
  // Loops over a copy, because SetDataSource(nullptr) calls RemoveLink, which erases from links_
  // during the loop.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == dataSet_) return;
  if (dataSet_) {
    auto& s = dataSet_->sources_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    dataSet_->RemoveFreeNotification(this);
  }
  dataSet_ = value;
  if (value) {
    value->sources_.push_back(this);
    value->FreeNotification(this);
  }
  // Lets the links recheck whether they are active and fires OnStateChange if the state has
  // changed.
  DataEvent(deUpdateState, nullptr);
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  // A disabled source reports dsInactive, so each link becomes inactive.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->UpdateState();
}

TDataSetState TDataSource::State() const {
  return dataSet_ && enabled_ ? dataSet_->State() : dsInactive;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  // The dataset is being destroyed, so only the pointer is cleared; its source list is not
  // touched.
  if (operation == opRemove && component == dataSet_) {
    dataSet_ = nullptr;
    DataEvent(deUpdateState, nullptr);
  }
  TComponent::Notification(component, operation);
}

void TDataSource::AddLink(TDataLink* link) { links_.push_back(link); }

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
  // State updates are handled even while the source is disabled. OnStateChange fires only when
  // State differs from lastState_.
  if (event == deUpdateState) {
    const TDataSetState s = State();
    if (s != lastState_) {
      lastState_ = s;
      if (OnStateChange) OnStateChange(this);
    }
    for (TDataLink* l : std::vector<TDataLink*>(links_)) l->UpdateState();
    return;
  }
  // While disabled, every other event is dropped, including record updates.
  if (!enabled_) return;
  if (event == deUpdateRecord && OnUpdateData) OnUpdateData(this);
  if (OnDataChange && (event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
                       event == deDataSetScroll || event == deLayoutChange))
    OnDataChange(this, event == deFieldChange ? field : nullptr);
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->DataEvent(event, field);
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  if (source_) source_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == source_) return;
  if (source_) source_->RemoveLink(this);
  source_ = value;
  if (value) value->AddLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

void TDataLink::UpdateState() {
  // A link is active only when it has a source that is enabled and whose dataset exists and is
  // open.
  const bool active = source_ && source_->Enabled() && DataSet() && DataSet()->Active();
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  const bool editing = active_ && !ReadOnly && IsEditState(DataSet()->State());
  if (editing != editing_) {
    editing_ = editing;
    // modified_ is reset on each change of editing, so an edit that was never written is dropped
    // when editing ends.
    modified_ = false;
    EditingChanged();
  }
}

bool TDataLink::Edit() {
  // Puts the dataset into edit only from browse. The answer is editing_ as last set by
  // UpdateState.
  if (!ReadOnly && active_ && DataSet()->State() == dsBrowse) DataSet()->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  // Runs only when the control has marked a change, and never re-entrantly. modified_ is cleared
  // only when UpdateData succeeds, so a failed write stays pending.
  if (!modified_ || updating_) return;
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
  modified_ = false;
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
  switch (event) {
    case deUpdateState: UpdateState(); break;
    case deFieldChange: case deRecordChange:
      // Record-change notices are skipped while the link writes its own value, so the control is
      // not refreshed in the middle of its write.
      if (!updating_) RecordChanged(field);
      break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(field); break;
    default: break;
  }
}

void TFieldDataLink::SetFieldName(const std::string& value) {
  fieldName_ = value;
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly && field_ && !field_->ReadOnly() && DataSet() && DataSet()->CanModify();
}

void TFieldDataLink::UpdateField() {
  // The field is looked up again on each rebinding, and is null when the link is inactive or has
  // no name.
  field_ = Active() && !fieldName_.empty() ? DataSet()->FindField(fieldName_) : nullptr;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field means the whole record changed, which concerns this link too.
  if ((field == nullptr || field == field_) && OnDataChange) OnDataChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::UpdateData() {
  if (OnUpdateData) OnUpdateData();
}


// ---------------------------------------------------------------------------
// Published members

PMV21_PUBLISHED(TDataSource) {
  // Registers the source's published properties and events by name.
  b.Property("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
  b.Property("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled);
  b.Event("OnDataChange", &TDataSource::OnDataChange);
  b.Event("OnStateChange", &TDataSource::OnStateChange);
  b.Event("OnUpdateData", &TDataSource::OnUpdateData);
}
