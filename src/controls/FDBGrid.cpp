/*
 * The grid adds striped records, checkbox cells, title sort arrows, a boxed currency display and
 * drawing of the empty rows below the data. TFDBGridColors and TCurrencyStyle keep a back pointer
 * to the grid and invalidate it when they change. Each cell goes through DrawCell, which handles
 * titles and checkbox pictures, then CellPainted, which lets TCurrencyStyle repaint fields listed
 * in CurrencyNames. CellsPainted and BlankAreaClicked use the grid geometry to paint the area
 * below the last row and to append a record when it is clicked.
 */
#include "controls/FDBGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bitmaps/BmpLib.h"
#include "platform/core/Published.h"
#include "platform/sys/SysUtils.h"

// ---------------------------------------------------------------------------
// TFDBGridColors

PMV21_PUBLISHED(TFDBGridColors) {
  // The colour properties are tagged with the colour type info, so the property system treats them
  // as colours rather than plain numbers.
  b.Property("EvenRecColor", &TFDBGridColors::EvenRecColor, &TFDBGridColors::SetEvenRecColor).PropType =
      ColorTypeInfo();
  b.Property("OddRecColor", &TFDBGridColors::OddRecColor, &TFDBGridColors::SetOddRecColor).PropType =
      ColorTypeInfo();
  b.Property("FocusRecColor", &TFDBGridColors::FocusRecColor, &TFDBGridColors::SetFocusRecColor).PropType =
      ColorTypeInfo();
}

void TFDBGridColors::SetEvenRecColor(TColor value) {
  even_ = value;
  Changed();
}

void TFDBGridColors::SetOddRecColor(TColor value) {
  odd_ = value;
  Changed();
}

void TFDBGridColors::SetFocusRecColor(TColor value) {
  focus_ = value;
  Changed();
}

// With no grid only the stored colour changes.
void TFDBGridColors::Changed() {
  if (grid_) grid_->Invalidate();
}

