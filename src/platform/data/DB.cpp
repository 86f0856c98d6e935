/*
 * Runs a record cursor over rows held behind the Store* calls (StoreCount, StoreRead, StoreWrite,
 * StoreDelete, StoreFind, StoreBookmark), and also holds the list of index definitions and the
 * dataset's published members. TDataSet keeps the cursor position pos_, the bof_/eof_ flags and
 * buffer_, one Variant per field, addressed by each field's bufferIndex_ as set in BindFields. The
 * state (dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields) decides which operations are
 * allowed. Moves and searches first call CheckBrowseMode, which posts or cancels a pending edit.
 * Every change reaches the linked data sources through DataEvent, which holds changes back while
 * controls are disabled; EnableControls replays them.
 */
#include "platform/data/DB.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/Published.h"
#include "platform/data/DBPrivate.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/SysUtils.h"

using dbprivate::Family;
using dbprivate::IsEditState;

namespace {

// Compares the one-letter families from Family: the same family always matches. Field family 'F'
// also reads 'I' and 'L', 'L' reads 'I', and 'T' and 'M' read each other. The relation is one-way
// elsewhere: field 'F' with packet 'I' gives true, field 'I' with packet 'F' gives false.
bool Compatible(TFieldType fieldType, TFieldType packetType) {
  const char f = Family(fieldType), p = Family(packetType);
  if (f == p) return true;
  if (f == 'F') return p == 'I' || p == 'L';
  if (f == 'L') return p == 'I';
  if (f == 'T') return p == 'M';
  if (f == 'M') return p == 'T';
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// TIndexDefs

TIndexDef& TIndexDefs::Items(int i) {
  // A negative or too-large index raises EListError carrying the index, instead of reaching the
  // vector.
  if (i < 0 || i >= Count()) throw EListError(Format("List index out of bounds (%d)", i));
  return items_[i];
}

// Names must be unique without regard to case, so "Primary" and "PRIMARY" collide. The returned
// reference points into items_ and goes stale once a later Add makes the vector reallocate.
TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate index name '" + name + "'");
  TIndexDef def;
  def.Name = name;
  def.Fields = fields;
  def.Options = options;
  items_.push_back(def);
  return items_.back();
}

// Linear search with SameText; the first match wins.
int TIndexDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// Like Add's reference, this pointer stays valid only until items_ next grows.
TIndexDef* TIndexDefs::Find(const std::string& name) {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : &items_[i];
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

// Drops every back pointer to this dataset, so fields, sources and a nested-dataset field are not
// left pointing at a destroyed object.
TDataSet::~TDataSet() { FreeFields(); }

// Only forgets the field pointers; it does not delete them. The sources are copied and the member
// is cleared before the loop, so the loop stays valid if a source's DataEvent touches sources_.
void TDataSet::FreeFields() {
  for (TField* f : fields_) f->dataSet_ = nullptr;
  fields_.clear();
  const std::vector<TDataSource*> sources = sources_;
  sources_.clear();
  for (TDataSource* s : sources) {
    s->dataSet_ = nullptr;
    RemoveFreeNotification(s);
    // Sent after dataSet_ is cleared, so the source sees itself detached when it reacts.
    s->DataEvent(deUpdateState, nullptr);
  }
  if (dataSetField_) dataSetField_->nested_ = nullptr;
  dataSetField_ = nullptr;
}

// Marks the dataset closed before unlinking, without going through SetActive(false), so no close
// events run and CloseCursor is not called here.
void TDataSet::BeforeDestruction() {
  state_ = dsInactive;
  FreeFields();
  TComponent::BeforeDestruction();
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) throw EDatabaseError(Prefix() + "Cannot perform this operation on a closed dataset");
}

// Opening runs BeforeOpen, OpenCursor, switches to dsBrowse, loads record 0, then sends
// deUpdateState, AfterOpen and AfterScroll when there are records. Closing does not post a pending
// edit: buffer_ is simply discarded.
void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    RunEvent(BeforeOpen);
    try {
      OpenCursor();
    } catch (...) {
      // A failing cleanup is swallowed so that the exception from OpenCursor is the one rethrown.
      try {
        CloseCursor();
      } catch (...) {
      }
      state_ = dsInactive;
      throw;
    }
    // Set before the first record is loaded, because CalculateFields saves and restores whatever
    // state it finds.
    state_ = dsBrowse;
    modified_ = false;
    try {
      ResetCursor(0);
    } catch (...) {  // e.g. OnCalcFields failing on the first record
      // The links never saw the dataset open, so the state goes back to inactive with no
      // deUpdateState.
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    bof_ = true;
    DataEvent(deUpdateState);
    RunEvent(AfterOpen);
    if (!IsEmpty()) RunEvent(AfterScroll);
  } else {
    RunEvent(BeforeClose);
    state_ = dsInactive;
    modified_ = false;
    CloseCursor();
    DataEvent(deUpdateState);
    RunEvent(AfterClose);
  }
}

