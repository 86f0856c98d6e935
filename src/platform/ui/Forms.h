#pragma once
// Forms, data modules, the application (message queue, exceptions, hints)
// and the screen (forms, active form, cursor).

#include <deque>
#include <exception>
#include <functional>

#include "platform/ui/Controls.h"

class TMainMenu;

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

constexpr uint32_t WM_PAINT = 0x000F;

PMV21_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize);
PMV21_ENUM(TWindowState, wsNormal, wsMinimized, wsMaximized);
PMV21_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
           poDesktopCenter, poMainFormCenter, poOwnerFormCenter);
PMV21_ENUM(TFormStyle, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop);
PMV21_ENUM(TBorderIcon, biSystemMenu, biMinimize, biMaximize, biHelp);
PMV21_SET(TBorderIcons, TBorderIcon);

PMV21_EVENT(TCloseEvent, void(TObject* Sender, TCloseAction& Action));
PMV21_EVENT(TCloseQueryEvent, void(TObject* Sender, bool& CanClose));
PMV21_EVENT(TShortCutEvent, void(uint16_t Key, TShiftState Shift, bool& Handled));

class TCustomForm : public TWinControl {
  PMV21_CLASS(TCustomForm, TWinControl)
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  // Runs OnCreate; CreateForm calls it once the whole object is built.
  virtual void AfterConstruction();
  // Runs OnDestroy, then destroys the controls and components.
  void BeforeDestruction() override;

  // The frame: the client area lies inside the border, below the caption
  // and the main menu's bar.
  int ClientWidth() const override;
  int ClientHeight() const override;
  int FrameWidth() const;   // left + right border
  int FrameHeight() const;  // caption, menu bar and borders
  static constexpr int kCaptionHeight = 19;
  static constexpr int kMenuBarHeight = 20;

  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  TBorderIcons BorderIcons = {biSystemMenu, biMinimize, biMaximize};
  TPosition Position = poDesigned;
  TFormStyle FormStyle = fsNormal;
  bool KeyPreview = false;
  bool Scaled = true;
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState value);

  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* value);
  // The main menu's items changed (the menu tells the form).
  void MenuChanged() { Changed(ccMenu); }

  // The focused control (or the one to focus when the form is shown).
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  // Moves the focus, running OnExit / OnEnter along the way. An exception
  // from an exit keeps the focus where it was and is raised again.
  void SetFocusedControl(TWinControl* control);
  // A control leaves the form or can no longer hold the focus.
  void ControlRemoving(TControl* control);
  void ControlHiding(TControl* control);

  // Showing and closing.
  void SetVisible(bool value) override;
  bool Active() const { return active_; }
  void Activate();
  void Deactivate();
  void BringFormToFront();
  void Close();
  bool CloseQuery();
  // Frees the form once the messages now queued are handled.
  void Release();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value);
  bool IsModal() const { return modal_; }
  // Shows the form modally through the dialog service; answers ModalResult.
  // Freeing the form while it is shown ends the show with mrCancel.
  TModalResult ShowModal();
  // For dialog services: ModalResult is set; closing runs OnCloseQuery and
  // OnClose; false (ModalResult back to mrNone) when the form stays open.
  bool CloseModal();
  // The widgetset painted the form (headless: the queued paint message).
  void Paint();
  void Update() override;

  // Keyboard entry points (widgetsets and tests). HandleKeyDown runs, in
  // order: menu shortcuts (the focused control's popup menus, OnShortCut,
  // the main menu), dialog keys the focused control does not want (Tab,
  // arrows, Enter for a default button, Escape for a cancel button), the
  // form's OnKeyDown when KeyPreview, the focused control's OnKeyDown, and
  // without a widget the control's own handling. HandleKeyPress runs the
  // form's OnKeyPress when KeyPreview, then the control's. Both answer true
  // when the key was used up (swallowed).
  bool HandleKeyDown(uint16_t& key, TShiftState shift);
  bool HandleKeyPress(char32_t& key);
  void HandleKeyUp(uint16_t& key, TShiftState shift);
  // A whole key stroke: down, the character it types (Enter 13, Escape 27,
  // Backspace 8, Space, letters and digits), up.
  void PressKey(uint16_t key, TShiftState shift = {});
  // Types text (UTF-8) into the focused control, character by character.
  void TypeText(const std::string& text);
  bool IsShortCut(uint16_t key, TShiftState shift);
  bool DialogKey(uint16_t key, TShiftState shift) override;

  // Messages: WM_CLOSE closes, WM_NEXTDLGCTL moves the focus (WParam 0:
  // next control, otherwise previous), WM_PAINT paints.
  void WndProc(TMessage& message) override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TShortCutEvent OnShortCut;

 protected:
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TBorderStyle borderStyle_ = bsSizeable;
  TWindowState windowState_ = wsNormal;
  TMainMenu* menu_ = nullptr;
  TWinControl* activeControl_ = nullptr;
  TWinControl* entered_ = nullptr;  // the control whose OnEnter ran last
  TCloseAction closeAction_ = caHide;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  bool* modalAlive_ = nullptr;  // ShowModal's flag, cleared when the form is freed
  bool active_ = false;
  bool created_ = false;
  bool destroyed_ = false;
  bool released_ = false;
  bool showing_ = false;
  bool closing_ = false;
};

