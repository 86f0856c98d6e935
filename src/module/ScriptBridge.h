#pragma once
// The script bridge: how a host drives the module's window without a person
// (the reference host's --script mode, the end-to-end tests). Besides
// GetController the module exports
//
//   extern "C" bool GetScriptBridge(TDLLBaseController* controller, Variant* bridge);
//
// which answers an automation object for the controller (false only for a
// null controller). Ask for it right after GetController: SetMessageSink
// works before Open (the host-version messages of Open reach the sink); the
// other members act on the controller's window at the time of the call and
// raise EOleError while there is none. Its members, called late-bound by name:
// where the widgetset shows real widgets, the members that act as the user
// give real key and mouse events to them (UserInput.h): a click is a press
// and a release at the control's centre, a key a press and a release at the
// focused widget, typing one key per character; SetInput("model") makes
// them act on the controls directly instead.
//
//   Press(keys)               a key at the focused control, as the keyboard
//                             would send it: "F2", "Enter", "Escape", "Tab",
//                             "Up", "Down", "PageUp", "PageDown", "A", with
//                             "Ctrl+", "Alt+", "Shift+" before it
//   Click(component)          a click on the named control, menu item or tool
//                             button
//   DoubleClick(component)    a double click on the named control
//   Focus(component)          moves the focus there (OnExit / OnEnter run):
//                             a click into an edit or combo box
//   TypeText(component, text) clicks into the control (its text selected),
//                             types the text key by key, leaves with Tab
//   TypeCell(grid, col, row, text) selects the cell as a click would and
//                             stores text through its editor
//   ClickCell(grid, col, row[, "Ctrl"]) a click on a cell (a data grid's
//                             title sorts, a data cell moves there)
//   DoubleClickCell(grid, col, row) a double click on a cell
//   SetInput("real"|"model")  how the members above give input
//   ClickItem(component, caption) the item with that caption of a menu, a
//                             list box, a combo box or a list view
//   EditItem(listView, caption, text) edits an item's caption in place
//   GetProperty(path)         "Component.Property[.Sub]": a published property
//                             of a component of the window or of its data
//                             module ("Self" names the window); as text
//   FieldValue(dataset, field) the field's text in the current record
//   StatusText(index)         the text of panel index (from 0) of the
//                             window's status bar
//   Screenshot(fileName)      saves what the window shows as PNG; true when saved
//   ProcessMessages()         runs what is posted to the window (close, ...)
//   SetMessageSink(object)    every message dialog the window shows is first
//                             given to object.Message(kind, code, text,
//                             buttons, defaultButton): kind and code of the
//                             message code ("" for a dialog without one), the
//                             text, the button names joined by "," and the
//                             default button's name. Its answer is the modal
//                             result (1 OK, 2 Cancel, 6 Yes, 7 No, 10 Yes to
//                             all); 0 means "the default button".
//
// While a modal form is shown over the window (the query window), keys and
// screenshots go to the form shown last, and components are found in the
// modal forms, the latest first, before the window.
// A member raises EOleError naming what it could not find. Press, Click and
// TypeText answer false when the program refused the action silently (an
// entry or a save it refused after its message): the focus stays where it
// was, as for the user.

#include "module/DLLBaseCtrller.h"
#include "platform/variant/Variant.h"

extern "C" bool GetScriptBridge(TDLLBaseController* controller, Variant* bridge);
using TGetScriptBridgeFunc = bool (*)(TDLLBaseController*, Variant*);

// What GetScriptBridge answers (the library's main file exports it).
bool MakeScriptBridge(TDLLBaseController* controller, Variant* bridge);
