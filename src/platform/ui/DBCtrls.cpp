/*
 * Each control owns a TDBControlLink, and its constructor wires the link's callbacks to the
 * control. Field values reach the control through DataChange. User input (KeyPress,
 * SetTextFromUser, Toggle, SelectFromUser) first calls EditField; when that refuses, the control
 * re-shows the field's value. DoExit asks the link to update the record, and the OnUpdateData
 * handlers write the control's value into the field; an exception there propagates and keeps the
 * focus in the control. Destructors detach the link, and Notification drops a data source that is
 * being freed.
 */
#include "platform/ui/DBCtrls.h"

#include "platform/core/Published.h"
#include "platform/sys/Environment.h"
#include "platform/sys/SysUtils.h"
#include "platform/ui/Forms.h"

namespace {

// Publishes DataSource and DataField of a data-aware control class.
template <class B, class T>
void PublishLink(B& b) {
  b.Property("DataSource", &T::DataSource, &T::SetDataSource);
  b.Property("DataField", &T::DataField, &T::SetDataField);
}

// Keys that change the text of an edit: characters, Backspace, paste, cut.
bool EditingKey(char32_t key) { return key >= 32 || key == 8 || key == 22 || key == 24; }

// The loop makes the result hold at least one entry, so front() in TDBCheckBox's OnUpdateData
// always has one; "Y;Yes" gives {"Y", "Yes"}, and "Y" is the text written.
std::vector<std::string> ValueList(const std::string& values) {
  std::vector<std::string> out = SplitString(values, ';');
  if (out.empty()) out.push_back({});
  return out;
}

// Puts the dataset into edit mode for a change of the field; false when the
// field or the dataset cannot be changed.
bool EditField(TFieldDataLink& link) { return link.CanModify() && link.Edit(); }

}  // namespace

// Moves the free notification from the old source to the new one, so the control's Notification
// can clear the link when the source is destroyed.
void TDBControlLink::SetSource(TDataSource* source) {
  if (source == DataSource()) return;
  if (DataSource()) DataSource()->RemoveFreeNotification(control_);
  SetDataSource(source);
  if (source) source->FreeNotification(control_);
}

// Only the field this link shows is handled; CanFocus is checked first because SetFocus raises
// EInvalidOperation when the control cannot take the focus.
void TDBControlLink::FocusControl(TField* field) {
  if (field == nullptr || field != Field()) return;
  auto* control = dynamic_cast<TWinControl*>(control_);
  if (control != nullptr && control->CanFocus()) control->SetFocus();
}

// ---------------------------------------------------------------------------
// TDBEdit

PMV21_PUBLISHED(TDBEdit) {
  PublishLink<decltype(b), TDBEdit>(b);
  b.Property("ReadOnly", &TDBEdit::DBReadOnly, &TDBEdit::SetDBReadOnly);
}

TDBEdit::TDBEdit(TComponent* owner) : TCustomMaskEdit(owner), link_(std::make_unique<TDBControlLink>(this)) {
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnEditingChange = [this] { UpdateReadOnly(); };
  link_->OnActiveChange = [this] { DataChange(); };
  link_->OnUpdateData = [this] { UpdateData(); };
}

// Detaching here stops the data source from calling back into a control that is being destroyed.
TDBEdit::~TDBEdit() { link_->SetDataSource(nullptr); }

void TDBEdit::Notification(TComponent* component, TOperation operation) {
  TCustomMaskEdit::Notification(component, operation);
  if (operation == opRemove) link_->Removed(component);
}

void TDBEdit::SetDBReadOnly(bool value) {
  link_->ReadOnly = value;
  UpdateReadOnly();
}

// The edit is read-only whenever the link reports that the field cannot be modified, so it follows
// SetDBReadOnly and the dataset's state.
void TDBEdit::UpdateReadOnly() { SetReadOnly(!link_->CanModify()); }