// Copies all three colours and invalidates once; any other source type goes to the base Assign.
void TFDBGridColors::Assign(TPersistent* source) {
  if (auto* c = ObjectAs<TFDBGridColors>(source)) {
    even_ = c->even_;
    odd_ = c->odd_;
    focus_ = c->focus_;
    Changed();
    return;
  }
  TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------
// TCurrencyStyle

PMV21_PUBLISHED(TCurrencyStyle) {
  using C = TCurrencyStyle;
  // Enabled is published under the name "_Enabled". The four size properties have no setter:
  // Measure derives them from CurrencyFont.
  b.Property("_Enabled", &C::Enabled, &C::SetEnabled);
  b.Property("FixColWidth", &C::FixColWidth, &C::SetFixColWidth);
  b.Property("CurrencyFont", &C::CurrencyFont, &C::SetCurrencyFont);
  b.Property("CHNWidth", &C::CHNWidth, nullptr);
  b.Property("CHNHeight", &C::CHNHeight, nullptr);
  b.Property("ENGWidth", &C::ENGWidth, nullptr);
  b.Property("ENGHeight", &C::ENGHeight, nullptr);
  b.Event("OnChange", &C::OnChange);
  b.Property("CurrencySymbol", &C::CurrencySymbol, &C::SetCurrencySymbol);
  b.Property("CurrencySymbolAligned", &C::CurrencySymbolAligned, &C::SetCurrencySymbolAligned);
  b.Property("DecimalNumber", &C::DecimalNumber, &C::SetDecimalNumber);
  b.Property("DecimalSeparatorColor", &C::DecimalSeparatorColor, &C::SetDecimalSeparatorColor).PropType =
      ColorTypeInfo();
  b.Property("DigitalNumber", &C::DigitalNumber, &C::SetDigitalNumber);
  b.Property("GridLineColor", &C::GridLineColor, &C::SetGridLineColor).PropType = ColorTypeInfo();
  b.Property("GridLineWidth", &C::GridLineWidth, &C::SetGridLineWidth);
  b.Property("KilobitSeparatorColor", &C::KilobitSeparatorColor, &C::SetKilobitSeparatorColor).PropType =
      ColorTypeInfo();
  b.Property("MaxLength", &C::MaxLength, &C::SetMaxLength);
  b.Property("NegativeColor", &C::NegativeColor, &C::SetNegativeColor).PropType = ColorTypeInfo();
  b.Property("NegativeFont", &C::NegativeFont, &C::SetNegativeFont);
  b.Property("ShowNegativeColor", &C::ShowNegativeColor, &C::SetShowNegativeColor);
  b.Property("ShowNegativeFont", &C::ShowNegativeFont, &C::SetShowNegativeFont);
  b.Property("ShowNegativeSign", &C::ShowNegativeSign, &C::SetShowNegativeSign);
  b.Property("TextLayout", &C::TextLayout, &C::SetTextLayout);
  b.Property("Value", &C::Value, &C::SetValue);
  b.Property("Color", &C::Color, &C::SetColor).PropType = ColorTypeInfo();
  b.Property("ColorUseGridCellColor", &C::ColorUseGridCellColor, &C::SetColorUseGridCellColor);
  b.Property("ZeroEmpty", &C::ZeroEmpty, &C::SetZeroEmpty);
  b.Property("CurrencyNames", &C::CurrencyNames, &C::SetCurrencyNames);
}

TCurrencyStyle::TCurrencyStyle(TFDBGrid* grid)
    : grid_(grid), currencyFont_(std::make_unique<TFont>()), negativeFont_(std::make_unique<TFont>()) {
  // The sizes are measured before the font handlers are attached, and again whenever CurrencyFont
  // changes.
  Measure();
  currencyFont_->OnChange = [this](TObject*) {
    Measure();
    Changed();
  };
  // A change to the negative font only invalidates while the stored value is negative.
  negativeFont_->OnChange = [this](TObject*) { NegativeChanged(); };
}

TCurrencyStyle::~TCurrencyStyle() {
  // The handlers capture this; clearing them keeps font changes during destruction from reaching
  // this object.
  currencyFont_->OnChange = nullptr;
  negativeFont_->OnChange = nullptr;
}

void TCurrencyStyle::Changed() {
  if (OnChange) OnChange(this);
  if (grid_) grid_->Invalidate();
}

void TCurrencyStyle::NegativeChanged() {
  // Only when Value is below zero, since only then are the negative settings used.
  if (Value() < 0) Changed();
}

void TCurrencyStyle::Measure() {
  // Both sizes come from TextExtent on the currency font; the height is taken from a two-character
  // sample.
  engWidth_ = TextExtent(*currencyFont_, "0").cx;
  engHeight_ = TextExtent(*currencyFont_, "09").cy;
  TSize chn = TextExtent(*currencyFont_, "分");
  chnWidth_ = chn.cx;
  chnHeight_ = chn.cy;
}

// The setters: a value that changes nothing, or lies outside its range,
// does nothing.
#define PMV21_STYLE_SETTER(Name, Type, member, accept, changed) \
  void TCurrencyStyle::Set##Name(Type value) {                  \
    if (value == member || !(accept)) return;                   \
    member = value;                                             \
    changed();                                                  \
  }

// The accept expression sees the new value. DecimalNumber must stay below DigitalNumber, and
// DigitalNumber must lie in DecimalNumber..18. For example, with 12 digits SetDecimalNumber(12) is
// ignored and SetDecimalNumber(2) is accepted.
PMV21_STYLE_SETTER(Enabled, bool, enabled_, true, Changed)
PMV21_STYLE_SETTER(FixColWidth, bool, fixColWidth_, true, Changed)
PMV21_STYLE_SETTER(CurrencySymbolAligned, bool, currencySymbolAligned_, true, Changed)
PMV21_STYLE_SETTER(DecimalNumber, int, decimalNumber_, value >= 0 && value < digitalNumber_, Changed)
PMV21_STYLE_SETTER(DecimalSeparatorColor, TColor, decimalSeparatorColor_, true, Changed)
PMV21_STYLE_SETTER(DigitalNumber, int, digitalNumber_, value >= decimalNumber_ && value <= 18, Changed)
PMV21_STYLE_SETTER(GridLineColor, TColor, gridLineColor_, true, Changed)
PMV21_STYLE_SETTER(GridLineWidth, int, gridLineWidth_, value >= 0, Changed)
PMV21_STYLE_SETTER(KilobitSeparatorColor, TColor, kilobitSeparatorColor_, true, Changed)
PMV21_STYLE_SETTER(NegativeColor, TColor, negativeColor_, true, NegativeChanged)
PMV21_STYLE_SETTER(ShowNegativeColor, bool, showNegativeColor_, true, NegativeChanged)
PMV21_STYLE_SETTER(ShowNegativeFont, bool, showNegativeFont_, true, NegativeChanged)
PMV21_STYLE_SETTER(ShowNegativeSign, bool, showNegativeSign_, true, NegativeChanged)
PMV21_STYLE_SETTER(TextLayout, int, textLayout_, value >= 0 && value <= 2, Changed)
PMV21_STYLE_SETTER(ColorUseGridCellColor, bool, colorUseGridCellColor_, true, Changed)
PMV21_STYLE_SETTER(ZeroEmpty, bool, zeroEmpty_, true, Changed)
#undef PMV21_STYLE_SETTER

