#pragma once
// Small classes that publish one property of every kind, for the tests.

#include <string>
#include <vector>

#include "platform/core/Classes.h"

PMV21_ENUM(TTestAlign, alNone, alTop, alBottom, alClient);
PMV21_ENUM(TTestFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut);
PMV21_SET(TTestFontStyles, TTestFontStyle);
PMV21_EVENT(TTestKeyEvent, void(TObject* Sender, int& Key));

const TTypeInfo* TestColorType();

class TTestButton;  // a named integer type with colour names

class TTestFont : public TPersistent {
  PMV21_CLASS(TTestFont, TPersistent)
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& v) { name_ = v; Changed(); }
  int Size() const { return size_; }
  void SetSize(int v) { size_ = v; Changed(); }
  TTestFontStyles Style() const { return style_; }
  void SetStyle(TTestFontStyles v) { style_ = v; Changed(); }
  int Color = 0;
  void Assign(TPersistent* source) override;

  TNotifyEvent OnChange;

 private:
  void Changed() { if (OnChange) OnChange(this); }
  std::string name_ = "Arial";
  int size_ = 9;
  TTestFontStyles style_;
};

// A control-like component.
class TTestControl : public TComponent {
  PMV21_CLASS(TTestControl, TComponent)
 public:
  explicit TTestControl(TComponent* owner);
  ~TTestControl() override;

  std::string Caption;
  bool Visible = true;
  TTestAlign Align = alNone;
  double Ratio = 0.5;
  char Accel = 'A';
  uint8_t Gap = 2;
  int64_t Big = 0;
  Variant Data;
  TDateTime Stamp = 0;
  int Width() const { return 75; }  // read-only
  TTestFont* Font() const { return font_; }
  void SetFont(TTestFont* value) { font_->Assign(value); }
  TTestButton* Buddy = nullptr;  // of a descendant class: built while this one is
  TComponent* Partner() const { return partner_; }
  void SetPartner(TComponent* value);

  TNotifyEvent OnClick;
  TNotifyEvent OnEnter;
  TTestKeyEvent OnKeyDown;

  void Click() { if (OnClick) OnClick(this); }

  // Destructor calls of all test controls, by name.
  static std::vector<std::string>& Log();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TTestFont* font_;
  TComponent* partner_ = nullptr;
};

// A descendant that adds a property and publishes "Caption" again.
class TTestButton : public TTestControl {
  PMV21_CLASS(TTestButton, TTestControl)
 public:
  using TTestControl::TTestControl;
  bool Default = false;
};

// Without PMV21_CLASS: reports its ancestor's class.
class TTestUnnamed : public TTestButton {
 public:
  using TTestButton::TTestButton;
};
