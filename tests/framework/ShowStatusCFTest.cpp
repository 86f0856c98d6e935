// The progress window of the exports, the spreadsheet filter (its files read
// back) and the naming of export files.
#include "framework/ShowStatusCF.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/TypInfo.h"
#include "platform/sys/Environment.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "support/TempFolder.h"
#include "support/XlsxReader.h"

namespace {

using test_support::TempFolderTest;

// ---- The progress window ----------------------------------------------------

struct ProgressCase {
  // One call of ShowProgress with its low and high bounds, and the gauge state expected
  // afterwards.
  int low, high;
  bool gaugeShown;
  int min, max;
};

// Each case follows the one before on the same window, so a range above the
// last one (10..20 after 0..5) shows whether the bounds are moved in an order
// the gauge accepts.
TEST(ShowStatus, ShowProgressSetsCaptionLabelAndGauge) {
  auto* window = CreateForm<TfrmShowStatus>(nullptr);
  // The 0..0 range hides the gauge, but 7..7 keeps it shown with both bounds at 7. The -3..0 case
  // shows that negative bounds are kept as given.
  const ProgressCase cases[] = {
      {0, 0, false, 0, 0}, {0, 5, true, 0, 5}, {10, 20, true, 10, 20}, {-3, 0, true, -3, 0},
      {0, 0, false, 0, 0}, {7, 7, true, 7, 7},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    window->ShowProgress("查询结果转 Excel 文件进度", c.low, c.high);
    EXPECT_TRUE(window->Visible());
    EXPECT_EQ(window->Caption(), "查询结果转 Excel 文件进度");
    EXPECT_EQ(window->Label1()->Caption(), "查询结果转 Excel 文件进度");
    EXPECT_EQ(window->StatusBar()->Visible(), c.gaugeShown);
    // Bounds are only checked when the gauge is shown.
    if (!c.gaugeShown) continue;
    EXPECT_EQ(window->StatusBar()->MinValue(), c.min);
    EXPECT_EQ(window->StatusBar()->MaxValue(), c.max);
    // A new range restarts the gauge at its low bound.
    EXPECT_EQ(window->StatusBar()->Progress(), c.low);
  }
  // CloseProgress only hides the window; it is still freed separately.
  window->CloseProgress();
  EXPECT_FALSE(window->Visible());
  window->Free();
}

TEST(ShowStatus, TheWindowIsPaintedBeforeShowProgressReturns) {
  auto* window = CreateForm<TfrmShowStatus>(nullptr);
  int paints = 0;
  window->OnPaint = [&](TObject*) { ++paints; };
  // The paint happens inside ShowProgress itself. No message loop runs in the test, so one paint
  // means the window was drawn before the call returned.
  window->ShowProgress("处理进度", 0, 3);
  EXPECT_EQ(paints, 1);  // no message loop ran
  window->Free();
}

TEST(ShowStatus, StepsNeverPassTheMaximum) {
  auto* window = CreateForm<TfrmShowStatus>(nullptr);
  window->ShowProgress("处理进度", 0, 5);
  std::vector<int> seen;
  // Eight steps on 0..5 give 1 to 5 and then stay at 5: each step stops at the maximum.
  for (int i = 0; i < 8; ++i) {
    window->StepProgress();
    seen.push_back(window->StatusBar()->Progress());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 5, 5, 5}));
  // The task learns the real count later and lowers the maximum.
  window->ShowProgress("处理进度", 0, 45);
  // After one step on 0..45 the position is 1. The maximum is then lowered to 2, and three more
  // steps end at 2, not 4.
  window->StepProgress();
  window->StatusBar()->SetMaxValue(2);
  for (int i = 0; i < 3; ++i) window->StepProgress();
  EXPECT_EQ(window->StatusBar()->Progress(), 2);
  window->Free();
}