// Fields are prepared and given buffer slots before InternalOpen runs.
void TDataSet::OpenCursor() {
  InternalInitFields();
  BindFields();
  InternalOpen();
}

// Setting bufferIndex_ to -1 unbinds every field, so SetFieldValue on a closed dataset raises "not
// bound" and BufferValue answers Null.
void TDataSet::CloseCursor() {
  viewing_ = false;
  viewSaved_.clear();
  InternalClose();
  pos_ = -1;
  bof_ = eof_ = true;
  buffer_.clear();
  oldBuffer_.clear();
  for (TField* f : fields_) f->bufferIndex_ = -1;
}

// A slot is the field's position in fields_ at open time; a later MoveField reorders fields_ but
// leaves the slots alone.
void TDataSet::BindFields() {
  int i = 0;
  for (TField* f : fields_) f->bufferIndex_ = i++;
  buffer_.assign(fields_.size(), Variant::Null());
}

// Creates one field per packet column, its class chosen by FieldClassOf. Size is set only for
// families 'T' and 'Y'.
void TDataSet::CreateFieldsFrom(const TPacketMetaData& meta) {
  for (const TPacketField& pf : meta) {
    TField* f = static_cast<TField*>(FieldClassOf(pf.DataType)->Create(this));
    try {
      f->SetFieldName(pf.Name);
      if (Family(pf.DataType) == 'T' || Family(pf.DataType) == 'Y') f->SetSize(pf.Size);
      f->SetRequired(pf.Flags & pfRequired);
      f->SetReadOnly(pf.Flags & pfReadOnly);
      f->SetVisible(!(pf.Flags & pfHidden));
      if (auto* bcd = dynamic_cast<TBCDField*>(f)) bcd->Precision = pf.Precision;
      if (auto* ds = dynamic_cast<TDataSetField*>(f)) ds->children_ = pf.Children;
      f->SetDataSet(this);
    } catch (...) {
      // If any setter, SetDataSet included, throws, the half-made field is deleted before
      // rethrowing; fields made for earlier columns stay.
      delete f;
      throw;
    }
  }
}

// Checks only fkData fields: each must find a column by name, ignoring case, and Compatible must
// accept the types. When column names repeat, the last match wins. Nested-dataset fields take
// their children from the packet.
void TDataSet::CheckFieldsAgainst(const TPacketMetaData& meta) {
  for (TField* f : fields_) {
    if (f->FieldKind() != fkData) continue;
    const TPacketField* pf = nullptr;
    for (const TPacketField& m : meta)
      if (SameText(m.Name, f->FieldName())) pf = &m;
    if (!pf) throw EDatabaseError(Prefix() + "Field '" + f->FieldName() + "' not found");
    if (!Compatible(f->DataType(), pf->DataType))
      throw EDatabaseError(Format("%s: Type mismatch for field '%s', expecting: %s actual: %s", Name().c_str(),
                                  f->FieldName().c_str(), FieldTypeName(f->DataType()),
                                  FieldTypeName(pf->DataType)));
    if (auto* ds = dynamic_cast<TDataSetField*>(f)) ds->children_ = pf->Children;
  }
}

TField* TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) throw EListError(Format("List index out of bounds (%d)", index));
  return fields_[index];
}