void TCurrencyStyle::SetCurrencySymbol(const std::string& value) {
  if (value == currencySymbol_) return;
  currencySymbol_ = value;
  Changed();
}

void TCurrencyStyle::SetCurrencyNames(const std::string& value) {
  if (value == currencyNames_) return;
  currencyNames_ = value;
  Changed();
}

void TCurrencyStyle::SetMaxLength(int value) {
  // Values outside 0..18 are dropped, and nothing is invalidated either way.
  if (value >= 0 && value <= 18) maxLength_ = value;
}

void TCurrencyStyle::SetValue(double value) {
  // Kept as sign and magnitude; setting it repaints nothing.
  negative_ = value < 0;
  magnitude_ = std::fabs(value);
}

void TCurrencyStyle::SetCurrencyFont(TFont* value) {
  if (!value) return;
  currencyFont_->Assign(value);
  // The copy loses every font style, and a null font is ignored.
  currencyFont_->SetStyle({});
}

void TCurrencyStyle::SetNegativeFont(TFont* value) {
  if (value) negativeFont_->Assign(value);
}

void TCurrencyStyle::Assign(TPersistent* source) {
  auto* s = ObjectAs<TCurrencyStyle>(source);
  if (!s) {
    TPersistent::Assign(source);
    return;
  }
  // grid_ and OnChange are parked so that the setters below neither run the event nor invalidate;
  // one Changed follows at the end.
  TFDBGrid* grid = grid_;
  TNotifyEvent onChange = OnChange;
  grid_ = nullptr;
  OnChange = nullptr;
  SetEnabled(s->enabled_);
  SetFixColWidth(s->fixColWidth_);
  SetCurrencyFont(s->currencyFont_.get());
  SetCurrencySymbol(s->currencySymbol_);
  SetCurrencySymbolAligned(s->currencySymbolAligned_);
  // These are copied directly, past the setters' range checks, because the two digit counts could
  // refuse each other. Copying decimals 14 with digits 16 onto a style with 12 digits would fail
  // in SetDecimalNumber.
  decimalNumber_ = s->decimalNumber_;
  digitalNumber_ = s->digitalNumber_;
  SetDecimalSeparatorColor(s->decimalSeparatorColor_);
  SetGridLineColor(s->gridLineColor_);
  SetGridLineWidth(s->gridLineWidth_);
  SetKilobitSeparatorColor(s->kilobitSeparatorColor_);
  maxLength_ = s->maxLength_;
  negativeColor_ = s->negativeColor_;
  negativeFont_->Assign(s->negativeFont_.get());
  showNegativeColor_ = s->showNegativeColor_;
  showNegativeFont_ = s->showNegativeFont_;
  showNegativeSign_ = s->showNegativeSign_;
  SetTextLayout(s->textLayout_);
  negative_ = s->negative_;
  magnitude_ = s->magnitude_;
  color_ = s->color_;
  SetColorUseGridCellColor(s->colorUseGridCellColor_);
  SetZeroEmpty(s->zeroEmpty_);
  SetCurrencyNames(s->currencyNames_);
  grid_ = grid;
  OnChange = onChange;
  Changed();
}

