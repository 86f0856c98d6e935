/*
 * Each item's TCheck lives in checks_ and is also stored as that item's object. Checked reads it,
 * CheckOf creates it on first need, and ItemsChanged frees those whose items are gone. Drawing
 * goes through the OnDrawItem handler set in the constructor into DrawCheckItem, which paints the
 * bar, a symbol-font mark chosen by CheckMarkOf, then the text. Mouse presses in the box and the
 * space key both go through Invert, so every toggle redraws and runs OnCheck.
 */
#include "controls/ChkList.h"

#include <algorithm>

#include "platform/core/Published.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Utf.h"

PMV21_PUBLISHED(TCheck) {}

PMV21_PUBLISHED(TFCheckListBox) {
  b.Property("BarColor", &TFCheckListBox::BarColor, &TFCheckListBox::SetBarColor);
  b.Property("BoxSize", &TFCheckListBox::BoxSize, &TFCheckListBox::SetBoxSize);
  b.Property("CheckStyle", &TFCheckListBox::CheckStyle, &TFCheckListBox::SetCheckStyle);
  b.Event("OnCheck", &TFCheckListBox::OnCheck);
}

TCheckMark CheckMarkOf(int checkStyle, bool checked) {
  // Per style: the checked mark, then the unchecked one.
  struct TPair {
    TCheckMark on, off;
  };
  static const TPair kStyles[] = {
      {{0xFE, clRed}, {0xA8, clBlack}},
      {{0xA8, clBlack}, {0xFE, clRed}},
      {{0xE9, clRed}, {0xEA, clBlack}},
      {{0xEA, clBlack}, {0xE9, clRed}},
  };
  // Any style outside 1..4 yields the default mark with Char 0, which DrawCheckItem treats as no
  // mark. For example, style 5 draws only the text, still indented as if a box were there.
  if (checkStyle < 1 || checkStyle > 4) return {};
  const TPair& pair = kStyles[checkStyle - 1];
  return checked ? pair.on : pair.off;
}

TFCheckListBox::TFCheckListBox(TComponent* owner) : TCustomListBox(owner) {
  Style = lbOwnerDrawFixed;
  ItemHeight = 24;
  Font()->SetName("宋体");
  Font()->SetSize(11);
  // The handler draws nothing when the control has no canvas at that moment.
  OnDrawItem = [this](TWinControl*, int index, const TRect& rect, TOwnerDrawState state) {
    if (Canvas()) DrawCheckItem(*Canvas(), index, rect, state);
  };
}

TFCheckListBox::~TFCheckListBox() {
  // The marks go with the list box: no item may point at them afterwards.
  for (int i = 0; i < Items()->Count(); ++i)
    if (dynamic_cast<TCheck*>(Items()->Objects(i))) Items()->SetObjects(i, nullptr);
}

void TFCheckListBox::SetBarColor(TColor value) {
  barColor_ = value;
  Invalidate();
}

void TFCheckListBox::SetBoxSize(int value) {
  boxSize_ = value;
  Invalidate();
}

void TFCheckListBox::SetCheckStyle(int value) {
  checkStyle_ = value;
  Invalidate();
}

// An item whose object is a TCheck keeps it. Otherwise a new TCheck owned by checks_ is made, and
// its raw pointer replaces whatever object the item held before.
TCheck* TFCheckListBox::CheckOf(int index) {
  if (index < 0 || index >= Items()->Count()) return nullptr;
  if (auto* check = dynamic_cast<TCheck*>(Items()->Objects(index))) return check;
  checks_.push_back(std::make_unique<TCheck>());
  TCheck* check = checks_.back().get();
  Items()->SetObjects(index, check);
  return check;
}

// Read only: an item with no TCheck yet counts as unchecked and no mark is created, which lets
// this stay const.
bool TFCheckListBox::Checked(int index) const {
  if (index < 0 || index >= Items()->Count()) return false;
  const auto* check = dynamic_cast<const TCheck*>(Items()->Objects(index));
  return check && check->Checked;
}

// Going through CheckOf means that setting an item creates its mark if it has none. An index out
// of range returns before Invalidate and OnCheck.
void TFCheckListBox::SetChecked(int index, bool value) {
  TCheck* check = CheckOf(index);
  if (!check) return;
  check->Checked = value;
  Invalidate();
  if (OnCheck) OnCheck(this, index);
}

// Reads, then writes through SetChecked, so a toggle by mouse or key also runs OnCheck.
void TFCheckListBox::Invert(int index) { SetChecked(index, !Checked(index)); }