// First case-insensitive match. AddField lets several fields have an empty name.
TField* TDataSet::FindField(std::string_view name) const {
  for (TField* f : fields_)
    if (SameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(Prefix() + "Field '" + std::string(name) + "' not found");
  return f;
}

// "A;B" gives an array of two values, while "A" gives the bare value, not a one-element array.
Variant TDataSet::FieldValues(std::string_view names) const {
  std::vector<TField*> fields = ResolveFieldList(std::string(names));
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<Variant> values;
  for (TField* f : fields) values.push_back(f->Value());
  return Variant::ArrayOf(values);
}

void TDataSet::GetFieldNames(std::vector<std::string>& names) const {
  names.clear();
  for (TField* f : fields_) names.push_back(f->FieldName());
}

void TDataSet::AddField(TField* field) {
  // The duplicate check skips empty names. The field's dataSet_ is not set here.
  if (!field->FieldName().empty() && FindField(field->FieldName()))
    throw EDatabaseError("Duplicate field name '" + field->FieldName() + "'");
  fields_.push_back(field);
}

void TDataSet::RemoveField(TField* field) {
  // The other fields keep their buffer slots; this field's slot is left as it was.
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
  field->dataSet_ = nullptr;
}

void TDataSet::MoveField(TField* field, int index) {
  auto it = std::find(fields_.begin(), fields_.end(), field);
  if (it == fields_.end()) return;
  fields_.erase(it);
  // Clamped after removal: with three fields, moving one to index 10 puts it last, at index 2. An
  // unknown field is ignored.
  index = std::clamp(index, 0, static_cast<int>(fields_.size()));
  fields_.insert(fields_.begin() + index, field);
  if (Active()) DataEvent(deLayoutChange);
}

// Splits on ';' and trims each part, so "A; ;B" yields A and B. Unknown names raise through
// FieldByName, duplicates are kept, and an empty result raises.
std::vector<TField*> TDataSet::ResolveFieldList(const std::string& names) const {
  std::vector<TField*> result;
  for (const std::string& part : SplitString(names, ';')) {
    const std::string name = Trim(part);
    if (name.empty()) continue;
    result.push_back(FieldByName(name));
  }
  if (result.empty()) throw EDatabaseError(Prefix() + "No field names given");
  return result;
}

// A slot out of range, from an unbound field or a closed dataset, answers a shared static Null
// instead of throwing.
const Variant& TDataSet::BufferValue(int index) const {
  static const Variant null = Variant::Null();
  if (index < 0 || index >= static_cast<int>(buffer_.size())) return null;
  return buffer_[index];
}

// While inserting there is no old value. While editing it is the snapshot taken by Edit; otherwise
// it is the current buffer value.
Variant TDataSet::OldFieldValue(const TField* field) const {
  if (state_ == dsInsert || field->bufferIndex_ < 0) return Variant::Null();
  if (state_ == dsEdit && field->bufferIndex_ < static_cast<int>(oldBuffer_.size()))
    return oldBuffer_[field->bufferIndex_];
  return BufferValue(field->bufferIndex_);
}

void TDataSet::SetFieldValue(TField* field, const Variant& value) {
  const int slot = field->bufferIndex_;
  if (slot < 0 || slot >= static_cast<int>(buffer_.size()))
    throw EDatabaseError("Field '" + field->DisplayLabel() + "' is not bound to an open dataset");
  // During CalculateFields only non-data fields may be written; they go straight into the buffer
  // with no validation or events.
  if (state_ == dsCalcFields) {
    if (field->FieldKind() == fkData)
      throw EDatabaseError("Field '" + field->DisplayLabel() + "' cannot be modified");
    buffer_[slot] = value;
    return;
  }
  if (!IsEditState(state_)) throw EDatabaseError(Prefix() + "Dataset not in edit or insert mode");
  if (field->ReadOnly()) throw EDatabaseError("Field '" + field->DisplayLabel() + "' cannot be modified");
  Variant old = buffer_[slot];
  // The new value is stored before OnValidate so the handler can read it; if the handler throws,
  // the old value is put back.
  buffer_[slot] = value;
  if (field->OnValidate) {
    try {
      field->OnValidate(field);
    } catch (...) {
      buffer_[slot] = std::move(old);
      throw;
    }
  }
  // Only stored fields mark the record modified, so changing just a calculated field lets
  // CheckBrowseMode cancel instead of post.
  if (field->IsStored()) modified_ = true;
  if (field->OnChange) field->OnChange(field);
  if (field->FieldKind() != fkData) {
    DataEvent(deFieldChange, field);
    return;
  }
  // The calculated fields follow the record; the controls showing one that
  // changed follow it too.
  std::vector<std::pair<TField*, Variant>> calculated;
  // The calculated values are snapshotted before recomputing. Example: changing Price makes Total
  // go from 10 to 12, which sends deFieldChange for Price and then for Total.
  for (TField* f : fields_)
    if ((f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) && f->bufferIndex_ >= 0)
      calculated.emplace_back(f, buffer_[f->bufferIndex_]);
  CalculateFields();
  DataEvent(deFieldChange, field);
  for (const auto& [f, before] : calculated)
    if (!(buffer_[f->bufferIndex_] == before)) DataEvent(deFieldChange, f);
}

// All calculated and lookup slots are set to Null first, so a field no one computes shows Null.
// Lookups run even when AutoCalcFields is false; OnCalcFields runs only when it is true.
void TDataSet::CalculateFields() {
  bool any = false;
  for (TField* f : fields_)
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      any = true;
      if (f->bufferIndex_ >= 0) buffer_[f->bufferIndex_] = Variant::Null();
    }
  if (!any && !OnCalcFields) return;
  const TDataSetState saved = state_;
  // While in dsCalcFields, SetFieldValue accepts writes to calculated fields made from
  // OnCalcFields; the saved state comes back on success and on a throw.
  state_ = dsCalcFields;
  try {
    for (TField* f : fields_) {
      // A lookup field is skipped when it has no lookup dataset or key fields, or when that
      // dataset is closed. Otherwise it takes the value found from this record's key values.
      if (f->FieldKind() != fkLookup || !f->LookupDataSet || f->KeyFields.empty()) continue;
      if (!f->LookupDataSet->Active()) continue;
      buffer_[f->bufferIndex_] =
          f->LookupDataSet->Lookup(f->LookupKeyFields, FieldValues(f->KeyFields), f->LookupResultField);
    }
    if (AutoCalcFields && OnCalcFields) OnCalcFields(this);
  } catch (...) {
    state_ = saved;
    throw;
  }
  state_ = saved;
}

