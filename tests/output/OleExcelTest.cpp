// The spreadsheet automation component against the workbook server: what it
// writes is read back from the saved file.
#include "output/OleExcel.h"

#include <gtest/gtest.h>

#include <optional>

#include "output/WorkbookFixture.h"
#include "platform/ui/Graphics.h"
#include "platform/variant/Automation.h"
#include "support/TempFolder.h"
#include "support/XlsxReader.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempFolderTest;

class OleExcelTest : public WorkbookFixture {
 protected:
  // Connected, with a workbook of one sheet.
  void Start(TOLEExcel& excel) {
    // Connect first: NewWorkbook and SetSheetName do nothing while no application exists, as the
    // test without an application shows.
    excel.SetConnected(true);
    // Kept hidden because a visible application hands each saved file to the desktop's open hook,
    // which would add entries to opened_.
    excel.SetVisible(false);
    excel.NewWorkbook();
    excel.SetSheetName("PMV21");
  }
  // Saves, disconnects and reads the file back, so every check afterwards runs on the saved file
  // and not on the live application.
  XlsxBook Save(TOLEExcel& excel) {
    // Every Save uses this same path, so a test that saves twice overwrites the first file, which
    // has already been read.
    const std::string file = Path("PMV21_20240305140709.xlsx");
    excel.SaveWorkbook(file);
    excel.SetConnected(false);
    return XlsxBook::Read(file);
  }
};

// Decimals is set to 2 before any write; with the default type 4 and the "," sign,
// BuildNumberFormat then gives "#,##0.00_ ", the format checked on (2, 3).
TEST_F(OleExcelTest, CellsKeepTheirValuesFormatsAndFonts) {
  TOLEExcel excel(nullptr);
  excel.Decimals = 2;
  Start(excel);
  TFont font;
  font.SetName("宋体");
  font.SetSize(10);
  // A null font and an unformatted write leave the cell at "General", which is what the label
  // check relies on.
  excel.WriteText(1, 1, nullptr, false, "产品品号");
  // Formatted text gets the "@" format, so "00123" is saved as text with its leading zeros.
  excel.WriteText(2, 1, &font, true, "00123");
  // WriteInteger takes no font; formatted, it gets "0_ " even though Decimals is 2 here.
  excel.WriteInteger(2, 2, true, 42);
  excel.WriteNumber(2, 3, &font, true, 1234.5);
  excel.WriteNumber(2, 4, nullptr, false, 0.125);
  XlsxBook book = Save(excel);

  ASSERT_EQ(book.Sheets().size(), 1u);
  EXPECT_EQ(book.Sheets()[0].Name, "PMV21");
  const XlsxCell* label = book.Cell(1, 1);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->IsText());
  EXPECT_EQ(label->Text, "产品品号");
  // The integer format goes to the cell written, never to the selected (1, 1).
  EXPECT_EQ(label->NumberFormat, "General");

  const XlsxCell* text = book.Cell(2, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->IsText());
  EXPECT_EQ(text->Text, "00123");
  EXPECT_EQ(text->NumberFormat, "@");
  EXPECT_EQ(text->Font.Name, "宋体");
  EXPECT_EQ(text->Font.Size, 10);

  const XlsxCell* integer = book.Cell(2, 2);
  ASSERT_NE(integer, nullptr);
  EXPECT_TRUE(integer->IsNumber());
  EXPECT_EQ(integer->Number, 42);
  EXPECT_EQ(integer->NumberFormat, "0_ ");

  const XlsxCell* number = book.Cell(2, 3);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->Number, 1234.5);
  EXPECT_EQ(number->NumberFormat, "#,##0.00_ ");
  EXPECT_EQ(number->Font.Name, "宋体");
  // An empty colour means the font has no explicit colour; only negative numbers below the
  // threshold get one.
  EXPECT_EQ(number->Font.Color, "");  // not negative: not red

  const XlsxCell* plain = book.Cell(2, 4);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Number, 0.125);
  EXPECT_EQ(plain->NumberFormat, "General");
}