// CurrencyNames is a ";"-separated list of "Field" or "Field=digits". With "Price=2;Qty", Price
// gives 2, Qty gives DecimalNumber and any other field -1. Names are trimmed and compared without
// regard to case, and the first matching entry wins. A missing, non-numeric or out-of-range digit
// count falls back to DecimalNumber.
int TCurrencyStyle::DecimalsOf(const std::string& fieldName) const {
  size_t start = 0;
  // After the last entry start moves past the end, which ends the loop; an empty list reads one
  // empty entry and gives -1.
  while (start <= currencyNames_.size()) {
    size_t end = currencyNames_.find(';', start);
    if (end == std::string::npos) end = currencyNames_.size();
    std::string entry = currencyNames_.substr(start, end - start);
    start = end + 1;
    size_t eq = entry.find('=');
    std::string name = Trim(entry.substr(0, eq));
    if (name.empty() || !SameText(name, fieldName)) continue;
    if (eq == std::string::npos) return decimalNumber_;
    std::string digits = Trim(entry.substr(eq + 1));
    char* stop = nullptr;
    long n = std::strtol(digits.c_str(), &stop, 10);
    if (digits.empty() || *stop || n < 0 || n > 18) return decimalNumber_;
    return int(n);
  }
  return -1;
}

void TCurrencyStyle::DrawCell(TCanvas& canvas, const TRect& rect, const std::string& text, bool empty,
                              int decimals, int gridLineWidth) {
  // Text must parse entirely as a finite number, else 0 is drawn: " 12.5 " gives 12.5, "12a" gives
  // 0.
  double value = 0;
  if (!empty) {
    std::string t = Trim(text);
    char* stop = nullptr;
    double v = std::strtod(t.c_str(), &stop);
    if (!t.empty() && !*stop && std::isfinite(v)) value = v;
  }
  bool negative = value < 0;
  TFont& font = negative && showNegativeFont_ ? *negativeFont_ : *currencyFont_;
  const int line = gridLineWidth_;
  const int cellWidth = rect.Width();

  // The boxes; a cell too narrow for one draws nothing.
  int boxes = 0, boxWidth = 0;
  if (fixColWidth_) {
    boxWidth = TextExtent(font, "0").cx + 1;
    boxes = cellWidth / (line + boxWidth);
    if (boxes >= decimalNumber_ && boxes <= 18) digitalNumber_ = boxes;
  } else {
    boxes = digitalNumber_;
    if (boxes > 0) boxWidth = (cellWidth - line * (boxes - 1)) / boxes;
  }
  if (boxes <= 0 || boxWidth <= 0) return;
  // The digit count for the field is capped at the number of boxes.
  decimals = std::min(decimals, boxes);
  const int leftover = cellWidth - boxes * boxWidth - (boxes - 1) * line;
  auto boxLeft = [&](int k) { return k == 1 ? rect.Left : rect.Left + leftover + (k - 1) * (boxWidth + line); };
  auto boxRight = [&](int k) { return rect.Left + leftover + k * boxWidth + (k - 1) * line; };

  TFont savedFont;
  savedFont.Assign(&canvas.Font);
  TBrush savedBrush = canvas.Brush;
  // With ColorUseGridCellColor, the brush colour the grid set for this cell overwrites the stored
  // Color.
  if (colorUseGridCellColor_) color_ = canvas.Brush.Color;
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = negative && showNegativeColor_ ? negativeColor_ : color_;
  canvas.FillRect(rect);

  // The lines: the decimal line where exactly `decimals` boxes remain to the
  // right (it wins over a thousands line), a thousands line where a whole
  // number of three integer boxes remain.
  for (int i = 1; i < boxes && line > 0; ++i) {
    // Line i lies right of box i. With 9 boxes and 2 decimals: i 7 leaves 2 boxes to the right and
    // gets the decimal colour, while i 4 and i 1 leave 3 and 6 integer boxes and get the thousands
    // colour.
    int right = boxes - i;
    int integersRight = right - decimals;
    TColor c = right == decimals                        ? decimalSeparatorColor_
               : integersRight > 0 && integersRight % 3 == 0 ? kilobitSeparatorColor_
                                                          : gridLineColor_;
    canvas.Brush.Color = c;
    int x = boxRight(i);
    // Each line starts the grid's own line width above the cell top and runs to the cell bottom.
    canvas.FillRect(Rect(x, rect.Top - gridLineWidth, x + line, rect.Bottom));
  }

  // An empty cell, and a zero under ZeroEmpty, show only the boxes and lines.
  if (!empty && !(value == 0 && zeroEmpty_)) {
    std::string mask = decimals > 0 ? "0." + std::string(size_t(decimals), '0') : "0";
    // The mask is "0" followed by the decimals, for example "0.00". With ShowNegativeSign off a
    // negative value is drawn without its sign: -1234.5 shows as 1234.50.
    std::string shown = FormatFloat(mask, negative && !showNegativeSign_ ? -value : value);
    size_t point = shown.find('.');
    std::string integer = shown.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : shown.substr(point + 1);
    bool symbol = !currencySymbol_.empty();
    // A symbol takes one integer box. Digits that do not fit turn every integer and decimal box
    // into "#": 9 boxes, 2 decimals and a symbol leave 6 integer boxes, so 1234567 becomes six "#"
    // and two "#".
    int integerBoxes = boxes - decimals - (symbol ? 1 : 0);
    if (int(integer.size()) > integerBoxes) {
      integer.assign(size_t(std::max(integerBoxes, 0)), '#');
      fraction.assign(size_t(decimals), '#');
    }
    canvas.Font.Assign(&font);
    canvas.Brush.Style = bsClear;
    int textHeight = canvas.TextHeight("0");
    // TextLayout 0 puts the text at the top and 2 at the bottom, each with a 1-pixel margin; 1
    // centres it.
    int y = textLayout_ == 0   ? rect.Top + 1
            : textLayout_ == 2 ? rect.Bottom - textHeight - 1
                               : rect.Top + (rect.Height() - textHeight) / 2 + 1;
    auto put = [&](int box, const std::string& ch) {
      if (box < 1 || box > boxes) return;
      int w = canvas.TextWidth(ch);
      canvas.TextOut(boxLeft(box) + (boxRight(box) - boxLeft(box) - w) / 2, y, ch);
    };
    // Digits are right-aligned to the last integer box. The symbol goes to box 1 when
    // CurrencySymbolAligned, otherwise just left of the first digit, never left of box 1. With 9
    // boxes, 2 decimals and "1234", the digits take boxes 4 to 7 and the symbol box 3.
    int lastInteger = boxes - decimals;
    int firstInteger = lastInteger - int(integer.size()) + 1;
    for (size_t i = 0; i < integer.size(); ++i) put(firstInteger + int(i), integer.substr(i, 1));
    for (size_t i = 0; i < fraction.size(); ++i) put(lastInteger + 1 + int(i), fraction.substr(i, 1));
    if (symbol) put(currencySymbolAligned_ ? 1 : std::max(firstInteger - 1, 1), currencySymbol_);
  }
  // Font and brush are restored so the grid's later drawing is unaffected.
  canvas.Font.Assign(&savedFont);
  canvas.Brush = savedBrush;
}

