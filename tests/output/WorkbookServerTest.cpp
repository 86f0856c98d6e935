// The workbook server driven through automation directly: what the
// component does not use, and what the application refuses.
#include "output/WorkbookServer.h"

#include <gtest/gtest.h>

#include "output/OleExcel.h"
#include "output/WorkbookFixture.h"
#include "platform/variant/Automation.h"
#include "support/XlsxReader.h"

namespace {

// Creates the application in SetUp, after the base fixture has registered the server, so each test
// drives automation directly without TOLEExcel.
class WorkbookServerTest : public WorkbookFixture {
 protected:
  void SetUp() override {
    WorkbookFixture::SetUp();
    app_ = CreateOleObject(kExcelProgId);
  }
  // Adds a workbook through the application's WorkBooks collection and returns it.
  Variant NewBook() { return OleCall(OleGet(app_, "WorkBooks"), "Add"); }
  static Variant CellOf(const Variant& sheet, int row, int column) { return OleGet(sheet, "Cells", {row, column}); }

  Variant app_;
};

// With SheetsInNewWorkbook at 2 the file holds two sheets; a boolean is saved as type "b" with
// text "1", and colour index 3 is saved as "FFFF0000".
TEST_F(WorkbookServerTest, ValuesOfEveryKindAndAColourIndex) {
  OleSet(app_, "SheetsInNewWorkbook", Variant(2));
  const Variant book = NewBook();
  const Variant sheet = OleGet(book, "ActiveSheet");
  EXPECT_EQ(OleGet(sheet, "Name").AsString(), "Sheet1");
  OleSet(sheet, "Cells", Variant(true), {1, 1});
  // 1 << 40 is 1099511627776, beyond 32 bits, so the test checks that a 64-bit integer is stored
  // exactly.
  OleSet(sheet, "Cells", Variant(int64_t(1) << 40), {1, 2});
  OleSet(sheet, "Cells", Variant("Error!"), {1, 3});
  OleSet(OleGet(CellOf(sheet, 1, 3), "Font"), "ColorIndex", Variant(3));
  OleSet(sheet, "Cells", Variant(), {1, 4});  // nothing to keep
  // The cell must still appear in the file, with its format and empty text.
  OleSet(CellOf(sheet, 2, 1), "NumberFormatLocal", Variant("0.0"));  // a format without a value
  EXPECT_EQ(OleGet(CellOf(sheet, 1, 3), "Value").AsString(), "Error!");
  EXPECT_EQ(OleGet(OleGet(CellOf(sheet, 1, 3), "Font"), "ColorIndex").AsInteger(), 3);
  const std::string file = Path("kinds.xlsx");
  OleCall(book, "SaveAs", {Variant(file)});

  XlsxBook read = XlsxBook::Read(file);
  ASSERT_EQ(read.Sheets().size(), 2u);
  EXPECT_EQ(read.Sheets()[1].Name, "Sheet2");
  ASSERT_NE(read.Cell(1, 1), nullptr);
  EXPECT_EQ(read.Cell(1, 1)->Type, "b");
  EXPECT_EQ(read.Cell(1, 1)->Text, "1");
  EXPECT_EQ(read.Cell(1, 2)->Number, 1099511627776.0);
  EXPECT_EQ(read.Cell(1, 3)->Text, "Error!");
  EXPECT_EQ(read.Cell(1, 3)->Font.Color, "FFFF0000");
  ASSERT_NE(read.Cell(2, 1), nullptr);
  EXPECT_EQ(read.Cell(2, 1)->NumberFormat, "0.0");
  EXPECT_EQ(read.Cell(2, 1)->Text, "");
}

TEST_F(WorkbookServerTest, WhatTheApplicationRefuses) {
  const Variant book = NewBook();
  const Variant sheet = OleGet(book, "ActiveSheet");
  const Variant font = OleGet(CellOf(sheet, 1, 1), "Font");
  // Returns true only on EOleError; any other exception propagates and fails the test.
  const auto refused = [](auto&& call) {
    try {
      call();
    } catch (const EOleError&) {
      return true;
    }
    return false;
  };
  // A 32-character name, an empty name and a leading apostrophe are all refused.
  EXPECT_TRUE(refused([&] { OleSet(sheet, "Name", Variant(std::string(32, 'x'))); }));
  EXPECT_TRUE(refused([&] { OleSet(sheet, "Name", Variant("")); }));
  EXPECT_TRUE(refused([&] { OleSet(sheet, "Name", Variant("'PMV21")); }));
  // 32768 characters is one more than the 32767 accepted at the end of this test.
  EXPECT_TRUE(refused([&] { OleSet(sheet, "Cells", Variant(std::string(32768, 'x')), {1, 1}); }));
  EXPECT_TRUE(refused([&] { OleSet(sheet, "Cells", Variant(1), {1048577, 1}); }));
  // A row given as a string is refused even though the column is valid.
  EXPECT_TRUE(refused([&] { OleSet(sheet, "Cells", Variant("x"), {"A", 1}); }));
  // An automation object cannot be a cell value.
  EXPECT_TRUE(refused([&] { OleSet(sheet, "Cells", app_, {1, 1}); }));
  EXPECT_TRUE(refused([&] { OleSet(font, "FontStyle", Variant("Heavy")); }));
  EXPECT_TRUE(refused([&] { OleSet(font, "Underline", Variant(7)); }));
  EXPECT_TRUE(refused([&] { OleSet(font, "Size", Variant(0)); }));
  EXPECT_TRUE(refused([&] { OleSet(font, "Color", Variant(0x1000000)); }));
  EXPECT_TRUE(refused([&] { OleSet(font, "ColorIndex", Variant(57)); }));
  EXPECT_TRUE(refused([&] { OleSet(app_, "SheetsInNewWorkbook", Variant(0)); }));
  // Close is refused on a workbook that has never been saved.
  EXPECT_TRUE(refused([&] { OleCall(book, "Close"); }));
  EXPECT_TRUE(refused([&] { OleCall(book, "SaveAs", {Variant("")}); }));
  // The longest text a cell holds is taken.
  EXPECT_FALSE(refused([&] { OleSet(sheet, "Cells", Variant(std::string(32767, 'x')), {1, 1}); }));
}

// After Quit, every object obtained earlier throws, including a second Quit, and SaveAs leaves no
// file behind.
TEST_F(WorkbookServerTest, AfterQuitEveryObjectIsDisconnected) {
  const Variant book = NewBook();
  const Variant sheet = OleGet(book, "ActiveSheet");
  const Variant cell = CellOf(sheet, 1, 1);
  const Variant font = OleGet(cell, "Font");
  OleCall(app_, "Quit");
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { OleGet(app_, "Visible"); }, [&] { OleCall(app_, "Quit"); },
           [&] { OleCall(book, "SaveAs", {Variant(Path("late.xlsx"))}); }, [&] { OleGet(sheet, "Name"); },
           [&] { OleCall(cell, "Select"); }, [&] { OleSet(font, "Name", Variant("宋体")); }})
    EXPECT_THROW(call(), EOleError);
  EXPECT_FALSE(FileExists(Path("late.xlsx")));
}

TEST_F(WorkbookServerTest, AVisibleApplicationShowsWhatItSaves) {
  // Added while hidden, and never saved until later.
  const Variant unsaved = NewBook();
  OleSet(app_, "Visible", Variant(-1));
  EXPECT_TRUE(opened_.empty());  // nothing saved yet to show
  const std::string file = Path("later.xlsx");
  OleCall(unsaved, "SaveAs", {Variant(file)});
  EXPECT_EQ(opened_, std::vector<std::string>{file});
  EXPECT_EQ(OleGet(unsaved, "FullName").AsString(), file);

  // The hook now reports failure, so opening through the desktop fails.
  SetShellOpenHook([](const std::string&) { return false; });
  // Hidden first, so that showing again asks the desktop to open the saved file, which the hook
  // refuses, and the refusal surfaces as EOleError.
  OleSet(app_, "Visible", Variant(0));
  EXPECT_THROW(OleSet(app_, "Visible", Variant(-1)), EOleError);
}

}  // namespace