// A formatted write moves the selection to (1, 1), away from B3; an unformatted write leaves the
// selection where it was.
TEST_F(OleExcelTest, FormattedWritesSelectTheFirstCell) {
  TOLEExcel excel(nullptr);
  Start(excel);
  excel.SelectCell(3, 2);
  excel.WriteNumber(1, 1, nullptr, false, 1);  // unformatted: the selection stays
  // SelectCell takes the row first, so (3, 2) is column B, row 3.
  EXPECT_EQ(Save(excel).Sheets()[0].ActiveCell, "B3");
  // Start again on the same component: SetConnected(true) after Save's disconnect gives a new
  // application and workbook.
  Start(excel);
  excel.SelectCell(3, 2);
  excel.WriteNumber(1, 1, nullptr, true, 1);
  EXPECT_EQ(Save(excel).Sheets()[0].ActiveCell, "");  // A1, which the file leaves unsaid
}

// The values set the bound: -0.00000001 itself stays uncoloured while -0.0000000101 is coloured,
// so the comparison is strict.
TEST_F(OleExcelTest, OnlyNumbersBelowMinusOneHundredMillionthAreRed) {
  TOLEExcel excel(nullptr);
  Start(excel);
  TFont font;
  const double values[] = {-0.01, -0.000000001, -0.00000001, -0.0000000101, 0, 5};
  // Each write passes a font but is unformatted, so colouring depends on the font being given and
  // not on the formatted flag.
  for (int i = 0; i < 6; ++i) excel.WriteNumber(1, i + 1, &font, false, values[i]);
  excel.WriteNumber(2, 1, nullptr, false, -5);  // without a font nothing is coloured
  XlsxBook book = Save(excel);
  const char* expected[] = {"FFFF0000", "", "", "FFFF0000", "", ""};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(values[i]);
    ASSERT_NE(book.Cell(1, i + 1), nullptr);
    EXPECT_EQ(book.Cell(1, i + 1)->Font.Color, expected[i]);
    // The value is checked too, so the tiny negatives are saved as they were written and not
    // rounded.
    EXPECT_EQ(book.Cell(1, i + 1)->Number, values[i]);
  }
  EXPECT_EQ(book.Cell(2, 1)->Font.Color, "");
}

// Each style set is written to a text cell and a number cell, checked live through automation,
// then checked again in the saved file.
TEST_F(OleExcelTest, FontStylesReachTheCell) {
  struct Case {
    TFontStyles style;
    const char* fontStyle;  // as the application reports it
    int underline;
    bool bold, italic, strike;
  };
  // The integer is the Underline value the application reports; the last loop maps 2 to "single"
  // in the file and -4142 to no underline, and strike-out leaves the FontStyle name unchanged.
  const Case cases[] = {
      {{}, "Regular", -4142, false, false, false},
      {{fsBold, fsUnderline}, "Bold", 2, true, false, false},
      {{fsItalic}, "Italic", -4142, false, true, false},
      {{fsBold, fsItalic, fsStrikeOut}, "Bold Italic", -4142, true, true, true},
  };
  TOLEExcel excel(nullptr);
  Start(excel);
  for (int i = 0; i < 4; ++i) {
    TFont font;
    font.SetStyle(cases[i].style);
    excel.WriteText(i + 1, 1, &font, false, "文本");
    excel.WriteNumber(i + 1, 2, &font, false, 1.5);
    // Read live, while the component is still connected, through the worksheet object it exposes.
    const Variant cellFont = OleGet(OleGet(excel.Worksheet(), "Cells", {i + 1, 1}), "Font");
    EXPECT_EQ(OleGet(cellFont, "FontStyle").AsString(), cases[i].fontStyle);
    EXPECT_EQ(OleGet(cellFont, "Underline").AsInteger(), cases[i].underline);
  }
  XlsxBook book = Save(excel);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].fontStyle);
    for (int column : {1, 2}) {
      const XlsxCell* cell = book.Cell(i + 1, column);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->Font.Bold, cases[i].bold);
      EXPECT_EQ(cell->Font.Italic, cases[i].italic);
      EXPECT_EQ(cell->Font.Strike, cases[i].strike);
      EXPECT_EQ(cell->Font.Underline, cases[i].underline == 2 ? "single" : "");
      // Size 9 is expected even though no size is set on the TFont.
      EXPECT_EQ(cell->Font.Size, 9);
    }
  }
}

