/*
 * Drives a spreadsheet application late-bound through automation. SetConnected creates or releases
 * the application object, and NewWorkbook makes a one-sheet workbook whose active sheet becomes
 * the worksheet. The Write methods then set a cell's number format, font and value in that
 * worksheet, and SaveWorkbook saves it. The held application_, workbook_ and worksheet_ are the
 * shared state: the cell methods use worksheet_ as it stands, so NewWorkbook has to run after
 * connecting and before any write. Number formats are built from Decimals, ThousandSign and
 * NumberType.
 */
#include "output/OleExcel.h"

#include "module/CorvaneINI.h"
#include "platform/core/Published.h"
#include "platform/ui/Graphics.h"
#include "platform/variant/Automation.h"

const char* const kExcelProgId = "Excel.Application";

namespace {

// Automation values of the application.
constexpr int kUnderlineSingle = 2;
constexpr int kUnderlineNone = -4142;
constexpr int kRed = 255;            // a colour as blue-green-red
// WriteNumber turns a value red only below this threshold, so a rounding residue such as -1e-12
// keeps the default colour while -0.5 turns red.
constexpr double kNegative = -1e-8;  // below this a number is negative

}  // namespace

// Registers each member by name. Only Visible is given a setter, so setting it through this table
// goes through SetVisible and reaches the application; the others are plain stored values.
PMV21_PUBLISHED(TOLEExcel) {
  b.Property("AutoCloseExcel", &TOLEExcel::AutoCloseExcel);
  b.Property("ExceptRaise", &TOLEExcel::ExceptRaise);
  b.Event("BeforeConnect", &TOLEExcel::BeforeConnect);
  b.Event("AfterConnect", &TOLEExcel::AfterConnect);
  b.Event("OnOpenBook", &TOLEExcel::OnOpenBook);
  b.Event("OnCloseBook", &TOLEExcel::OnCloseBook);
  b.Property("DateType", &TOLEExcel::DateType);
  b.Property("TimeType", &TOLEExcel::TimeType);
  b.Property("DateTimeType", &TOLEExcel::DateTimeType);
  b.Property("DecimalSeparator", &TOLEExcel::DecimalSeparator);
  b.Property("Visible", &TOLEExcel::Visible, &TOLEExcel::SetVisible);
  b.Property("Decimals", &TOLEExcel::Decimals);
  b.Property("NumberType", &TOLEExcel::NumberType);
  b.Property("ThousandSign", &TOLEExcel::ThousandSign);
  b.Property("UICodePage", &TOLEExcel::UICodePage);
}

TOLEExcel::TOLEExcel(TComponent* owner) : TComponent(owner) {
  TCorvaneIniC settings;
  // An empty setting keeps the default "936".
  if (!settings.UICodePage.empty()) UICodePage = settings.UICodePage;
}

TOLEExcel::~TOLEExcel() {
  // An exception from Quit is swallowed so the destructor does not throw; the held objects are
  // cleared below in any case.
  try {
    SetConnected(false);
  } catch (const std::exception&) {
    // The application is gone already; the objects are dropped below.
  }
  worksheet_ = Variant();
  workbook_ = Variant();
  application_ = Variant();
}

void TOLEExcel::SetConnected(bool value) {
  // At design time nothing is created or quit.
  if (ComponentState().Contains(csDesigning)) return;
  if (value) {
    // Connecting again replaces application_ without Quit and leaves workbook_ and worksheet_ as
    // they were.
    application_ = CreateOleObject(kExcelProgId);
  } else if (!application_.IsEmpty()) {
    // The local copy keeps the application reachable for Quit after the members are cleared, so
    // the members are already empty if Quit raises.
    const Variant application = application_;
    worksheet_ = Variant();
    workbook_ = Variant();
    application_ = Variant();
    connected_ = false;
    if (AutoCloseExcel) OleCall(application, "Quit");
  }
  // connected_ is derived from whether an application object is held.
  connected_ = !application_.IsEmpty();
}

void TOLEExcel::SetVisible(bool value) {
  // Before connecting the call does nothing, and visible_ keeps its old value.
  if (application_.IsEmpty()) return;
  visible_ = value;
  // The application takes -1 for true and 0 for false.
  OleSet(application_, "Visible", Variant(value ? -1 : 0));
}

void TOLEExcel::NewWorkbook() {
  if (application_.IsEmpty()) return;
  // This is set before Add so the new workbook has exactly one sheet, which ActiveSheet then
  // gives.
  OleSet(application_, "SheetsInNewWorkbook", Variant(1));
  workbook_ = OleCall(OleGet(application_, "WorkBooks"), "Add");
  if (!workbook_.IsEmpty()) worksheet_ = OleGet(workbook_, "ActiveSheet");
}