TEST(ShowStatus, TwoWindowsOfOneOwnerLiveSideBySide) {
  TComponent owner(nullptr);
  auto* first = CreateForm<TfrmShowStatus>(&owner);
  auto* second = CreateForm<TfrmShowStatus>(&owner);
  EXPECT_EQ(first->Name(), "frmShowStatus");
  // A second window of the same owner gets "_1" added to its name, so FindComponent can tell the
  // two apart.
  EXPECT_EQ(second->Name(), "frmShowStatus_1");
  second->Free();
  first->Free();
}

TEST(ShowStatus, TheGaugeIsPublished) {
  auto* window = CreateForm<TfrmShowStatus>(nullptr);
  // The gauge is reachable both as a published object property and by its component name
  // "StatusBar".
  EXPECT_EQ(GetObjectProp(window, "StatusBar"), window->StatusBar());
  EXPECT_EQ(window->FindComponent("StatusBar"), window->StatusBar());
  window->Free();
}

// ---- Export file names ------------------------------------------------------

class ExportFileNameTest : public TempFolderTest {};

TEST_F(ExportFileNameTest, ATakenNameGetsARunningNumber) {
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
  // folder_ ends with a separator; the copy without it shows that ExportFileName adds one.
  const std::string folder = folder_.substr(0, folder_.size() - 1);  // without the separator
  // The name is the prefix, an underscore and the moment as year, month, day, hour, minute and
  // second digits, so 14:07:09 ends in "140709".
  const std::string first = ExportFileName(folder, "PMV21", when);
  EXPECT_EQ(first, folder_ + "PMV21_20240305140709.xlsx");
  WriteFile(first, "");
  // Each taken name moves the file on to the next free running number, "_2" and then "_3". One
  // second later, the plain name is free again.
  const std::string second = ExportFileName(folder_, "PMV21", when);
  EXPECT_EQ(second, folder_ + "PMV21_20240305140709_2.xlsx");
  WriteFile(second, "");
  EXPECT_EQ(ExportFileName(folder_, "PMV21", when), folder_ + "PMV21_20240305140709_3.xlsx");
  EXPECT_EQ(ExportFileName(folder_, "PMV21", when + EncodeTime(0, 0, 1, 0)),
            folder_ + "PMV21_20240305140710.xlsx");
  // An empty folder gives the bare file name with no separator.
  EXPECT_EQ(ExportFileName("", "PMV21", when), "PMV21_20240305140709.xlsx");
}

// ---- The spreadsheet filter -------------------------------------------------

class XLSExportTest : public TempFolderTest {};

TEST_F(XLSExportTest, CellsReadBackWithTheirTypes) {
  const std::string file = Path("PMV21.xlsx");
  {
    // WriteData takes a type, a zero-based row, a zero-based column and a text; the reader counts
    // from 1, so (0, 0) reads back as cell (1, 1). Type 3 always writes text, while type 2 writes
    // a number when the text parses as one.
    TXLSExport filter(file);
    filter.CreateStream(file);
    filter.WriteData(3, 0, 0, "产品品号");
    filter.WriteData(3, 0, 1, "年月");
    filter.WriteData(3, 0, 2, "生产数量");
    filter.WriteData(3, 0, 3, "FLAG");
    filter.WriteData(3, 1, 0, "A-1001");
    filter.WriteData(3, 1, 1, "202403");  // a text that looks like a number stays text
    filter.WriteData(2, 1, 2, "1234.5678");
    filter.WriteData(2, 1, 3, "42");
    filter.WriteData(2, 2, 3, "-0.01");
    filter.WriteData(2, 2, 2, "");         // an empty number leaves the cell empty
    filter.WriteData(2, 2, 0, "12,5");     // no number: kept as text
    filter.WriteData(2, 2, 1, "inf");      // neither
    filter.WriteNumber(2, 4, 0.1);         // a value, no text on the way
    // WriteNumber takes a row, a column and a value. NaN is refused with EConvertError, and so is
    // row 1 once row 2 has been written, because rows only move forward.
    EXPECT_THROW(filter.WriteNumber(2, 5, std::nan("")), EConvertError);
    EXPECT_THROW(filter.WriteNumber(1, 5, 1), EConvertError);  // row 1 is left
    filter.StorePage();
    filter.CloseStream();
  }
  XlsxBook book = XlsxBook::Read(file);
  struct Expect {
    int row, column;
    std::string type, text;
  };
  const Expect cells[] = {
      {1, 1, "s", "产品品号"},  {1, 4, "s", "FLAG"},   {2, 1, "s", "A-1001"}, {2, 2, "s", "202403"},
      {2, 3, "n", "1234.5678"}, {2, 4, "n", "42"},     {3, 4, "n", "-0.01"},  {3, 1, "s", "12,5"},
      {3, 2, "s", "inf"},       {3, 5, "n", "0.1"},
  };
  for (const Expect& e : cells) {
    SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column));
    const XlsxCell* cell = book.Cell(e.row, e.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Type, e.type);
    if (cell->IsNumber())
      EXPECT_DOUBLE_EQ(cell->Number, std::stod(e.text));
    else
      EXPECT_EQ(cell->Text, e.text);
  }
  // The empty number at row 2, column 2 left no cell at (3, 3). The sheet holds three rows.
  EXPECT_EQ(book.Cell(3, 3), nullptr);
  EXPECT_EQ(book.Sheets().front().RowCount(), 3);
}