// A plain TEST without the fixture: BuildNumberFormat works from the properties alone, with no
// server and no connection.
TEST(OleExcelFormat, NumberFormatsOfEveryTypeWithAndWithoutThousandSign) {
  struct Case {
    TNumberType type;
    uint16_t decimals;
    const char* sign;
    const char* format;
  };
  // Types 1 and 2 give parenthesised negatives, 3 repeats the positive section, 4 has one section
  // ending "_ ", and 5 adds a "-" section; 0 decimals drops ".00", an empty sign leaves "0", and
  // "'" takes the place of ",".
  const Case cases[] = {
      {tp_Number1, 2, ",", "#,##0.00_);(#,##0.00)"}, {tp_Number2, 2, ",", "#,##0.00_);(#,##0.00)"},
      {tp_Number3, 2, ",", "#,##0.00;#,##0.00"},     {tp_Number4, 2, ",", "#,##0.00_ "},
      {tp_Number5, 2, ",", "#,##0.00_ ;-#,##0.00 "}, {tp_Number1, 2, "", "0.00_);(0.00)"},
      {tp_Number2, 2, "", "0.00_);(0.00)"},          {tp_Number3, 2, "", "0.00;0.00"},
      {tp_Number4, 2, "", "0.00_ "},                 {tp_Number5, 2, "", "0.00_ ;-0.00 "},
      {tp_Number4, 0, ",", "#,##0_ "},               {tp_Number4, 0, "", "0_ "},
      {tp_Number1, 0, ",", "#,##0_);(#,##0)"},       {tp_Number4, 3, "'", "#'##0.000_ "},
  };
  TOLEExcel excel(nullptr);
  // Checked before any property is assigned.
  EXPECT_EQ(excel.BuildNumberFormat(), "#,##0_ ");  // the defaults: no decimals, ",", type 4
  for (const Case& c : cases) {
    excel.NumberType = c.type;
    excel.Decimals = c.decimals;
    excel.ThousandSign = c.sign;
    EXPECT_EQ(excel.BuildNumberFormat(), c.format) << c.type << " " << c.decimals << " '" << c.sign << "'";
  }
}

// Each format reaches the file as it was built, built-in ones included.
TEST_F(OleExcelTest, NumberFormatsReachTheFile) {
  // Ten columns, for five types times two signs, each formatted with -1234.5, so every section of
  // every format is stored.
  TOLEExcel excel(nullptr);
  Start(excel);
  std::vector<std::string> formats;
  int column = 0;
  for (TNumberType type : {tp_Number1, tp_Number2, tp_Number3, tp_Number4, tp_Number5}) {
    for (const char* sign : {",", ""}) {
      excel.NumberType = type;
      excel.Decimals = 2;
      excel.ThousandSign = sign;
      formats.push_back(excel.BuildNumberFormat());
      excel.WriteNumber(1, ++column, nullptr, true, -1234.5);
    }
  }
  XlsxBook book = Save(excel);
  for (int i = 0; i < column; ++i) {
    ASSERT_NE(book.Cell(1, i + 1), nullptr);
    EXPECT_EQ(book.Cell(1, i + 1)->NumberFormat, formats[i]);
    EXPECT_EQ(book.Cell(1, i + 1)->Number, -1234.5);
  }
}

// SetVisible before connecting is dropped, and the new application stays hidden; SetVisible(true)
// after a save opens the saved file once, and a repeated call opens nothing more.
TEST_F(OleExcelTest, VisibleBeforeConnectingChangesNothing) {
  TOLEExcel excel(nullptr);
  excel.SetVisible(true);
  EXPECT_FALSE(excel.Visible());
  EXPECT_FALSE(excel.Connected());
  excel.SetConnected(true);
  EXPECT_FALSE(OleGet(excel.ExcelApplication(), "Visible").AsBoolean());
  excel.NewWorkbook();
  const std::string file = Path("shown.xlsx");
  excel.SaveWorkbook(file);
  // Saving while hidden asks the desktop for nothing.
  EXPECT_TRUE(opened_.empty());
  excel.SetVisible(true);
  EXPECT_TRUE(excel.Visible());
  EXPECT_TRUE(OleGet(excel.ExcelApplication(), "Visible").AsBoolean());
  EXPECT_EQ(opened_, std::vector<std::string>{file});  // shown with the desktop's program
  excel.SetVisible(true);
  EXPECT_EQ(opened_.size(), 1u);
}

