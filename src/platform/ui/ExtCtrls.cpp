/*
 * Registers the published properties of the extended controls and implements their setters, which
 * clamp a value, store it and report it through Changed: ccOther for looks, ccState for selection,
 * down state or progress, ccContent for images. The radio group rebuilds its child radio buttons
 * from Items whenever that list changes and lays them out in columns inside AlignRect. An
 * updating_ flag keeps checks made in code from being taken as user clicks. Glyph buttons share
 * GlyphCountOf and GlyphImage to cut a strip bitmap into state images, and speed buttons keep one
 * sibling per GroupIndex down.
 */
#include "platform/ui/ExtCtrls.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/ui/Forms.h"

// ---------------------------------------------------------------------------
// Panels and bevels

PMV21_PUBLISHED(TCustomPanel) {
  b.Property("Caption", &TCustomPanel::Caption, &TCustomPanel::SetCaption);
  b.Property("BevelInner", &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner);
  b.Property("BevelOuter", &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter);
  b.Property("BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth);
  b.Property("BorderWidth", &TCustomPanel::BorderWidth, &TCustomPanel::SetBorderWidth);
  b.Property("Alignment", &TCustomPanel::Alignment, &TCustomPanel::SetAlignment);
}

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 41); }

void TCustomPanel::SetBevelInner(TBevelCut value) {
  bevelInner_ = value;
  Changed(ccOther);
  Realign();
}

void TCustomPanel::SetBevelOuter(TBevelCut value) {
  bevelOuter_ = value;
  Changed(ccOther);
  Realign();
}

// A bevel is at least 1 pixel wide and the border at least 0. Both feed AlignRect, so Realign lays
// the aligned children out again.
void TCustomPanel::SetBevelWidth(int value) {
  bevelWidth_ = std::max(value, 1);
  Changed(ccOther);
  Realign();
}

void TCustomPanel::SetBorderWidth(int value) {
  borderWidth_ = std::max(value, 0);
  Changed(ccOther);
  Realign();
}

// No Realign here, because alignment does not enter AlignRect.
void TCustomPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(ccOther);
}

// Insets the area for aligned children by the border plus one bevel width for each bevel that is
// not bvNone. Example: BorderWidth 2, BevelWidth 1, outer raised and inner none give an inset of
// 3, so a 185x41 panel gives Rect(3, 3, 182, 38). The max keeps the right and bottom edges from
// falling below the inset on a panel narrower than twice the inset.
TRect TCustomPanel::AlignRect() const {
  int inset = borderWidth_;
  if (bevelOuter_ != bvNone) inset += bevelWidth_;
  if (bevelInner_ != bvNone) inset += bevelWidth_;
  return Rect(inset, inset, std::max(Width() - inset, inset), std::max(Height() - inset, inset));
}

PMV21_PUBLISHED(TPanel) {}
TPanel::TPanel(TComponent* owner) : TCustomPanel(owner) {}

PMV21_PUBLISHED(TBevel) {
  b.Property("Shape", &TBevel::Shape, &TBevel::SetShape);
  b.Property("Style", &TBevel::Style, &TBevel::SetStyle);
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape value) {
  shape_ = value;
  Changed(ccOther);
}

void TBevel::SetStyle(TBevelStyle value) {
  style_ = value;
  Changed(ccOther);
}

// ---------------------------------------------------------------------------
// Radio groups

PMV21_PUBLISHED(TCustomRadioGroup) {
  b.Property("Items", &TCustomRadioGroup::Items, &TCustomRadioGroup::SetItems);
  b.Property("ItemIndex", &TCustomRadioGroup::ItemIndex, &TCustomRadioGroup::SetItemIndex);
  b.Property("Columns", &TCustomRadioGroup::Columns, &TCustomRadioGroup::SetColumns);
}

TCustomRadioGroup::TCustomRadioGroup(TComponent* owner)
    : TCustomGroupBox(owner), items_(std::make_unique<TItemStrings>()) {
  SetTabStop(true);
  // Any change to Items rebuilds the buttons.
  items_->OnChange = [this](TObject*) { UpdateButtons(); };
}

// The handler captures this, so clearing it stops the list from calling back into the group once
// this body has run.
TCustomRadioGroup::~TCustomRadioGroup() { items_->OnChange = nullptr; }