// Clears the buffer, reads row pos_ (leaving all Null when pos_ is -1), recomputes calculated
// fields, then tells nested datasets that their master moved.
void TDataSet::LoadCurrent() {
  std::fill(buffer_.begin(), buffer_.end(), Variant::Null());
  if (pos_ >= 0) StoreRead(pos_, buffer_);
  CalculateFields();
  for (TField* f : fields_)
    if (auto* ds = dynamic_cast<TDataSetField*>(f))
      if (ds->nested_) ds->nested_->MasterRecordChanged();
}

void TDataSet::ResetCursor(int pos) {
  const int count = StoreCount();
  if (count == 0) {
    pos_ = -1;
    bof_ = eof_ = true;
  } else {
    // Example: pos 7 with 5 records clamps to 4, the fifth record.
    pos_ = std::clamp(pos, 0, count - 1);
    bof_ = eof_ = false;
  }
  LoadCurrent();
}

void TDataSet::Resync() {
  if (!Active()) return;
  const int count = StoreCount();
  // Example: if the store shrank from 5 to 3 rows with pos_ 4, pos_ becomes 2. bof_ and eof_ are
  // left alone while records remain.
  if (pos_ >= count) pos_ = count - 1;
  if (pos_ < 0 && count > 0) pos_ = 0;
  if (count == 0) bof_ = eof_ = true;
  LoadCurrent();
  DataEvent(deDataSetChange);
}

// Shows record recNo (1-based) in buffer_ without moving pos_. The real buffer is saved only on
// the first call, so nested views still restore the original. Edit, Delete and CheckBrowseMode end
// the view.
void TDataSet::BeginRecordView(int recNo) {
  CheckActive();
  if (state_ != dsBrowse) throw EDatabaseError(Prefix() + "Records can be viewed only while browsing");
  if (recNo < 1 || recNo > StoreCount()) throw EDatabaseError(Prefix() + Format("No record %d", recNo));
  if (!viewing_) viewSaved_ = buffer_;
  viewing_ = true;
  std::fill(buffer_.begin(), buffer_.end(), Variant::Null());
  try {
    StoreRead(recNo - 1, buffer_);
    CalculateFields();
  } catch (...) {
    EndRecordView();
    throw;
  }
}

void TDataSet::EndRecordView() {
  if (!viewing_) return;
  viewing_ = false;
  buffer_ = std::move(viewSaved_);
  viewSaved_.clear();
}

// Every real state change clears modified_ and notifies; the same state does nothing.
void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState);
}

