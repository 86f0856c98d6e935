#pragma once
// TFDBGrid: the browse grid of the record windows. A data grid with striped
// record rows and a coloured current record (GridColors), empty striped rows
// below the last record (GrawGridInBlank), check-box pictures for Boolean
// fields and for fields set as check boxes (ControlType), and money fields
// drawn digit by digit in boxes (CHNCurrencyFields). A press in the empty
// rows may append a record (AllowInsert).

#include <memory>
#include <string>

#include "platform/ui/DBGrids.h"
#include "platform/ui/ItemStrings.h"

class TFDBGrid;

// The title of a column: its colours, and the picture beside its text
// (0 ascending arrow, 1 descending arrow, -1 none).
PMV21_EVENT(TCalcTitleAttributesEvent, void(TObject* Sender, TField* Field, TFont* AFont, TColor& Background));
PMV21_EVENT(TCalcTitleImageEvent, void(TObject* Sender, TField* Field, int& ImageIndex));
// The hint of a data cell, asked while the cell's record is the current one.
PMV21_EVENT(TCellHintEvent, void(TObject* Sender, TField* Field, std::string& Hint));

// The stripe and current-record colours; changing one repaints the grid.
class TFDBGridColors : public TPersistent {
  PMV21_CLASS(TFDBGridColors, TPersistent)
 public:
  explicit TFDBGridColors(TFDBGrid* grid) : grid_(grid) {}
  TColor EvenRecColor() const { return even_; }
  void SetEvenRecColor(TColor value);
  TColor OddRecColor() const { return odd_; }
  void SetOddRecColor(TColor value);
  TColor FocusRecColor() const { return focus_; }
  void SetFocusRecColor(TColor value);
  // The stripe of a record number (counted from 1).
  TColor StripeOf(int recNo) const { return recNo % 2 ? odd_ : even_; }
  void Assign(TPersistent* source) override;

 private:
  void Changed();
  TFDBGrid* grid_;
  TColor even_ = 0xE7F9CE;
  TColor odd_ = 0xECFFFB;
  TColor focus_ = 0xF2DCB7;
};

// Money fields drawn in boxes, one digit each, with a line in
// DecimalSeparatorColor before the decimals and one in KilobitSeparatorColor
// every three integer digits. The fields are named in CurrencyNames
// ("FIELD;FIELD=n", n the field's own number of decimals). Every setter of a
// visible property that changes it runs OnChange and repaints the grid (the
// negative look only while Value is negative); values out of their range
// are ignored.
class TCurrencyStyle : public TPersistent {
  PMV21_CLASS(TCurrencyStyle, TPersistent)
 public:
  explicit TCurrencyStyle(TFDBGrid* grid);
  ~TCurrencyStyle() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool FixColWidth() const { return fixColWidth_; }
  void SetFixColWidth(bool value);
  // Assigning copies the font without its style.
  TFont* CurrencyFont() const { return currencyFont_.get(); }
  void SetCurrencyFont(TFont* value);
  int CHNWidth() const { return chnWidth_; }
  int CHNHeight() const { return chnHeight_; }
  int ENGWidth() const { return engWidth_; }
  int ENGHeight() const { return engHeight_; }
  const std::string& CurrencySymbol() const { return currencySymbol_; }
  void SetCurrencySymbol(const std::string& value);
  bool CurrencySymbolAligned() const { return currencySymbolAligned_; }
  void SetCurrencySymbolAligned(bool value);
  int DecimalNumber() const { return decimalNumber_; }
  void SetDecimalNumber(int value);  // 0 to DigitalNumber - 1
  TColor DecimalSeparatorColor() const { return decimalSeparatorColor_; }
  void SetDecimalSeparatorColor(TColor value);
  int DigitalNumber() const { return digitalNumber_; }
  void SetDigitalNumber(int value);  // DecimalNumber to 18
  TColor GridLineColor() const { return gridLineColor_; }
  void SetGridLineColor(TColor value);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int value);  // 0 or more
  TColor KilobitSeparatorColor() const { return kilobitSeparatorColor_; }
  void SetKilobitSeparatorColor(TColor value);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);  // 0 to 18, stored only
  TColor NegativeColor() const { return negativeColor_; }
  void SetNegativeColor(TColor value);
  TFont* NegativeFont() const { return negativeFont_.get(); }
  void SetNegativeFont(TFont* value);
  bool ShowNegativeColor() const { return showNegativeColor_; }
  void SetShowNegativeColor(bool value);
  bool ShowNegativeFont() const { return showNegativeFont_; }
  void SetShowNegativeFont(bool value);
  bool ShowNegativeSign() const { return showNegativeSign_; }
  void SetShowNegativeSign(bool value);
  int TextLayout() const { return textLayout_; }
  void SetTextLayout(int value);  // 0 top, 1 centre, 2 bottom
  double Value() const { return negative_ ? -magnitude_ : magnitude_; }
  void SetValue(double value);
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }
  bool ColorUseGridCellColor() const { return colorUseGridCellColor_; }
  void SetColorUseGridCellColor(bool value);
  bool ZeroEmpty() const { return zeroEmpty_; }
  void SetZeroEmpty(bool value);
  const std::string& CurrencyNames() const { return currencyNames_; }
  void SetCurrencyNames(const std::string& value);
  TNotifyEvent OnChange;

  // The number of decimals of a field listed in CurrencyNames (its own or
  // DecimalNumber); -1 when the field is not listed.
  int DecimalsOf(const std::string& fieldName) const;
  // Draws a money cell: `text` the field's text (not a number: 0; empty
  // with `empty`). A cell too narrow for one box is left as it is.
  void DrawCell(TCanvas& canvas, const TRect& rect, const std::string& text, bool empty, int decimals,
                int gridLineWidth);

  void Assign(TPersistent* source) override;

 private:
  void Changed();
  void NegativeChanged();
  void Measure();
  TFDBGrid* grid_;
  bool enabled_ = false;
  bool fixColWidth_ = true;
  std::unique_ptr<TFont> currencyFont_;
  std::unique_ptr<TFont> negativeFont_;
  int chnWidth_ = 0, chnHeight_ = 0, engWidth_ = 0, engHeight_ = 0;
  std::string currencySymbol_;
  bool currencySymbolAligned_ = false;
  int decimalNumber_ = 2;
  TColor decimalSeparatorColor_ = clRed;
  int digitalNumber_ = 10;
  TColor gridLineColor_ = clSilver;
  int gridLineWidth_ = 1;
  TColor kilobitSeparatorColor_ = clGreen;
  int maxLength_ = 18;
  TColor negativeColor_ = clRed;
  bool showNegativeColor_ = false;
  bool showNegativeFont_ = false;
  bool showNegativeSign_ = true;
  int textLayout_ = 1;
  bool negative_ = false;
  double magnitude_ = 0;
  TColor color_ = clWhite;
  bool colorUseGridCellColor_ = true;
  bool zeroEmpty_ = false;
  std::string currencyNames_ = ";;";
};