// loading_ makes Change ignore the SetText below, so loading a value does not mark the link
// modified; the catch clears the flag before rethrowing. A focused, modifiable edit shows the
// field's Text, and otherwise it shows DisplayText.
void TDBEdit::DataChange() {
  loading_ = true;
  try {
    TField* f = link_->Field();
    if (f) {
      if (f->EditMask() != EditMask()) SetEditMask(f->EditMask());
      if (f->DataType() == ftString || f->DataType() == ftWideString) {
        // The field's size counts bytes of its code page; the edit counts
        // characters, so the field itself refuses a text that is too long.
        SetMaxLength(0);
      }
      SetText(focused_ && link_->CanModify() ? f->Text() : f->DisplayText());
    } else {
      SetText({});
    }
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  Modified = false;
  UpdateReadOnly();
}

// ValidateEdit runs before the field receives the edit's text.
void TDBEdit::UpdateData() {
  ValidateEdit();
  if (TField* f = link_->Field()) f->SetText(Text());
}

void TDBEdit::Change() {
  if (!loading_) link_->Modified();
  TCustomMaskEdit::Change();
}

// The base runs first and may zero the key. A key that changes text (32 and up, 8 Backspace, 22
// paste, 24 cut) on a field that cannot enter edit mode beeps and is dropped. Escape (27) restores
// the field's value, selects it and consumes the key.
void TDBEdit::KeyPress(char32_t& key) {
  TCustomMaskEdit::KeyPress(key);
  if (!key || !link_->Field()) return;
  if (EditingKey(key)) {
    if (!EditField(*link_)) {
      Beep();
      key = 0;
    }
  } else if (key == 27) {
    DataChange();  // the field's value comes back
    SelectAll();
    key = 0;
  }
}

// When refused, ccText makes the peer show the model's text again, which is still the field's.
void TDBEdit::SetTextFromUser(const std::string& value) {
  if (link_->Field() && !EditField(*link_)) {
    Changed(ccText);  // the widget shows the field's text again
    return;
  }
  TCustomMaskEdit::SetTextFromUser(value);
}

// focused_ is set before DataChange so that it loads Text rather than DisplayText; a Modified edit
// keeps what was typed.
void TDBEdit::DoEnter() {
  focused_ = true;
  if (link_->Field() && !Modified) DataChange();
  TCustomMaskEdit::DoEnter();
}

// If UpdateRecord raises, focused_ stays true and the base DoExit is skipped, so the focus stays
// here with the text selected. Otherwise, when the dataset is not editing, the value is reloaded
// so it shows as DisplayText.
void TDBEdit::DoExit() {
  try {
    link_->UpdateRecord();
  } catch (...) {
    SelectAll();
    throw;
  }
  focused_ = false;
  if (link_->Field() && !link_->Editing()) DataChange();
  TCustomMaskEdit::DoExit();
}

// ---------------------------------------------------------------------------
// TDBText

PMV21_PUBLISHED(TDBText) { PublishLink<decltype(b), TDBText>(b); }

// The caption is the field's DisplayText, and it is empty when there is no field; the label never
// edits.
TDBText::TDBText(TComponent* owner) : TCustomLabel(owner), link_(std::make_unique<TDBControlLink>(this)) {
  SetAutoSize(false);
  auto change = [this] {
    TField* f = link_->Field();
    SetCaption(f ? f->DisplayText() : std::string());
  };
  link_->OnDataChange = change;
  link_->OnActiveChange = change;
}

TDBText::~TDBText() { link_->SetDataSource(nullptr); }

void TDBText::Notification(TComponent* component, TOperation operation) {
  TCustomLabel::Notification(component, operation);
  if (operation == opRemove) link_->Removed(component);
}

// ---------------------------------------------------------------------------
// TDBMemo

PMV21_PUBLISHED(TDBMemo) {
  PublishLink<decltype(b), TDBMemo>(b);
  b.Property("ReadOnly", &TDBMemo::DBReadOnly, &TDBMemo::SetDBReadOnly);
}

void TDBMemo::SetDBReadOnly(bool value) {
  link_->ReadOnly = value;
  SetReadOnly(!link_->CanModify());
}

// The memo writes the whole text with SetAsString rather than SetText.
TDBMemo::TDBMemo(TComponent* owner) : TCustomMemo(owner), link_(std::make_unique<TDBControlLink>(this)) {
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnActiveChange = [this] { DataChange(); };
  link_->OnEditingChange = [this] { SetReadOnly(!link_->CanModify()); };
  link_->OnUpdateData = [this] {
    if (TField* f = link_->Field()) f->SetAsString(Text());
  };
}

TDBMemo::~TDBMemo() { link_->SetDataSource(nullptr); }

void TDBMemo::Notification(TComponent* component, TOperation operation) {
  TCustomMemo::Notification(component, operation);
  if (operation == opRemove) link_->Removed(component);
}

// This follows the same loading_ pattern as TDBEdit::DataChange, so reloading does not mark the
// link modified.
void TDBMemo::DataChange() {
  loading_ = true;
  try {
    TField* f = link_->Field();
    SetText(f ? f->AsString() : std::string());
  } catch (...) {
    loading_ = false;
    throw;
  }
  loading_ = false;
  Modified = false;
  SetReadOnly(!link_->CanModify());
}

void TDBMemo::Change() {
  if (!loading_) link_->Modified();
  TCustomMemo::Change();
}

// Enter (13) counts as an editing key here because it inserts a line. Escape reloads the field's
// text, but unlike the edit it does not select it.
void TDBMemo::KeyPress(char32_t& key) {
  TCustomMemo::KeyPress(key);
  if (!key || !link_->Field()) return;
  if ((EditingKey(key) || key == 13) && !EditField(*link_)) {
    Beep();
    key = 0;
  } else if (key == 27) {
    DataChange();
    key = 0;
  }
}

void TDBMemo::SetTextFromUser(const std::string& value) {
  if (link_->Field() && !EditField(*link_)) {
    Changed(ccText);
    return;
  }
  TCustomMemo::SetTextFromUser(value);
}

void TDBMemo::DoExit() {
  link_->UpdateRecord();
  TCustomMemo::DoExit();
}

// ---------------------------------------------------------------------------
// TDBCheckBox

PMV21_PUBLISHED(TDBCheckBox) {
  PublishLink<decltype(b), TDBCheckBox>(b);
  b.Property("ReadOnly", &TDBCheckBox::DBReadOnly, &TDBCheckBox::SetDBReadOnly);
  b.Property("ValueChecked", &TDBCheckBox::ValueChecked, ShownField(&TDBCheckBox::ValueChecked));
  b.Property("ValueUnchecked", &TDBCheckBox::ValueUnchecked, ShownField(&TDBCheckBox::ValueUnchecked));
}

// A grayed box clears the field to null, a Boolean field takes Checked, and any other field takes
// the first text of ValueChecked or ValueUnchecked.
TDBCheckBox::TDBCheckBox(TComponent* owner)
    : TCustomCheckBox(owner), link_(std::make_unique<TDBControlLink>(this)) {
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnActiveChange = [this] { DataChange(); };
  link_->OnUpdateData = [this] {
    TField* f = link_->Field();
    if (!f) return;
    if (State() == cbGrayed) f->Clear();
    else if (f->DataType() == ftBoolean) f->SetAsBoolean(Checked());
    else f->SetText(ValueList(Checked() ? ValueChecked : ValueUnchecked).front());
  };
}

TDBCheckBox::~TDBCheckBox() { link_->SetDataSource(nullptr); }

// This sets the base ReadOnly directly from the value, not from the link's CanModify.
void TDBCheckBox::SetDBReadOnly(bool value) {
  link_->ReadOnly = value;
  ReadOnly = value;
}

void TDBCheckBox::Notification(TComponent* component, TOperation operation) {
  TCustomCheckBox::Notification(component, operation);
  if (operation == opRemove) link_->Removed(component);
}

// A null field shows grayed, and no field at all shows unchecked. Texts compare with SameText, and
// ValueChecked is tried first: with ValueChecked "Y;Yes", a field text "yes" gives cbChecked.
void TDBCheckBox::DataChange() {
  TField* f = link_->Field();
  TCheckBoxState s = cbGrayed;
  if (f && !f->IsNull()) {
    if (f->DataType() == ftBoolean) {
      s = f->AsBoolean() ? cbChecked : cbUnchecked;
    } else {
      std::string text = f->Text();
      for (const auto& v : ValueList(ValueChecked))
        if (SameText(v, text)) s = cbChecked;
      if (s == cbGrayed)
        for (const auto& v : ValueList(ValueUnchecked))
          if (SameText(v, text)) s = cbUnchecked;
    }
  } else if (!f) {
    s = cbUnchecked;
  }
  SetStateQuiet(s);
}

// When refused, ccState makes the widget show the unchanged state again; an accepted toggle marks
// the link modified.
void TDBCheckBox::Toggle() {
  if (link_->Field() && !EditField(*link_)) {
    Changed(ccState);
    return;
  }
  TCustomCheckBox::Toggle();
  link_->Modified();
}

void TDBCheckBox::DoExit() {
  link_->UpdateRecord();
  TCustomCheckBox::DoExit();
}

// ---------------------------------------------------------------------------
// TDBRadioGroup

PMV21_PUBLISHED(TDBRadioGroup) {
  PublishLink<decltype(b), TDBRadioGroup>(b);
  b.Property("Values", &TDBRadioGroup::Values, &TDBRadioGroup::SetValues);
  b.Property("ReadOnly", &TDBRadioGroup::DBReadOnly, &TDBRadioGroup::SetDBReadOnly);
}

// The control's own CanModify follows the opposite of ReadOnly.
void TDBRadioGroup::SetDBReadOnly(bool value) {
  link_->ReadOnly = value;
  CanModify = !value;
}

// A change of Values re-reads the field, so the checked item follows the new value texts.
TDBRadioGroup::TDBRadioGroup(TComponent* owner)
    : TCustomRadioGroup(owner),
      link_(std::make_unique<TDBControlLink>(this)),
      values_(std::make_unique<TItemStrings>()) {
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnActiveChange = [this] { DataChange(); };
  link_->OnUpdateData = [this] {
    if (TField* f = link_->Field()) f->SetText(Value());
  };
  values_->OnChange = [this](TObject*) { DataChange(); };
}

// OnChange is cleared first, so nothing done to values_ from here on calls DataChange.
TDBRadioGroup::~TDBRadioGroup() {
  values_->OnChange = nullptr;
  link_->SetDataSource(nullptr);
}

void TDBRadioGroup::Notification(TComponent* component, TOperation operation) {
  TCustomRadioGroup::Notification(component, operation);
  if (operation == opRemove) link_->Removed(component);
}

// Returns "" when the index is out of range. For example, with Items {"Red", "Green", "Blue"} and
// Values {"R", "G"}, index 1 gives "G" and index 2 falls back to the caption "Blue".
std::string TDBRadioGroup::ValueOf(int index) const {
  if (index < 0 || index >= Items()->Count()) return {};
  return index < values_->Count() ? values_->Strings(index) : Items()->Strings(index);
}

std::string TDBRadioGroup::Value() const { return ValueOf(ItemIndex()); }

// The last matching item wins, and no match gives -1, which checks no item. Without a field the
// text is "", which matches an item whose value is empty.
void TDBRadioGroup::DataChange() {
  TField* f = link_->Field();
  std::string text = f ? f->Text() : std::string();
  int found = -1;
  for (int i = 0; i < Items()->Count(); ++i)
    if (ValueOf(i) == text) found = i;
  SetItemIndex(found);
}

// A refusal sets the current index again so the widget shows it. The link is marked modified only
// when the index really changed.
void TDBRadioGroup::SelectFromUser(int index) {
  if (link_->Field() && !EditField(*link_)) {
    SetItemIndex(ItemIndex());
    return;
  }
  int before = ItemIndex();
  TCustomRadioGroup::SelectFromUser(index);
  if (ItemIndex() != before) link_->Modified();
}

void TDBRadioGroup::DoExit() {
  link_->UpdateRecord();
  TCustomRadioGroup::DoExit();
}

// ---------------------------------------------------------------------------
// TDBComboBox

PMV21_PUBLISHED(TDBComboBox) {
  PublishLink<decltype(b), TDBComboBox>(b);
  b.Property("ReadOnly", &TDBComboBox::DBReadOnly, &TDBComboBox::SetDBReadOnly);
}

void TDBComboBox::SetDBReadOnly(bool value) {
  link_->ReadOnly = value;
  SetReadOnly(!link_->CanModify());
}

// With MapList the field receives the value part of the chosen item, and otherwise it receives the
// typed text.
TDBComboBox::TDBComboBox(TComponent* owner)
    : TCustomComboBox(owner), link_(std::make_unique<TDBControlLink>(this)) {
  link_->OnDataChange = [this] { DataChange(); };
  link_->OnActiveChange = [this] { DataChange(); };
  link_->OnEditingChange = [this] { SetReadOnly(!link_->CanModify()); };
  link_->OnUpdateData = [this] {
    if (TField* f = link_->Field()) f->SetText(MapList() ? Value() : Text());
  };
}

TDBComboBox::~TDBComboBox() { link_->SetDataSource(nullptr); }

void TDBComboBox::Notification(TComponent* component, TOperation operation) {
  TCustomComboBox::Notification(component, operation);
  if (operation == opRemove) link_->Removed(component);
}

// With MapList, the field text chooses the item by its value part. Read-only is refreshed each
// time the field's data comes in.
void TDBComboBox::DataChange() {
  TField* f = link_->Field();
  std::string text = f ? f->Text() : std::string();
  if (MapList()) SetValue(text);
  else SetText(text);
  SetReadOnly(!link_->CanModify());
}

// A refusal reloads the field's value into the combo. Unlike the radio group, an accepted
// selection marks the link modified even when it picked the same item.
void TDBComboBox::SelectFromUser(int index) {
  if (link_->Field() && !EditField(*link_)) {
    DataChange();
    return;
  }
  TCustomComboBox::SelectFromUser(index);
  link_->Modified();
}

void TDBComboBox::SetTextFromUser(const std::string& value) {
  if (link_->Field() && !EditField(*link_)) {
    DataChange();
    return;
  }
  TCustomComboBox::SetTextFromUser(value);
  link_->Modified();
}

void TDBComboBox::DoExit() {
  link_->UpdateRecord();
  TCustomComboBox::DoExit();
}