void TDataSet::First() {
  // May post or cancel a pending edit before any scroll event runs.
  CheckBrowseMode();
  RunEvent(BeforeScroll);
  ResetCursor(0);
  bof_ = true;
  DataEvent(deDataSetChange);
  RunEvent(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  RunEvent(BeforeScroll);
  // On an empty store this passes -1, which ResetCursor treats as no record.
  ResetCursor(StoreCount() - 1);
  eof_ = true;
  DataEvent(deDataSetChange);
  RunEvent(AfterScroll);
}

// Returns how far the cursor really moved. Example: 5 records, pos_ 3, distance +4: the target 7
// clamps to 4, moved is 1, and since it falls short of 4, eof_ is set. Moving forward while eof_
// is already set moves nothing and returns 0, but AfterScroll still runs.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  RunEvent(BeforeScroll);
  int moved = 0;
  const int count = StoreCount();
  if (count > 0 && ((distance > 0 && !eof_) || (distance < 0 && !bof_))) {
    if (pos_ < 0) pos_ = 0;
    // Computed in 64 bits so that pos_ plus a distance near the int limits cannot overflow before
    // clamping.
    const int64_t target = static_cast<int64_t>(pos_) + distance;
    const int newPos = static_cast<int>(std::clamp<int64_t>(target, 0, count - 1));
    moved = newPos - pos_;
    bof_ = eof_ = false;
    if (moved != distance) {
      if (distance > 0) eof_ = true;
      else bof_ = true;
    }
    if (moved != 0) {
      pos_ = newPos;
      LoadCurrent();
      DataEvent(deDataSetScroll);
    }
  }
  RunEvent(AfterScroll);
  return moved;
}

bool TDataSet::IsEmpty() const {
  CheckActive();
  // A record being inserted into an empty store makes the dataset count as not empty.
  return StoreCount() == 0 && state_ != dsInsert;
}

int TDataSet::RecordCount() const {
  CheckActive();
  return StoreCount();
}

int TDataSet::RecNo() const {
  // 1-based; 0 when closed, while inserting, or with no record (pos_ -1).
  if (!Active() || state_ == dsInsert) return 0;
  return pos_ + 1;
}

void TDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  const int count = StoreCount();
  if (count == 0) return;
  // Clamped: SetRecNo(0) on 5 records goes to record 1.
  value = std::clamp(value, 1, count);
  if (value - 1 != pos_) MoveBy(value - 1 - pos_);
}

TBookmark TDataSet::GetBookmark() const {
  // 0 stands for no bookmark.
  if (!Active() || pos_ < 0 || state_ == dsInsert) return 0;
  return StoreBookmark(pos_);
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
  return Active() && bookmark != 0 && StoreFind(bookmark) >= 0;
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
  CheckBrowseMode();
  const int p = bookmark == 0 ? -1 : StoreFind(bookmark);
  if (p < 0) throw EDatabaseError(Prefix() + "Record not found");
  RunEvent(BeforeScroll);
  ResetCursor(p);
  DataEvent(deDataSetChange);
  RunEvent(AfterScroll);
}