class TFDBGrid : public TDBGrid {
  PMV21_CLASS(TFDBGrid, TDBGrid)
 public:
  explicit TFDBGrid(TComponent* owner);
  ~TFDBGrid() override;

  TFDBGridColors* GridColors() const { return colors_.get(); }
  void SetGridColors(TFDBGridColors* value) { colors_->Assign(value); }
  TCurrencyStyle* CHNCurrencyFields() const { return currency_.get(); }
  bool GrawGridInBlank = true;
  // A press in the empty rows appends a record (with editing allowed).
  bool AllowInsert = false;
  // Fields shown as check boxes: lines "FIELD;CheckBox;CHECKED;UNCHECKED".
  TItemStrings* ControlType() const { return controlType_.get(); }
  void SetControlType(TItemStrings* value) { controlType_->Assign(value); }

  // The pictures of checked and unchecked cells ("CHECKED", "UNCHECKED").
  const TBitmap& CheckedPicture() const { return checked_; }
  const TBitmap& UncheckedPicture() const { return unchecked_; }
  // 1 checked, 0 unchecked, -1 not a check-box cell (or no record).
  int CheckStateOf(int col, int row) const;
  // The number of empty rows painted below the data in a layout.
  int BlankRowCount(const TGridGeometry& geometry) const;

  TCalcTitleAttributesEvent OnCalcTitleAttributes;
  TCalcTitleImageEvent OnCalcTitleImage;
  TCellHintEvent OnCellHint;
  std::string CellHint(int col, int row) const override;
  // The picture of a column title (OnCalcTitleImage; -1 for none).
  int TitleImageOf(int col) const;

  bool OwnerDrawsCells() const override { return true; }
  void CellParams(int col, int row, TFont& font, TColor& background) const override;
  TCellEditor CellEditor(int col, int row) const override;
  void BlankAreaClicked(int x, int y, const TGridGeometry& geometry) override;

 protected:
  void RecordCellColors(int col, int recNo, TFont& font, TColor& background) const override;
  void DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) override;
  void CellPainted(TCanvas& canvas, int col, int row, const TRect& rect, TGridDrawState state) override;
  void CellsPainted(TCanvas& canvas, const TGridGeometry& geometry) override;

 private:
  // The checked and unchecked texts of a field set as a check box; false.
  bool CheckBoxValues(const std::string& fieldName, std::string& checked, std::string& unchecked) const;
  std::unique_ptr<TFDBGridColors> colors_;
  std::unique_ptr<TCurrencyStyle> currency_;
  std::unique_ptr<TItemStrings> controlType_;
  TBitmap checked_;
  TBitmap unchecked_;
};
