#pragma once
// Building forms and data modules in code: one call per component, giving
// its owner, parent, name, place and caption at once, so that a
// constructor reads like the component table of its window.
//
//   auto* mnuData = NewMenuItem(mainMenu, "mnuData", "资料(&D)");
//   NewMenuItem(mnuData, "mnuAdd", "新增(&A)", ShortCut(VK_F5, {}), [this](TObject*) { AddRecord(); });
//   NewToolButton(tlbMain, "btnAdd", 0, "新增", [this](TObject*) { AddRecord(); });
//   NewStatusPanel(sbMain, 45, "浏览");
//   auto* edItem = BindField(NewControl<TDBEdit>(this, pnlHead, "edItem", 80, 10, 120, 21), dsMain, "ME001");
//   NewLabelFor(edItem, "lblItem", "产品品号", 10, 60);
//
// An empty name leaves the component unnamed.

#include <string>

#include "platform/ui/Controls.h"

class TDataSet;
class TDataSource;
class TField;
class TLabel;
class TMenu;
class TMenuItem;
class TStatusBar;
class TStatusPanel;
class TToolBar;
class TToolButton;

namespace form_builder_detail {
void Place(TControl* control, TWinControl* parent, int left, int top, int width, int height,
           const std::string& caption);
TComponent* FieldOwner(TDataSet* dataSet);
void AttachField(TField* field, TDataSet* dataSet, const std::string& fieldName, const std::string& label, int size,
                 int displayWidth);
}  // namespace form_builder_detail

// A new component of class T owned by owner and named name. A name the
// owner cannot take raises, and the component is freed again.
template <class T>
T* NewComponent(TComponent* owner, const std::string& name = {}) {
  T* component = new T(owner);
  try {
    if (!name.empty()) component->SetName(name);
  } catch (...) {
    component->Free();
    throw;
  }
  return component;
}

// A new control of class T owned by owner, named name, on parent at the
// given bounds, with the caption (none given: the control's own stays).
template <class T>
T* NewControl(TComponent* owner, TWinControl* parent, const std::string& name, int left, int top, int width,
              int height, const std::string& caption = {}) {
  T* control = NewComponent<T>(owner, name);
  form_builder_detail::Place(control, parent, left, top, width, height, caption);
  return control;
}

// A caption label for control, owned by the control's owner and on its
// parent: at left, 4 pixels below the control's top so that its text sits
// on the line of an edit's text, width wide (an auto-sized label fits its
// caption instead). Its FocusControl is the control.
TLabel* NewLabelFor(TWinControl* control, const std::string& name, const std::string& caption, int left,
                    int width);

// Binds a data-aware control to a field of a data source; answers the control.
template <class T>
T* BindField(T* control, TDataSource* source, const std::string& fieldName) {
  control->SetDataSource(source);
  control->SetDataField(fieldName);
  return control;
}

// A new field of class F in the dataset, owned by the dataset's owner, with
// its display label, size (0: the class's own) and display width (0: none).
template <class F>
F* NewField(TDataSet* dataSet, const std::string& fieldName, const std::string& label, int size = 0,
            int displayWidth = 0) {
  F* field = new F(form_builder_detail::FieldOwner(dataSet));
  form_builder_detail::AttachField(field, dataSet, fieldName, label, size, displayWidth);
  return field;
}

// A new menu item at the end of a menu's top level or of an item's submenu,
// owned by the menu's owner, with its shortcut and click handler.
TMenuItem* NewMenuItem(TMenu* menu, const std::string& name, const std::string& caption, TShortCut shortCut = 0,
                       TNotifyEvent onClick = nullptr);
TMenuItem* NewMenuItem(TMenuItem* parent, const std::string& name, const std::string& caption,
                       TShortCut shortCut = 0, TNotifyEvent onClick = nullptr);
// A separator line at the end of an item's submenu.
TMenuItem* NewMenuLine(TMenuItem* parent, const std::string& name = {});

// A new button at the end of the toolbar, owned by the toolbar's owner, with
// its image, hint and click handler.
TToolButton* NewToolButton(TToolBar* bar, const std::string& name, int imageIndex, const std::string& hint,
                           TNotifyEvent onClick = nullptr);
// A new panel at the end of the status bar.
TStatusPanel* NewStatusPanel(TStatusBar* bar, int width, const std::string& text = {});