// ---------------------------------------------------------------------------
// TFDBGrid

PMV21_PUBLISHED(TFDBGrid) {
  b.Property("GridColors", &TFDBGrid::GridColors, &TFDBGrid::SetGridColors);
  b.Property("CHNCurrencyFields", &TFDBGrid::CHNCurrencyFields, nullptr);
  b.Property("GrawGridInBlank", &TFDBGrid::GrawGridInBlank, ShownField(&TFDBGrid::GrawGridInBlank));
  b.Property("AllowInsert", &TFDBGrid::AllowInsert, ShownField(&TFDBGrid::AllowInsert));
  b.Property("ControlType", &TFDBGrid::ControlType, &TFDBGrid::SetControlType);
  b.Event("OnCalcTitleAttributes", &TFDBGrid::OnCalcTitleAttributes);
  b.Event("OnCalcTitleImage", &TFDBGrid::OnCalcTitleImage);
  b.Event("OnCellHint", &TFDBGrid::OnCellHint);
}

TFDBGrid::TFDBGrid(TComponent* owner)
    : TDBGrid(owner),
      colors_(std::make_unique<TFDBGridColors>(this)),
      currency_(std::make_unique<TCurrencyStyle>(this)),
      controlType_(std::make_unique<TItemStrings>()) {
  // The checkbox pictures are loaded by name. If a picture is empty, DrawCell leaves those cells
  // to the base drawing.
  LoadBmpByName(&checked_, "CHECKED");
  LoadBmpByName(&unchecked_, "UNCHECKED");
  // Any edit of ControlType repaints the grid, so checkbox columns follow the list.
  controlType_->OnChange = [this](TObject*) { Invalidate(); };
}