TRadioButton* TCustomRadioGroup::Buttons(int index) const {
  // Out-of-range indexes raise EListError rather than reading past buttons_.
  if (index < 0 || index >= ButtonCount()) throw EListError("Radio group index out of bounds");
  return buttons_[size_t(index)];
}

// Surplus buttons are freed from the end and missing ones are created as children. Then every
// caption, check and tab stop is applied again. updating_ stays set throughout, so any OnClick
// raised while buttons are checked here is ignored.
void TCustomRadioGroup::UpdateButtons() {
  updating_ = true;
  while (int(buttons_.size()) > items_->Count()) {
    TRadioButton* b = buttons_.back();
    buttons_.pop_back();
    b->Free();
  }
  while (int(buttons_.size()) < items_->Count()) {
    auto* b = new TRadioButton(this);
    b->SetParent(this);
    int index = int(buttons_.size());
    // Each handler keeps its own position. Buttons are only added and removed at the end, so that
    // position stays the button's index in buttons_.
    b->OnClick = [this, index](TObject*) {
      if (!updating_) SelectFromUser(index);
    };
    buttons_.push_back(b);
  }
  for (int i = 0; i < items_->Count(); ++i) buttons_[size_t(i)]->SetCaption(items_->Strings(i));
  // An ItemIndex past a shortened list drops to -1, which means none is checked.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  for (int i = 0; i < ButtonCount(); ++i) {
    buttons_[size_t(i)]->SetChecked(i == itemIndex_);
    // Only the checked button is a tab stop, or the first one when none is checked, so Tab enters
    // the group once.
    buttons_[size_t(i)]->SetTabStop(i == itemIndex_ || (itemIndex_ < 0 && i == 0));
  }
  updating_ = false;
  ArrangeButtons();
}

// Fills the columns top to bottom: rows = ceil(n / cols), and button i goes to column i / rows,
// row i % rows. Example: 5 items in 2 columns give 3 rows, and item 3 lands in column 1, row 0.
// Each button is centred in its row and is the font's digit height plus 2 pixels high, but at
// least 17. The early return also keeps rows from being 0.
void TCustomRadioGroup::ArrangeButtons() {
  int n = ButtonCount();
  if (n == 0) return;
  int cols = std::max(columns_, 1);
  int rows = (n + cols - 1) / cols;
  TRect r = AlignRect();
  int top = r.Top + 2;
  // Column width and row height are at least 1, so a tiny group still gets positive bounds.
  int colWidth = std::max((Width() - 10) / cols, 1);
  int rowHeight = std::max((Height() - top - 4) / rows, 1);
  int buttonHeight = std::max(TextExtent(*Font(), "0").cy + 2, 17);
  for (int i = 0; i < n; ++i) {
    int col = i / rows, row = i % rows;
    int y = top + row * rowHeight + (rowHeight - buttonHeight) / 2;
    buttons_[size_t(i)]->SetBounds(8 + col * colWidth, y, colWidth - 4, buttonHeight);
  }
}

void TCustomRadioGroup::Resized(int oldWidth, int oldHeight) {
  // Size and font both enter the layout, so each change arranges the buttons again.
  TCustomGroupBox::Resized(oldWidth, oldHeight);
  ArrangeButtons();
}

void TCustomRadioGroup::FontChanged() {
  TCustomGroupBox::FontChanged();
  ArrangeButtons();
}

void TCustomRadioGroup::SetColumns(int value) {
  // Columns stays between 1 and 16, and an unchanged value skips the layout.
  value = std::clamp(value, 1, 16);
  if (value == columns_) return;
  columns_ = value;
  ArrangeButtons();
}

// Any index outside -1..Count-1 becomes -1. Checks are made under updating_ so the buttons'
// handlers ignore them. OnClick is never raised here, only from SelectFromUser.
void TCustomRadioGroup::SetItemIndex(int value) {
  if (value < -1 || value >= items_->Count()) value = -1;
  itemIndex_ = value;
  updating_ = true;
  for (int i = 0; i < ButtonCount(); ++i) {
    buttons_[size_t(i)]->SetChecked(i == value);
    buttons_[size_t(i)]->SetTabStop(i == value || (value < 0 && i == 0));
  }
  updating_ = false;
  Changed(ccState);
}