void TFCheckListBox::ItemsChanged() {
  // Marks of deleted items are freed; the rest stay with their items.
  std::vector<const TObject*> used;
  // Gathers every item's object; erase_if then drops each mark not found among them, and its
  // unique_ptr frees it. The search is linear, so n items and m marks cost n×m comparisons.
  for (int i = 0; i < Items()->Count(); ++i) used.push_back(Items()->Objects(i));
  std::erase_if(checks_, [&](const std::unique_ptr<TCheck>& c) {
    return std::find(used.begin(), used.end(), c.get()) == used.end();
  });
  TCustomListBox::ItemsChanged();
}

TRect TFCheckListBox::ItemRect(int index) const {
  // Assumes one fixed item height: with TopIndex 3 and ItemHeight 24, item 5 starts at y 48. Items
  // above TopIndex get negative tops.
  const int top = (index - TopIndex) * ItemHeight;
  return Rect(0, top, ClientWidth(), top + ItemHeight);
}

TRect TFCheckListBox::BoxRect(int index) const {
  const TRect item = ItemRect(index);
  // The box is centred vertically and starts 4 pixels from the left. With ItemHeight 24 and
  // BoxSize 18 it spans item top + 3 to + 21 and x 4 to 22.
  const int top = item.Top + (ItemHeight - BoxSize()) / 2;
  return Rect(4, top, BoxSize() + 4, top + BoxSize());
}

int TFCheckListBox::ItemAt(int x, int y) const {
  // Negative coordinates, points beyond the client width, or a non-positive ItemHeight (which
  // would divide by zero) give -1. With TopIndex 0 and height 24, y 50 gives item 2 if it exists.
  if (x < 0 || y < 0 || x >= ClientWidth() || ItemHeight <= 0) return -1;
  const int index = TopIndex + y / ItemHeight;
  return index < Items()->Count() ? index : -1;
}

void TFCheckListBox::ListMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  const int index = ItemAt(x, y);
  if (button == mbLeft && index >= 0) {
    const TRect box = BoxRect(index);
    // The test is half-open, so the box's right and bottom edges lie outside it. MouseDown then
    // runs for every button, after any inversion, so its handlers already see the new state.
    if (x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom) Invert(index);
  }
  MouseDown(button, shift, x, y);
}

void TFCheckListBox::DefaultKeyPress(char32_t& key) {
  // Space toggles the selected item and is consumed, so the base handler never gets it. With no
  // selection it falls through to the base.
  if (key == ' ' && ItemIndex() >= 0) {
    Invert(ItemIndex());
    return;
  }
  TCustomListBox::DefaultKeyPress(key);
}

void TFCheckListBox::DrawCheckItem(TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state) {
  if (index < 0 || index >= Items()->Count()) return;
  const bool selected = state.Contains(odSelected);
  canvas.Brush.Style = bsSolid;
  // Selected items are filled with BarColor, the others with the control colour. The brush is then
  // cleared so mark and text draw without a background.
  canvas.Brush.Color = selected ? barColor_ : Color();
  canvas.FillRect(rect);
  canvas.Brush.Style = bsClear;
  int textLeft = rect.Left + 8;
  // With any positive style the text moves right by BoxSize to clear the box, even when the style
  // yields no mark.
  if (checkStyle_ > 0) {
    textLeft = rect.Left + BoxSize() + 8;
    const TCheckMark mark = CheckMarkOf(checkStyle_, Checked(index));
    if (mark.Char != 0) {
      // The canvas font is saved and restored around the mark, so the item text is not drawn in
      // the symbol font.
      TFont text;
      text.Assign(&canvas.Font);
      const TRect box = Rect(rect.Left + 4, rect.Top + (ItemHeight - BoxSize()) / 2, rect.Left + 4 + BoxSize(),
                             rect.Top + (ItemHeight - BoxSize()) / 2 + BoxSize());
      canvas.Font.SetName("WingDings");
      canvas.Font.SetHeight(BoxSize());
      // Black marks switch to the highlight text colour on the selection bar so they stay visible;
      // red marks keep their colour.
      canvas.Font.SetColor(mark.Color == clBlack && selected ? clHighlightText : mark.Color);
      canvas.TextOut(box.Left, box.Top, CodePointToUtf8(mark.Char));
      canvas.Font.Assign(&text);
    }
  }
  canvas.Font.SetColor(selected ? clHighlightText : Font()->Color());
  // Half the item height plus half the font Height: ItemHeight 24 and a font Height of -14 put the
  // text 5 pixels below the item top.
  const int top = rect.Top + (ItemHeight + canvas.Font.Height()) / 2;
  canvas.TextOut(textLeft, top, Items()->Strings(index));
}
