#pragma once
// Edits and combo boxes that carry their own caption label ("EditLabel",
// placed by LabelPosition and LabelSpacing), and the edit with a lookup
// button beside it (TKxBtnDBEdit). The label (and the button) follow the
// control's parent, enabled state and visibility.

#include <memory>

#include "controls/GSpdBtn.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/StdCtrls.h"

PMV21_ENUM(TLabelPosition, lpAbove, lpBelow, lpLeft, lpRight);

// The caption label of a control: created with it, owned by it, its focus
// control the control. When the label is destroyed the reference goes and
// every label operation does nothing.
class TEditLabelLink {
 public:
  explicit TEditLabelLink(TWinControl* control);
  TEditLabelLink(const TEditLabelLink&) = delete;
  TEditLabelLink& operator=(const TEditLabelLink&) = delete;

  TLabel* Label() const { return label_; }
  std::string Caption() const;
  void SetCaption(const std::string& value);
  TLabelPosition Position() const { return position_; }
  void SetPosition(TLabelPosition value);
  int Spacing() const { return spacing_; }
  void SetSpacing(int value);  // negative values are ignored
  // Puts the label beside the control (its own size unchanged).
  void Place();
  void FollowParent();
  void FollowEnabled();
  void FollowVisible();
  // The control's Notification: forgets a destroyed label.
  void Removed(TComponent* component);

 private:
  TWinControl* control_;
  TLabel* label_;
  TLabelPosition position_ = lpLeft;
  int spacing_ = 4;
};

// Declares the caption-label surface of a control class and the overrides
// through which its label follows it (defined in KxcEdit.cpp).
#define PMV21_EDIT_LABEL_MEMBERS                                                          \
  TLabel* EditLabel() const { return labelLink_->Label(); }                               \
  std::string LabelCaption() const { return labelLink_->Caption(); }                      \
  void SetLabelCaption(const std::string& value) { labelLink_->SetCaption(value); }       \
  TLabelPosition LabelPosition() const { return labelLink_->Position(); }                 \
  void SetLabelPosition(TLabelPosition value) { labelLink_->SetPosition(value); }         \
  int LabelSpacing() const { return labelLink_->Spacing(); }                              \
  void SetLabelSpacing(int value) { labelLink_->SetSpacing(value); }                      \
  void SetParent(TWinControl* parent) override;                                           \
  void SetBounds(int left, int top, int width, int height) override;                      \
  void SetEnabled(bool value) override;                                                   \
  void SetVisible(bool value) override;                                                   \
                                                                                          \
 protected:                                                                               \
  void Notification(TComponent* component, TOperation operation) override;                \
  std::unique_ptr<TEditLabelLink> labelLink_;                                             \
                                                                                          \
 public:

class TKxDBEdit : public TDBEdit {
  PMV21_CLASS(TKxDBEdit, TDBEdit)
 public:
  explicit TKxDBEdit(TComponent* owner);
  ~TKxDBEdit() override;
  PMV21_EDIT_LABEL_MEMBERS
  // While designing, the caption becomes the field's display label.
  void SetDataField(const std::string& value);
};


// A TKxDBEdit with its lookup button "F2Button" (ButtonSpacing right of it,
// square, as high as the edit). A click runs OnDialog when assigned, else
// focuses the edit and sends its owner window the lookup message.
class TKxBtnDBEdit : public TKxDBEdit {
  PMV21_CLASS(TKxBtnDBEdit, TKxDBEdit)
 public:
  explicit TKxBtnDBEdit(TComponent* owner);
  ~TKxBtnDBEdit() override;

  TGSpeedButton* Button() const { return button_; }
  int ButtonSpacing() const { return buttonSpacing_; }
  void SetButtonSpacing(int value);
  int GlyphIndex() const { return glyphIndex_; }
  void SetGlyphIndex(int value);
  std::string ButtonHint() const;
  void SetButtonHint(const std::string& value);
  TNotifyEvent OnDialog;

  // What a click of the button does.
  void ButtonClick();

  void SetParent(TWinControl* parent) override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetEnabled(bool value) override;
  void SetVisible(bool value) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void PlaceButton();
  TGSpeedButton* button_;
  int buttonSpacing_ = 2;
  int glyphIndex_ = 8;
};

class TKxDBComboBox : public TDBComboBox {
  PMV21_CLASS(TKxDBComboBox, TDBComboBox)
 public:
  explicit TKxDBComboBox(TComponent* owner);
  ~TKxDBComboBox() override;
  PMV21_EDIT_LABEL_MEMBERS
  // While designing, the caption becomes the field's display label.
  void SetDataField(const std::string& value);
};

class TKxComboBox : public TComboBox {
  PMV21_CLASS(TKxComboBox, TComboBox)
 public:
  explicit TKxComboBox(TComponent* owner);
  ~TKxComboBox() override;
  PMV21_EDIT_LABEL_MEMBERS
};
