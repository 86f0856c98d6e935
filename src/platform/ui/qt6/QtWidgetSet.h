#pragma once
// The Qt 6 Widgets widgetset. Light header: no Qt types.
//
//   QApplication app(argc, argv);   // the program owns the application
//   TQtWidgetSet widgets;           // installs peers, dialogs, cursor, hints
//   form->Show();                   // the form appears as real widgets
//   app.exec();
//
// Every control shown on a form gets a widget placed at the control's pixel
// position; property changes of the model reach the widget, and keys, mouse
// clicks, focus changes and typed text go back into the model. Works on a
// real display and on the "offscreen" platform.

#include <memory>
#include <string>

class TControl;
class TCustomForm;

class TQtWidgetSet {
 public:
  TQtWidgetSet();
  ~TQtWidgetSet();
  TQtWidgetSet(const TQtWidgetSet&) = delete;
  TQtWidgetSet& operator=(const TQtWidgetSet&) = delete;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> impl_;
};

// For a library loaded by a Qt program: installs one widgetset when the
// process runs a QApplication (true when one is installed), and takes it
// away again before the library is unloaded.
bool EnsureQtWidgetSet();
void ReleaseQtWidgetSet();

// Renders a shown form (with a caption bar drawn above its client area and
// menu bar) into a PNG file; false when it cannot be written.
bool GrabFormToPng(TCustomForm* form, const std::string& fileName);

// Lets Qt handle pending events (posted messages of the model included).
void ProcessQtEvents();

class QWidget;
// The widget of a shown control (for tests and embedding); nullptr.
QWidget* WidgetOf(TControl* control);
