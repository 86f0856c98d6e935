/*
 * Backs the form builder templates with out-of-line helpers: placing a control on its parent and
 * attaching a new field to a dataset. It also creates labels, menu items, toolbar buttons and
 * status panels, each taking its owner from the control, menu or bar it joins.
 */
#include "platform/ui/FormBuilder.h"

#include <algorithm>

#include "platform/data/DB.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace form_builder_detail {

// The parent is set before the bounds, and an empty caption leaves the control's own caption.
void Place(TControl* control, TWinControl* parent, int left, int top, int width, int height,
           const std::string& caption) {
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  if (!caption.empty()) control->SetCaption(caption);
}

// Fields are owned by the dataset's owner, not by the dataset.
TComponent* FieldOwner(TDataSet* dataSet) { return dataSet->Owner(); }

// Size and display width are set only when positive, so 0 keeps the field class's own values. The
// field joins the dataset last, after its name, label and size are in place.
void AttachField(TField* field, TDataSet* dataSet, const std::string& fieldName, const std::string& label, int size,
                 int displayWidth) {
  field->SetFieldName(fieldName);
  field->SetDisplayLabel(label);
  if (size > 0) field->SetSize(size);
  if (displayWidth > 0) field->SetDisplayWidth(displayWidth);
  field->SetDataSet(dataSet);
}

}  // namespace form_builder_detail

TLabel* NewLabelFor(TWinControl* control, const std::string& name, const std::string& caption, int left,
                    int width) {
  // Height is fixed at 17. Example: an edit at Top 10 gets its label at Top 14.
  auto* label = NewControl<TLabel>(control->Owner(), control->Parent(), name, left, control->Top() + 4, width, 17,
                                   caption);
  label->SetFocusControl(control);
  return label;
}

TMenuItem* NewMenuItem(TMenu* menu, const std::string& name, const std::string& caption, TShortCut shortCut,
                       TNotifyEvent onClick) {
  TMenuItem* item = NewItem(menu->Owner(), caption, shortCut, std::move(onClick), name);
  menu->Items()->Add(item);
  return item;
}

TMenuItem* NewMenuItem(TMenuItem* parent, const std::string& name, const std::string& caption, TShortCut shortCut,
                       TNotifyEvent onClick) {
  // The item is owned by the parent item's owner and appended to its submenu.
  TMenuItem* item = NewItem(parent->Owner(), caption, shortCut, std::move(onClick), name);
  parent->Add(item);
  return item;
}

// The caption "-" makes a separator with no shortcut or handler.
TMenuItem* NewMenuLine(TMenuItem* parent, const std::string& name) { return NewMenuItem(parent, name, "-"); }

TToolButton* NewToolButton(TToolBar* bar, const std::string& name, int imageIndex, const std::string& hint,
                           TNotifyEvent onClick) {
  // The bar orders its buttons by Left: start right of every button it has.
  int left = 0;
  // Example: buttons at Left 0 and Left 24, each 23 wide, give left 47, so the new button starts
  // at 48.
  for (int i = 0; i < bar->ButtonCount(); ++i) {
    const TToolButton* other = bar->Buttons(i);
    left = std::max(left, other->Left() + other->Width());
  }
  auto* button = NewComponent<TToolButton>(bar->Owner(), name);
  button->SetLeft(left + 1);
  button->SetImageIndex(imageIndex);
  button->SetHint(hint);
  button->OnClick = std::move(onClick);
  // The parent is set last, so the bar sees the final Left when it takes the button.
  button->SetParent(bar);
  return button;
}

TStatusPanel* NewStatusPanel(TStatusBar* bar, int width, const std::string& text) {
  TStatusPanel* panel = bar->AddPanel();
  panel->SetWidth(width);
  panel->SetText(text);
  return panel;
}