// 0 sorts before any bookmark. Otherwise the order follows store positions; two bookmarks both
// missing from the store get position -1 and compare equal.
int TDataSet::CompareBookmarks(TBookmark a, TBookmark b) const {
  if (a == b) return 0;
  if (a == 0) return -1;
  if (b == 0) return 1;
  const int pa = StoreFind(a), pb = StoreFind(b);
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

void TDataSet::InitRecord() {
  std::fill(buffer_.begin(), buffer_.end(), Variant::Null());
  oldBuffer_.clear();
}

// insertBefore_ is the store position StoreWrite receives at Post: the record count for Append or
// an empty cursor, otherwise the current pos_. Example: 5 records, pos_ 2: Insert gives 2 and
// Append gives 5.
void TDataSet::DoInsertAppend(bool append) {
  CheckActive();
  if (readOnly_) throw EDatabaseError(Prefix() + "Cannot modify a read-only dataset");
  CheckBrowseMode();
  RunEvent(BeforeInsert);
  RunEvent(BeforeScroll);
  const int count = StoreCount();
  insertBefore_ = append || pos_ < 0 ? count : pos_;
  InitRecord();
  SetState(dsInsert);
  try {
    InitNewRecord();
    CalculateFields();
    RunEvent(OnNewRecord);
  } catch (...) {
    // If setting up the new record fails, the dataset returns to browse and reloads the current
    // record before rethrowing.
    state_ = dsBrowse;
    modified_ = false;
    LoadCurrent();
    DataEvent(deUpdateState);
    throw;
  }
  // Cleared after defaults are set, so an untouched new record counts as unmodified and
  // CheckBrowseMode cancels it.
  modified_ = false;
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
  RunEvent(AfterInsert);
  RunEvent(AfterScroll);
}

void TDataSet::Append() { DoInsertAppend(true); }
void TDataSet::Insert() { DoInsertAppend(false); }

void TDataSet::Edit() {
  CheckActive();
  EndRecordView();
  // Already editing or inserting does nothing; an empty store turns Edit into Insert.
  if (IsEditState(state_)) return;
  if (StoreCount() == 0) {
    Insert();
    return;
  }
  if (readOnly_) throw EDatabaseError(Prefix() + "Cannot modify a read-only dataset");
  RunEvent(BeforeEdit);
  // The snapshot is taken before the state changes, so OldFieldValue answers the pre-edit values.
  oldBuffer_ = buffer_;
  SetState(dsEdit);
  DataEvent(deRecordChange);
  RunEvent(AfterEdit);
}

void TDataSet::CheckRequiredFields() {
  // The first required, writable data field that is Null takes focus and raises.
  for (TField* f : fields_)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      f->FocusControl();
      throw EDatabaseError("Field '" + f->DisplayLabel() + "' must have a value");
    }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(state_)) throw EDatabaseError(Prefix() + "Dataset not in edit or insert mode");
  // Linked controls get the chance to write their pending edits into the fields before posting.
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  CheckActive();
  if (!IsEditState(state_)) return;
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  RunEvent(BeforePost);
  int newPos = -1;
  // StoreWrite gets pos_ when editing, -1 when inserting, and insertBefore_; it returns the
  // record's new position. The required-field check is inside the loop, so a retry sees fields
  // that OnPostError filled in.
  for (;;) {
    try {
      CheckRequiredFields();
      newPos = StoreWrite(state_ == dsEdit ? pos_ : -1, insertBefore_, buffer_);
      break;
    } catch (EDatabaseError& e) {
      // Only EDatabaseError reaches OnPostError. daRetry loops, daAbort calls Abort, and any other
      // action rethrows.
      if (!OnPostError) throw;
      TDataAction action = daFail;
      OnPostError(this, e, action);
      if (action == daAbort) Abort();
      if (action != daRetry) throw;
    }
  }
  pos_ = newPos;
  oldBuffer_.clear();
  state_ = dsBrowse;
  modified_ = false;
  bof_ = eof_ = false;
  // The buffer is reloaded from the store, so it shows what was actually written.
  LoadCurrent();
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  RecordPosted();
  RunEvent(AfterPost);
}

void TDataSet::Cancel() {
  CheckActive();
  if (!IsEditState(state_)) return;
  RunEvent(BeforeCancel);
  state_ = dsBrowse;
  modified_ = false;
  oldBuffer_.clear();
  const int count = StoreCount();
  // Cancelling an insert leaves pos_ on the record that was current; the clamp covers a store that
  // shrank.
  if (pos_ >= count) pos_ = count - 1;
  if (count == 0) bof_ = eof_ = true;
  LoadCurrent();
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  RunEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  EndRecordView();
  // Deleting a record that is being inserted only cancels it.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (StoreCount() == 0) throw EDatabaseError(Prefix() + "Cannot perform this operation on an empty dataset");
  if (readOnly_) throw EDatabaseError(Prefix() + "Cannot modify a read-only dataset");
  DataEvent(deCheckBrowseMode);
  RunEvent(BeforeDelete);
  RunEvent(BeforeScroll);
  // Retries follow the same OnDeleteError rules as Post's loop.
  for (;;) {
    try {
      StoreDelete(pos_);
      break;
    } catch (EDatabaseError& e) {
      if (!OnDeleteError) throw;
      TDataAction action = daFail;
      OnDeleteError(this, e, action);
      if (action == daAbort) Abort();
      if (action != daRetry) throw;
    }
  }
  state_ = dsBrowse;
  modified_ = false;
  oldBuffer_.clear();
  const int count = StoreCount();
  // The cursor keeps its index, which now holds the following record. Example: 3 records, pos_ 2
  // deleted: the count is 2, pos_ becomes 1 and eof_ is set.
  if (pos_ >= count) {
    pos_ = count - 1;
    eof_ = true;
  }
  if (count == 0) bof_ = eof_ = true;
  LoadCurrent();
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  RecordPosted();
  RunEvent(AfterDelete);
  RunEvent(AfterScroll);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  EndRecordView();
  // Sent before the decision so controls can flush their edits. Post runs only when a stored field
  // changed; otherwise the edit is cancelled.
  DataEvent(deCheckBrowseMode);
  if (IsEditState(state_)) {
    UpdateRecord();
    if (modified_)
      Post();
    else
      Cancel();
  }
}

