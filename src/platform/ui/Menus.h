#pragma once
// Main menus and popup menus. Items form a tree; every item may carry a
// shortcut, a check mark (radio items uncheck the others of their group) and
// an image. An item's OnClick also runs when its submenu opens, so handlers
// can fill or enable the items just before they are seen.

#include <functional>
#include <vector>

#include "platform/ui/Controls.h"

class TMenu;
class TCustomImageList;
class TCanvas;

PMV21_EVENT(TMenuDrawItemEvent,
            void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, bool Selected));

class TMenuItem : public TComponent {
  PMV21_CLASS(TMenuItem, TComponent)
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;
  void BeforeDestruction() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& value);
  bool IsLine() const { return caption_ == "-"; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut value);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool value);
  bool AutoCheck = false;
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool Default() const { return default_; }
  void SetDefault(bool value);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  std::string Hint;

  // The tree.
  TMenuItem* Parent() const { return parent_; }
  int Count() const { return int(items_.size()); }
  TMenuItem* Items(int index) const;  // EListError when out of bounds
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);  // taken out, not freed
  void Delete(int index);        // taken out and freed
  void Clear();                  // every child freed
  int IndexOf(const TMenuItem* item) const;
  int MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }
  TMenu* GetParentMenu() const;
  // The item with that caption among the children (without regard to case
  // and "&"); nullptr.
  TMenuItem* Find(const std::string& caption) const;

  // Runs OnClick (an AutoCheck item toggles its check mark first).
  virtual void Click();
  TNotifyEvent OnClick;

  // Whether the item is painted through PaintItem: its menu is OwnerDraw or
  // it has OnDrawItem. PaintItem runs OnDrawItem when assigned, otherwise
  // draws the default look: the bar (highlighted when selected), the
  // caption without "&" and the shortcut at the right; a separator is a line.
  bool OwnerDrawn() const;
  void PaintItem(TCanvas& canvas, const TRect& rect, bool selected);
  TMenuDrawItemEvent OnDrawItem;

 private:
  friend class TMenu;
  void Changed();
  std::string caption_;
  TShortCut shortCut_ = 0;
  bool checked_ = false;
  bool radioItem_ = false;
  int groupIndex_ = 0;
  bool enabled_ = true;
  bool visible_ = true;
  bool default_ = false;
  int imageIndex_ = -1;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
  TMenu* menu_ = nullptr;  // set on the root item
};

class TMenu : public TComponent {
  PMV21_CLASS(TMenu, TComponent)
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  void BeforeDestruction() override;

  // The invisible root whose children are the menu's items.
  TMenuItem* Items() const { return items_; }
  TCustomImageList* Images() const { return images_; }
  void SetImages(TCustomImageList* value);

  // The item with that shortcut, searched depth first; nullptr.
  TMenuItem* FindItem(TShortCut shortCut) const;
  // When an item has the key as shortcut: its parents' OnClick run (their
  // submenus open), then the item's when it and its parents are enabled.
  // The key is taken even when the item is disabled.
  bool IsShortCut(uint16_t key, TShiftState shift);

  // An item of the tree changed.
  virtual void MenuChanged(TMenuItem* item);
  std::function<void(TMenu*)> OnChange;
  bool OwnerDraw = false;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TMenuItem* items_;
  TCustomImageList* images_ = nullptr;
};

class TMainMenu : public TMenu {
  PMV21_CLASS(TMainMenu, TMenu)
 public:
  explicit TMainMenu(TComponent* owner);
  TCustomForm* Form() const { return form_; }
  void SetForm(TCustomForm* form) { form_ = form; }
  bool AutoMerge = false;
  void MenuChanged(TMenuItem* item) override;

 private:
  TCustomForm* form_ = nullptr;
};

PMV21_ENUM(TPopupAlignment, paLeft, paRight, paCenter);

class TPopupMenu : public TMenu {
  PMV21_CLASS(TPopupMenu, TMenu)
 public:
  explicit TPopupMenu(TComponent* owner);
  bool AutoPopup = true;
  TPopupAlignment Alignment = paLeft;
  TComponent* PopupComponent = nullptr;
  TPoint PopupPoint;
  // Opens the menu at (x, y) of the active form's client area: OnPopup
  // runs, then the widgetset shows it (headless: only remembered).
  virtual void Popup(int x, int y);
  TNotifyEvent OnPopup;
  // How popups are shown; set by a widgetset.
  static std::function<void(TPopupMenu*, int x, int y)> ShowHook;
  int PopupCount = 0;  // how often it was opened
};

// A new item with caption, shortcut and click handler (for menus built in code).
TMenuItem* NewItem(TComponent* owner, const std::string& caption, TShortCut shortCut = 0,
                   TNotifyEvent onClick = nullptr, const std::string& name = {});
TMenuItem* NewLine(TComponent* owner);
// Strips "&" accelerators: "资料(&D)" -> "资料(D)"; "&&" stays one "&".
std::string StripHotkey(const std::string& caption);