void TCustomRadioGroup::SelectFromUser(int index) {
  // When the group may not be modified, applying the current index again undoes the check the user
  // just made.
  if (!CanModify) {
    SetItemIndex(itemIndex_);
    return;
  }
  // Clicking the button that is already checked changes nothing and raises no Click.
  if (index == itemIndex_) return;
  SetItemIndex(index);
  Click();
}

PMV21_PUBLISHED(TRadioGroup) {}
TRadioGroup::TRadioGroup(TComponent* owner) : TCustomRadioGroup(owner) {}

// ---------------------------------------------------------------------------
// Splitter

PMV21_PUBLISHED(TSplitter) {
  b.Property("MinSize", &TSplitter::MinSize, ShownField(&TSplitter::MinSize));
  b.Property("Beveled", &TSplitter::Beveled, ShownField(&TSplitter::Beveled));
  b.Event("OnMoved", &TSplitter::OnMoved);
}

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
  SetCursor(crHSplit);
}

// Looks among visible siblings with the same Align for one whose edge touches the splitter on its
// aligned side. Example: a left-aligned splitter at Left 120 matches a left-aligned panel at Left
// 0 with Width 120. When several match, the last one in the parent's list wins. Any other
// alignment finds nothing.
TControl* TSplitter::FindControl() const {
  if (!Parent()) return nullptr;
  TControl* best = nullptr;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    switch (Align()) {
      case alLeft:
        if (c->Left() + c->Width() == Left()) best = c;
        break;
      case alRight:
        if (c->Left() == Left() + Width()) best = c;
        break;
      case alTop:
        if (c->Top() + c->Height() == Top()) best = c;
        break;
      case alBottom:
        if (c->Top() == Top() + Height()) best = c;
        break;
      default: break;
    }
  }
  return best;
}

// A positive delta grows a left or top control and shrinks a right or bottom one, never below
// MinSize. Example: alRight, width 200, delta 50 and MinSize 30 give 150. OnMoved fires only after
// a size was set.
void TSplitter::MoveBy(int delta) {
  TControl* c = FindControl();
  if (!c || delta == 0) return;
  switch (Align()) {
    case alLeft: c->SetWidth(std::max(c->Width() + delta, MinSize)); break;
    case alRight: c->SetWidth(std::max(c->Width() - delta, MinSize)); break;
    case alTop: c->SetHeight(std::max(c->Height() + delta, MinSize)); break;
    case alBottom: c->SetHeight(std::max(c->Height() - delta, MinSize)); break;
    default: return;
  }
  if (OnMoved) OnMoved(this);
}

// ---------------------------------------------------------------------------
// Images and buttons with glyphs

PMV21_PUBLISHED(TImage) {
  b.Property("Picture", &TImage::Picture, &TImage::SetPicture);
  b.Property("Stretch", &TImage::Stretch, ShownField(&TImage::Stretch));
  b.Property("Center", &TImage::Center, ShownField(&TImage::Center));
  b.Property("Transparent", &TImage::Transparent, ShownField(&TImage::Transparent));
}

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 105, 105);
  // Any change to the picture reports ccContent.
  picture_->OnChange = [this](TObject*) { Changed(ccContent); };
}

TImage::~TImage() { picture_->OnChange = nullptr; }

// Example: a 64x16 strip gives 4, an 80x16 strip gives 1, and a 20x16 bitmap keeps current. A
// height of 0 or less also keeps current, which avoids dividing by zero.
int GlyphCountOf(const TBitmap& glyph, int current) {
  if (glyph.Height() <= 0 || glyph.Width() % glyph.Height() != 0) return current;
  int n = glyph.Width() / glyph.Height();
  return n >= 1 && n <= 4 ? n : 1;
}

