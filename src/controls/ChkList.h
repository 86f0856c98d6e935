#pragma once
// TFCheckListBox: a list box whose items carry a check mark drawn with a
// symbol font beside the text. Each item's mark is a TCheck stored as the
// item's object (made on first use, owned by the list box), so it moves with
// the item. A left press in an item's box, or the space key, inverts it.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/StdCtrls.h"

PMV21_EVENT(TCheckItemEvent, void(TObject* Sender, int Index));

// The mark of one item.
class TCheck : public TObject {
  PMV21_CLASS(TCheck, TObject)
 public:
  bool Checked = false;
};

// The symbol-font character and colour of a mark; Char 0 when the style
// draws none.
struct TCheckMark {
  char32_t Char = 0;
  TColor Color = clBlack;
};
TCheckMark CheckMarkOf(int checkStyle, bool checked);

class TFCheckListBox : public TCustomListBox {
  PMV21_CLASS(TFCheckListBox, TCustomListBox)

 public:
  explicit TFCheckListBox(TComponent* owner);
  ~TFCheckListBox() override;

  TColor BarColor() const { return barColor_; }
  void SetBarColor(TColor value);
  // The side of the mark's box, at most the item height.
  int BoxSize() const { return std::min(boxSize_, ItemHeight); }
  void SetBoxSize(int value);
  // 1..4 the mark pairs; 0 or less draws no mark.
  int CheckStyle() const { return checkStyle_; }
  void SetCheckStyle(int value);

  bool Checked(int index) const;
  // Sets the mark, redraws the item and runs OnCheck (also when unchanged).
  void SetChecked(int index, bool value);
  // The item's mark object; nullptr for an index out of range.
  TCheck* CheckOf(int index);

  // The item's rectangle on the client area and its box.
  TRect ItemRect(int index) const;
  TRect BoxRect(int index) const;
  // The item at a client point; -1 when none.
  int ItemAt(int x, int y) const;

  // A mouse press on the list: a left press in an item's box inverts it,
  // then OnMouseDown runs.
  void ListMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void DefaultKeyPress(char32_t& key) override;

  // Draws one item: the bar, the mark of its style, the text.
  void DrawCheckItem(TCanvas& canvas, int index, const TRect& rect, TOwnerDrawState state);

  TCheckItemEvent OnCheck;

 protected:
  void ItemsChanged() override;

 private:
  void Invert(int index);
  std::vector<std::unique_ptr<TCheck>> checks_;
  TColor barColor_ = clHighlight;
  int boxSize_ = 18;
  int checkStyle_ = 1;
};