TEST_F(XLSExportTest, AFolderThatCannotBeWrittenRaisesAndLeavesNoFile) {
  WriteFile(Path("plain.txt"), "not a folder");
  // One path runs through a missing folder and the other through a plain file; both must fail at
  // CreateStream.
  for (const std::string& file : {Path("missing/PMV21.xlsx"), Path("plain.txt/PMV21.xlsx")}) {
    SCOPED_TRACE(file);
    TXLSExport filter(file);
    try {
      filter.CreateStream(file);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
    }
    // After the failure the stream is not open, CloseStream is harmless, and no file is left
    // behind.
    EXPECT_FALSE(filter.StreamOpen());
    EXPECT_NO_THROW(filter.CloseStream());
    EXPECT_FALSE(FileExists(file));
  }
}

TEST_F(XLSExportTest, WrongUseRaisesAndOnlyAClosedStreamLeavesAFile) {
  const std::string file = Path("PMV21.xlsx");
  {
    TXLSExport filter(file);
    // Writing before CreateStream raises EInOutError, while bad arguments after it raise
    // EConvertError.
    EXPECT_THROW(filter.WriteData(3, 0, 0, "x"), EInOutError);  // not open
    filter.CreateStream(file);
    // CreateStream already creates the file on disk.
    EXPECT_TRUE(FileExists(file));
    EXPECT_THROW(filter.WriteData(1, 0, 0, "x"), EConvertError);
    EXPECT_THROW(filter.WriteData(3, -1, 0, "x"), EConvertError);
    // 16384 columns and 1048576 rows are the sheet limits, so column 16384 and row 1048576 (both
    // zero-based) fall outside.
    EXPECT_THROW(filter.WriteData(3, 0, 16384, "x"), EConvertError);
    EXPECT_THROW(filter.WriteData(3, 1048576, 0, "x"), EConvertError);
    filter.WriteData(3, 1, 1, "B2");
    // Within the current row a lower column is still accepted; only an earlier row is refused.
    filter.WriteData(3, 1, 0, "A2");  // the current row, another column: fine
    EXPECT_THROW(filter.WriteData(3, 0, 0, "A1"), EConvertError);
    // 32768 characters is one more than a cell can hold.
    EXPECT_THROW(filter.WriteData(3, 2, 0, std::string(32768, 'x')), EConvertError);
  }  // freed without CloseStream
  // Destroying the filter without CloseStream removes the file that CreateStream made.
  EXPECT_FALSE(FileExists(file));
}

}  // namespace
