/*
 * Binds the picture check box to a dataset field through a data link. The link's data-change and
 * active-change callbacks recompute the mark from the field, and its update callback writes the
 * mark back. A toggle by mouse or key first asks the link to start editing, and only then flips
 * the mark and marks the link modified. The value reaches the field only when the record is
 * updated, as on leaving the control.
 */
#include "controls/FDbChkBox.h"

#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Keys.h"

namespace {

// Splits the list on ";" and compares each piece without regard to case: with "Y;T", a field text
// "t" matches the second piece.
bool ListHas(const std::string& list, const std::string& text) {
  for (const std::string& value : SplitString(list, ';'))
    if (SameText(value, text)) return true;
  return false;
}

}  // namespace

PMV21_PUBLISHED(TFDbCheckBox) {
  b.Property("DataSource", &TFDbCheckBox::DataSource, &TFDbCheckBox::SetDataSource);
  b.Property("DataField", &TFDbCheckBox::DataField, &TFDbCheckBox::SetDataField);
  b.Property("ReadOnly", &TFDbCheckBox::DBReadOnly, &TFDbCheckBox::SetDBReadOnly);
  b.Property("ValueChecked", &TFDbCheckBox::ValueChecked, &TFDbCheckBox::SetValueChecked);
  b.Property("ValueUnchecked", &TFDbCheckBox::ValueUnchecked, &TFDbCheckBox::SetValueUnchecked);
  b.Property("AutoCaption", &TFDbCheckBox::AutoCaption, &TFDbCheckBox::SetAutoCaption);
}

TFDbCheckBox::TFDbCheckBox(TComponent* owner) : TBitCheckBox(owner), link_(std::make_unique<TDBControlLink>(this)) {
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnActiveChange = [this] { DataChange(); };
  link_->OnUpdateData = [this] { UpdateData(); };
}

TFDbCheckBox::~TFDbCheckBox() { link_->SetDataSource(nullptr); }

void TFDbCheckBox::SetDataSource(TDataSource* value) {
  link_->SetSource(value);
  DataChange();
}

void TFDbCheckBox::SetDataField(const std::string& value) {
  link_->SetFieldName(value);
  DataChange();
}

void TFDbCheckBox::SetDBReadOnly(bool value) {
  link_->ReadOnly = value;
  ReadOnly = value;
}

void TFDbCheckBox::SetValueChecked(const std::string& value) {
  valueChecked_ = value;
  DataChange();
}

void TFDbCheckBox::SetValueUnchecked(const std::string& value) {
  valueUnchecked_ = value;
  DataChange();
}

void TFDbCheckBox::SetAutoCaption(bool value) {
  autoCaption_ = value;
  if (value && Field()) SetCaption(Field()->DisplayLabel());
}

void TFDbCheckBox::Notification(TComponent* component, TOperation operation) {
  TBitCheckBox::Notification(component, operation);
  // Passes removals to the link so it can drop its reference to the removed component.
  if (operation == opRemove) link_->Removed(component);
}

TCheckBoxState TFDbCheckBox::StateOfField() const {
  const TField* field = link_->Field();
  // No field or a null value shows unchecked; grayed is kept for a text found in neither list. The
  // checked list is tried first, so a value listed in both shows checked.
  if (!field || field->IsNull()) return cbUnchecked;
  if (field->DataType() == ftBoolean) return field->AsBoolean() ? cbChecked : cbUnchecked;
  const std::string text = field->Text();
  if (ListHas(valueChecked_, text)) return cbChecked;
  if (ListHas(valueUnchecked_, text)) return cbUnchecked;
  return cbGrayed;
}

// Goes through SetStateQuiet rather than Toggle, so showing the field's value never calls
// StartEdit or Modified.
void TFDbCheckBox::DataChange() { SetStateQuiet(StateOfField()); }

void TFDbCheckBox::UpdateData() {
  TField* field = link_->Field();
  if (!field) return;
  if (State() == cbGrayed) {
    field->Clear();
  } else if (field->DataType() == ftBoolean) {
    field->SetAsBoolean(Checked());
  } else {
    // Only the first value of the list is written: with ValueChecked "Y;T", checking writes "Y".
    // An empty list writes an empty text.
    const std::vector<std::string> values = SplitString(Checked() ? valueChecked_ : valueUnchecked_, ';');
    field->SetText(values.empty() ? std::string() : values.front());
  }
}

// Stops at the first failing step: with no field, or a link that cannot modify, Edit is not
// called.
bool TFDbCheckBox::StartEdit() { return link_->Field() && link_->CanModify() && link_->Edit(); }

void TFDbCheckBox::Toggle() {
  // When editing cannot start, the mark stays as it was and the control is only repainted.
  if (!StartEdit()) {
    Invalidate();
    return;
  }
  TBitCheckBox::Toggle();
  link_->Modified();
}

void TFDbCheckBox::ToggleQuiet() {
  if (!StartEdit()) return;
  TBitCheckBox::ToggleQuiet();
  link_->Modified();
}

void TFDbCheckBox::KeyDown(uint16_t& key, TShiftState shift) {
  TBitCheckBox::KeyDown(key, shift);
  if (key == VK_BACK || key == VK_SPACE) {
    // The result is not needed here, because the base class has already acted on the key.
    StartEdit();
  } else if (key == VK_ESCAPE && link_->Field()) {
    DataChange();  // the field's value again, the toggle forgotten
    key = 0;
  }
}

void TFDbCheckBox::KeyPress(char32_t& key) {
  TBitCheckBox::KeyPress(key);
  // Escape, as character 27, is cleared here too, so the press goes no further, as in KeyDown.
  if (key == 27) key = 0;
}

void TFDbCheckBox::DoExit() {
  link_->UpdateRecord();  // a refusal keeps the focus here
  TBitCheckBox::DoExit();
}