// The strip index follows TButtonState order: up 0, disabled 1, down 2, exclusive 3. Example: with
// 2 images, bsDisabled copies image 1, while bsDown has no image.
void GlyphImage(const TBitmap& glyph, int numGlyphs, TButtonState state, TBitmap& out) {
  numGlyphs = std::clamp(numGlyphs, 1, 4);
  int w = glyph.Width() / numGlyphs, h = glyph.Height();
  int index = int(state);
  if (index < numGlyphs) {
    out.CopyPart(glyph, index * w, 0, w, h);
    return;
  }
  // Only a missing disabled image is drawn. Any other missing state reuses image 0.
  if (state != bsDisabled) {
    out.CopyPart(glyph, 0, 0, w, h);
    return;
  }
  TColor t = glyph.TransparentColor();
  // The background must differ from the glyph's transparent colour and from both drawing colours,
  // or drawn pixels would turn transparent too.
  TColor back = t == clWhite ? clBlack : clWhite;  // anything that is not a drawn colour
  if (back == ColorToRGB(clBtnHighlight) || back == ColorToRGB(clBtnShadow)) back = RGB(255, 0, 255);
  out.SetSize(w, h);
  out.Fill(back);
  out.SetTransparentColor(back);
  // A pixel counts as dark when it is not transparent and its R+G+B sum is under 384, about half
  // of the 765 maximum.
  auto dark = [&](int x, int y) {
    TColor c = glyph.Pixel(x, y);
    return c != t && GetRValue(c) + GetGValue(c) + GetBValue(c) < 384;
  };
  // The highlight is drawn first, offset by (1,1). The shadow pass then overwrites it wherever the
  // two overlap.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (dark(x, y)) out.SetPixel(x + 1, y + 1, clBtnHighlight);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (dark(x, y)) out.SetPixel(x, y, clBtnShadow);
}

PMV21_PUBLISHED(TBitBtn) {
  b.Property("Glyph", &TBitBtn::Glyph, &TBitBtn::SetGlyph);
  b.Property("NumGlyphs", &TBitBtn::NumGlyphs, &TBitBtn::SetNumGlyphs);
  b.Property("Kind", &TBitBtn::Kind, &TBitBtn::SetKind);
  b.Property("Layout", &TBitBtn::Layout, ShownField(&TBitBtn::Layout));
  b.Property("Margin", &TBitBtn::Margin, ShownField(&TBitBtn::Margin));
  b.Property("Spacing", &TBitBtn::Spacing, ShownField(&TBitBtn::Spacing));
}

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner), glyph_(std::make_unique<TBitmap>()) {
  // Assigning a glyph recounts its images before the content change is reported.
  glyph_->OnChange = [this](TObject*) {
    numGlyphs_ = GlyphCountOf(*glyph_, numGlyphs_);
    Changed(ccContent);
  };
}

TBitBtn::~TBitBtn() { glyph_->OnChange = nullptr; }

void TBitBtn::SetNumGlyphs(int value) {
  numGlyphs_ = std::clamp(value, 1, 4);
  Changed(ccContent);
}

// The table is indexed by TBitBtnKind, so its order must match the enum. bkCustom only stores the
// kind and keeps the caption and ModalResult. OK and Yes also become the default button, and
// Cancel and No the cancel button. Help and Close set ModalResult to 0.
void TBitBtn::SetKind(TBitBtnKind value) {
  kind_ = value;
  struct KindInfo {
    const char* caption;
    int result;
  };
  static const KindInfo info[] = {{"", 0},          {"OK", mrOk},        {"Cancel", mrCancel},
                                  {"&Help", 0},     {"&Yes", mrYes},     {"&No", mrNo},
                                  {"&Close", 0},    {"Abort", mrAbort},  {"&Retry", mrRetry},
                                  {"&Ignore", mrIgnore}, {"&All", mrAll}};
  if (value == bkCustom) return;
  SetCaption(info[value].caption);
  ModalResult = info[value].result;
  if (value == bkOK || value == bkYes) SetDefault(true);
  if (value == bkCancel || value == bkNo) Cancel = true;
}

PMV21_PUBLISHED(TSpeedButton) {
  b.Property("Caption", &TSpeedButton::Caption, &TSpeedButton::SetCaption);
  b.Property("Glyph", &TSpeedButton::Glyph, &TSpeedButton::SetGlyph);
  b.Property("NumGlyphs", &TSpeedButton::NumGlyphs, &TSpeedButton::SetNumGlyphs);
  b.Property("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat);
  b.Property("GroupIndex", &TSpeedButton::GroupIndex, ShownField(&TSpeedButton::GroupIndex));
  b.Property("AllowAllUp", &TSpeedButton::AllowAllUp, ShownField(&TSpeedButton::AllowAllUp));
  b.Property("Down", &TSpeedButton::Down, &TSpeedButton::SetDown);
  b.Property("Layout", &TSpeedButton::Layout, ShownField(&TSpeedButton::Layout));
  b.Property("Margin", &TSpeedButton::Margin, ShownField(&TSpeedButton::Margin));
  b.Property("Spacing", &TSpeedButton::Spacing, ShownField(&TSpeedButton::Spacing));
}

TSpeedButton::TSpeedButton(TComponent* owner)
    : TGraphicControl(owner), glyph_(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 23, 22);
  glyph_->OnChange = [this](TObject*) {
    numGlyphs_ = GlyphCountOf(*glyph_, numGlyphs_);
    Changed(ccContent);
  };
}

