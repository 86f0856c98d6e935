#pragma once
// Input as a person gives it: key presses and releases, characters typed one
// by one, mouse presses, releases and double clicks at a place on a control,
// a cell of a grid or an item of a menu. A widgetset that shows real widgets
// delivers them as window-system events to those widgets, so that what the
// widgets themselves do with input (masks, selection on entry, focus moved
// by the toolkit, mouse events on a table) is part of what a script or a
// test proves. Headless there is none: WidgetSet()->UserInput() is nullptr.
//
// Each call returns once the events and what they started have been
// handled; a modal window they open runs its loop inside the call.
// EUserInput names what cannot be reached (a hidden control, a cell outside
// the grid, a menu item that is not shown).

#include <cstdint>
#include <string>

#include "platform/core/Exceptions.h"
#include "platform/ui/Controls.h"

class TCustomForm;
class TCustomGrid;
class TMenuItem;

PMV21_DECLARE_EXCEPTION(EUserInput, Exception);

enum class TMouseAction { Click, DoubleClick, Press, Release };

class TUserInput {
 public:
  virtual ~TUserInput();

  // A key at the focused widget of the form (the form shown last when
  // nullptr): pressed and released, with the modifier keys of shift
  // pressed before and released after it.
  virtual void Key(TCustomForm* form, uint16_t key, TShiftState shift) = 0;
  // Characters typed one after the other at the focused widget.
  virtual void Type(TCustomForm* form, const std::string& text) = 0;
  // The mouse at (x, y) of the control's client area; the centre when x is
  // negative. Delivered to the widget a person would hit there.
  virtual void Mouse(TControl* control, TMouseAction action, TMouseButton button, TShiftState shift,
                     int x = -1, int y = -1) = 0;
  // The mouse on a cell of a grid, scrolled into view first as the user
  // would; fixed rows and columns included (a title cell).
  virtual void MouseCell(TCustomGrid* grid, int col, int row, TMouseAction action, TShiftState shift) = 0;
  // An item of a list box or combo box chosen with the mouse (a combo
  // box's list dropped down first).
  virtual void ChooseItem(TControl* control, int index) = 0;
  // A menu item chosen with the mouse: its menus opened from the form's
  // menu bar (or from the popup menu shown), then the item clicked.
  virtual void ChooseMenuItem(TMenuItem* item) = 0;
  // The wheel turned over a control by steps (positive: away from the user).
  virtual void Wheel(TControl* control, int steps) = 0;
  // Whether the control (or a widget inside it) has the keyboard focus now.
  virtual bool HasFocus(TControl* control) const = 0;
  // Lets the widgets handle what is pending (painting, posted events).
  virtual void Settle() = 0;
};