TFDBGrid::~TFDBGrid() { controlType_->OnChange = nullptr; }

// The column argument is ignored. The current record gets the focus colour only while its number
// is within RecordCount; other records take the stripe of their number.
void TFDBGrid::RecordCellColors(int, int recNo, TFont& font, TColor& background) const {
  TDataSet* ds = DataSet();
  background = colors_->StripeOf(recNo);
  if (ds && recNo == ds->RecNo() && recNo <= ds->RecordCount()) background = colors_->FocusRecColor();
  font.SetColor(Font()->Color());
}

// Each ControlType line is "Field;CheckBox[;checked[;unchecked]]", and missing texts default to
// "True" and "False". "Paid;CheckBox;Y;N" makes Paid a checkbox checked by "Y". The first matching
// line wins.
bool TFDBGrid::CheckBoxValues(const std::string& fieldName, std::string& checked, std::string& unchecked) const {
  for (int i = 0; i < controlType_->Count(); ++i) {
    std::vector<std::string> parts;
    const std::string& line = controlType_->Strings(i);
    size_t start = 0;
    while (true) {
      size_t end = line.find(';', start);
      // Empty parts are kept, so ";;" still counts as separate fields.
      parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (parts.size() >= 2 && SameText(parts[0], fieldName) && SameText(parts[1], "CheckBox")) {
      checked = parts.size() > 2 ? parts[2] : "True";
      unchecked = parts.size() > 3 ? parts[3] : "False";
      return true;
    }
  }
  return false;
}

// Gives -1 for title rows, for cells without a field, and for fields that are neither listed nor
// boolean; otherwise 1 or 0 from the row's record. A listed field is 1 only when its display text
// equals the checked text exactly. A null boolean counts as 0.
int TFDBGrid::CheckStateOf(int col, int row) const {
  TField* f = ColumnField(col);
  if (!f || row < TitleRows()) return -1;
  std::string checked, unchecked;
  bool listed = CheckBoxValues(f->FieldName(), checked, unchecked);
  if (!listed && !dynamic_cast<TBooleanField*>(f)) return -1;
  int state = -1;
  // The state stays -1 when the callback does not run for the row.
  WithRowRecord(row, [&] {
    if (listed) state = f->DisplayText() == checked ? 1 : 0;
    else state = !f->IsNull() && f->AsBoolean() ? 1 : 0;
  });
  return state;
}

// A ControlType entry wins over the field type. A boolean field's DisplayValues such as "Yes;No"
// split at the first ";". Empty values give "True" and "False", and a value without ";" keeps
// "False" for unchecked.
TCellEditor TFDBGrid::CellEditor(int col, int row) const {
  TField* f = ColumnField(col);
  std::string checked, unchecked;
  if (f && CheckBoxValues(f->FieldName(), checked, unchecked)) {
    TCellEditor e;
    e.Kind = ekCheckBox;
    e.CheckedText = checked;
    e.UncheckedText = unchecked;
    return e;
  }
  if (auto* b = dynamic_cast<TBooleanField*>(f)) {
    TCellEditor e;
    e.Kind = ekCheckBox;
    std::string values = b->DisplayValues();
    size_t semi = values.find(';');
    e.CheckedText = values.empty() ? "True" : values.substr(0, semi);
    e.UncheckedText = semi == std::string::npos ? "False" : values.substr(semi + 1);
    return e;
  }
  return TDBGrid::CellEditor(col, row);
}

void TFDBGrid::CellParams(int col, int row, TFont& font, TColor& background) const {
  TDBGrid::CellParams(col, row, font, background);
  // Title cells only: the handler may change the font and background of each title that has a
  // field.
  if (row >= TitleRows() || !OnCalcTitleAttributes) return;
  if (TField* f = ColumnField(col)) OnCalcTitleAttributes(const_cast<TFDBGrid*>(this), f, &font, background);
}

std::string TFDBGrid::CellHint(int col, int row) const {
  TField* f = ColumnField(col);
  std::string hint;
  if (f && row >= TitleRows() && OnCellHint)
    WithRowRecord(row, [&] { OnCellHint(const_cast<TFDBGrid*>(this), f, hint); });
  return hint;
}

int TFDBGrid::TitleImageOf(int col) const {
  TField* f = ColumnField(col);
  int image = -1;
  // -1 means no arrow. The handler may set any number, but DrawCell draws only 0 and 1.
  if (f && TitleRows() > 0 && OnCalcTitleImage) OnCalcTitleImage(const_cast<TFDBGrid*>(this), f, image);
  return image;
}

void TFDBGrid::DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) {
  if (row < TitleRows()) {
    TDBGrid::DrawCell(canvas, col, row, rect, state);
    // The sort arrow at the title's right end, drawn line by line.
    const int image = TitleImageOf(col);
    // Title cells narrower than 12 or lower than 6 pixels get no arrow.
    if ((image != 0 && image != 1) || rect.Width() < 12 || rect.Height() < 6) return;
    TBrush saved = canvas.Brush;
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = clGray;
    // Four rows, each 2 × half + 2 pixels wide and centred on x + size, where x is 11 pixels left
    // of the right edge. Image 0 widens 2, 4, 6, 8 going down, so it points up; image 1 runs the
    // other way.
    const int size = 4, x = rect.Right - 2 * size - 3, y = rect.Top + (rect.Height() - size) / 2;
    for (int i = 0; i < size; ++i) {
      const int half = image == 0 ? i : size - 1 - i;  // ascending: point up
      canvas.FillRect(Rect(x + size - half - 1, y + i, x + size + half + 1, y + i + 1));
    }
    canvas.Brush = saved;
    return;
  }
  // Fixed cells never show pictures. Cells that are not checkboxes, and checkboxes whose picture
  // is empty, are drawn by the base grid.
  int check = state.Contains(gdFixed) ? -1 : CheckStateOf(col, row);
  const TBitmap& picture = check == 1 ? checked_ : unchecked_;
  if (check < 0 || picture.Empty()) {
    TDBGrid::DrawCell(canvas, col, row, rect, state);
    return;
  }
  // The fill uses whatever brush colour the canvas holds at this point.
  canvas.Brush.Style = bsSolid;
  canvas.FillRect(rect);
  // The picture is centred, shifted 2 pixels right and 1 pixel down.
  canvas.Draw(rect.Left + (rect.Width() - picture.Width()) / 2 + 2,
              rect.Top + (rect.Height() - picture.Height()) / 2 + 1, picture, true);
}