// Without an application these calls return quietly; once connected but with no workbook, saving
// still writes nothing, while writing a cell throws.
TEST_F(OleExcelTest, WithoutApplicationOrWorkbookTheOperationsDoNothing) {
  TOLEExcel excel(nullptr);
  excel.NewWorkbook();
  excel.SetSheetName("PMV21");
  excel.SaveWorkbook(Path("none.xlsx"));
  EXPECT_TRUE(excel.Workbook().IsEmpty());
  EXPECT_TRUE(excel.Worksheet().IsEmpty());
  excel.SetConnected(true);
  excel.SaveWorkbook(Path("none.xlsx"));
  EXPECT_FALSE(FileExists(Path("none.xlsx")));
  EXPECT_THROW(excel.WriteText(1, 1, nullptr, false, "x"), EOleError);  // no worksheet to write on
}

// AutoCloseExcel decides whether disconnecting quits: with it, references taken earlier throw
// EOleError; without it, they keep working after the component drops its own.
TEST_F(OleExcelTest, DisconnectingQuitsOnlyWithAutoClose) {
  for (bool autoClose : {true, false}) {
    SCOPED_TRACE(autoClose);
    TOLEExcel excel(nullptr);
    excel.AutoCloseExcel = autoClose;
    Start(excel);
    // Copies held past the disconnect, so the application can be probed afterwards.
    const Variant application = excel.ExcelApplication();
    const Variant sheet = excel.Worksheet();
    excel.SetConnected(false);
    EXPECT_FALSE(excel.Connected());
    EXPECT_TRUE(excel.ExcelApplication().IsEmpty());
    EXPECT_TRUE(excel.Workbook().IsEmpty());
    EXPECT_TRUE(excel.Worksheet().IsEmpty());
    if (autoClose) {
      EXPECT_THROW(OleGet(application, "Visible"), EOleError);
      EXPECT_THROW(OleSet(sheet, "Cells", Variant(1), {1, 1}), EOleError);
    } else {
      EXPECT_NO_THROW(OleGet(application, "Visible"));
      EXPECT_NO_THROW(OleSet(sheet, "Cells", Variant(1), {1, 1}));
    }
  }
}

// A second SetConnected(true) while connected makes another application; the first is released
// without Quit and still answers.
TEST_F(OleExcelTest, ConnectingAgainMakesANewApplicationAndKeepsTheOldRunning) {
  TOLEExcel excel(nullptr);
  excel.SetConnected(true);
  const Variant first = excel.ExcelApplication();
  excel.SetConnected(true);
  EXPECT_TRUE(excel.Connected());
  EXPECT_NE(excel.ExcelApplication().AsObject(), first.AsObject());
  EXPECT_NO_THROW(OleGet(first, "Visible"));  // released without Quit
}

// Each failure surfaces as EOleError: a save into a missing folder names the path and leaves no
// file, and an invalid sheet name, row 0 and column 16385 are refused.
TEST_F(OleExcelTest, FailuresAreAutomationErrors) {
  TOLEExcel excel(nullptr);
  Start(excel);
  const std::string file = Path("missing/PMV21.xlsx");
  try {
    excel.SaveWorkbook(file);
    ADD_FAILURE() << "saved";
  } catch (const EOleError& e) {
    EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(FileExists(file));
  EXPECT_THROW(excel.SetSheetName("a/b"), EOleError);
  EXPECT_THROW(excel.WriteText(0, 1, nullptr, false, "x"), EOleError);
  EXPECT_THROW(excel.WriteNumber(1, 16385, nullptr, false, 1), EOleError);

  // Removed only after the earlier checks; the fixture's SetUp registers the server again for the
  // next test.
  UnregisterOleClass(kExcelProgId);
  TOLEExcel none(nullptr);
  EXPECT_THROW(none.SetConnected(true), EOleError);
  EXPECT_FALSE(none.Connected());
}

class OleExcelSettingsTest : public TempFolderTest {};

// UICodePage is read when the component is constructed, from CorvaneC.ini in the folder that the
// ClientPath of the file named by PMV21_REGISTRY points to.
TEST_F(OleExcelSettingsTest, TheCodePageComesFromTheClientSettings) {
  ScopedEnv registry("PMV21_REGISTRY", Path("registry.ini").c_str());
  WriteFile(Path("registry.ini"), "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder_ + "\n");
  // The ini file is rewritten before each new component, so each value comes from that component's
  // own read.
  for (const char* codePage : {"950", "437"}) {
    WriteFile(Path("CorvaneC.ini"), std::string("[CodePage]\nUICodePage=") + codePage + "\n");
    TOLEExcel excel(nullptr);
    EXPECT_EQ(excel.UICodePage, codePage);
  }
}

}  // namespace
