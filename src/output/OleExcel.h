#pragma once
// TOLEExcel: drives a spreadsheet application through automation, late
// bound by the class name "Excel.Application": connect, make a one-sheet
// workbook, name the sheet, write cells as text, integer or number with
// their formats and fonts, save the workbook, then show the application or
// disconnect. Rows and columns count from 1. Every call the application
// rejects raises its automation error (EOleError); nothing is caught here.

#include <cstdint>
#include <string>

#include "platform/core/Classes.h"
#include "platform/variant/Variant.h"

class TFont;

// The date, time and date-time forms (stored only; LibStrs has a TDateType).
PMV21_ENUM(TExcelDateType, tpDate_1, tpDate_2, tpDate_3, tpDate_4, tpDate_5, tpDate_6, tpDate_7, tpDate_8, tpDate_9,
           tpDate_10, tpDate_11);
PMV21_ENUM(TExcelTimeType, tp_Time1, tp_Time2, tp_Time3, tp_Time4, tp_Time5, tp_Time6, tp_Time7, tp_Time8);
PMV21_ENUM(TExcelDateTimeType, tp_DateTime1, tp_DateTime2);
PMV21_ENUM(TNumberType, tp_Number1, tp_Number2, tp_Number3, tp_Number4, tp_Number5);

// The class name the application is created by.
extern const char* const kExcelProgId;

class TOLEExcel : public TComponent {
  PMV21_CLASS(TOLEExcel, TComponent)

 public:
  // Created disconnected; UICodePage from the client workstation settings.
  explicit TOLEExcel(TComponent* owner);
  // Disconnects (quitting the application when AutoCloseExcel is set).
  ~TOLEExcel() override;

  // True: a new application object (one held before is released without
  // Quit). False: Quit when AutoCloseExcel is set, then application,
  // workbook and worksheet are dropped.
  bool Connected() const { return connected_; }
  void SetConnected(bool value);
  // Written only while connected: stored and passed to the application.
  bool Visible() const { return visible_; }
  void SetVisible(bool value);

  // The objects held; Empty when absent.
  const Variant& ExcelApplication() const { return application_; }
  const Variant& Workbook() const { return workbook_; }
  const Variant& Worksheet() const { return worksheet_; }

  // A workbook of one sheet, which becomes the worksheet (only while connected).
  void NewWorkbook();
  // Names the worksheet (only when there is one).
  void SetSheetName(const std::string& name);
  // Saves the workbook under the file name (only when there is one).
  void SaveWorkbook(const std::string& fileName);
  void SelectCell(int row, int column);
  // The cell as text; with textFormat its number format is "@" (text);
  // with a font the cell takes its name, style, underline, strike-out and size.
  void WriteText(int row, int column, TFont* font, bool textFormat, const std::string& text);
  // The cell as integer; with integerFormat its number format is "0_ ".
  void WriteInteger(int row, int column, bool integerFormat, int64_t value);
  // The cell as number; with numberFormat its number format is
  // BuildNumberFormat. With a font the cell takes it as WriteText does, and a
  // value below -1e-8 is shown in red.
  void WriteNumber(int row, int column, TFont* font, bool numberFormat, double value);
  // The number format of Decimals, ThousandSign and NumberType, such as
  // "#,##0.00_);(#,##0.00)" or "0_ ".
  std::string BuildNumberFormat() const;

  // Published; stored with the component, the operations above read only
  // Decimals, NumberType, ThousandSign and AutoCloseExcel.
  bool AutoCloseExcel = true;
  bool ExceptRaise = true;
  TNotifyEvent BeforeConnect;
  TNotifyEvent AfterConnect;
  TNotifyEvent OnOpenBook;
  TNotifyEvent OnCloseBook;
  TExcelDateType DateType = tpDate_8;
  TExcelTimeType TimeType = tp_Time1;
  TExcelDateTimeType DateTimeType = tp_DateTime1;
  char DecimalSeparator = '.';
  uint16_t Decimals = 0;
  TNumberType NumberType = tp_Number4;
  std::string ThousandSign = ",";
  std::string UICodePage = "936";

 private:
  Variant CellOf(int row, int column) const;
  void ApplyFont(const Variant& cell, const TFont& font, bool sizeFirst) const;

  Variant application_;
  Variant workbook_;
  Variant worksheet_;
  bool connected_ = false;
  bool visible_ = false;
};
