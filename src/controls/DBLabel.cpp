/*
 * A label follows its FocusControl, and every setter ends in Refresh. Refresh first fetches the
 * caption from the control's data field, then moves the label beside the control. The field is
 * found by name through the control's published DataSource and DataField properties, so it works
 * for any control that publishes both. SetFocusControl refuses a control already served by another
 * TDBLabel of the same owner, before the base setter runs.
 */
#include "controls/DBLabel.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/core/TypInfo.h"
#include "platform/data/DB.h"
#include "platform/ui/Dialogs.h"

PMV21_PUBLISHED(TDBLabel) {
  b.Property("AutoAlign", &TDBLabel::AutoAlign, &TDBLabel::SetAutoAlign);
  b.Property("AutoCaption", &TDBLabel::AutoCaption, &TDBLabel::SetAutoCaption);
  b.Property("FocusControl", &TDBLabel::FocusControl, &TDBLabel::SetFocusControl);
  b.Property("Gap", &TDBLabel::Gap, &TDBLabel::SetGap);
  b.Property("Pos", &TDBLabel::Pos, &TDBLabel::SetPos);
}

TDBLabel::TDBLabel(TComponent* owner) : TLabel(owner) { SetCaption("挂靠标签"); }

void TDBLabel::SetFocusControl(TWinControl* value) {
  // Only components of this label's owner are scanned. A refused value leaves the previous
  // FocusControl in place and skips Refresh.
  if (value && Owner())
    for (int i = 0; i < Owner()->ComponentCount(); ++i)
      if (auto* other = dynamic_cast<TDBLabel*>(Owner()->Components(i));
          other && other != this && other->FocusControl() == value) {
        MessageDlg("不能同时有两个 DBLabel 指到同一个 Control.", mtError, {mbOK});
        return;
      }
  TLabel::SetFocusControl(value);
  Refresh();
}

void TDBLabel::SetAutoAlign(bool value) {
  autoAlign_ = value;
  Refresh();
}

void TDBLabel::SetAutoCaption(bool value) {
  autoCaption_ = value;
  Refresh();
}

void TDBLabel::SetGap(uint8_t value) {
  // Gap and Pos skip Refresh when unchanged, while AutoAlign and AutoCaption refresh on every
  // call.
  if (value == gap_) return;
  gap_ = value;
  Refresh();
}

void TDBLabel::SetPos(TPos value) {
  if (value == pos_) return;
  pos_ = value;
  Refresh();
}

void TDBLabel::Refresh() {
  // Caption comes first, so the position is computed from the label's size after the new caption
  // is set.
  RefreshCaption();
  RefreshPosition();
}

void TDBLabel::RefreshCaption() {
  TWinControl* c = FocusControl();
  if (!autoCaption_ || !c) return;
  // Properties are read by name. A std::exception from the property lookups, FindField or
  // DisplayLabel is caught below and leaves the caption as it was.
  try {
    auto* source = dynamic_cast<TDataSource*>(GetObjectProp(c, "DataSource"));
    if (!source || !source->DataSet()) return;
    TField* field = source->DataSet()->FindField(GetStrProp(c, "DataField"));
    if (field) SetCaption(field->DisplayLabel());
  } catch (const std::exception&) {
    // A control without those properties, or a dataset that cannot answer.
  }
}

void TDBLabel::RefreshPosition() {
  TWinControl* c = FocusControl();
  if (!autoAlign_ || !c) return;
  auto centredTop = [&] {
    // Equal heights give equal tops; otherwise the middles meet. A control at top 10, height 21,
    // with a label of height 13, gives 10 + 10 - 6 = 14, clamped at 0.
    if (c->Height() == Height()) return c->Top();
    return std::max(c->Top() + c->Height() / 2 - Height() / 2, 0);
  };
  int left = Left(), top = Top();
  switch (pos_) {
    case psTop:
      left = c->Left();
      // A control at top 8 with a label of height 13 and gap 4 gives -9, which clamps to 0, so the
      // label may overlap the control.
      top = std::max(c->Top() - Height() - gap_, 0);
      break;
    case psLeft:
      top = centredTop();
      left = std::max(c->Left() - Width() - gap_, 0);
      break;
    case psRight:
      top = centredTop();
      left = std::max(c->Left() + c->Width() + gap_, 0);
      break;
    case psBottom:
      left = c->Left();
      top = std::max(c->Top() + c->Height() + gap_, 0);
      break;
  }
  // Only Left and Top change; the label keeps its size.
  SetBounds(left, top, Width(), Height());
}