void TOLEExcel::SetSheetName(const std::string& name) {
  if (!worksheet_.IsEmpty()) OleSet(worksheet_, "Name", Variant(name));
}

void TOLEExcel::SaveWorkbook(const std::string& fileName) {
  if (!workbook_.IsEmpty()) OleCall(workbook_, "SaveAs", {Variant(fileName)});
}

// Each call fetches a fresh cell object from the worksheet; row and column count from 1.
Variant TOLEExcel::CellOf(int row, int column) const {
  return OleGet(worksheet_, "Cells", {Variant(row), Variant(column)});
}

void TOLEExcel::SelectCell(int row, int column) { OleCall(CellOf(row, column), "Select"); }

// sizeFirst only moves the Size write before or after the style writes: WriteNumber passes true
// and WriteText passes false. The colour is never touched, so a red set earlier stays.
void TOLEExcel::ApplyFont(const Variant& cell, const TFont& font, bool sizeFirst) const {
  const Variant cellFont = OleGet(cell, "Font");
  const TFontStyles style = font.Style();
  OleSet(cellFont, "Name", Variant(font.Name()));
  if (sizeFirst) OleSet(cellFont, "Size", Variant(font.Size()));
  const bool bold = style.Contains(fsBold);
  const bool italic = style.Contains(fsItalic);
  // FontStyle is written only for bold or italic, so a regular font leaves the cell's existing
  // style; bold and italic together give "Bold Italic".
  if (bold || italic) OleSet(cellFont, "FontStyle", Variant(bold && italic ? "Bold Italic" : bold ? "Bold" : "Italic"));
  OleSet(cellFont, "Underline", Variant(style.Contains(fsUnderline) ? kUnderlineSingle : kUnderlineNone));
  OleSet(cellFont, "Strikethrough", Variant(style.Contains(fsStrikeOut)));
  if (!sizeFirst) OleSet(cellFont, "Size", Variant(font.Size()));
}

void TOLEExcel::WriteText(int row, int column, TFont* font, bool textFormat, const std::string& text) {
  if (textFormat) {
    // Cell (1,1) is selected before each format change.
    SelectCell(1, 1);
    OleSet(CellOf(row, column), "NumberFormatLocal", Variant("@"));
  }
  if (font) ApplyFont(CellOf(row, column), *font, false);
  OleSet(worksheet_, "Cells", Variant(text), {Variant(row), Variant(column)});
}

void TOLEExcel::WriteInteger(int row, int column, bool integerFormat, int64_t value) {
  if (integerFormat) {
    SelectCell(1, 1);
    OleSet(CellOf(row, column), "NumberFormatLocal", Variant("0_ "));
  }
  OleSet(worksheet_, "Cells", Variant(value), {Variant(row), Variant(column)});
}

void TOLEExcel::WriteNumber(int row, int column, TFont* font, bool numberFormat, double value) {
  if (numberFormat) {
    SelectCell(1, 1);
    OleSet(CellOf(row, column), "NumberFormatLocal", Variant(BuildNumberFormat()));
  }
  if (font) {
    const Variant cell = CellOf(row, column);
    // Red is set only when a font is given, and ApplyFont afterwards leaves it in place. For
    // example, -0.5 turns red, while -1e-9 does not.
    if (value < kNegative) OleSet(OleGet(cell, "Font"), "color", Variant(kRed));
    ApplyFont(cell, *font, true);
  }
  OleSet(worksheet_, "Cells", Variant(value), {Variant(row), Variant(column)});
}

std::string TOLEExcel::BuildNumberFormat() const {
  // With Decimals 2 and ThousandSign ",", digits is "0.00" and n is "#,##0.00", so tp_Number1
  // gives "#,##0.00_);(#,##0.00)". With Decimals 0 and an empty ThousandSign, n is "0" and
  // tp_Number4 gives "0_ ".
  const std::string digits = Decimals == 0 ? "0" : "0." + std::string(Decimals, '0');
  const std::string n = ThousandSign.empty() ? digits : "#" + ThousandSign + "##" + digits;
  switch (NumberType) {
    case tp_Number1:
    case tp_Number2: return n + "_);(" + n + ")";
    case tp_Number3: return n + ";" + n;
    case tp_Number4: return n + "_ ";
    case tp_Number5: return n + "_ ;-" + n + " ";
  }
  // Reached only for a value outside the five enumerators.
  return n;
}
