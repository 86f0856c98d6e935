#pragma once
// The control model: controls, windowed controls, focus, keys and messages.
//
// The model holds all state and behaviour and draws nothing. A widgetset
// (the Qt 6 one in platform/ui/qt6, or none in tests) renders it: each
// control shown on a form gets a peer from the installed TWidgetSet, the
// model tells the peer what changed (TControlChange), and the peer feeds
// input back through the model's entry points (Click, the form's key
// handling, SetFocus, SetTextFromUser, ...). Without a widgetset the model
// also does the small amount of editing a native widget would do, so that
// tests can type into an edit.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Graphics.h"
#include "platform/ui/Keys.h"

class TWinControl;
class TCustomForm;
class TPopupMenu;
class TControl;
class TCanvas;

struct TPoint {
  int X = 0;
  int Y = 0;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool operator==(const TRect&) const = default;
};
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }
inline TRect Bounds(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

PMV21_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient);
PMV21_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom);
PMV21_SET(TAnchors, TAnchorKind);
PMV21_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle);
PMV21_ENUM(TBevelCut, bvNone, bvLowered, bvRaised, bvSpace);
PMV21_ENUM(TBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin);

PMV21_EVENT(TMouseEvent,
            void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y));
PMV21_EVENT(TMouseMoveEvent, void(TObject* Sender, TShiftState Shift, int X, int Y));

// Window messages. A message goes to a control through Perform (at once) or
// through the application's queue (PostMessage, handled by ProcessMessages).
using HWND = intptr_t;
struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_NEXTDLGCTL = 0x0028;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t CM_RELEASE = 0xB000 + 33;

// What changed in a control, for its peer.
enum TControlChange {
  ccBounds,       // Left, Top, Width, Height
  ccVisible,
  ccEnabled,
  ccColor,
  ccFont,
  ccText,         // Caption / Text
  ccHint,         // Hint, ShowHint
  ccCursor,
  ccContent,      // items, lines, cells, columns, panels, images, glyphs
  ccState,        // checked state, item index, position, selection, read-only
  ccChildren,     // a child control came or went, or the z-order changed
  ccFocus,        // (forms) the focused control changed
  ccMenu,         // (forms) the main menu or one of its items changed
  ccWindowState,  // (forms) window state, modal result, activation
  ccOther,        // any other property of the control's own
};

// The widgetset's side of one control.
class TControlPeer {
 public:
  virtual ~TControlPeer();
  virtual void Changed(TControlChange what) = 0;
  // The widget edits typed text itself, so the model leaves that to it.
  virtual bool NativeInput() const { return true; }
  // Paints the widget and what it holds now, not when the event loop next
  // runs (a long task on the user's thread shows its progress this way).
  virtual void PaintNow() {}
};

// A widgetset makes peers for controls when a form is shown.
class TWidgetSet {
 public:
  virtual ~TWidgetSet();
  // nullptr when the control has no widget of its own (it is drawn by its
  // parent's peer, like the sheets' tabs or the tool buttons).
  virtual std::unique_ptr<TControlPeer> CreatePeer(TControl* control) = 0;
  // Saves what a shown form looks like as a PNG file; false when it cannot.
  virtual bool GrabFormToPng(TCustomForm* form, const std::string& fileName);
  // Real key and mouse input to the widgets (UserInput.h); nullptr when the
  // widgetset cannot give it.
  virtual class TUserInput* UserInput() { return nullptr; }
};
TWidgetSet* WidgetSet();  // nullptr: headless
void SetWidgetSet(TWidgetSet* widgetSet);
// The picture of a shown form through the installed widgetset; false when
// headless or when the file cannot be written.
bool SaveFormImage(TCustomForm* form, const std::string& fileName);

// The setter of a published data member a control shows: written by name
// (a language package, the per-user settings, a script) after the widget
// exists, the widget shows the new value.
//   b.Property("WordWrap", &TCustomMemo::WordWrap, ShownField(&TCustomMemo::WordWrap));
template <class T, class V>
auto ShownField(V T::*member) {
  return [member](T* control, V value) {
    control->*member = std::move(value);
    control->FieldChanged();
  };
}