void TFDBGrid::CellPainted(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) {
  // Runs after the cell has been drawn and paints over it, only for non-fixed cells of fields
  // listed in CurrencyNames.
  if (!currency_->Enabled() || state.Contains(gdFixed)) return;
  TField* f = ColumnField(col);
  int decimals = f ? currency_->DecimalsOf(f->FieldName()) : -1;
  if (decimals < 0) return;
  std::string text;
  // A row without a record is drawn empty, with boxes and lines only. A null field gives empty
  // text instead, which DrawCell shows as 0 unless ZeroEmpty.
  bool found = WithRowRecord(row, [&] { text = f->IsNull() ? std::string() : f->AsString(); });
  currency_->DrawCell(canvas, rect, text, !found, decimals, GridLineWidth);
}

int TFDBGrid::BlankRowCount(const TGridGeometry& g) const {
  if (g.Rows.empty()) return 0;
  int rowsBottom = g.Rows.back().End + GridLineWidth;
  int rowHeight = g.Rows.back().End - g.Rows.back().Start;
  if (rowHeight <= 0 || rowsBottom >= g.Client.Bottom) return 0;
  return (g.Client.Bottom - rowsBottom - GridLineWidth) / (rowHeight + GridLineWidth) + 1;
}

void TFDBGrid::CellsPainted(TCanvas& canvas, const TGridGeometry& g) {
  if (!GrawGridInBlank) return;
  int count = BlankRowCount(g);
  if (count <= 0) return;
  const int line = GridLineWidth;
  const int rowHeight = g.Rows.back().End - g.Rows.back().Start;
  const int dataRows = RowCount() - FixedRows();
  TBrush saved = canvas.Brush;
  canvas.Brush.Style = bsSolid;
  for (int k = 0; k < count; ++k) {
    // Blank row k starts one line below the previous one. Its stripe continues the numbering after
    // the last data row, so the alternation carries on from the data.
    int top = g.Rows.back().End + line + k * (rowHeight + line);
    TColor stripe = colors_->StripeOf(dataRows + 1 + k);
    for (int c = 0; c < int(g.Cols.size()); ++c) {
      const TGridSpan& span = g.Cols[size_t(c)];
      if (span.End <= span.Start) continue;
      TRect cell = Rect(span.Start, top, span.End, top + rowHeight);
      bool fixed = c < FixedCols();
      // Cells in fixed columns are drawn raised, like titles: highlight on the top and left edges,
      // shadow on the bottom and right.
      canvas.Brush.Color = fixed ? TitleColor : stripe;
      canvas.FillRect(cell);
      if (fixed) {
        canvas.Brush.Color = clBtnHighlight;
        canvas.FillRect(Rect(cell.Left, cell.Top, cell.Right, cell.Top + 1));
        canvas.FillRect(Rect(cell.Left, cell.Top, cell.Left + 1, cell.Bottom));
        canvas.Brush.Color = clBtnShadow;
        canvas.FillRect(Rect(cell.Left, cell.Bottom - 1, cell.Right, cell.Bottom));
        canvas.FillRect(Rect(cell.Right - 1, cell.Top, cell.Right, cell.Bottom));
      }
      if (line > 0) {
        canvas.Brush.Color = clSilver;
        // Silver grid lines to the right of and below each blank cell, as wide as the grid's
        // lines.
        canvas.FillRect(Rect(cell.Right, cell.Top, cell.Right + line, cell.Bottom + line));
        canvas.FillRect(Rect(cell.Left, cell.Bottom, cell.Right + line, cell.Bottom + line));
      }
    }
  }
  canvas.Brush = saved;
}