TSpeedButton::~TSpeedButton() { glyph_->OnChange = nullptr; }

void TSpeedButton::SetNumGlyphs(int value) {
  numGlyphs_ = std::clamp(value, 1, 4);
  Changed(ccContent);
}

void TSpeedButton::SetFlat(bool value) {
  flat_ = value;
  Changed(ccOther);
}

// Buttons with GroupIndex 0 are never down. Putting one button down releases every other down
// speed button on the same parent with the same GroupIndex, and each of those reports its own
// ccState.
void TSpeedButton::SetDown(bool value) {
  if (GroupIndex == 0) value = false;
  if (value == down_) return;
  if (!value && !AllowAllUp) {
    // The last button down of a group stays down.
    bool other = false;
    if (Parent())
      for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
            b && b != this && b->GroupIndex == GroupIndex && b->down_)
          other = true;
    if (!other) return;
  }
  down_ = value;
  if (value && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
          b && b != this && b->GroupIndex == GroupIndex && b->down_) {
        b->down_ = false;
        b->Changed(ccState);
      }
  Changed(ccState);
}

// Disabled buttons ignore clicks. A grouped button that is up goes down, and one that is down goes
// up only with AllowAllUp. The inherited Click runs afterwards, so handlers see the new Down
// state.
void TSpeedButton::Click() {
  if (!IsEnabled()) return;
  if (GroupIndex != 0) {
    if (down_) {
      if (AllowAllUp) SetDown(false);
    } else {
      SetDown(true);
    }
  }
  TGraphicControl::Click();
}

void TSpeedButton::CurrentImage(TBitmap& out) const {
  if (glyph_->Empty()) {
    out.Clear();
    return;
  }
  // Disabled wins over down, and a down button asks for the exclusive image. Example: with 2
  // images, a down button shows image 0.
  TButtonState state = !IsEnabled() ? bsDisabled : down_ ? bsExclusive : bsUp;
  GlyphImage(*glyph_, numGlyphs_, state, out);
}

// ---------------------------------------------------------------------------
// Gauge

PMV21_PUBLISHED(TGauge) {
  b.Property("MinValue", &TGauge::MinValue, &TGauge::SetMinValue);
  b.Property("MaxValue", &TGauge::MaxValue, &TGauge::SetMaxValue);
  b.Property("Progress", &TGauge::Progress, &TGauge::SetProgress);
  b.Property("Kind", &TGauge::Kind, ShownField(&TGauge::Kind));
  b.Property("ShowText", &TGauge::ShowText, ShownField(&TGauge::ShowText));
  b.Property("ForeColor", &TGauge::ForeColor).PropType = ColorTypeInfo();
  b.Property("BackColor", &TGauge::BackColor).PropType = ColorTypeInfo();
}

TGauge::TGauge(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 100, 100); }

// Min stays at or below Max and Max at or above Min, and Progress is clamped into the new range
// again. Example: Min 0, Max 100, Progress 80, then SetMaxValue(50) gives Progress 50.
void TGauge::SetMinValue(int value) {
  minValue_ = std::min(value, maxValue_);
  SetProgress(progress_);
  Changed(ccState);
}

void TGauge::SetMaxValue(int value) {
  maxValue_ = std::max(value, minValue_);
  SetProgress(progress_);
  Changed(ccState);
}

void TGauge::SetProgress(int value) {
  value = std::clamp(value, minValue_, maxValue_);
  if (value == progress_) return;
  progress_ = value;
  Changed(ccState);
}

// A zero-width range answers 0. The product by 100 is taken in 64 bits, and the result truncates.
// Example: Min 10, Max 60, Progress 35 give 25 * 100 / 50 = 50.
int TGauge::PercentDone() const {
  if (maxValue_ == minValue_) return 0;
  return int((int64_t(progress_ - minValue_) * 100) / (maxValue_ - minValue_));
}