class TControl : public TComponent {
  PMV21_CLASS(TControl, TComponent)
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  void BeforeDestruction() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // A published data member was written by name (ShownField below): the
  // widget shows its value.
  void FieldChanged();

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  virtual int ClientWidth() const { return width_; }
  virtual int ClientHeight() const { return height_; }
  void SetClientWidth(int value);
  void SetClientHeight(int value);
  TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
  // The position of the control's top-left corner on its form's client area.
  TPoint FormOrigin() const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors value) { anchors_ = value; }

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible itself and every parent up to its form.
  bool IsShowing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);
  // Enabled itself and every parent.
  bool IsEnabled() const;

  TColor Color() const { return color_; }
  void SetColor(TColor value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* value) { font_->Assign(value); }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);

  // Caption and Text are the same text (edits publish Text, others Caption).
  const std::string& Caption() const { return text_; }
  void SetCaption(const std::string& value) { SetText(value); }
  const std::string& Text() const { return text_; }
  virtual void SetText(const std::string& value);

  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& value);
  bool ShowHint() const;  // the parent's while ParentShowHint
  void SetShowHint(bool value);
  bool ParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool value);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor value);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* value);
  int HelpContext = 0;

  // The form that holds the control (itself for a form); nullptr.
  TCustomForm* ParentForm() const;
  void BringToFront();
  void SendToBack();

  // Input. Click runs OnClick; MouseDown / MouseUp run their events (a right
  // button release over a control with a popup menu opens it).
  virtual void Click();
  virtual void DblClick();
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // The mouse moved to (x, y) of the client area, Shift as held: runs
  // OnMouseMove. A widgetset reports moves with no button held only to
  // controls that have OnMouseMove when they are shown.
  virtual void MouseMove(TShiftState shift, int x, int y);

  // Messages: Perform runs WndProc at once and answers the result.
  intptr_t Perform(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
  virtual void WndProc(TMessage& message);

  // The widgetset's peer (nullptr when not rendered).
  TControlPeer* Peer() const { return peer_.get(); }
  bool HasNativeInput() const { return peer_ && peer_->NativeInput(); }
  // Asks the peer to repaint.
  void Invalidate() { Changed(ccContent); }
  // Paints what is pending of the control at once: its peer paints now;
  // a form without a peer also handles its queued paint message now.
  virtual void Update();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // Peers, created top-down when a form is shown (public for widgetsets).
  virtual void CreatePeers();
  virtual void DestroyPeers();
  // The canvas the control paints on; only set while it paints (TPaintScope).
  TCanvas* Canvas() const { return canvas_; }

 protected:
  // Tells the peer; descendants call it from their setters.
  void Changed(TControlChange what);
  virtual void FontChanged();
  virtual void ParentFontChanged();
  virtual void ParentColorChanged();
  // Bounds have changed (after the peer was told).
  virtual void Resized(int oldWidth, int oldHeight);
  void Notification(TComponent* component, TOperation operation) override;
  // Called when the control is inserted into or taken out of a parent.
  virtual void ParentChanged() {}
  void SetTextQuiet(const std::string& value) { text_ = value; }

  TWinControl* parent_ = nullptr;
  std::unique_ptr<TControlPeer> peer_;

 private:
  friend class TWinControl;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  bool visible_ = true;
  bool enabled_ = true;
  TColor color_ = clBtnFace;
  bool parentColor_ = false;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  bool fontFromParent_ = false;
  std::string text_;
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TCursor cursor_ = crDefault;
  TPopupMenu* popupMenu_ = nullptr;
  friend class TPaintScope;
  TCanvas* canvas_ = nullptr;
};

// A control without a window of its own: it cannot take the focus.
class TGraphicControl : public TControl {
  PMV21_CLASS(TGraphicControl, TControl)
 public:
  explicit TGraphicControl(TComponent* owner);
};

class TWinControl : public TControl {
  PMV21_CLASS(TWinControl, TControl)
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  void BeforeDestruction() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const;  // EListError when out of bounds
  bool ContainsControl(const TControl* control) const;  // itself or below

  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value);
  // Position among the parent's windowed children; -1 without parent.
  int TabOrder() const;
  void SetTabOrder(int value);
  // The windowed children in tab order.
  const std::vector<TWinControl*>& TabList() const { return tabList_; }
  // This control's windowed descendants in tab order, depth first.
  void GetTabOrderList(std::vector<TWinControl*>& list) const;

  // Focus. CanFocus: showing and enabled up to the form. SetFocus raises
  // EInvalidOperation when it cannot; an exception from the focused
  // control's exit (a refused value) keeps the focus where it was.
  bool Focused() const;
  virtual bool CanFocus() const;
  virtual void SetFocus();
  TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                               bool checkParent) const;
  void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);

  // The window handle: a number naming the control to PostMessage.
  HWND Handle();
  bool HandleAllocated() const { return handle_ != 0; }

  // Keys. KeyDown / KeyPress run the events (the key may come back 0);
  // WantsKey tells whether the control handles Tab, arrows, Enter or Escape
  // itself; DialogKey is offered a key that the focused control does not
  // want (a default button takes Enter). DefaultKeyDown / DefaultKeyPress do
  // what a native widget would do with the key (used without a widgetset).
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char32_t& key);
  virtual bool WantsKey(uint16_t key, TShiftState shift) const;
  virtual bool DialogKey(uint16_t key, TShiftState shift);
  virtual void DefaultKeyDown(uint16_t& key, TShiftState shift);
  virtual void DefaultKeyPress(char32_t& key);

  // Focus entering and leaving; DoExit may raise to keep the focus.
  virtual void DoEnter();
  virtual void DoExit();

  // Re-arranges the aligned children.
  void Realign();
  // The area in which aligned children are placed.
  virtual TRect AlignRect() const { return ClientRect(); }

  void CreatePeers() override;
  void DestroyPeers() override;

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnResize;

 protected:
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);
  void Resized(int oldWidth, int oldHeight) override;
  void FontChanged() override;
  void ParentColorChanged() override;
  virtual void ChildAligned() {}

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
  std::vector<TWinControl*> tabList_;
  bool tabStop_ = false;
  HWND handle_ = 0;
  bool aligning_ = false;
};

// A windowed control that paints itself (grids, page controls, hints).
class TCustomControl : public TWinControl {
  PMV21_CLASS(TCustomControl, TWinControl)
 public:
  explicit TCustomControl(TComponent* owner);
};

// The control with that window handle; nullptr when there is none (any more).
TWinControl* FindControl(HWND handle);

// A control's address travels in a message parameter.
inline intptr_t ControlToParam(TControl* control) { return reinterpret_cast<intptr_t>(control); }
TControl* ParamToControl(intptr_t param);  // nullptr unless it names a live control

// The short part of a hint "short|long" and the long part (the whole hint
// when it has no "|").
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

PMV21_DECLARE_EXCEPTION(EInvalidOperation, Exception);