void TFDBGrid::BlankAreaClicked(int x, int y, const TGridGeometry& g) {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || g.Cols.empty() || g.Rows.empty()) return;
  // The right edge of the fixed columns, or the client's left edge when there are none.
  int fixedRight = FixedCols() > 0 ? g.Cols[size_t(FixedCols() - 1)].End : g.Client.Left;
  int lastRight = fixedRight;
  int column = -1;
  for (int c = FixedCols(); c < int(g.Cols.size()); ++c) {
    const TGridSpan& span = g.Cols[size_t(c)];
    if (span.End <= span.Start) continue;
    lastRight = span.End;
    // The hit test includes the grid line right of each column, and later columns win where ranges
    // touch. Empty column spans are skipped.
    if (x >= span.Start && x <= span.End + GridLineWidth) column = c;
  }
  // Only clicks strictly inside the blank area go on: right of the fixed columns, left of the last
  // shown column's right edge, below the last row and above the client bottom.
  if (x <= fixedRight || x >= lastRight || y <= g.Rows.back().End || y >= g.Client.Bottom || column < 0) return;
  // An insert that is unmodified and not being edited is reused when it already sits at the end,
  // and only the column moves. Otherwise it is cancelled before a new append.
  if (ds->State() == dsInsert && !ds->Modified() && !EditorMode()) {
    if (ds->InsertingAtEnd()) {
      SetCol(column);
      return;
    }
    ds->Cancel();
  }
  // Appending needs a modifiable dataset, editing in the grid options, a grid that is not
  // read-only, and AllowInsert. The editor is closed first, and the clicked column becomes
  // current.
  if (ds->CanModify() && DBOptions().Contains(dgEditing) && !ReadOnly && AllowInsert) {
    SetEditorMode(false);
    ds->Append();
    SetCol(column);
  }
}
