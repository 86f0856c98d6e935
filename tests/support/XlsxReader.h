#pragma once
// Reads a workbook file (.xlsx) back for tests: the sheets by name, and per
// cell its value, type, number format and font, as the file states them.
//
//   XlsxBook book = XlsxBook::Read(fileName);   // std::runtime_error when unreadable
//   const XlsxCell* a1 = book.Cell(1, 1);       // first sheet, rows and columns from 1
//   EXPECT_EQ(a1->Text, "产品品号");

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct XlsxFont {
  std::string Name;
  double Size = 0;
  bool Bold = false;
  bool Italic = false;
  std::string Underline;  // "" none, "single", "double", ...
  bool Strike = false;
  std::string Color;  // "FFFF0000" (ARGB) as written; "" for the automatic colour
};

struct XlsxCell {
  // "n" number, "s" text (shared or inline), "b" Boolean, "e" error, "str"
  // a formula's text.
  std::string Type = "n";
  std::string Text;      // the text, or the number as written in the file
  double Number = 0;     // the value of a number cell
  std::string NumberFormat = "General";
  XlsxFont Font;
  bool IsText() const { return Type == "s"; }
  bool IsNumber() const { return Type == "n"; }
};

struct XlsxSheet {
  std::string Name;
  std::map<std::pair<int, int>, XlsxCell> Cells;  // (row, column), from 1
  std::string ActiveCell;                         // "A1" when the file names one
  // nullptr when the cell is not in the file.
  const XlsxCell* Cell(int row, int column) const;
  // The highest row that has a cell; 0 for an empty sheet.
  int RowCount() const;
};

class XlsxBook {
 public:
  static XlsxBook Read(const std::string& fileName);

  const std::vector<XlsxSheet>& Sheets() const { return sheets_; }
  // The sheet of that name; std::runtime_error when there is none.
  const XlsxSheet& Sheet(const std::string& name) const;
  // A cell of the first sheet.
  const XlsxCell* Cell(int row, int column) const;

 private:
  std::vector<XlsxSheet> sheets_;
};

// "B3" -> (3, 2); (0, 0) for a reference that is none.
std::pair<int, int> XlsxCellRef(const std::string& ref);
