/*
 * Puts a caption label beside three edit and combo box classes, and a lookup button beside one
 * data edit. TEditLabelLink holds a TLabel created with the control as owner and places it again
 * through Place when the caption, position, spacing, bounds or parent change. The
 * PMV21_EDIT_LABEL_FOLLOWS macro supplies the overrides that forward those changes. TKxBtnDBEdit
 * keeps a TGSpeedButton square beside the edit in the same way. Both the link and the edit drop
 * their pointer when the freed component's removal notice arrives.
 */
#include "controls/KxcEdit.h"

#include "controls/F2Button.h"
#include "platform/core/Published.h"

// ---------------------------------------------------------------------------
// The caption label

TEditLabelLink::TEditLabelLink(TWinControl* control) : control_(control), label_(new TLabel(control)) {
  label_->SetName("EditLabel");
  label_->SetCaption({});
  // Clicking the label or pressing its accelerator moves the focus to the control.
  label_->SetFocusControl(control);
  // The control gets the label's removal notice, which reaches Removed through the control's
  // Notification and nulls label_.
  label_->FreeNotification(control);
}

std::string TEditLabelLink::Caption() const { return label_ ? label_->Caption() : std::string(); }

void TEditLabelLink::SetCaption(const std::string& value) {
  if (!label_) return;
  label_->SetCaption(value);
  Place();
}

void TEditLabelLink::SetPosition(TLabelPosition value) {
  position_ = value;
  Place();
}

void TEditLabelLink::SetSpacing(int value) {
  // Negative spacing is dropped silently and the label stays where it was.
  if (value < 0) return;
  spacing_ = value;
  Place();
}

void TEditLabelLink::Place() {
  if (!label_) return;
  const TWinControl* e = control_;
  int left = e->Left(), top = e->Top();
  switch (position_) {
    case lpAbove:
      // Above: the label's bottom sits spacing pixels over the control's top. An edit top of 100,
      // label height 13 and spacing 4 give a top of 83.
      top = e->Top() - label_->Height() - spacing_;
      break;
    case lpBelow:
      top = e->Top() + e->Height() + spacing_;
      break;
    case lpLeft:
      left = e->Left() - label_->Width() - spacing_;
      // Left and right centre the label vertically. An edit top of 100 and height 21 with a label
      // height of 13 give 100 + (21 − 13) / 2 = 104.
      top = e->Top() + (e->Height() - label_->Height()) / 2;
      break;
    case lpRight:
      left = e->Left() + e->Width() + spacing_;
      top = e->Top() + (e->Height() - label_->Height()) / 2;
      break;
  }
  // Only the position changes; the label keeps its own width and height.
  label_->SetBounds(left, top, label_->Width(), label_->Height());
}

void TEditLabelLink::FollowParent() {
  if (!label_) return;
  // The label becomes a sibling on the control's parent because its coordinates come from the
  // control's Left and Top.
  label_->SetParent(control_->Parent());
  Place();
}

void TEditLabelLink::FollowEnabled() {
  if (label_) label_->SetEnabled(control_->Enabled());
}

void TEditLabelLink::FollowVisible() {
  if (label_) label_->SetVisible(control_->Visible());
}

void TEditLabelLink::Removed(TComponent* component) {
  if (component == label_) label_ = nullptr;
}

// What every caption-label control does with its label.
#define PMV21_EDIT_LABEL_FOLLOWS(TClass, TBase)                          \
  void TClass::SetParent(TWinControl* parent) {                          \
    TBase::SetParent(parent);                                            \
    if (labelLink_) labelLink_->FollowParent();                          \
  }                                                                      \
  void TClass::SetBounds(int left, int top, int width, int height) {     \
    TBase::SetBounds(left, top, width, height);                          \
    if (labelLink_) labelLink_->Place();                                 \
  }                                                                      \
  void TClass::SetEnabled(bool value) {                                  \
    TBase::SetEnabled(value);                                            \
    if (labelLink_) labelLink_->FollowEnabled();                         \
  }                                                                      \
  void TClass::SetVisible(bool value) {                                  \
    TBase::SetVisible(value);                                            \
    if (labelLink_) labelLink_->FollowVisible();                         \
  }                                                                      \
  void TClass::Notification(TComponent* component, TOperation operation) { \
    TBase::Notification(component, operation);                           \
    if (operation == opRemove && labelLink_) labelLink_->Removed(component); \
  }