bool TDataSet::ValueMatches(const TField* field, const Variant& stored, const Variant& wanted,
                            TLocateOptions options) {
  // A Null or Empty key matches only a Null or Empty stored value.
  if (wanted.IsNull() || wanted.IsEmpty()) return stored.IsNull() || stored.IsEmpty();
  if (stored.IsNull() || stored.IsEmpty()) return false;
  const char family = Family(field->DataType());
  if (family == 'T' || family == 'M' || family == 'Y') {
    const std::string s = VarToStr(stored), w = VarToStr(wanted);
    const bool ci = options.Contains(loCaseInsensitive);
    // Example: stored "Smith" and wanted "sm" with loPartialKey and loCaseInsensitive match as a
    // prefix.
    if (options.Contains(loPartialKey)) return ci ? StartsText(w, s) : s.compare(0, w.size(), w) == 0;
    return ci ? SameText(s, w) : s == w;
  }
  try {
    // Other families compare with VarCompare; a failing conversion counts as no match.
    return VarCompare(stored, wanted) == 0;
  } catch (const Exception&) {
    return false;
  }
}

std::vector<Variant> TDataSet::KeyValuesFor(const std::vector<TField*>& fields, const Variant& values) const {
  std::vector<Variant> result;
  // A single field accepts a plain value. Otherwise a one-dimensional array with exactly one
  // element per field is needed, and a single field also accepts a one-element array.
  if (fields.size() == 1 && !values.IsArray()) {
    result.push_back(values);
    return result;
  }
  if (!values.IsArray() || values.DimCount() != 1 ||
      values.HighBound() - values.LowBound() + 1 != static_cast<int>(fields.size()))
    throw EDatabaseError(Prefix() + Format("%d key values expected", static_cast<int>(fields.size())));
  for (int i = values.LowBound(); i <= values.HighBound(); ++i) result.push_back(values.At(i));
  return result;
}

bool TDataSet::StoreMatches(int pos, const std::vector<TField*>& fields, const std::vector<Variant>& values,
                            TLocateOptions options) const {
  // Reads into a scratch row, so buffer_ and the current record are left untouched.
  std::vector<Variant> row(buffer_.size(), Variant::Null());
  StoreRead(pos, row);
  for (size_t i = 0; i < fields.size(); ++i)
    if (!ValueMatches(fields[i], row[fields[i]->bufferIndex_], values[i], options)) return false;
  return true;
}

int TDataSet::FindMatch(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                        TLocateOptions options) const {
  // Only stored fields can be searched, because the scan compares raw store rows.
  for (TField* f : fields)
    if (!f->IsStored()) throw EDatabaseError(Prefix() + "Field '" + f->FieldName() + "' cannot be searched");
  return StoreFindMatch(fields, values, options);
}

int TDataSet::StoreFindMatch(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                             TLocateOptions options) const {
  // Linear scan; the first matching position wins.
  const int count = StoreCount();
  for (int p = 0; p < count; ++p)
    if (StoreMatches(p, fields, values, options)) return p;
  return -1;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  // Runs first, so a pending edit is posted or cancelled even when no record matches; no scroll
  // events run on a miss.
  CheckBrowseMode();
  const std::vector<TField*> fields = ResolveFieldList(keyFields);
  const std::vector<Variant> values = KeyValuesFor(fields, keyValues);
  const int p = FindMatch(fields, values, options);
  if (p < 0) return false;
  RunEvent(BeforeScroll);
  ResetCursor(p);
  DataEvent(deDataSetChange);
  RunEvent(AfterScroll);
  return true;
}

Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
  // Does not move the cursor or leave edit mode. The search is exact and case-sensitive, and no
  // match gives Null.
  CheckActive();
  const std::vector<TField*> fields = ResolveFieldList(keyFields);
  const std::vector<Variant> values = KeyValuesFor(fields, keyValues);
  const std::vector<TField*> results = ResolveFieldList(resultFields);
  const int p = FindMatch(fields, values, {});
  if (p < 0) return Variant::Null();
  std::vector<Variant> row(buffer_.size(), Variant::Null());
  StoreRead(p, row);
  // One result field gives the bare value, several give an array, as in FieldValues.
  if (results.size() == 1) return row[results[0]->bufferIndex_];
  std::vector<Variant> out;
  for (TField* f : results) out.push_back(row[f->bufferIndex_]);
  return Variant::ArrayOf(out);
}

