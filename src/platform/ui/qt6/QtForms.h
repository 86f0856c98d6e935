#pragma once
// Inside the Qt widgetset: the form's peer and the menus, which the input
// bridge, the dialogs and the tool buttons use as well.

#include "platform/ui/Menus.h"
#include "platform/ui/qt6/QtPeer.h"

class QEventLoop;
class QMenu;
class QMenuBar;

namespace pmv21_qt {

// Menus are rebuilt from the model each time they open. Each action holds
// its item (property "pmv21Item"), a popup menu its model ("pmv21Menu").
void FillMenu(QMenu* menu, TMenuItem* parent);

// A top-level window: the menu bar above the client area the controls go in.
class TFormPeer : public TQtPeer {
 public:
  explicit TFormPeer(TCustomForm* c);
  ~TFormPeer() override;
  QWidget* Container() const override { return client_; }
  // The height of the menu bar; 0 without a menu.
  int MenuHeight() const;
  QMenuBar* MenuBar() const { return menuBar_; }
  // Gives the Qt focus to the form's active control.
  void Focus();
  void PaintNow() override { PaintWidgetNow(widget_.data(), true); }
  // The loop a modal showing runs in; quit when the form's modal result ends it.
  QEventLoop* loop_ = nullptr;

 protected:
  void ApplyBounds() override;
  void ApplyColor() override;
  void Refresh(TControlChange what) override;
  void BuildMenu();

 private:
  TCustomForm* form_;
  QMenuBar* menuBar_;
  QWidget* client_;
};

}  // namespace pmv21_qt