// This is expanded inside each class's published block, where the published Caption is the label's
// caption.
#define PMV21_EDIT_LABEL_PUBLISHED(TClass)                                                 \
  b.Property("Caption", &TClass::LabelCaption, &TClass::SetLabelCaption);                  \
  b.Property("LabelPosition", &TClass::LabelPosition, &TClass::SetLabelPosition);          \
  b.Property("LabelSpacing", &TClass::LabelSpacing, &TClass::SetLabelSpacing);

// The display label of the field a data-aware control is bound to; empty
// when there is none.
template <class TControlClass>
static std::string DisplayLabelOf(const TControlClass* control, const std::string& fieldName) {
  TDataSource* source = control->DataSource();
  // An empty result for a missing source, dataset or field lets the callers keep the current
  // caption.
  if (!source || !source->DataSet()) return {};
  TField* field = source->DataSet()->FindField(fieldName);
  return field ? field->DisplayLabel() : std::string();
}

// ---------------------------------------------------------------------------
// TKxDBEdit

PMV21_PUBLISHED(TKxDBEdit) {
  PMV21_EDIT_LABEL_PUBLISHED(TKxDBEdit)
  b.Property("DataField", &TKxDBEdit::DataField, &TKxDBEdit::SetDataField);
}

TKxDBEdit::TKxDBEdit(TComponent* owner) : TDBEdit(owner), labelLink_(std::make_unique<TEditLabelLink>(this)) {}

TKxDBEdit::~TKxDBEdit() = default;

void TKxDBEdit::SetDataField(const std::string& value) {
  TDBEdit::SetDataField(value);
  // Outside design time the data field changes without touching the caption. An empty display
  // label also leaves the caption as it is.
  if (!ComponentState().Contains(csDesigning)) return;
  std::string label = DisplayLabelOf(this, value);
  if (!label.empty()) SetLabelCaption(label);
}

PMV21_EDIT_LABEL_FOLLOWS(TKxDBEdit, TDBEdit)

// ---------------------------------------------------------------------------
// TKxBtnDBEdit

PMV21_PUBLISHED(TKxBtnDBEdit) {
  b.Property("ButtonSpacing", &TKxBtnDBEdit::ButtonSpacing, &TKxBtnDBEdit::SetButtonSpacing);
  b.Property("GlyphIndex", &TKxBtnDBEdit::GlyphIndex, &TKxBtnDBEdit::SetGlyphIndex);
  b.Property("ButtonHint", &TKxBtnDBEdit::ButtonHint, &TKxBtnDBEdit::SetButtonHint);
  b.Event("OnDialog", &TKxBtnDBEdit::OnDialog);
}

TKxBtnDBEdit::TKxBtnDBEdit(TComponent* owner) : TKxDBEdit(owner), button_(new TGSpeedButton(this)) {
  button_->SetName("F2Button");
  button_->SetFlat(true);
  // Pushes the default number 8 into the button so the button's glyph and glyphIndex_ start equal.
  button_->SetGlyphIndex(glyphIndex_);
  // Lets Notification null button_ if the button is freed before the edit.
  button_->FreeNotification(this);
  button_->OnClick = [this](TObject*) { ButtonClick(); };
  // Placed from the edit's current bounds; SetParent and SetBounds place it again later.
  PlaceButton();
}

TKxBtnDBEdit::~TKxBtnDBEdit() {
  // Clearing the handler keeps a late click from reaching the destroyed edit through the captured
  // this.
  if (button_) button_->OnClick = nullptr;
}