class TForm : public TCustomForm {
  PMV21_CLASS(TForm, TCustomForm)
 public:
  explicit TForm(TComponent* owner);
};

// A non-visual container of components (datasets, connections).
class TDataModule : public TComponent {
  PMV21_CLASS(TDataModule, TComponent)
 public:
  explicit TDataModule(TComponent* owner);
  ~TDataModule() override;
  virtual void AfterConstruction();
  void BeforeDestruction() override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

 private:
  bool created_ = false;
  bool destroyed_ = false;
};

// Creates a form or data module and runs its OnCreate once it is built.
template <class T, class... Args>
T* CreateForm(Args&&... args) {
  T* obj = new T(std::forward<Args>(args)...);
  try {
    obj->AfterConstruction();
  } catch (...) {
    obj->Free();
    throw;
  }
  return obj;
}

// A small window showing a hint text.
class THintWindow : public TCustomControl {
  PMV21_CLASS(THintWindow, TCustomControl)
 public:
  explicit THintWindow(TComponent* owner);
  void ActivateHint(const TRect& rect, const std::string& hint);
  void ReleaseHint();
  bool IsActive() const { return Visible(); }
};

class TApplication : public TComponent {
  PMV21_CLASS(TApplication, TComponent)
 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  std::string Title;
  TCustomForm* MainForm = nullptr;
  bool ShowHint = true;
  int HintPause = 500;
  int HintHidePause = 2500;
  TColor HintColor = clInfoBk;
  bool Terminated() const { return terminated_; }
  void Terminate() { terminated_ = true; }

  // The message queue. Messages to a control that is gone are dropped.
  void PostMessage(HWND handle, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
  intptr_t SendMessage(HWND handle, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
  void ProcessMessages();
  // Handles now, in order, the queued messages msg of that control and
  // leaves the others queued.
  void ProcessMessagesOf(HWND handle, uint32_t msg);
  bool HasPendingMessages() const { return !queue_.empty(); }
  // Called after a message is queued: a widgetset wakes its event loop.
  std::function<void()> OnMessagePosted;
  // Frees the form when the queue is next handled.
  void ReleaseForm(TCustomForm* form);

  // An exception that reached the top of an event: the silent abort is
  // ignored, others go to OnException or are shown through the dialog
  // service. Answers false when there was nothing to show.
  void HandleException(const std::exception& e);
  std::function<void(const std::exception&)> OnException;
  void ShowException(const std::exception& e);
  // A message box through the dialog service (flags as MB_* values).
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

 private:
  struct Posted {
    HWND handle;
    TMessage message;
    TCustomForm* release = nullptr;
  };
  std::deque<Posted> queue_;
  bool terminated_ = false;
};

class TScreen : public TComponent {
  PMV21_CLASS(TScreen, TComponent)
 public:
  explicit TScreen(TComponent* owner);
  ~TScreen() override;

  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor value);
  // Told when the cursor changes (a widgetset shows it).
  std::function<void()> OnCursorChanged;

  int FormCount() const { return int(forms_.size()); }
  TCustomForm* Forms(int index) const;
  int DataModuleCount() const { return int(dataModules_.size()); }
  TDataModule* DataModules(int index) const;
  TCustomForm* ActiveForm() const { return activeForm_; }
  TWinControl* ActiveControl() const;

  int Width = 1024;
  int Height = 768;
  int PixelsPerInch = 96;
  TFont* IconFont() const { return iconFont_.get(); }
  TFont* HintFont() const { return hintFont_.get(); }
  TFont* MenuFont() const { return menuFont_.get(); }

 private:
  friend class TCustomForm;
  friend class TDataModule;
  TCursor cursor_ = crDefault;
  std::vector<TCustomForm*> forms_;
  std::vector<TDataModule*> dataModules_;
  TCustomForm* activeForm_ = nullptr;
  std::unique_ptr<TFont> iconFont_, hintFont_, menuFont_;
};

extern TApplication* Application;
extern TScreen* Screen;

// Posts a message to the control with that handle; SendMessage performs it.
void PostMessage(HWND handle, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
intptr_t SendMessage(HWND handle, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);

// Shows the hourglass for the life of the guard and restores the cursor that
// was there before.
class THourglass {
 public:
  explicit THourglass(TCursor cursor = crHourGlass);
  ~THourglass();
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;

 private:
  TCursor saved_;
};