void TDataSet::DisableControls() {
  // Calls nest; the state at the outermost call is remembered.
  if (disableCount_ == 0) lastNotifiedState_ = state_;
  ++disableCount_;
}

void TDataSet::EnableControls() {
  // Extra calls are ignored. Only the outermost call replays, sending at most one deUpdateState
  // (when the state differs) and one deDataSetChange for everything held back.
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (lastNotifiedState_ != state_) NotifyLinks(deUpdateState, nullptr);
  if (pendingChange_) NotifyLinks(deDataSetChange, nullptr);
  pendingChange_ = false;
}

void TDataSet::SetDatabaseCodePage(int value) {
  // The code page stays unchanged when it is unsupported.
  if (!IsSupportedCodePage(value)) throw EDatabaseError(Format("Unsupported code page %d", value));
  codePage_ = value;
}

void TDataSet::SetDataSetField(TDataSetField* value) {
  if (value == dataSetField_) return;
  // Allowed only while closed. A field shows at most one nested dataset, and the previous field is
  // released first.
  if (Active()) throw EDatabaseError(Prefix() + "Cannot perform this operation on an open dataset");
  if (value && value->nested_ && value->nested_ != this)
    throw EDatabaseError("Field '" + value->FieldName() + "' already shows another dataset");
  if (dataSetField_) dataSetField_->nested_ = nullptr;
  dataSetField_ = value;
  if (value) value->nested_ = this;
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  // These three events pass even while controls are disabled, so posting can still collect control
  // edits. Other events only set pendingChange_, except deUpdateState, which EnableControls
  // detects by comparing states.
  if (ControlsDisabled() && event != deUpdateRecord && event != deCheckBrowseMode && event != deFocusControl) {
    if (event != deUpdateState) pendingChange_ = true;
    return;
  }
  NotifyLinks(event, field);
}

void TDataSet::NotifyLinks(TDataEvent event, TField* field) {
  // Iterates a copy so a source may detach while it is being notified.
  const std::vector<TDataSource*> sources = sources_;
  for (TDataSource* s : sources) s->DataEvent(event, field);
}

// ---------------------------------------------------------------------------
// Published members

PMV21_PUBLISHED(TDataSet) {
  // Published with SetActive as its setter, so writing "Active" by name opens or closes the
  // dataset with all its events.
  b.Property("Active", &TDataSet::Active, &TDataSet::SetActive);
  b.Property("AutoCalcFields", &TDataSet::AutoCalcFields);
  b.Event("BeforeOpen", &TDataSet::BeforeOpen);
  b.Event("AfterOpen", &TDataSet::AfterOpen);
  b.Event("BeforeClose", &TDataSet::BeforeClose);
  b.Event("AfterClose", &TDataSet::AfterClose);
  b.Event("BeforeInsert", &TDataSet::BeforeInsert);
  b.Event("AfterInsert", &TDataSet::AfterInsert);
  b.Event("BeforeEdit", &TDataSet::BeforeEdit);
  b.Event("AfterEdit", &TDataSet::AfterEdit);
  b.Event("BeforePost", &TDataSet::BeforePost);
  b.Event("AfterPost", &TDataSet::AfterPost);
  b.Event("BeforeCancel", &TDataSet::BeforeCancel);
  b.Event("AfterCancel", &TDataSet::AfterCancel);
  b.Event("BeforeDelete", &TDataSet::BeforeDelete);
  b.Event("AfterDelete", &TDataSet::AfterDelete);
  b.Event("BeforeScroll", &TDataSet::BeforeScroll);
  b.Event("AfterScroll", &TDataSet::AfterScroll);
  b.Event("OnNewRecord", &TDataSet::OnNewRecord);
  b.Event("OnCalcFields", &TDataSet::OnCalcFields);
  b.Event("OnPostError", &TDataSet::OnPostError);
  b.Event("OnEditError", &TDataSet::OnEditError);
  b.Event("OnDeleteError", &TDataSet::OnDeleteError);
}