void TKxBtnDBEdit::SetButtonSpacing(int value) {
  buttonSpacing_ = value;
  PlaceButton();
}

void TKxBtnDBEdit::SetGlyphIndex(int value) {
  if (button_) button_->SetGlyphIndex(value);
  // The number is stored even when the button is gone, so GlyphIndex reports the last value set.
  glyphIndex_ = value;
}

std::string TKxBtnDBEdit::ButtonHint() const { return button_ ? button_->Hint() : std::string(); }

void TKxBtnDBEdit::SetButtonHint(const std::string& value) {
  if (button_) button_->SetHint(value);
}

void TKxBtnDBEdit::ButtonClick() {
  // An assigned OnDialog replaces the default focus-and-lookup entirely.
  if (OnDialog) {
    OnDialog(this);
    return;
  }
  FocusAndLookup(this);
}

void TKxBtnDBEdit::PlaceButton() {
  if (!button_) return;
  // The button is square with the edit's height, to the right of the edit. An edit at left 10 with
  // width 120, height 21 and spacing 2 gives the bounds (132, Top, 21, 21).
  button_->SetBounds(Left() + Width() + buttonSpacing_, Top(), Height(), Height());
}

void TKxBtnDBEdit::SetParent(TWinControl* parent) {
  // The base call runs first so the label follows; then the button joins the same parent, where
  // the edit's coordinates apply.
  TKxDBEdit::SetParent(parent);
  if (button_) button_->SetParent(parent);
  PlaceButton();
}

void TKxBtnDBEdit::SetBounds(int left, int top, int width, int height) {
  TKxDBEdit::SetBounds(left, top, width, height);
  PlaceButton();
}

void TKxBtnDBEdit::SetEnabled(bool value) {
  TKxDBEdit::SetEnabled(value);
  if (button_) button_->SetEnabled(value);
}

void TKxBtnDBEdit::SetVisible(bool value) {
  TKxDBEdit::SetVisible(value);
  if (button_) button_->SetVisible(value);
}

void TKxBtnDBEdit::Notification(TComponent* component, TOperation operation) {
  TKxDBEdit::Notification(component, operation);
  // Later calls skip the freed button because button_ is null.
  if (operation == opRemove && component == button_) button_ = nullptr;
}

// ---------------------------------------------------------------------------
// TKxDBComboBox

PMV21_PUBLISHED(TKxDBComboBox) {
  PMV21_EDIT_LABEL_PUBLISHED(TKxDBComboBox)
  b.Property("DataField", &TKxDBComboBox::DataField, &TKxDBComboBox::SetDataField);
}

TKxDBComboBox::TKxDBComboBox(TComponent* owner)
    : TDBComboBox(owner), labelLink_(std::make_unique<TEditLabelLink>(this)) {}

TKxDBComboBox::~TKxDBComboBox() = default;

void TKxDBComboBox::SetDataField(const std::string& value) {
  TDBComboBox::SetDataField(value);
  if (!ComponentState().Contains(csDesigning)) return;
  std::string label = DisplayLabelOf(this, value);
  // An equal label is not written again, which saves a repeat Place.
  if (!label.empty() && label != LabelCaption()) SetLabelCaption(label);
}

PMV21_EDIT_LABEL_FOLLOWS(TKxDBComboBox, TDBComboBox)

// ---------------------------------------------------------------------------
// TKxComboBox

PMV21_PUBLISHED(TKxComboBox) { PMV21_EDIT_LABEL_PUBLISHED(TKxComboBox) }

// Plain combo box: only the caption label, with no data field.
TKxComboBox::TKxComboBox(TComponent* owner)
    : TComboBox(owner), labelLink_(std::make_unique<TEditLabelLink>(this)) {}

TKxComboBox::~TKxComboBox() = default;

PMV21_EDIT_LABEL_FOLLOWS(TKxComboBox, TComboBox)
